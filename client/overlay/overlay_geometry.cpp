#include "overlay/overlay_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace quillane {

std::pair<int, int> snap_position(int x, int y, int w, int h, const std::vector<OverlayRect>& targets) {
    constexpr int T = OVERLAY_SNAP_THRESHOLD;
    for (const auto& target : targets) {
        const int L = target.x, R = target.right(), top = target.y, B = target.bottom();
        // Both tests use the position before this target moved it; the test on the other axis
        // keeps a far-away target from attracting the overlay.
        const bool horizontally_close = x - T <= R && x + w + T >= L;
        const bool vertically_close = y - T <= B && y + h + T >= top;
        if (vertically_close) {
            if (std::abs(x - L) < T) {
                x = L;
            } else if (std::abs(x + w - R) < T) {
                x = R - w;
            } else if (std::abs(x - R) < T) {
                x = R;
            } else if (std::abs(x + w - L) < T) {
                x = L - w;
            }
        }
        if (horizontally_close) {
            if (std::abs(y - top) < T) {
                y = top;
            } else if (std::abs(y + h - B) < T) {
                y = B - h;
            } else if (std::abs(y - B) < T) {
                y = B;
            } else if (std::abs(y + h - top) < T) {
                y = top - h;
            }
        }
    }
    return {x, y};
}

std::pair<int, int> clamp_to_screens(int x, int y, int width, const std::vector<OverlayRect>& screens) {
    if (screens.empty()) return {x, y};
    int left = screens.front().x, top = screens.front().y;
    int right = screens.front().right(), bottom = screens.front().bottom();
    for (const auto& s : screens) {
        left = std::min(left, s.x);
        top = std::min(top, s.y);
        right = std::max(right, s.right());
        bottom = std::max(bottom, s.bottom());
    }
    const int w = width == 0 ? 200 : width;
    x = std::max(left - w + OVERLAY_SCREEN_MARGIN, std::min(x, right - OVERLAY_SCREEN_MARGIN));
    y = std::max(top, std::min(y, bottom - OVERLAY_SCREEN_MARGIN));
    return {x, y};
}

}  // namespace quillane
