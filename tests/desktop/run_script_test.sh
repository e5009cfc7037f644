#!/usr/bin/env bash
# make run's script on a display whose accessibility bus is the user's: once the demo has ended,
# the display names the user's bus again. Usage: run_script_test.sh SCRIPT PROGRAM SERVICE
set -euo pipefail
script=$1 program=$2 service=$3
work=$(mktemp -d -t kelpa-run-script.XXXXXX)
cleanup() {
  [[ -n ${demo:-} ]] && kill -TERM -- "-$demo" 2>/dev/null || true
  [[ -n ${watch:-} ]] && kill "$watch" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A build folder of its own, so the demo's state stays in the test's folder.
mkdir -p "$work/build/src" "$work/build/tests/support/fake_service"
ln -s "$program" "$work/build/src/kelpa-timer"
ln -s "$service" "$work/build/tests/support/fake_service/kelpa-fake-service"
export HOME=$work

# A client that stays, as a desktop's do: an X server with none left starts afresh.
xprop -root -spy AT_SPI_BUS >/dev/null 2>&1 &
watch=$!
users_bus="unix:path=$work/users-a11y-bus"
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$users_bus"
setsid "$script" "$work/build" >"$work/run.log" 2>&1 &
demo=$!
# The demo is up once its accessibility bus has named itself on the display.
for _ in $(seq 1200); do
  [[ $(xprop -root AT_SPI_BUS) != *"$users_bus"* ]] && break
  kill -0 "$demo" 2>/dev/null || { cat "$work/run.log"; echo "the demo ended early"; exit 1; }
  sleep 0.1
done
if [[ $(xprop -root AT_SPI_BUS) == *"$users_bus"* ]]; then
  cat "$work/run.log"
  echo "the demo's accessibility bus never named itself on the display"
  exit 1
fi
# As Ctrl+C ends it.
kill -INT -- "-$demo"
wait "$demo" || true
demo=
now=$(xprop -root AT_SPI_BUS)
if [[ $now != *"= \"$users_bus\""* ]]; then
  cat "$work/run.log"
  echo "the display names another accessibility bus after the demo: $now"
  exit 1
fi
echo "the display names the user's accessibility bus again"
