#!/usr/bin/env bash
# Compiles the Windows sources (the platform layer's, the window capturer's, media capture's audio and
# webcam and core's Windows branches) with Debian's MinGW-w64 cross compiler
# (apt-get install g++-mingw-w64-x86-64-posix), syntax only: they are never built on Linux, and
# this keeps them honest. Not part of CI.
set -euo pipefail
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CXX="${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
if ! command -v "$CXX" >/dev/null 2>&1; then
    echo "$CXX not found: apt-get install g++-mingw-w64-x86-64-posix" >&2
    exit 2
fi
# Only the header-only libraries of the host, not its C library headers.
HEADERS="$(mktemp -d)"
trap 'rm -rf "$HEADERS"' EXIT
ln -s /usr/include/fmt "$HEADERS/fmt"
ln -s /usr/include/nlohmann "$HEADERS/nlohmann"
ln -s /usr/include/opencv4/opencv2 "$HEADERS/opencv2"
for source in platform/autostart platform/platform platform/win32_api platform/win32_backend \
    platform/win32_gdi_copy platform/win32_hotkey_facility platform/win32_process_control \
    platform/win32_rules platform/win32_screen_grabber ocr/win32_capture ocr/screen_capturer \
    core/durable_file core/thread_registry capture/win32_process_audio capture/process_audio_buffer \
    capture/audio_buffer capture/webcam_capture capture/media_devices; do
    echo "== client/$source.cpp"
    "$CXX" -std=c++20 -fsyntax-only -Wall -Wextra -DFMT_HEADER_ONLY -DQUILLANE_DEV_BUILD=1 \
        -I "$ROOT_DIR/client" -isystem "$HEADERS" "$ROOT_DIR/client/$source.cpp"
done
echo "Windows sources compile."
