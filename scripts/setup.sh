#!/usr/bin/env bash
# Installs what building, testing and running need; safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  cmake ninja-build g++ pkg-config make git clang-format
  clang-16 libclang-rt-16-dev
  # libraries
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libicu-dev
  libsodium-dev libpng-dev libbrotli-dev libarchive-dev
  libwebkit2gtk-4.1-dev libsecret-1-dev libkeybinder-3.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev libxdamage-dev libssl-dev
  # tests and the local run
  xvfb xauth dbus dbus-x11 gnome-keyring gcr libsecret-tools at-spi2-core xfce4-panel xfconf kwin-x11 mutter
  chromium minisign brotli imagemagick x11-utils xdotool xdg-utils openbox xcompmgr
  desktop-file-utils appstream dpkg-dev file lintian python3-gi gir1.2-atspi-2.0 weston
  gnome-shell gnome-shell-extension-appindicator libglib2.0-bin
  xwayland sway waybar grim x11-xserver-utils
  ca-certificates
)
# The machine may bring its own Node.js; take Debian's only when there is none.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Front-end packages, wherever a lock file is committed.
while IFS= read -r lock; do
  dir=$(dirname "$lock")
  stamp="$dir/node_modules/.setup-stamp"
  if [ ! -f "$stamp" ] || [ "$lock" -nt "$stamp" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    touch "$stamp"
  fi
done < <(find . -name package-lock.json -not -path '*/node_modules/*' -not -path './build*')
