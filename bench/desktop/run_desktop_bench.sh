#!/usr/bin/env bash
# The desktop measurements (first content, memory, idle wake-ups and CPU), on a virtual X server with a
# bus and an unlocked keyring of their own.
# Usage: bench/desktop/run_desktop_bench.sh [build folder] [rounds] [idle seconds] [log folder]
#   [seconds from start to the idle window]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
rounds=${2:-5}
idle=${3:-60}
logs=$(realpath -m "${4:-$build/bench-logs}")
idle_after=${5:-120}
mkdir -p "$logs"
if [[ -z ${KELPA_BENCH_INSIDE:-} ]]; then
  KELPA_BENCH_INSIDE=1 exec xvfb-run ${KELPA_BENCH_DISPLAY:+-n "$KELPA_BENCH_DISPLAY"} -a -s "-screen 0 1280x800x24" dbus-run-session --config-file="$root/tests/bus/session.conf" -- "$0" "$build" "$rounds" "$idle" "$logs" "$idle_after"
fi
scratch=$(mktemp -d -t kelpa-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_DATA_HOME/work.kelpa.timer" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
bash "$root/scripts/start_keyring.sh" bench || { echo 'run_desktop_bench.sh: the keyring did not start' >&2; exit 1; }
program=$build/bin/kelpa-timer
[ -x "$program" ] || program=$build/src/kelpa-timer
"$build/bench/desktop/kelpa_desktop_bench" "$program" "$rounds" "$idle" "$logs" "$idle_after"
