#!/bin/sh
# Installs the outside parser of the formula regeneration tooling (the acorn package) into a
# tools folder, for development machines that hold the web site's scripts. Never needed to build,
# test or run the client.
#   scripts/setup_transpile_tools.sh [TOOLS_DIR]
# Then: QUILLANE_TRANSPILE_TOOLS=TOOLS_DIR quillane_transpile --check
set -eu
tools_dir="${1:-$HOME/.cache/quillane/transpile-tools}"
command -v npm >/dev/null 2>&1 || { echo "npm is not installed (apt-get install npm)" >&2; exit 1; }
mkdir -p "$tools_dir"
npm install --prefix "$tools_dir" --no-audit --no-fund acorn@8
echo "acorn installed under $tools_dir/node_modules"
