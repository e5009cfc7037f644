#!/usr/bin/env bash
# The front-end figures: redraw and tick in Chromium, then the idle cost and frame times in a
# real WebKitGTK web view under Xvfb. Each row: figure, baseline, ratio, goal.
# Usage: run.sh [build folder, or its frontend/dist] [idle seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
[ -f "$build/index.html" ] && build=$(dirname "$(dirname "$build")")
seconds=${2:-60}
dist="$build/frontend/dist"
if [ ! -f "$dist/index.html" ]; then
  dist=$(mktemp -d)
  trap 'rm -rf "$dist"' EXIT
  (cd "$root/frontend" && KELPA_FRONTEND_OUT="$dist" npx vite build --logLevel warn)
fi
echo "== Chromium"
KELPA_FRONTEND_DIST="$dist" node "$here/redraw.mjs"
bench="$build/bench/frontend/kelpa_popover_webkit_bench"
if [ -x "$bench" ]; then
  echo "== WebKitGTK"
  xvfb-run ${KELPA_BENCH_DISPLAY:+-n "$KELPA_BENCH_DISPLAY"} -a -s "-screen 0 1280x800x24" dbus-run-session --config-file="$root/tests/bus/session.conf" -- "$bench" "$seconds" 2>/dev/null
else
  echo "== WebKitGTK: build $bench first (cmake --build $build)"
fi
