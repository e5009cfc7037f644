#!/usr/bin/env bash
# Starts gnome-keyring's Secret Service on the session bus, its login keyring unlocked with the
# password given, and returns once the service answers. The daemon returns before it owns its
# bus name, and a call in between would make the bus start a keyring of its own, locked and in
# the account's real home.
# Usage: scripts/start_keyring.sh PASSWORD
set -uo pipefail
printf '%s' "$1" | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 ||
  exit 1
# 30 s, stretched on a busy machine by the tests' time scale.
tries=$(awk -v scale="${KELPA_TEST_TIME_SCALE:-1}" 'BEGIN { scale += 0; print int(300 * (scale < 1 ? 1 : scale)) }')
for _ in $(seq "$tries"); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true' && exit 0
  sleep 0.1
done
exit 1
