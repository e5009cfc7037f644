#!/usr/bin/env bash
# The desktop start and memory measurements, on a virtual X server with a bus and an unlocked
# keyring of their own. Usage: bench/desktop/run_desktop_bench.sh [build folder] [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
rounds=${2:-5}
if [[ -z ${KELPA_BENCH_INSIDE:-} ]]; then
  KELPA_BENCH_INSIDE=1 exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "$build" "$rounds"
fi
scratch=$(mktemp -d -t kelpa-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_DATA_HOME/work.kelpa.timer" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The full popover, not its mini bar.
printf '{"pinned":null,"windowAt":null,"height":null,"mini":false,"shown":null,"floating":null,"floatingAt":null,"look":null,"notifications":null,"shownReminders":[],"mainFrame":null,"shortcut":null,"autostartArgs":true}' \
  >"$XDG_DATA_HOME/work.kelpa.timer/settings.json"
printf 'bench' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
"$build/bench/desktop/kelpa_desktop_start_bench" "$build/src/kelpa-timer" "$rounds" 2>/dev/null
