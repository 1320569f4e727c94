# The Wine set-up of scripts/windows/test and the package check: a prefix of its own inside the
# build tree, no Wine debug chatter, no offer to install Mono or Gecko, and the kit's and MinGW's
# DLLs on the Windows search path. Sourced after common.sh with KIT_DIR set.
export WINEPREFIX="${QUILLANE_WINEPREFIX:-$WINDOWS_BUILD_DIR/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
export WINEARCH=win64
# Unix folders reach a Windows program through Wine's Z: drive.
windows_path() { echo "Z:${1//\//\\}"; }
wine_path=()
for dir in $(windows_dll_dirs); do
    wine_path+=("$(windows_path "$dir")")
done
export WINEPATH
WINEPATH="$(IFS=';'; echo "${wine_path[*]}")"
export QT_PLUGIN_PATH
QT_PLUGIN_PATH="$(windows_path "$KIT_DIR/plugins")"

# Makes the prefix once (a first start takes a minute) and keeps a Wine server running for it, so
# every program started after does not pay for its own.
start_wine() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Making the Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        wineboot --init >/dev/null 2>&1 || true
    fi
    wineserver --persistent=60
}

stop_wine() { wineserver --kill 2>/dev/null || true; }
