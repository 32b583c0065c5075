#!/usr/bin/env bash
# Installs the Debian packages the game builds and tests with, skipping those
# already installed. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-image-dev libsdl2-mixer-dev libsdl2-ttf-dev
  libsqlite3-dev libzstd-dev nlohmann-json3-dev libvorbis-dev fonts-dejavu-core
  fonts-noto-cjk fonttools
  googletest libgtest-dev libbenchmark-dev
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(xvfb xauth clang libclang-rt-14-dev)
fi
# The browser build and its test (scripts/ci-web.sh): Debian's emscripten, Chromium,
# and npm for playwright-core (a Node.js from elsewhere brings its own npm).
if [ "${1:-}" = "--web" ]; then
  packages+=(emscripten chromium)
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi
# tools/contact_sheet.sh: ImageMagick's montage.
if [ "${1:-}" = "--contact-sheet" ]; then
  packages+=(imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Missing packages: ${missing[*]}. Install them as root (apt-get install ${missing[*]}) and run again." >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
# Waits for another install holding the lock rather than failing.
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
  --no-install-recommends "${missing[@]}" >/dev/null
