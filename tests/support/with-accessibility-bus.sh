#!/bin/sh
# Runs a command as a screen reader's desktop would: on a virtual display of
# its own, with the accessibility bus (at-spi2-core) started on the session
# bus that dbus-run-session made for it, and Qt's bridge to it switched on.
set -eu
. "$(dirname "$0")/wait-for.sh"
folder=$(mktemp -d)
xserver=
launcher=
cleanup() {
    [ -n "$launcher" ] && kill "$launcher" 2>/dev/null
    [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
    rm -rf "$folder"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display" >/dev/null 2>&1 &
xserver=$!
wait_for Xvfb test -s "$folder/display"
export DISPLAY=":$(cat "$folder/display")"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
wait_for at-spi-bus-launcher bus_name_owned org.a11y.Bus
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$@"
