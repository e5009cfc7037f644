#!/usr/bin/env bash
# Runs every fuzz target for a bounded time; a finding fails the run.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
status=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/seeds/${name#fuzz_}"
  echo "== $name for ${seconds}s"
  args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$build/fuzz/$name-" "${args[@]}" >"$build/fuzz/$name.log" 2>&1; then
    echo "!! $name found a fault: see $build/fuzz/$name.log"; tail -n 40 "$build/fuzz/$name.log"; status=1
  else
    tail -n 1 "$build/fuzz/$name.log"
  fi
done
exit $status
