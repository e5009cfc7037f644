#!/usr/bin/env bash
# make run: starts the local Kelpa service (demo day, demo sign-in) and the program against it,
# on the user's display, or on a virtual X server when there is none.
# Usage: scripts/run.sh [build folder]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$root" && realpath -m "${1:-build}")
program=$build/src/kelpa-timer
service=$build/tests/support/fake_service/kelpa-fake-service
for file in "$program" "$service"; do
  if [[ ! -x $file ]]; then
    echo "run.sh: $file is missing; build first (make run builds it)." >&2
    exit 1
  fi
done

if [[ -z ${DISPLAY:-} && -z ${KELPA_RUN_VIRTUAL:-} ]]; then
  echo "run.sh: no display found, so the program runs on a virtual X server (Xvfb); its windows are not visible here."
  KELPA_RUN_VIRTUAL=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build"
fi
# A demo never changes the user's own link handler, open-at-login entry, keyring or settings:
# data, configuration and runtime folders of its own under the build folder, and a session bus
# with a keyring of its own.
state=$build/run-state
export XDG_DATA_HOME=$state/data XDG_CONFIG_HOME=$state/config XDG_RUNTIME_DIR=$state/runtime
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [[ -z ${KELPA_RUN_BUS:-} ]]; then
  echo "run.sh: the demo keeps its settings, link handler and open-at-login entry in $state,"
  echo "run.sh: and gets a session bus and keyring of its own (dbus-run-session), so your own stay as they are."
  echo "run.sh: no tray shows on that bus, so the timer's window is shown in place of the tray icon."
  # The accessibility bus that the demo's session bus starts names itself on the display; the
  # display's own is put back when the demo ends, or screen readers would lose it.
  at_spi_bus=$(xprop -root AT_SPI_BUS 2>/dev/null || true)
  restore_at_spi_bus() {
    if [[ $at_spi_bus == *' = "'*'"' ]]; then
      local address=${at_spi_bus#*= \"}
      xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "${address%\"}" 2>/dev/null || true
    else
      xprop -root -remove AT_SPI_BUS 2>/dev/null || true
    fi
  }
  trap restore_at_spi_bus EXIT
  # Ctrl+C ends the demo, and then this shell puts the display back.
  trap : INT TERM
  status=0
  KELPA_RUN_BUS=1 dbus-run-session -- "$0" "$build" || status=$?
  exit "$status"
fi
# The demo's keyring, unlocked with a fixed demo password; it lives in $XDG_DATA_HOME/keyrings.
printf 'kelpa-demo' | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 ||
  echo "run.sh: no keyring could start; the demo's sign-in lasts for this run only."

log=$(mktemp -t kelpa-service.XXXXXX)
"$service" --demo >"$log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; rm -f "$log"' EXIT

origin=
for _ in $(seq 100); do
  origin=$(head -n 1 "$log" 2>/dev/null || true)
  [[ $origin == http://* ]] && break
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "run.sh: the local service did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [[ $origin != http://* ]]; then
  echo "run.sh: the local service did not say where it listens." >&2
  exit 1
fi

echo "run.sh: local Kelpa service at $origin (its sign-in page signs you in as the demo user)."
echo "run.sh: starting Kelpa Timer; quit it from its tray menu or with Ctrl+C."
status=0
KELPA_URL=$origin "$program" || status=$?
exit "$status"
