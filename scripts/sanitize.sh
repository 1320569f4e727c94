#!/usr/bin/env bash
# The sanitizer pass: a second build tree with AddressSanitizer and UndefinedBehaviorSanitizer (or
# ThreadSanitizer), the engine, feature and start-up tests built there and run. Any report fails the
# run (exit 1).
#
#   scripts/sanitize.sh                       # configure, build, run the default set
#   scripts/sanitize.sh --thread              # ThreadSanitizer instead (tree build-tsan)
#   scripts/sanitize.sh --jobs 2              # compile jobs (default 3)
#   scripts/sanitize.sh --build-dir DIR       # tree (default build-asan, build-tsan with --thread)
#   scripts/sanitize.sh --only hunt,ocr       # build and run only these areas: a test program's
#                                             # area (hunt, ocr_scanner) or a folder under tests/,
#                                             # which takes every program in it (ocr, capture)
#   scripts/sanitize.sh --target T            # build one more target (repeatable)
#   scripts/sanitize.sh --run 'CMD'           # one more step, run in the tree after the tests
#                                             # (repeatable; a fuzz run, a benchmark)
#   scripts/sanitize.sh -- --gtest_repeat=2   # arguments for every test program
#
# Not part of CI: the whole default set builds most of the libraries and test programs again (its
# objects are not those of the normal build, so the compiler cache helps only on a rebuild), which
# takes far longer than the normal build; pick areas with --only. The start-up tests of app take
# the longest to run. ThreadSanitizer sees only the code built
# with it: Qt's and the other libraries' own locks are invisible to it, so a report through them
# is checked by hand before it goes into scripts/tsan.supp with the reason.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$PWD

BUILD_DIR=""
THREAD=0
JOBS=3
ONLY=""
EXTRA_TARGETS=()
EXTRA_RUNS=()
TEST_ARGS=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build-dir) BUILD_DIR=$2; shift 2 ;;
        --thread) THREAD=1; shift ;;
        --jobs) JOBS=$2; shift 2 ;;
        --only) ONLY=$2; shift 2 ;;
        --target) EXTRA_TARGETS+=("$2"); shift 2 ;;
        --run) EXTRA_RUNS+=("$2"); shift 2 ;;
        --) shift; TEST_ARGS=("$@"); break ;;
        -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
        *) echo "sanitize.sh: unknown argument: $1" >&2; exit 2 ;;
    esac
done
if [[ -z $BUILD_DIR ]]; then BUILD_DIR=$([[ $THREAD == 1 ]] && echo build-tsan || echo build-asan); fi
# A relative tree is inside the checkout; an absolute one is used as given.
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac

# Area (its test program test_<area>), then the Google Test filter of what runs there. The
# start-up tests run the real program as a child process, so the program itself runs sanitized too.
declare -A FILTERS=(
    [core]="*"
    [chat_parser]="*"
    [hunt]="*"
    [api]="*"
    [api_sync]="*"
    [auth]="*"
    [updater]="*"
    [exchange]="*"
    [maps]="*"
    [profiles]="*"
    [streaming]="*"
    [gallery]="*"
    [tracker]="*"
    [loadout]="*"
    [tools]="*"
    [data]="*"
    [gui_base]="*"
    [ui_widgets]="*"
    [ui_shell]="*"
    [ui_exchange]="*"
    [ui_maps]="*"
    [ui_maps_kit]="*"
    [ui_profiles]="*"
    [ui_streams]="*"
    [ui_gallery]="*"
    [ui_tracker]="*"
    [ui_tools]="*"
    [ui_inventory]="*"
    [ui_hunt]="*"
    [ui_detail]="*"
    [ui_wiki]="*"
    [ui_wiki_kit]="*"
    [ui_dashboard]="*"
    [ui_settings]="*"
    [ui_notifications]="*"
    [ui_skills]="*"
    [ui_capture]="*"
    [app]="FirstStart.*:HeadlessMode.*:WindowedStartup.*:WindowedShutdown.*:Starter*.*:SingleInstance*.*:LoginSplash*.*"
    [pictures]="*"
    [image_io]="*"
    [ingestion]="*"
    [notifications]="*"
    [overlay]="*"
    [overlay_grids]="*"
    [skills]="*"
    [ocr_common]="*"
    [ocr_data_files]="*"
    [ocr_detectors]="*"
    [ocr_frames]="*"
    [ocr_radar]="*"
    [ocr_recogniser]="*"
    [ocr_scanner]="*"
    [capture]="*"
    [capture_screenshots]="*"
    [capture_obs]="*"
    [platform]="*"
    [hotkeys]="*"
)
# The folder under tests/ of an area whose name is not its folder.
declare -A FOLDERS=([api_sync]=api [overlay_grids]=overlay/grids [capture_screenshots]=capture [capture_obs]=capture
    [ui_maps_kit]=ui/maps/kit [ui_wiki_kit]=ui/wiki/kit)
for area in "${!FILTERS[@]}"; do
    if [[ -z ${FOLDERS[$area]+set} ]]; then
        case "$area" in
            ui_*) FOLDERS[$area]="ui/${area#ui_}" ;;
            ocr_*) FOLDERS[$area]="ocr/${area#ocr_}" ;;
            *) FOLDERS[$area]=$area ;;
        esac
    fi
done
DEFAULT_AREAS=(core chat_parser hunt api api_sync auth updater exchange maps profiles streaming gallery tracker
    loadout tools data pictures image_io ingestion notifications overlay overlay_grids skills ocr_common
    ocr_data_files ocr_detectors ocr_frames ocr_radar ocr_recogniser ocr_scanner capture capture_screenshots
    capture_obs platform hotkeys gui_base ui_widgets ui_shell ui_maps_kit ui_wiki_kit ui_exchange ui_maps
    ui_profiles ui_streams ui_gallery ui_tracker ui_tools ui_inventory ui_hunt ui_detail ui_wiki ui_dashboard
    ui_settings ui_notifications ui_skills ui_capture app)
AREAS=("${DEFAULT_AREAS[@]}")
if [[ -n $ONLY ]]; then
    IFS=, read -r -a WANTED <<<"$ONLY"
    AREAS=()
    for name in "${WANTED[@]}"; do
        found=0
        for area in "${DEFAULT_AREAS[@]}"; do
            # The area itself, or every area whose program lives in that folder or below it.
            if [[ $area == "$name" || ${FOLDERS[$area]} == "$name" || ${FOLDERS[$area]} == "$name"/* ]]; then
                [[ " ${AREAS[*]} " == *" $area "* ]] || AREAS+=("$area")
                found=1
            fi
        done
        if [[ $found == 0 ]]; then
            echo "sanitize.sh: --only takes areas or folders of tests/ (${DEFAULT_AREAS[*]}): $name" >&2
            exit 2
        fi
    done
fi

SANITIZE="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
LINK_SANITIZE="-fsanitize=address,undefined"
if [[ $THREAD == 1 ]]; then
    SANITIZE="-fsanitize=thread -fno-omit-frame-pointer"
    LINK_SANITIZE="-fsanitize=thread"
fi
LAUNCHER=()
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-/work} CCACHE_NOHASHDIR=1
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
    LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

started=$(date +%s)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" \
    -DQUILLANE_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="$SANITIZE" -DCMAKE_CXX_FLAGS="$SANITIZE" \
    -DCMAKE_EXE_LINKER_FLAGS="$LINK_SANITIZE" >/dev/null

targets=()
for area in "${AREAS[@]}"; do targets+=("test_$area"); done
targets+=("${EXTRA_TARGETS[@]}")
cmake --build "$BUILD_DIR" --parallel "$JOBS" --target "${targets[@]}"
built=$(date +%s)

# Reports end the program with a non-zero code and a report on standard error. Leak checking
# stays on; the suppressions name what the libraries below us keep for the process's life.
# ThreadSanitizer reports a race and goes on; the run fails on the first report (exit code 66).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export QT_QPA_PLATFORM=offscreen

failed=()
for area in "${AREAS[@]}"; do
    folder=${FOLDERS[$area]}
    program="$BUILD_DIR/tests/$folder/test_$area"
    echo "=== $area"
    if ! (cd "$BUILD_DIR/tests/$folder" && QUILLANE_TEST_DATA="$ROOT/tests/$folder/data" \
            "$program" --gtest_filter="${FILTERS[$area]}" "${TEST_ARGS[@]}"); then
        failed+=("$area")
    fi
done
for step in "${EXTRA_RUNS[@]}"; do
    echo "=== $step"
    if ! (cd "$BUILD_DIR" && bash -c "$step"); then failed+=("$step"); fi
done

ended=$(date +%s)
echo "sanitize.sh: build $((built - started)) s, tests $((ended - built)) s"
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "sanitize.sh: reports or failures in: ${failed[*]}" >&2
    exit 1
fi
echo "sanitize.sh: no reports"
