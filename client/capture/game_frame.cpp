/*
 * Makes a single picture of the game on demand: it settles on one window, reads where that window
 * is now, and hands both to the distributor's own capturer.
 */
#include "capture/game_frame.h"

#include <optional>

#include "ocr/frames/frame_distributor.h"
#include "platform/game_window.h"
#include "platform/platform_backend.h"

namespace quillane {

BgrFrame grab_game_frame(FrameDistributor& distributor, PlatformBackend& platform) {
    std::optional<WindowId> window = distributor.game_hwnd();
    if (!window) {
        window = platform.find_window_by_title_prefix(GAME_TITLE_PREFIX);
        if (window && !platform.is_window_visible(*window)) window.reset();
    }
    if (!window) return nullptr;
    // Read anew on every call, so a window that was moved or resized is captured where it stands
    // now.
    const auto geometry = platform.get_window_geometry(*window);
    return distributor.capturer().capture_window(*window, geometry);
}

}  // namespace quillane
