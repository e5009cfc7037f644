#!/usr/bin/env bash
# Runs every benchmark and ends with one table: figure, value, baseline measured in the same
# run, ratio and goal. The programs' own output is kept in <build>/bench-logs/.
# Usage: scripts/bench.sh [build folder]. Benchmarks only report; none decides a test.
# KELPA_BENCH_DISPLAY=N starts the virtual X servers at display N (else the first free one).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
logs="$build/bench-logs"
mkdir -p "$logs"
rows="$logs/rows.tsv"
: >"$rows"
failed=()

# Each program is ended with everything it started if it runs past this, so the table comes.
limit=${KELPA_BENCH_LIMIT:-45m}

run() {
  local name=$1
  shift
  echo "== $name" >&2
  # A row may follow a terminal escape that a benchmark program wrote before it.
  if timeout --kill-after=30s "$limit" "$@" >"$logs/$name.log" 2>&1; then
    sed -n $'s/^.*bench-row\t//p' "$logs/$name.log" >>"$rows"
  else
    failed+=("$name")
    sed -n $'s/^.*bench-row\t//p' "$logs/$name.log" >>"$rows"
  fi
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run app "$build/bench/app/kelpa_app_bench" --benchmark_repetitions=5 --benchmark_color=false
run api "$build/bench/api/kelpa_api_bench" --benchmark_repetitions=5 --benchmark_color=false
run commands "$build/bench/commands/kelpa_commands_bench" --benchmark_repetitions=5 --benchmark_color=false
run updater "$build/bench/updater/kelpa_install_freeze_bench" 3
# Five rounds; the hidden figures over five idle windows of 30 s.
run desktop bash "$root/bench/desktop/run_desktop_bench.sh" "$build" 5 30
program=$build/bin/kelpa-timer
[ -x "$program" ] || program=$build/src/kelpa-timer
# A display and a bus of its own, as a launch that failed to hand over starts the whole program.
run flood xvfb-run ${KELPA_BENCH_DISPLAY:+-n "$KELPA_BENCH_DISPLAY"} -a -s "-screen 0 1280x800x24" \
  dbus-run-session --config-file="$root/tests/bus/session.conf" -- \
  "$build/bench/flood/kelpa_flood_bench" "$program" 5
for script in "$root"/bench/frontend/run*.sh; do
  [ -e "$script" ] && run "frontend-$(basename "$script" .sh)" bash "$script" "$build/frontend/dist"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "load average before: $load_before; after: $load_after"
{
  printf 'figure\tvalue\tbaseline\tratio\tgoal\n'
  cat "$rows"
} | column -t -s $'\t'
if [ ${#failed[@]} -gt 0 ]; then
  echo "did not finish: ${failed[*]} (see $logs)"
  exit 1
fi
