#!/usr/bin/env bash
# What `cmake --install` lays out, what desktop tools say of it, the signed per-user package
# that scripts/package.sh makes of it with a throwaway key, and the Debian package of CPack.
# Usage: install_layout_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d -t kelpa-layout.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

layout=(bin/kelpa-timer share/kelpa-timer/third-party-notices.txt
  share/applications/work.kelpa.timer.desktop share/metainfo/work.kelpa.timer.metainfo.xml
  share/icons/hicolor/32x32/apps/work.kelpa.timer.png
  share/icons/hicolor/128x128/apps/work.kelpa.timer.png
  share/icons/hicolor/256x256/apps/work.kelpa.timer.png share/doc/kelpa-timer/copyright)
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in "${layout[@]}"; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done
[[ -x $prefix/bin/kelpa-timer ]] || fail "bin/kelpa-timer is not executable"
[[ $(identify -format '%wx%h' "$prefix/share/icons/hicolor/256x256/apps/work.kelpa.timer.png") == 256x256 ]] ||
  fail "the 256x256 icon has another size"
notices=$prefix/share/kelpa-timer/third-party-notices.txt
for name in Manrope "SIL Open Font License" nlohmann "Niels Lohmann" Artwork; do
  grep -q "$name" "$notices" || fail "the notices do not name $name"
done
# The build tree carries the same notices where the program looks for them.
cmp -s "$notices" "$build/share/kelpa-timer/third-party-notices.txt" || fail "the build tree's notices differ"
desktop-file-validate "$prefix/share/applications/work.kelpa.timer.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/share/metainfo/work.kelpa.timer.metainfo.xml" ||
  fail "appstreamcli validate"

# The signed package of this build, with a key made for this run.
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
package=$(bash "$source/scripts/package.sh" "$build" "$work/key.sec" https://example.test/downloads | tail -n 1)
[[ -f $package && -f $package.minisig && -f $build/packages/release.json ]] || fail "no package"
minisign -V -p "$work/key.pub" -m "$package" >"$work/verified" || fail "the package's signature"
grep -q "$(printf 'product:kelpa-timer\ttarget:linux\tarch:x86_64\tversion:')" "$work/verified" ||
  fail "the trusted comment does not bind product, target, arch and version"
listing=$(tar -tzvf "$package")
grep -q ' ./kelpa-timer.json$' <<<"$listing" || fail "no manifest in the package"
grep -q '^-rwxr-xr-x .* ./bin/kelpa-timer$' <<<"$listing" || fail "no program in the package"
! grep -qE '^[lhcbps]' <<<"$listing" || fail "the package holds something other than files and folders"
python3 - "$build/packages/release.json" "$package.minisig" <<'PY' || fail "the release document"
import base64, json, sys
doc = json.load(open(sys.argv[1]))
assert sorted(doc) == ["signature", "url", "version"], doc
assert doc["url"].startswith("https://example.test/downloads/kelpa-timer-"), doc["url"]
assert base64.b64decode(doc["signature"]) == open(sys.argv[2], "rb").read()
PY
rm -rf "$build/packages"

# The Debian package: the same layout under /usr, and the program starts from where it lands.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
cpack --config "$build/CPackConfig.cmake" -B "$work/deb" -D CPACK_OUTPUT_FILE_PREFIX="$work/deb" \
  >"$work/cpack.log" || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$work/deb/kelpa-timer_${version}_amd64.deb
[[ -f $deb ]] || fail "no Debian package"
contents=$(dpkg-deb -c "$deb")
for file in "${layout[@]}"; do
  grep -q " \./usr/$file\$" <<<"$contents" || fail "the Debian package lacks /usr/$file"
done
! grep -qE '^[lhcbps]' <<<"$contents" || fail "the Debian package holds something other than files and folders"
! grep -v ' root/root ' <<<"$contents" | grep -q . || fail "the Debian package's files are not root's"
grep -q 'libwebkit2gtk-4\.1' <<<"$(dpkg-deb -f "$deb" Depends)" || fail "the Debian package's dependencies"
dpkg-deb -x "$deb" "$work/system"
[[ $("$work/system/usr/bin/kelpa-timer" --version) == "Kelpa Timer $version" ]] ||
  fail "the Debian package's program does not start"
echo "install layout and packages: ok"
