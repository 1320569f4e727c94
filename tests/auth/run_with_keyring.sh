#!/bin/sh
# Runs a test binary inside a private D-Bus session with an unlocked GNOME keyring, so the Secret
# Service tests talk to a real credential store and never to the user's own.
set -e
export QUILLANE_SECRET_SERVICE_TEST=1
export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/.local/share"
trap 'rm -rf "$HOME"' EXIT
echo -n quillane-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# The daemon may take the Secret Service name a moment after the command returns; a test that asks
# before then has the bus start a second daemon without the unlocked keyring. Wait for the owner.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do
    tries=$((tries + 1))
    [ "$tries" -gt 200 ] && break
    sleep 0.05
done
exec "$@"
