#!/bin/sh
# Runs a test binary inside a private D-Bus session with an unlocked GNOME keyring, so the Secret
# Service tests talk to a real credential store and never to the user's own.
set -e
export QUILLANE_SECRET_SERVICE_TEST=1
export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/.local/share"
trap 'rm -rf "$HOME"' EXIT
echo -n quillane-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"
