#!/usr/bin/env bash
# Takes docs/main-window.png: the demo (see `make demo`) on a virtual display,
# a click on "Controlla", a preview of the sixth message (an emoji in its
# subject, an attachment), and a picture of the main window.
# `make screenshot` installs what it needs first (install-deps.sh screenshot).
# Usage: scripts/screenshot.sh BUILD_FOLDER OUTPUT.png
set -euo pipefail
build=$1 output=$2

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r number <&3
export DISPLAY=":$number"
"$build/demo/tallybox_demo" "$build/tallybox" </dev/null &
demo=$!
trap 'kill $demo 2>/dev/null; wait $demo 2>/dev/null || true; kill $xvfb 2>/dev/null' EXIT

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Tallybox' | head -1)
# The window's design: its client area is 738 by 397 pixels below the menu
# bar; "Controlla" is 4 pixels from the left and 8 below the menu bar, the
# list's first row 73 below it. On a desktop with a larger font every place
# grows with the window.
eval "$(xdotool getwindowgeometry --shell "$window")"
grown() { awk -v design="$1" -v width="$WIDTH" 'BEGIN { printf "%d", design * width / 738 + 0.5 }'; }
menu=$((HEIGHT - $(grown 397)))
xdotool mousemove --window "$window" "$(grown 48)" $((menu + $(grown 24))) click 1
# Nothing outside the window tells when the list is complete; the 18 messages
# of the demo take well under a second on loopback.
sleep 5
xdotool mousemove --window "$window" "$(grown 300)" $((menu + $(grown 73))) click 1
xdotool windowfocus --sync "$window"
xdotool key Down Down Down Down Down Return
sleep 2
# Larger, so that more rows show; the layout follows the window's size.
xdotool windowsize --sync "$window" 1000 600
sleep 1
xdotool mousemove 0 0
import -window "$window" "$output"
echo "Wrote $output"
