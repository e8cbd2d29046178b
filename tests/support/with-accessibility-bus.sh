#!/bin/sh
# Runs a command as a screen reader's desktop would: on a virtual display of
# its own, with the accessibility bus (at-spi2-core) started on the session
# bus that dbus-run-session made for it, and Qt's bridge to it switched on.
set -eu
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
tries=0
until [ -s "$folder/display" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "with-accessibility-bus: Xvfb did not come up" >&2
        exit 1
    fi
    sleep 0.1
done
export DISPLAY=":$(cat "$folder/display")"
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "with-accessibility-bus: at-spi-bus-launcher did not come up" >&2
        exit 1
    fi
    sleep 0.1
done
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$@"
