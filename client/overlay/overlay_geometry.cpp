/*
 * Computes overlay positions from rectangles alone and keeps no state. One function pulls a
 * dragged overlay to nearby edges, one keeps part of it on the desktop, and place_beside finds a
 * place for an overlay that opens, falling back step by step to weaker choices. right() and
 * bottom() are the last pixel inside a rectangle, which is where the + 1 and - 1 terms come from.
 */
#include "overlay/overlay_geometry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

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
            // The first pair of edges closer than 12 wins: 11 pixels off snaps, 12 does not. With
            // L = 100 and R = 299, an overlay 50 wide at x = 240 has x + w = 290, which is 9 from
            // R, and moves to 249. Later targets then see the moved position.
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
    // On a desktop with columns 0 to 1919, an overlay 300 wide may have x from -250 to 1869, so at
    // least 50 columns stay visible on either side.
    x = std::max(left - w + OVERLAY_SCREEN_MARGIN, std::min(x, right - OVERLAY_SCREEN_MARGIN));
    // Unlike x, y may not pass the desktop's near edge, since the title row used for grabbing is
    // at the overlay's top.
    y = std::max(top, std::min(y, bottom - OVERLAY_SCREEN_MARGIN));
    return {x, y};
}

namespace {

bool overlaps(const OverlayRect& a, const OverlayRect& b) {
    // Edges are inclusive, hence <=: columns 0 to 9 and 10 to 19 touch but do not overlap.
    return a.x <= b.right() && b.x <= a.right() && a.y <= b.bottom() && b.y <= a.bottom();
}

// The height of an overlay's title row, the part that must stay uncovered to grab it.
constexpr int TITLE_STEP = 32;

}  // namespace

std::pair<int, int> place_beside(int x, int y, int w, int h, const std::vector<OverlayRect>& others,
                                 const std::vector<OverlayRect>& screens) {
    const auto free = [&](int cx, int cy) {
        const OverlayRect r{cx, cy, w, h};
        for (const auto& o : others)
            if (overlaps(r, o)) return false;
        return true;
    };
    // The desktop is not consulted here: a free place is kept even when it lies partly off the
    // screens.
    if (free(x, y)) return {x, y};

    std::optional<OverlayRect> desk;
    for (const auto& s : screens) {
        if (!desk) {
            desk = s;
            continue;
        }
        const int left = std::min(desk->x, s.x), top = std::min(desk->y, s.y);
        const int right = std::max(desk->right(), s.right()), bottom = std::max(desk->bottom(), s.bottom());
        desk = OverlayRect{left, top, right - left + 1, bottom - top + 1};
    }
    const auto on_desk = [&](int cx, int cy) {
        return !desk || (cx >= desk->x && cy >= desk->y && cx + w - 1 <= desk->right() && cy + h - 1 <= desk->bottom());
    };

    std::optional<std::pair<int, int>> best;
    std::int64_t best_distance = 0;
    const auto consider = [&](int cx, int cy) {
        if (!on_desk(cx, cy) || !free(cx, cy)) return;
        const std::int64_t dx = cx - x, dy = cy - y;
        const std::int64_t distance = dx * dx + dy * dy;
        // The strict comparison keeps the first of equally near places, so the order of others
        // settles ties. Squared distances are enough for comparing.
        if (!best || distance < best_distance) {
            best = std::pair{cx, cy};
            best_distance = distance;
        }
    };
    // A row first: beside the others while the desktop is wide enough, then below them.
    for (const auto& o : others) {
        // Another overlay over columns 100 to 479 gives 479 + 1 + 8 = 488. Two heights are tried
        // there: level with its top, and this overlay's own y.
        const int beside = o.right() + 1 + OVERLAY_PLACEMENT_GAP;
        consider(beside, o.y);
        consider(beside, y);
    }
    // Any place found beside wins over places below, even nearer ones.
    if (best) return *best;
    for (const auto& o : others) {
        const int below = o.bottom() + 1 + OVERLAY_PLACEMENT_GAP;
        consider(o.x, below);
        consider(x, below);
    }
    if (best) return *best;

    // The desktop is too full for a free place: the same places pulled onto the desktop, where
    // this overlay (shown last, so above the others) covers no other's title row, the least
    // overlap first.
    if (desk) {
        const auto title = [](const OverlayRect& r) { return OverlayRect{r.x, r.y, r.width, TITLE_STEP}; };
        const auto overlap_area = [](const OverlayRect& a, const OverlayRect& b) -> std::int64_t {
            const int left = std::max(a.x, b.x), right = std::min(a.right(), b.right());
            const int top = std::max(a.y, b.y), bottom = std::min(a.bottom(), b.bottom());
            return right < left || bottom < top ? 0 : std::int64_t{right - left + 1} * (bottom - top + 1);
        };
        std::optional<std::pair<int, int>> least;
        std::int64_t least_area = 0;
        std::int64_t least_distance = 0;
        const auto consider_crowded = [&](int cx, int cy) {
            // std::clamp needs its lower bound not to exceed the upper; the inner max ensures that
            // for an overlay wider than the desktop, which then starts at the left edge. With
            // columns 0 to 1919 and w = 380, the furthest x is 1919 - 380 + 1 = 1540.
            cx = std::clamp(cx, desk->x, std::max(desk->x, desk->right() - w + 1));
            cy = std::clamp(cy, desk->y, std::max(desk->y, desk->bottom() - h + 1));
            const OverlayRect r{cx, cy, w, h};
            std::int64_t area = 0;
            for (const auto& o : others) {
                // Tested after the clamping, which can push a place onto a title row it did not
                // touch before.
                if (overlaps(r, title(o))) return;
                area += overlap_area(r, o);
            }
            const std::int64_t dx = cx - x, dy = cy - y;
            const std::int64_t distance = dx * dx + dy * dy;
            if (!least || area < least_area || (area == least_area && distance < least_distance)) {
                least = std::pair{cx, cy};
                least_area = area;
                least_distance = distance;
            }
        };
        for (const auto& o : others) {
            consider_crowded(o.right() + 1 + OVERLAY_PLACEMENT_GAP, o.y);
            consider_crowded(o.x, o.bottom() + 1 + OVERLAY_PLACEMENT_GAP);
            // The other's title row takes up o.y to o.y + 31, so a place 32 lower starts just
            // beneath it.
            consider_crowded(o.x + TITLE_STEP, o.y + TITLE_STEP);
        }
        if (least) return *least;
    }

    // The overlay's own place is known to be taken, so covered is at least 1; covering two others
    // moves it 64 pixels right and down.
    int covered = 0;
    for (const auto& o : others)
        if (overlaps(OverlayRect{x, y, w, h}, o)) ++covered;
    return {x + covered * TITLE_STEP, y + covered * TITLE_STEP};
}

}  // namespace quillane
