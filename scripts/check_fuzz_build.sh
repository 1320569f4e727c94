#!/usr/bin/env bash
# Keeps the clang fuzz build (tests/fuzz, -DQUILLANE_FUZZ=ON) building without building it: the
# sources that compile alone, outside the unity batches (those with options, definitions or
# include folders of their own, or kept out of the batches for the macros they leave), are
# compiled with clang, once against their target's precompiled header (clang refuses a header
# made with other options, where GCC takes it) and once without one (-DQUILLANE_NO_PCH=ON: each
# reads the standard headers itself, after whatever it includes first). Every other source
# compiles inside a batch with its target's own options, as it does under GCC.
#
#   scripts/check_fuzz_build.sh [--force] [--jobs N]
#
# Run it by hand after changing build files: nothing runs it for you (neither scripts/test nor
# CI; a first pass takes about 17 CPU-minutes). It does the work only when the build files
# changed since its last pass on this machine (a digest of every CMakeLists.txt, cmake/ and this
# script, kept in ~/.cache/quillane beside the compiler cache); otherwise it ends at once. The trees are
# <build>/fuzz-check/{pch,no-pch}. Exit 0 when both compile (or nothing changed, or no clang is
# installed: it says so), 1 when a source fails.
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${QUILLANE_BUILD_DIR:-$ROOT_DIR/build}"
JOBS="$(nproc)"
FORCE=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --force) FORCE=1; shift ;;
        --jobs) JOBS=$2; shift 2 ;;
        -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
        *) echo "check_fuzz_build.sh: unknown argument: $1" >&2; exit 2 ;;
    esac
done

CLANG="${QUILLANE_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}"
if [[ -z $CLANG ]]; then
    echo "check_fuzz_build.sh: no clang++, the fuzz build is not checked"
    exit 0
fi
CC_CLANG="${CLANG/clang++/clang}"

STAMP_DIR="${XDG_CACHE_HOME:-$HOME/.cache}/quillane"
STAMP="$STAMP_DIR/fuzz-build-check"
SOURCES="$STAMP_DIR/fuzz-build-check.sources"  # the sources the last pass compiled, one a line
# The build files, and the sources the last pass compiled alone (a change of their includes counts).
SELF="$ROOT_DIR/scripts/check_fuzz_build.sh"
digest_now() {
    (cd "$ROOT_DIR" && { "$CLANG" --version | head -1; cat "$SELF"
        git ls-files -z -- 'CMakeLists.txt' '*/CMakeLists.txt' 'cmake/*' | sort -z | xargs -0 cat
        if [[ -f $SOURCES ]]; then
            while read -r source; do cat "$source" 2>/dev/null || echo "gone $source"; done <"$SOURCES"
        fi; } | sha256sum | cut -d' ' -f1)
}
digest=$(digest_now)
if [[ $FORCE == 0 && -f $STAMP && "$(cat "$STAMP")" == "$digest" ]]; then
    echo "check_fuzz_build.sh: build files unchanged since the last pass, not checked again"
    exit 0
fi

started=$(date +%s)
launcher=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$ROOT_DIR" CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
failed=()
objects=()
mkdir -p "$BUILD_DIR/fuzz-check"
for mode in pch no-pch; do
    tree="$BUILD_DIR/fuzz-check/$mode"
    no_pch=OFF
    [[ $mode == no-pch ]] && no_pch=ON
    if ! cmake -S "$ROOT_DIR" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
            -DCMAKE_CXX_COMPILER="$CLANG" -DCMAKE_C_COMPILER="$CC_CLANG" -DQUILLANE_FUZZ=ON \
            -DQUILLANE_NO_PCH=$no_pch -DQUILLANE_BUILD_BENCH=OFF -DCMAKE_AUTOGEN_ORIGIN_DEPENDS=OFF \
            >"$tree.log" 2>&1; then
        echo "check_fuzz_build.sh: clang ($mode) does not configure; see $tree.log" >&2
        failed+=("$mode")
        continue
    fi
    # The libraries' sources outside the unity batches: their own objects. Moc runs without
    # waiting for the libraries a target links (CMAKE_AUTOGEN_ORIGIN_DEPENDS), so only the
    # precompiled headers and moc run first; the programs' mains are plain and left out.
    libraries=$(ninja -C "$tree" -t targets all | grep -o '/lib[a-z_0-9]*\.a:' | sed -E 's|/lib(.*)\.a:|\1|' | sort -u)
    mapfile -t objects < <(ninja -C "$tree" -t targets all | grep -o '^client/[^:]*\.cpp\.o' \
        | grep -v -e '/quillane_unity/' -e 'mocs_compilation' -e '/quillane_pch' | sort -u \
        | while read -r object; do
            target=$(sed -E 's|.*/CMakeFiles/([^/]*)\.dir/.*|\1|' <<<"$object")
            if grep -qx "$target" <<<"$libraries"; then echo "$object"; fi
        done)
    if ! ninja -C "$tree" -j "$JOBS" -k 0 "${objects[@]}" >>"$tree.log" 2>&1; then
        grep -E '^FAILED:|error:' "$tree.log" | head -20 >&2
        echo "check_fuzz_build.sh: sources do not compile with clang ($mode); see $tree.log" >&2
        failed+=("$mode")
    fi
done
echo "check_fuzz_build.sh: ${#objects[@]} sources in each of two trees, $(($(date +%s) - started)) s"
if [[ ${#failed[@]} -gt 0 ]]; then exit 1; fi
mkdir -p "$STAMP_DIR"
# Object paths name their source: client/<area>/CMakeFiles/<target>.dir/<path>.cpp.o.
printf '%s\n' "${objects[@]}" | sed -E 's|^(client/.*)/CMakeFiles/[^/]*\.dir/(.*)\.o$|\1/\2|' >"$SOURCES"
# The digest again, now over the sources of this pass.
digest_now >"$STAMP"
echo "check_fuzz_build.sh: the fuzz build's own sources compile with clang"
