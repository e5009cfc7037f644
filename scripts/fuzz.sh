#!/usr/bin/env bash
# Runs every fuzz target, a finding fails the run, and prints one table of executions, coverage
# and outcome per target.
#   scripts/fuzz.sh [build-fuzz] [seconds]      each target for a bounded time (default 60 s)
#   FUZZ_RUNS=N     each target stops after N executions if that comes first
#   FUZZ_JOBS=N     targets run N at a time (default 1), one fuzzer process each
#   FUZZ_TARGETS='a b'  only these targets (names without the fuzz_ prefix)
#   FUZZ_FORK='a=4 b=2'  these targets run that many fuzzer workers each (libFuzzer's -fork)
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-1}
out="$build/fuzz"

run_one() {
  local target=$1 name corpus seeds limit
  name=$(basename "$target")
  corpus="$out/corpus/$name"
  seeds="fuzz/seeds/${name#fuzz_}"
  mkdir -p "$corpus"
  limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit+=(-runs="$FUZZ_RUNS")
  local fork
  for fork in ${FUZZ_FORK:-}; do
    [ "${fork%%=*}" = "${name#fuzz_}" ] && limit+=(-fork="${fork#*=}")
  done
  local args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  local status=0
  "$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
    -artifact_prefix="$out/$name-" "${args[@]}" >"$out/$name.log" 2>&1 || status=$?
  echo "$status" >"$out/$name.status"
}
export -f run_one
export out seconds FUZZ_RUNS FUZZ_FORK

targets=()
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" ${name#fuzz_} "* ]]; then continue; fi
  targets+=("$target")
done
echo "fuzz: ${#targets[@]} targets, $jobs at a time, from $(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
echo "fuzz: done at $(date +%T), load $(cut -d' ' -f1-3 /proc/loadavg)"

# The table: executions and their rate, the last coverage (cov) and features (ft) reported, the
# corpus's files, and the outcome. Workers of -fork report only their running totals ("#N: ").
status=0
printf '%-18s %11s %7s %6s %6s %7s  %s\n' target executions exec/s cov ft corpus outcome
for target in "${targets[@]}"; do
  name=$(basename "$target")
  log="$out/$name.log"
  runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -n 1)
  if [ -n "$runs" ]; then
    rate=$(grep -oE 'exec/s: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  fi
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  files=$(find "$out/corpus/$name" -type f | wc -l)
  outcome=clean
  if [ "$(cat "$out/$name.status")" != 0 ]; then
    outcome="FINDING, see $log"
    status=1
  fi
  printf '%-18s %11s %7s %6s %6s %7s  %s\n' "${name#fuzz_}" "${runs:-?}" "${rate:-?}" "${cov:-?}" \
    "${ft:-?}" "$files" "$outcome"
done
for target in "${targets[@]}"; do
  name=$(basename "$target")
  if [ "$(cat "$out/$name.status")" != 0 ]; then
    echo "== $name"
    grep -m1 -B2 -A30 -E '^==[0-9]+==|deadly signal|ERROR: libFuzzer' "$out/$name.log" || tail -n 40 "$out/$name.log"
  fi
done
exit $status
