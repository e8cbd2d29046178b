#!/usr/bin/env bash
# Renders icons/tallybox.svg into the PNG sizes the desktop's icon theme wants
# (icons/hicolor/SIZExSIZE/apps/tallybox.png). Run after changing the SVG; the
# PNGs are kept in the repository so that building needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || {
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends librsvg2-bin
}
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "icons/hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" icons/tallybox.svg -o "icons/hicolor/${size}x${size}/apps/tallybox.png"
done
