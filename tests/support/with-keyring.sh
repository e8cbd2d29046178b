#!/bin/sh
# Runs a command with an unlocked keyring of its own, on the session bus that
# dbus-run-session made for it: a Secret Service (gnome-keyring) whose login
# keyring lives in a temporary folder, so no one's own keyring is touched.
set -eu
. "$(dirname "$0")/wait-for.sh"
folder=$(mktemp -d)
daemon=
cleanup() {
    [ -n "$daemon" ] && kill "$daemon" 2>/dev/null
    rm -rf "$folder"
}
trap cleanup EXIT
mkdir -m 700 "$folder/data" "$folder/runtime"
export XDG_DATA_HOME="$folder/data" XDG_RUNTIME_DIR="$folder/runtime"
# The password on standard input unlocks the login keyring, creating it first.
printf 'tallybox-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$folder/env" &
daemon=$!
# Until the daemon owns the Secret Service's name on the bus.
wait_for gnome-keyring-daemon bus_name_owned org.freedesktop.secrets
"$@"
