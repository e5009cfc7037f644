#!/usr/bin/env bash
# test_session.sh SCREEN BUS_CONFIG PROGRAM [ARG...]: runs a test program on a session bus of the
# given configuration and, unless SCREEN is "-", on an X server of its own of that size (WxH).
# Xvfb picks a free display number itself (-displayfd), so tests that run side by side never
# race for one. Listing a program's tests (at build time) needs neither, so it starts neither.
set -euo pipefail
screen=$1 bus_config=$2
shift 2
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then exec "$@"; fi
done
if [ "$screen" != - ]; then
  dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
  server=$!
  trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
  for _ in $(seq 1 600); do
    if grep -q . "$dir/display" 2>/dev/null; then break; fi
    if ! kill -0 "$server" 2>/dev/null; then cat "$dir/log" >&2; exit 1; fi
    sleep 0.05
  done
  if ! grep -q . "$dir/display"; then
    echo "test_session.sh: Xvfb gave no display" >&2
    cat "$dir/log" >&2
    exit 1
  fi
  DISPLAY=":$(head -n1 "$dir/display")"
  export DISPLAY
  # Not exec: the trap ends the server when the test is done.
  dbus-run-session --config-file="$bus_config" -- "$@"
else
  exec dbus-run-session --config-file="$bus_config" -- "$@"
fi
