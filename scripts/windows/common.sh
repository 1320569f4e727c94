# Shared by scripts/windows/{build,test,package}: where the kit and the Windows build tree are.
# Sourced, not run.
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WINDOWS_BUILD_DIR="${QUILLANE_WINDOWS_BUILD_DIR:-$ROOT_DIR/build-windows}"
# The kit lies in the shared folder beside the checkout; QUILLANE_WINDOWS_KIT_ARCHIVE names another.
KIT_ARCHIVE="${QUILLANE_WINDOWS_KIT_ARCHIVE:-$ROOT_DIR/../shared/windows-kit/quillane-windows-kit.tar.zst}"
KIT_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/quillane/windows-kit"

# Installs the packages of a list that are missing (one name a line, # comments).
install_package_list() {
    local list="$1" wanted=() missing=()
    mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$list")
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The kit unpacked once per archive into the user's cache, in a folder named by the archive's
# SHA-256, so a new kit never mixes with an old one; leaves KIT_DIR set.
unpack_kit() {
    if [ ! -f "$KIT_ARCHIVE" ]; then
        echo "The Windows kit $KIT_ARCHIVE is missing (the shared folder belongs beside the checkout)" >&2
        exit 2
    fi
    local sha
    sha="$(sha256sum "$KIT_ARCHIVE" | cut -d' ' -f1)"
    local folder="$KIT_CACHE/$sha"
    KIT_DIR="$folder/quillane-windows-kit"
    [ -f "$folder/.unpacked" ] && return
    echo "Unpacking the Windows kit into $folder"
    rm -rf "$folder"
    mkdir -p "$folder"
    zstd -dc "$KIT_ARCHIVE" | tar -xf - -C "$folder"
    local relocate
    relocate="$(dirname "$KIT_ARCHIVE")/relocate.sh"
    bash "$relocate" "$KIT_DIR"
    touch "$folder/.unpacked"
}

# The folders of the DLLs a Windows program of ours loads: the kit's (PortAudio's lies in lib/),
# then MinGW's own run-time DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll) and of
# libwinpthread-1.dll.
windows_dll_dirs() {
    echo "$KIT_DIR/bin"
    echo "$KIT_DIR/lib"
    dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)"
    echo /usr/x86_64-w64-mingw32/lib
}
