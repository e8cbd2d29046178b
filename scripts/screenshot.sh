#!/usr/bin/env bash
# Takes docs/main-window.png: the demo (see `make demo`) on a virtual display,
# a click on "Controlla", and a picture of the main window once the list is in.
# Usage: scripts/screenshot.sh BUILD_FOLDER OUTPUT.png
set -euo pipefail
build=$1 output=$2
needed=()
for tool in Xvfb:xvfb xdotool:xdotool import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || needed+=("${tool##*:}")
done
if [ ${#needed[@]} -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${needed[@]}"
fi

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r number <&3
export DISPLAY=":$number"
"$build/demo/tallybox_demo" "$build/tallybox" &
demo=$!
trap 'kill $demo 2>/dev/null; wait $demo 2>/dev/null || true; kill $xvfb 2>/dev/null' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tallybox' | head -1)
# "Controlla" is 4 pixels from the left and 8 below the menu bar (the window's
# height above its 397-pixel client area).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" 48 $((HEIGHT - 397 + 24)) click 1
# Nothing outside the window tells when the list is complete; the 18 messages
# of the demo take well under a second on loopback.
sleep 5
# Larger, so that more rows show; the layout follows the window's size.
xdotool windowsize --sync "$window" 1000 600
sleep 1
xdotool mousemove 0 0
import -window "$window" "$output"
echo "Wrote $output"
