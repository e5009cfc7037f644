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
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} && -z ${KELPA_RUN_BUS:-} ]]; then
  echo "run.sh: no session bus found, so the program gets one of its own (dbus-run-session)."
  KELPA_RUN_BUS=1 exec dbus-run-session -- "$0" "$build"
fi

# The single-instance socket lives in the runtime folder; a bare session may have none.
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  XDG_RUNTIME_DIR=$(mktemp -d -t kelpa-runtime.XXXXXX)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  echo "run.sh: no XDG_RUNTIME_DIR set; using $XDG_RUNTIME_DIR for this run."
fi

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
