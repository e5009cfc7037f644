#!/usr/bin/env bash
# make run: starts the local Kelpa service (demo day, demo sign-in) and the program against it,
# on the user's display, or on a virtual X server when there is none.
# Usage: scripts/run.sh [build folder]
#
# On a desktop whose session bus has a tray (a StatusNotifier host), the demo joins that bus: the
# user's panel shows its icon and the user's notification server its reminders, and its sign-in
# is kept in the user's keyring apart from an installed copy's (KELPA_DEMO=1: items of a schema of
# their own), then removed when the demo ends. Anywhere else it gets a session bus and a keyring
# of its own, and shows its window in place of the tray icon. Either way its settings, link
# handler and open-at-login entry live in XDG folders of its own under the build folder.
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

# A Wayland session without X11 is a display too: the program shows there.
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && -z ${KELPA_RUN_VIRTUAL:-} ]]; then
  echo "run.sh: no display found, so the program runs on a virtual X server (Xvfb); its windows are not visible here."
  KELPA_RUN_VIRTUAL=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$build"
fi

state=$build/run-state
demo_schema=work.kelpa.timer.DemoCredential

# True when the session bus has a StatusNotifier watcher with a host registered, so that a tray
# icon shows. Asked without starting a watcher the bus could activate.
bus_has_tray_host() {
  local reply
  reply=$(dbus-send --session --print-reply=literal --reply-timeout=5000 \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.kde.StatusNotifierWatcher 2>/dev/null) || return 1
  [[ $reply == *'boolean true'* ]] || return 1
  reply=$(dbus-send --session --print-reply=literal --reply-timeout=5000 \
    --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered 2>/dev/null) || return 1
  [[ $reply == *'boolean true'* ]]
}

# The user's session bus and Wayland socket are named relative to XDG_RUNTIME_DIR, which the demo
# replaces below: name them by their full paths first.
if [[ -n ${XDG_RUNTIME_DIR:-} ]]; then
  if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} && -S $XDG_RUNTIME_DIR/bus ]]; then
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  fi
  if [[ -n ${WAYLAND_DISPLAY:-} && $WAYLAND_DISPLAY != /* ]]; then
    export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY
  fi
fi
on_desktop=
if [[ -z ${KELPA_RUN_VIRTUAL:-} && -n ${DBUS_SESSION_BUS_ADDRESS:-} ]] && bus_has_tray_host; then
  on_desktop=1
fi

# A demo never changes the user's own link handler, open-at-login entry, keyring items or
# settings: data, configuration, cache and runtime folders of its own under the build folder.
export XDG_DATA_HOME=$state/data XDG_CONFIG_HOME=$state/config XDG_CACHE_HOME=$state/cache
export XDG_STATE_HOME=$state/state XDG_RUNTIME_DIR=$state/runtime
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export KELPA_DEMO=1

# Ctrl+C reaches every process of this terminal's group. Only the program answers it (it quits
# as from its menu, and keeps the web engine's processes out of the group); this script and the
# service ignore it, and end once the program has.
# The buses and keyring are daemons, out of the terminal's reach, ended here in order.
trap '' INT

# What the demo leaves in the keyring it uses: nothing once it has ended.
forget_demo_sign_in() {
  timeout 20 secret-tool clear xdg:schema "$demo_schema" 2>/dev/null || true
}
end_demo_bus() { :; }

if [[ -n $on_desktop ]]; then
  echo "run.sh: your desktop shows tray icons, so the demo joins your session bus: its icon shows in"
  echo "run.sh: your panel and its reminders among your notifications."
  echo "run.sh: its settings, link handler and open-at-login entry stay in $state;"
  echo "run.sh: its sign-in is kept in your keyring apart from your own (items of schema $demo_schema)"
  echo "run.sh: and removed when the demo ends. A locked keyring asks for its password as usual."
  # GTK's own settings (the file chooser's) go to a file in the demo's folders, not to your dconf.
  export GSETTINGS_BACKEND=keyfile
  # A demo that was killed may have left its sign-in behind.
  forget_demo_sign_in
  forget_on_exit=1
else
  echo "run.sh: the demo keeps its settings, link handler and open-at-login entry in $state,"
  echo "run.sh: and gets a session bus and keyring of its own, so your own stay as they are."
  echo "run.sh: no tray shows on that bus, so the timer's window is shown in place of the tray icon."
  forget_on_exit=
  # The accessibility bus that the demo's session bus starts names itself on the display; the
  # display's own is put back when the demo ends, or screen readers would lose it.
  at_spi_bus=$(xprop -root AT_SPI_BUS 2>/dev/null || true)
  { read -r address && read -r bus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$address
  end_demo_bus() {
    kill "$bus_pid" 2>/dev/null || true
    # The demo's accessibility bus ends with it, and takes its name off the display as it goes.
    for _ in $(seq 50); do
      [[ $(xprop -root AT_SPI_BUS 2>/dev/null) == *"$XDG_RUNTIME_DIR"* ]] || break
      sleep 0.1
    done
    if [[ $at_spi_bus == *' = "'*'"' ]]; then
      local address=${at_spi_bus#*= \"}
      xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "${address%\"}" 2>/dev/null || true
    else
      xprop -root -remove AT_SPI_BUS 2>/dev/null || true
    fi
  }
  trap end_demo_bus EXIT
  # The demo's keyring, unlocked with a fixed demo password; it lives in $XDG_DATA_HOME/keyrings.
  bash "$root/scripts/start_keyring.sh" kelpa-demo ||
    echo "run.sh: no keyring could start; the demo's sign-in lasts for this run only."
fi

log=$(mktemp -t kelpa-service.XXXXXX)
"$service" --demo >"$log" 2>&1 &
service_pid=$!
end_demo() {
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  rm -f "$log"
  if [[ -n $forget_on_exit ]]; then forget_demo_sign_in; fi
  end_demo_bus
}
trap end_demo EXIT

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
echo "run.sh: its demo day sends the first reminder in 15 minutes, then one every 15 minutes."
echo "run.sh: starting Kelpa Timer; quit it from its tray menu or with Ctrl+C."
status=0
KELPA_URL=$origin "$program" || status=$?
exit "$status"
