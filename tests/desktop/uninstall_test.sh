#!/usr/bin/env bash
# kelpa-timer --uninstall [--purge] and make uninstall-user [PURGE=1] in new accounts' homes, on
# a session bus with a keyring: the report names only what is there, full removal works in
# either order, nothing the install made is left, and without a session bus one sentence says
# that the sign-in could not be looked at.
# Usage: uninstall_test.sh <program> <build folder> <source folder>, on a session bus of its own.
set -euo pipefail
program=$1
build=$2
source=$3
work=$(mktemp -d -t kelpa-uninstall.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/keyring"
HOME=$work/keyring XDG_DATA_HOME=$work/keyring bash "$source/scripts/start_keyring.sh" kelpa-test ||
  fail "gnome-keyring did not start"
package=$(bash "$source/scripts/package.sh" "$build" - | tail -n 1)
sign_in=(xdg:schema work.kelpa.timer.Credential service work.kelpa.timer account sign-in)
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
data=.local/share

# A new account's home (no ~/.config, no ~/.local) with what `setup` names: "installed" (the
# program, and the settings and cache a run leaves), "signed-in" (a stored sign-in); the
# machine (a test build's stand-in for /run/user) has a runtime folder of the user's unless
# "no-runtime".
new_home() {
  export HOME=$work/$1 XDG_RUNTIME_DIR=$work/$1-run KELPA_TEST_RUNTIME_FOLDERS=$work/$1-machine
  mkdir -p "$HOME" "$KELPA_TEST_RUNTIME_FOLDERS"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  [[ " $2 " == *" no-runtime "* ]] || mkdir -m 700 "$KELPA_TEST_RUNTIME_FOLDERS/$(id -u)"
  secret-tool clear "${sign_in[@]}" || true  # fails when there is nothing to clear
  if [[ " $2 " == *" installed "* ]]; then
    "$program" --install "$package" >/dev/null || fail "$1: --install"
    mkdir -p "$HOME/$data/work.kelpa.timer" "$HOME/.cache/work.kelpa.timer"
    echo '{}' >"$HOME/$data/work.kelpa.timer/settings.json"
  fi
  if [[ " $2 " == *" signed-in "* ]]; then
    printf '{}' | secret-tool store --label='Kelpa Timer (sign-in)' "${sign_in[@]}"
  fi
}

# The installed launcher's own uninstall (what make uninstall-user runs), or the test build's
# program where nothing is installed; "no-bus" runs it where no session bus can be reached.
run_uninstall() {
  local setup=$1
  shift
  local launcher=$HOME/$data/kelpa-timer/current/bin/kelpa-timer
  [[ -x $launcher ]] || launcher=$program
  if [[ " $setup " == *" no-bus "* ]]; then
    env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY "$launcher" "$@"
  else
    "$launcher" "$@"
  fi
}

n=0
while IFS='|' read -r setup args status has lacks signed_in_after; do
  n=$((n + 1))
  new_home "case-$n" "$setup"
  set +e
  # shellcheck disable=SC2086 # the table's arguments are words
  out=$(run_uninstall "$setup" $args 2>&1)
  code=$?
  set -e
  what="[$setup] kelpa-timer $args"
  [[ $code == "$status" ]] || fail "$what: status $code, not $status:"$'\n'"$out"
  IFS=';' read -ra wanted <<<"$has"
  for text in "${wanted[@]}"; do
    grep -qF -- "$text" <<<"$out" || fail "$what: no \"$text\" in:"$'\n'"$out"
  done
  IFS=';' read -ra unwanted <<<"$lacks"
  for text in "${unwanted[@]}"; do
    ! grep -qF -- "$text" <<<"$out" || fail "$what: \"$text\" in:"$'\n'"$out"
  done
  if secret-tool lookup "${sign_in[@]}" >/dev/null 2>&1; then after=kept; else after=gone; fi
  [[ $after == "$signed_in_after" ]] || fail "$what: the sign-in is $after"
  # What the program made to meet its running copy goes; what holds the user's data stays.
  left=$(find "$HOME/$data/work.kelpa.timer" "$KELPA_TEST_RUNTIME_FOLDERS" -name 'instance*' \
    -o -name work.kelpa.timer -path "$KELPA_TEST_RUNTIME_FOLDERS/*" 2>/dev/null || true)
  [[ -z $left ]] || fail "$what: left $left"
  if [[ " $setup " != *" installed "* ]]; then
    [[ ! -e $HOME/$data/work.kelpa.timer ]] || fail "$what: left ~/$data/work.kelpa.timer"
  fi
done <<'TABLE'
installed|--uninstall|0|Kelpa Timer removed:;Kept:;your settings and web data;make uninstall-user PURGE=1 removes them too.|sign-in|gone
installed no-runtime|--uninstall|0|Kelpa Timer removed:;Kept:;your settings and web data|sign-in|gone
installed signed-in|--uninstall|0|Kept:;  your sign-in (in the desktop's credential store)|couldn't|kept
installed|--uninstall --purge|0|Kelpa Timer removed:;/.local/share/work.kelpa.timer|sign-in;Kept:|gone
installed signed-in|--uninstall --purge|0|  the sign-in (credential store)|Kept:;couldn't|gone
signed-in|--uninstall|0|Kelpa Timer isn't installed for you; nothing to remove|Kept:;sign-in|kept
signed-in no-runtime|--uninstall|0|Kelpa Timer isn't installed for you; nothing to remove|Kept:;sign-in|kept
installed signed-in no-bus|--uninstall|0|Kelpa Timer removed:;  the program (;Kelpa Timer couldn't look for your sign-in in the credential store: there is no session bus here|your sign-in (;X11;autolaunch;To remove it|kept
installed signed-in no-bus|--uninstall --purge|1|  the program (;Kelpa Timer couldn't look for your sign-in in the credential store: there is no session bus here;To remove it, run make uninstall-user PURGE=1 again in your desktop session.|removed: the sign-in;X11;autolaunch|kept
TABLE

# The README's full removal in either order: both lines one after the other, or the second
# alone. Nothing is left, not even the empty folder and list the install made.
for order in "plain purge" "purge"; do
  new_home "order-${order// /-}" "installed signed-in"
  for step in $order; do
    purge=
    [[ $step == purge ]] && purge=PURGE=1
    make -C "$source" --no-print-directory uninstall-user RELEASE="$build" $purge \
      >"$work/make.log" 2>&1 || { cat "$work/make.log" >&2; fail "make uninstall-user $purge ($order)"; }
  done
  for path in "$data/kelpa-timer" "$data/work.kelpa.timer" .cache/work.kelpa.timer \
    .config/mimeapps.list "$data/applications" "$data/icons"; do
    [[ ! -e $HOME/$path ]] || fail "make uninstall-user ($order) left ~/$path"
  done
  ! secret-tool lookup "${sign_in[@]}" >/dev/null 2>&1 || fail "make uninstall-user ($order) left the sign-in"
done

# What was there before the install stays, emptied of the program's entries.
new_home before ""
mkdir -p "$HOME/.config" "$HOME/$data/applications"
printf '[Default Applications]\ntext/html=other.desktop;\n' >"$HOME/.config/mimeapps.list"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true\n' >"$HOME/$data/applications/other.desktop"
"$program" --install "$package" >/dev/null || fail "--install beside other entries"
run_uninstall "" --uninstall >/dev/null || fail "--uninstall beside other entries"
grep -qx 'text/html=other.desktop;' "$HOME/.config/mimeapps.list" || fail "the other default is gone"
! grep -q kelpa "$HOME/.config/mimeapps.list" || fail "the kelpa: default is left"
[[ $(ls "$HOME/$data/applications") == other.desktop ]] || fail "the applications folder: $(ls "$HOME/$data/applications")"
echo "uninstall: ok"
