#!/usr/bin/env bash
# Makes the app icon from the title picture: the cottage and the sun, cut square, on
# a rounded tile with the game's outline, then the PNG sizes the desktop wants.
# Run again when the title picture changes; the results are committed so a build
# needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/.."
id=io.github.gardenescape.GardenEscape
title=assets/art/title/title.svg
out=dist/icons/$id.svg
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">'
  echo '<defs><clipPath id="tile"><rect x="8" y="8" width="240" height="240" rx="44"/></clipPath></defs>'
  echo '<g clip-path="url(#tile)">'
  echo '<svg x="8" y="8" width="240" height="240" viewBox="330 400 360 360">'
  sed -n '/<defs>/,$p' "$title" | sed '$d'
  echo '</svg>'
  echo '</g>'
  echo '<rect x="8" y="8" width="240" height="240" rx="44" fill="none" stroke="#3b2f2f" stroke-width="8"/>'
  echo '</svg>'
} >"$out"
for s in 48 128 256; do
  mkdir -p "dist/icons/${s}x${s}"
  rsvg-convert -w "$s" -h "$s" "$out" -o "dist/icons/${s}x${s}/$id.png"
done
