#!/usr/bin/env bash
# The signed per-user package of a build: the install tree with its manifest as
# kelpa-timer-<version>-linux-<arch>.tar.gz, its minisign signature (the trusted comment binds
# product, target, arch and version) and the release document the update endpoint answers.
# Usage: scripts/package.sh <build folder> <minisign secret key> [download base URL]
# The key is the builder's; minisign asks for its password unless it has none. With "-" for
# the key the package is left unsigned (make install-user installs it at once).
set -euo pipefail

build=$(realpath "${1:?usage: package.sh <build folder> <secret key> [base URL]}")
key=${2:?usage: package.sh <build folder> <secret key> [base URL]}
base_url=${3:-https://kelpa.work/downloads}
arch=x86_64
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || { echo "package.sh: $build is not a configured build folder" >&2; exit 1; }

out=$build/packages
tree=$out/tree
name=kelpa-timer-$version-linux-$arch.tar.gz
rm -rf "$tree"
mkdir -p "$out"
cmake --install "$build" --prefix "$tree" --strip >/dev/null
printf '{"name":"kelpa-timer","version":"%s","target":"linux","arch":"%s"}\n' "$version" "$arch" \
  >"$tree/kelpa-timer.json"
# Plain files and folders only, owned by nobody in particular, in a stable order.
tar --sort=name --owner=0 --group=0 --numeric-owner --mode='u+rwX,go+rX,go-w,ug-s' \
  -C "$tree" -czf "$out/$name" .
rm -f "$out/$name.minisig" "$out/release.json"
rm_tree() { rm -rf "$tree"; }
trap rm_tree EXIT
if [[ $key == - ]]; then
  echo "$out/$name"
  exit 0
fi
# A key made with a password starts with the scrypt mark "Sc" after "Ed"; minisign's own prompt
# says only "Password:".
if [[ $(sed -n 2p "$key" | head -c 8 | base64 -d 2>/dev/null | tr '\0' . | head -c 4) == EdSc ]]; then
  echo "package.sh: signing $name with $key; minisign asks for that key's password." >&2
fi
minisign -S -s "$key" -m "$out/$name" \
  -t "$(printf 'product:kelpa-timer\ttarget:linux\tarch:%s\tversion:%s' "$arch" "$version")" >/dev/null
signature=$(base64 -w0 "$out/$name.minisig")
printf '{"version":"%s","url":"%s/%s","signature":"%s"}\n' "$version" "${base_url%/}" "$name" \
  "$signature" >"$out/release.json"
echo "$out/$name"
