#!/usr/bin/env bash
# The release program as make install-user and make package build it (no test seams, the
# distribution's hardening), what `cmake --install` lays out, what desktop tools and lintian say
# of it, the options table, a per-user install and its removal, the signed per-user package
# with a throwaway key, and the Debian package.
# Usage: install_layout_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d -t kelpa-layout.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# One release build beside the test build, kept between runs; ccache makes it quick where the
# test build used it. Its flags warn of things the test build's don't, so a warning fails it.
release=$build/layout-release
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
make -C "$source" --no-print-directory -o setup release RELEASE="$release" CMAKE_FLAGS=-DKELPA_WERROR=ON \
  >"$work/release.log" 2>&1 || {
  grep -m3 -A8 'error:' "$work/release.log" >&2 || tail -n 40 "$work/release.log" >&2
  fail "the release build"
}
program=$release/src/kelpa-timer
! grep -q KELPA_TEST_UPDATE "$program" || fail "the release program carries the test seams"
readelf -d "$program" | grep -q 'BIND_NOW' || fail "the release program is not linked with bind-now"

# Options: a wrong one ends with status 2 and the usage before the instance lock, so a
# running copy (here: its held lock) never hears of it. An argument the program doesn't know
# refuses only an install or uninstall; a start passes it over.
held=$work/held
mkdir -p "$held/work.kelpa.timer"
mkdir -m 700 "$held/work.kelpa.timer/instance-$(uname -n)"
exec 8>"$held/work.kelpa.timer/instance-$(uname -n)/instance.lock"
flock 8
while IFS='|' read -r args status output; do
  set +e
  # shellcheck disable=SC2086 # the table's arguments are words
  out=$(XDG_DATA_HOME=$held "$program" $args 2>&1)
  code=$?
  set -e
  [[ $code == "$status" ]] || fail "kelpa-timer $args: status $code, not $status: $out"
  grep -q -- "$output" <<<"$out" || fail "kelpa-timer $args: no \"$output\" in: $out"
done <<'TABLE'
--bogus --install a.tar.gz|2|unknown option --bogus
--install|2|--install needs a value
--autostart=yes|2|--autostart takes no value
--uninstall just-a-word|2|unexpected argument just-a-word
--install a.tar.gz kelpa://open|2|--install goes alone
--uninstall --autostart|2|--uninstall goes alone
--purge|2|--purge goes with --uninstall
--bogus --help|0|Usage: kelpa-timer
kelpa://quick-bar --version|0|Kelpa Timer
--help|0|--uninstall
TABLE
exec 8>&-

layout=(bin/kelpa-timer share/kelpa-timer/third-party-notices.txt
  share/applications/work.kelpa.timer.desktop share/metainfo/work.kelpa.timer.metainfo.xml
  share/man/man1/kelpa-timer.1.gz share/doc/kelpa-timer/copyright share/doc/kelpa-timer/changelog.gz)
icons=()
for name in work.kelpa.timer work.kelpa.timer-running; do
  for size in 16 22 24 32 48 64 128 256; do icons+=("share/icons/hicolor/${size}x$size/apps/$name.png"); done
  icons+=("share/icons/hicolor/scalable/apps/$name.svg")
done
prefix=$work/prefix
cmake --install "$release" --prefix "$prefix" >/dev/null
for file in "${layout[@]}" "${icons[@]}"; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done
[[ -x $prefix/bin/kelpa-timer ]] || fail "bin/kelpa-timer is not executable"
for icon in "${icons[@]}"; do
  [[ $icon == *.svg ]] && continue
  size=$(basename "$(dirname "$(dirname "$icon")")")
  [[ $(identify -format '%wx%h' "$prefix/$icon") == "$size" ]] || fail "$icon is not $size"
done
notices=$prefix/share/kelpa-timer/third-party-notices.txt
for name in Manrope "SIL Open Font License" nlohmann "Niels Lohmann" Artwork; do
  grep -q "$name" "$notices" || fail "the notices do not name $name"
done
# The build tree carries the same notices where the program looks for them.
cmp -s "$notices" "$build/share/kelpa-timer/third-party-notices.txt" || fail "the build tree's notices differ"
desktop-file-validate "$prefix/share/applications/work.kelpa.timer.desktop" || fail "desktop-file-validate"
# Menus and link handling read entries through GIO, which drops one whose TryExec names no
# program on PATH. Prints the entry's program.
gio_entry_program() {
  /usr/bin/python3 - "$1" <<'PY'
import sys, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio
try:
    entry = Gio.DesktopAppInfo.new(sys.argv[1])
except TypeError:  # no entry by that name that GIO accepts
    entry = None
if entry is None:
    sys.exit("GIO does not load " + sys.argv[1])
print(entry.get_executable())
PY
}
mkdir "$work/empty"
[[ $(PATH=$prefix/bin:$PATH XDG_DATA_HOME=$work/empty XDG_DATA_DIRS=$prefix/share \
  gio_entry_program work.kelpa.timer.desktop) == kelpa-timer ]] || fail "the menu entry does not load"
appstreamcli validate --no-net "$prefix/share/metainfo/work.kelpa.timer.metainfo.xml" ||
  fail "appstreamcli validate"
# On Linux the timer shows in the panel's tray; no text of the package speaks of a menu bar.
! grep -i 'menu bar' "$prefix/share/applications/work.kelpa.timer.desktop" \
  "$prefix/share/metainfo/work.kelpa.timer.metainfo.xml" || fail "the launcher or metadata says menu bar"

# make install-user and kelpa-timer --uninstall in the home of a new account (no ~/.local yet),
# where a program installed for everyone answered kelpa: links before: afterwards none of the
# paths is left and links go back to it.
export HOME=$work/home
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
mkdir -p "$HOME" "$work/everyone/applications"
export XDG_DATA_DIRS=$work/everyone:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true %%u\nMimeType=x-scheme-handler/kelpa;\n' \
  >"$work/everyone/applications/other.desktop"
xdg-mime default other.desktop x-scheme-handler/kelpa
make -C "$source" --no-print-directory -o setup install-user RELEASE="$release" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "make install-user"; }
data=$HOME/.local/share
installed=("$data/kelpa-timer/current/bin/kelpa-timer" "$data/kelpa-timer/versions"
  "$data/applications/work.kelpa.timer.desktop" "$data/applications/work.kelpa.timer-url-handler.desktop"
  "$data/icons/hicolor/48x48/apps/work.kelpa.timer.png"
  "$data/icons/hicolor/scalable/apps/work.kelpa.timer-running.svg")
for path in "${installed[@]}"; do [[ -e $path ]] || fail "make install-user did not make $path"; done
[[ $(xdg-mime query default x-scheme-handler/kelpa) == work.kelpa.timer-url-handler.desktop ]] ||
  fail "the per-user install does not answer kelpa: links"
for entry in work.kelpa.timer.desktop work.kelpa.timer-url-handler.desktop; do
  [[ $(gio_entry_program $entry) == "$data/kelpa-timer/current/bin/kelpa-timer" ]] ||
    fail "$entry does not start the stable launcher"
done
! strings "$data/kelpa-timer/current/bin/kelpa-timer" | grep -q KELPA_TEST_UPDATE ||
  fail "make install-user installed a program with the test seams"
mkdir -p "$HOME/.config/autostart"
cp "$data/applications/work.kelpa.timer.desktop" "$HOME/.config/autostart/work.kelpa.timer.desktop"
# What a run leaves: settings and web data, and the web pages' cache.
mkdir -p "$data/work.kelpa.timer/web" "$HOME/.cache/work.kelpa.timer/web"
echo '{}' >"$data/work.kelpa.timer/settings.json"
"$data/kelpa-timer/current/bin/kelpa-timer" --uninstall >"$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log" >&2; fail "kelpa-timer --uninstall"; }
for path in "${installed[@]}" "$data/kelpa-timer" "$data/icons" "$HOME/.config/autostart/work.kelpa.timer.desktop"; do
  [[ ! -e $path && ! -L $path ]] || fail "kelpa-timer --uninstall left $path"
done
[[ $(xdg-mime query default x-scheme-handler/kelpa) == other.desktop ]] ||
  fail "kelpa-timer --uninstall did not give kelpa: links back to the handler before"
grep -q 'Kept:' "$work/uninstall.log" || fail "kelpa-timer --uninstall does not say what it kept"
for kept in "$data/work.kelpa.timer" "$HOME/.cache/work.kelpa.timer"; do
  [[ -e $kept ]] || fail "kelpa-timer --uninstall removed $kept without --purge"
  grep -qF "($kept)" "$work/uninstall.log" || fail "kelpa-timer --uninstall kept $kept without saying so"
done

# The signed package of this build, with a key made for this run. Its password is asked for
# after a line that says which key it is for.
printf 'key password\nkey password\n' | minisign -G -p "$work/key.pub" -s "$work/key.sec" >/dev/null
package=$(printf 'key password\n' |
  bash "$source/scripts/package.sh" "$release" "$work/key.sec" https://example.test/downloads \
    2>"$work/package.err" | tail -n 1)
[[ -f $package && -f $package.minisig && -f $release/packages/release.json ]] ||
  { cat "$work/package.err" >&2; fail "no package"; }
grep -qF "$work/key.sec; minisign asks for that key's password" "$work/package.err" ||
  fail "the password is asked for without a word on which key: $(cat "$work/package.err")"
minisign -V -p "$work/key.pub" -m "$package" >"$work/verified" || fail "the package's signature"
grep -q "$(printf 'product:kelpa-timer\ttarget:linux\tarch:x86_64\tversion:')" "$work/verified" ||
  fail "the trusted comment does not bind product, target, arch and version"
listing=$(tar -tzvf "$package")
grep -q ' ./kelpa-timer.json$' <<<"$listing" || fail "no manifest in the package"
grep -q '^-rwxr-xr-x .* ./bin/kelpa-timer$' <<<"$listing" || fail "no program in the package"
! grep -qE '^[lhcbps]' <<<"$listing" || fail "the package holds something other than files and folders"
python3 - "$release/packages/release.json" "$package.minisig" <<'PY' || fail "the release document"
import base64, json, sys
doc = json.load(open(sys.argv[1]))
assert sorted(doc) == ["signature", "url", "version"], doc
assert doc["url"].startswith("https://example.test/downloads/kelpa-timer-"), doc["url"]
assert base64.b64decode(doc["signature"]) == open(sys.argv[2], "rb").read()
PY
rm -rf "$release/packages"

# The Debian package: the same layout under /usr, lintian's verdict, and the program starts
# from where it lands.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$release/CMakeCache.txt")
cpack --config "$release/CPackConfig.cmake" -B "$work/deb" -D CPACK_OUTPUT_FILE_PREFIX="$work/deb" \
  >"$work/cpack.log" || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$work/deb/kelpa-timer_${version}_amd64.deb
[[ -f $deb ]] || fail "no Debian package"
contents=$(dpkg-deb -c "$deb")
for file in "${layout[@]}" "${icons[@]}"; do
  grep -q " \./usr/$file\$" <<<"$contents" || fail "the Debian package lacks /usr/$file"
done
! grep -qE '^[lhcbps]' <<<"$contents" || fail "the Debian package holds something other than files and folders"
! grep -v ' root/root ' <<<"$contents" | grep -q . || fail "the Debian package's files are not root's"
grep -q 'libwebkit2gtk-4\.1' <<<"$(dpkg-deb -f "$deb" Depends)" || fail "the Debian package's dependencies"
! dpkg-deb -f "$deb" Description | grep -i 'menu bar' || fail "the Debian package's description says menu bar"
lintian --fail-on error,warning "$deb" || fail "lintian"
dpkg-deb -x "$deb" "$work/system"
[[ $("$work/system/usr/bin/kelpa-timer" --version) == "Kelpa Timer $version" ]] ||
  fail "the Debian package's program does not start"
echo "install layout and packages: ok"
