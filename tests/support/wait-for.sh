# Sourced by the test wrappers. wait_for WHAT COMMAND...: runs COMMAND every
# tenth of a second until it succeeds; after ten seconds, says that WHAT did
# not come up and ends the wrapper.
wait_for() {
    what=$1
    shift
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "$what did not come up" >&2
            exit 1
        fi
        sleep 0.1
    done
}

# bus_name_owned NAME: whether NAME has an owner on the session bus.
bus_name_owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
