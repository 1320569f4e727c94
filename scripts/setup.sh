#!/usr/bin/env bash
# Shared by scripts/run and scripts/test: install what is missing, configure and build.
# Sourced, not run; leaves BUILD_DIR set. QUILLANE_BUILD_TARGETS names what to build (the program
# alone for scripts/run); empty builds everything, tests and benchmarks included.
# QUILLANE_CMAKE_OPTIONS adds options to the configure step (scripts/package: a release build).
# Sourced with --only-functions it defines its functions and does nothing else
# (scripts/windows/build).
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUILLANE_BUILD_DIR:-$ROOT_DIR/build}"
BUILD_TYPE="${QUILLANE_BUILD_TYPE:-RelWithDebInfo}"

install_missing_packages() {
    local wanted=() missing=()
    mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$ROOT_DIR/scripts/packages.txt")
    for pkg in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return
    fi
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The compiler cache keys on paths relative to the checkout and on nothing that names its folder, so
# a clone elsewhere on the machine (a CI checkout, a second worktree) takes the entries of the first.
# Every compile takes a precompiled header, which ccache caches only with the pch_defines and
# time_macros sloppiness; a fresh clone's files are all "just modified", which the mtime/ctime
# sloppiness accepts instead of falling back to preprocessing every file.
use_ccache() {
    export CCACHE_BASEDIR="$ROOT_DIR"
    export CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    # A miss takes its key from the compiler's own dependency file (every compile of ours writes
    # one) instead of running the preprocessor first: 0.4 to 1 CPU-s less for each unit compiled.
    export CCACHE_DEPEND=1
    # One build with debug information fills most of ccache's default 5 GB, so a second tree would
    # evict the first's entries before it could use them.
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
}

configure_and_build() {
    local options=()
    if command -v ccache >/dev/null 2>&1; then
        use_ccache
        options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    # CI fails on any compiler warning.
    if [ "${CI:-}" = true ]; then
        options+=(-DQUILLANE_WERROR=ON)
    fi
    # A full run starts each test binary a few times, each taking a share of its cases: a binary
    # loads a few hundred shared libraries before its first case, which costs more than most cases.
    # QUILLANE_TEST_SHARDS=0 registers every case as its own CTest test instead (ctest -R <case>).
    options+=(-DQUILLANE_TEST_SHARDS="${QUILLANE_TEST_SHARDS:-4}")
    local extra=()
    read -r -a extra <<<"${QUILLANE_CMAKE_OPTIONS:-}"
    options+=("${extra[@]}")
    # Configured every time (seconds when nothing changed), so a build folder made before CI=true
    # or before ccache was installed still gets the options.
    cmake -S "$ROOT_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${options[@]}"
    local targets=()
    for target in ${QUILLANE_BUILD_TARGETS:-}; do
        targets+=(--target "$target")
    done
    cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${targets[@]}"
}

# The Windows build (scripts/windows/build) takes the functions alone.
if [ "${1:-}" != --only-functions ]; then
    install_missing_packages
    configure_and_build
fi
