#!/usr/bin/env bash
# Checks that every source of the libraries and tests compiles alone, as -DQUILLANE_UNITY=OFF builds
# it, without building anything: a unity batch hides an include a source leaves out whenever an
# earlier source of its batch made it. Each source's own compile command (warnings and -Werror
# kept) runs with -fsyntax-only in a tree configured without unity batches; only the precompiled
# headers are built. With --headers, each tracked header that no source includes first is also
# compiled alone, with the flags of a source of its folder, so it includes what it uses.
#
#   scripts/check_nonunity.sh [--jobs N] [--headers] [path prefix...]
#
# A prefix ("client/ui/", "tests/hunt/") checks only the sources below it. The benchmarks are left
# out: each compiles alone in every build. The tree is <build>-nonunity (QUILLANE_NONUNITY_DIR).
# A source that includes a file made at build time (moc code, the translated loadout fixtures) is
# listed as not checked here: build its target in that tree. Exit 0 when every source compiles,
# 1 when one fails.
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TREE="${QUILLANE_NONUNITY_DIR:-${QUILLANE_BUILD_DIR:-$ROOT_DIR/build}-nonunity}"
JOBS=2
HEADERS=0
PREFIXES=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --jobs) JOBS=$2; shift 2 ;;
        --headers) HEADERS=1; shift ;;
        -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
        -*) echo "check_nonunity.sh: unknown argument: $1" >&2; exit 2 ;;
        *) PREFIXES+=("$1"); shift ;;
    esac
done

LOG="$TREE/check_nonunity.log"
mkdir -p "$TREE"
if ! cmake -S "$ROOT_DIR" -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLANE_UNITY=OFF \
        -DQUILLANE_WERROR=ON -DQUILLANE_BUILD_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
        >"$LOG" 2>&1; then
    echo "check_nonunity.sh: the tree does not configure; see $LOG" >&2
    exit 1
fi
mapfile -t headers < <(ninja -C "$TREE" -t targets all | grep -oE '^[^ :]*\.gch' | sort -u)
ninja -C "$TREE" -j "$JOBS" "${headers[@]}" >>"$LOG"

started=$(date +%s)
status=0
python3 - "$ROOT_DIR" "$TREE/compile_commands.json" "$JOBS" "$HEADERS" "${PREFIXES[@]}" <<'EOF' || status=$?
import concurrent.futures, json, os, re, shlex, subprocess, sys

root, commands, jobs, headers = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
prefixes = tuple(sys.argv[5:]) or ("client/", "tests/")
entries = []
for entry in json.load(open(commands)):
    path = os.path.relpath(entry["file"], root)
    if path.startswith("..") or "_autogen/" in path or "quillane_pch" in path:
        continue
    args = shlex.split(entry["command"])
    del args[args.index("-o"):args.index("-o") + 2]
    entries.append((path, args, entry["directory"]))

checks = [(path, args + ["-fsyntax-only"], directory, None) for path, args, directory in entries
          if path.startswith(prefixes)]
if headers:
    tracked = subprocess.run(["git", "-C", root, "ls-files", "client/*.h", "tests/*.h"],
                             capture_output=True, text=True, check=True).stdout.split()
    firsts = set()
    for path, _, _ in entries:
        with open(os.path.join(root, path), errors="replace") as source:
            match = re.search(r'^#include "([^"]+)"', source.read(), re.M)
        if match:
            firsts.add(match.group(1))
    by_folder = {}
    for path, args, directory in entries:
        by_folder.setdefault(os.path.dirname(path), (args, directory))
    for header in tracked:
        if not header.startswith(prefixes) or header.split("/", 1)[1] in firsts:
            continue
        folder = os.path.dirname(header)
        while folder and folder not in by_folder:
            folder = os.path.dirname(folder)
        if not folder:
            continue
        args, directory = by_folder[folder]
        args = [a for a in args[:-2]] + ["-fsyntax-only", "-x", "c++", "-"]
        checks.append((header, args, directory, f'#include "{os.path.join(root, header)}"\n'))

def check(item):
    path, args, directory, text = item
    run = subprocess.run(args, cwd=directory, input=text, capture_output=True, text=True)
    return path, run.returncode, run.stderr

failed, not_checked = [], []
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for path, code, errors in pool.map(check, checks):
        if code == 0:
            continue
        missing = re.search(r"fatal error: (\S*(moc_|\.moc|translated/|fixture_)\S*): No such file", errors)
        if missing:
            not_checked.append(f"{path} (needs {missing.group(1)})")
            continue
        failed.append(path)
        print("\n".join(line for line in errors.splitlines() if "error:" in line)[:2000], file=sys.stderr)
print(f"check_nonunity.sh: {len(checks)} files, {len(failed)} fail")
for path in not_checked:
    print(f"check_nonunity.sh: not checked here: {path}")
sys.exit(1 if failed else 0)
EOF
echo "check_nonunity.sh: $(($(date +%s) - started)) s"
exit $status
