#!/usr/bin/env bash
# CI: the browser build from a clean checkout and its test in headless Chromium.
# Installs what is missing (Debian's emscripten, chromium and rsvg-convert; playwright-core from
# npm into build/web-test, never committed), builds the `web` preset, checks the
# size of what a phone downloads, serves the page on localhost and plays it
# (tests/web/page.test.mjs). Ends with "web: PASS" or "web: FAIL".
#
#   CHROMIUM   the browser to drive (default: chromium on PATH)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=2
playwright=playwright-core@1.66.1
size_limit=$((6 * 1000 * 1000))  # wasm + assets, bytes
started=$(date +%s)

fail() {
  echo "web: FAIL ($*)"
  exit 1
}
step() { echo "== $* ($(date -u +%H:%M:%S))"; }

step "packages"
bash scripts/deps.sh --web || fail "cannot install emscripten and chromium"
# The web app's icons are rendered at build time.
if ! command -v rsvg-convert >/dev/null; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends librsvg2-bin >/dev/null ||
    fail "cannot install librsvg2-bin"
fi

step "web build"
cmake --preset web >/dev/null || fail "configure"
cmake --build --preset web -j"$jobs" || fail "build"
site=build/web/site

step "size"
bytes=$(du -sb --exclude=index.html --exclude=page.js "$site" | cut -f1)
echo "wasm + assets: $bytes bytes ($(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }') MB, limit 6 MB)"
for f in garden-escape.wasm garden-escape.js garden-escape.data; do
  printf '  %-20s %s bytes\n' "$f" "$(stat -c %s "$site/$f")"
done
[ "$bytes" -le "$size_limit" ] || fail "the download is over 6 MB"

step "playwright-core"
tools=build/web-test
mkdir -p "$tools"
if [ ! -d "$tools/node_modules/playwright-core" ]; then
  [ -f "$tools/package.json" ] || echo '{ "name": "ge-web-test", "private": true }' >"$tools/package.json"
  (cd "$tools" && npm install --no-audit --no-fund --loglevel=error "$playwright") || fail "npm install $playwright"
fi

step "browser test"
desktop=()
[ -x build/dev/garden-escape ] && desktop=(build/dev/garden-escape)
rm -rf "$tools/out"
NODE_PATH="$PWD/$tools/node_modules" node tests/web/page.test.mjs "$site" "$tools/out" "${desktop[@]}" ||
  fail "browser test; screenshots in $tools/out"
echo "screenshots: $tools/out"
echo "web: PASS in $(($(date +%s) - started)) s"
