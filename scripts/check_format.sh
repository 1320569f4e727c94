#!/usr/bin/env bash
# Checks every tracked C++ source (.h, .cpp) against .clang-format with Debian 12's clang-format
# (version 14, package clang-format in scripts/packages.txt); another version formats some
# constructs differently, so it is refused rather than trusted.
#
#   scripts/check_format.sh           list the files that differ and fail when there is one
#   scripts/check_format.sh --apply   format them in place
#
# Folders with their own .clang-format (DisableFormat) keep the shape their generator writes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

REQUIRED_MAJOR=14
FORMAT="${CLANG_FORMAT:-clang-format}"

if ! command -v "$FORMAT" >/dev/null 2>&1; then
    echo "check_format: $FORMAT is not installed (apt-get install clang-format)" >&2
    exit 2
fi
version="$("$FORMAT" --version)"
major="$(sed -nE 's/.*clang-format version ([0-9]+).*/\1/p' <<<"$version")"
if [ "$major" != "$REQUIRED_MAJOR" ]; then
    echo "check_format: needs clang-format $REQUIRED_MAJOR, found: $version" >&2
    exit 2
fi

mode=check
case "${1:-}" in
    "") ;;
    --apply) mode=apply ;;
    *)
        echo "usage: $0 [--apply]" >&2
        exit 2
        ;;
esac

mapfile -d '' files < <(git ls-files -z -- '*.h' '*.cpp')
if [ ${#files[@]} -eq 0 ]; then
    echo "check_format: no sources found" >&2
    exit 2
fi

jobs="$(nproc)"
if [ "$mode" = apply ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$jobs" "$FORMAT" -i --style=file
    echo "check_format: formatted ${#files[@]} files"
    exit 0
fi

# A broken .clang-format would make every file "differ": check that it reads first.
if ! "$FORMAT" --style=file --dump-config "${files[0]}" >/dev/null; then
    echo "check_format: clang-format cannot read the style" >&2
    exit 2
fi
# clang-format reports every misformatted spot as "<file>:<line>:<column>: error: code should be
# clang-formatted"; each batch writes its report to its own file, so parallel reports never mix.
reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$jobs" sh -c '
    "$0" --dry-run --Werror --style=file "$@" 2>"$(mktemp -p "'"$reports"'")" || true' "$FORMAT"
report="$(cat "$reports"/* |
    sed -nE 's/^([^ :][^:]*):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' | sort -u)"
if [ -z "$report" ]; then
    echo "check_format: all ${#files[@]} files follow .clang-format"
    exit 0
fi
echo "check_format: $(wc -l <<<"$report") of ${#files[@]} files differ from .clang-format:"
sed 's/^/  /' <<<"$report"
echo "Run scripts/check_format.sh --apply to format them."
exit 1
