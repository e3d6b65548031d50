#!/usr/bin/env bash
# Installs every system and npm dependency the build and the tests need.
# Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libsecret-1-dev gnome-keyring dbus-x11 libbrotli-dev libcurl4-openssl-dev
  libsodium-dev zlib1g-dev nlohmann-json3-dev libgtest-dev libgmock-dev minisign
  librsvg2-bin appstream
  xvfb xauth x11-utils xdg-utils desktop-file-utils libglib2.0-bin dbus
  chromium chromium-driver poppler-utils qpdf unzip openssl mount
  fonts-dejavu-core culmus llvm
)
# npm comes with Debian's nodejs unless a nodejs that bundles it is already
# here (the two conflict); Node 22 itself then comes from npm.
command -v npm >/dev/null || APT_PACKAGES+=(nodejs npm ca-certificates)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing system packages: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
if [ ! -f node_modules/.quillo-lock ] || ! cmp -s package-lock.json node_modules/.quillo-lock; then
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.quillo-lock
fi
