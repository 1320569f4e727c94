#pragma once
// The placement rules of overlays, as plain functions over rectangles: edge snapping while an
// overlay is dragged, and clamping to the desktop so that an overlay can always be grabbed again.
#include <utility>
#include <vector>

namespace quillane {

// Overlay edges closer than this snap together while dragging.
inline constexpr int OVERLAY_SNAP_THRESHOLD = 12;
// At least this much of an overlay stays on the desktop.
inline constexpr int OVERLAY_SCREEN_MARGIN = 50;

struct OverlayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    // The last pixel column and row inside the rectangle, as QRect gives them.
    int right() const { return x + width - 1; }
    int bottom() const { return y + height - 1; }
    bool operator==(const OverlayRect&) const = default;
};

// The position of a dragged overlay of size (w, h) proposed at (x, y), after snapping to each
// target in turn.
std::pair<int, int> snap_position(int x, int y, int w, int h, const std::vector<OverlayRect>& targets);

// The position clamped to the bounding rectangle of the screens' available areas; unchanged when
// there is no screen. A width of 0 counts as 200.
std::pair<int, int> clamp_to_screens(int x, int y, int width, const std::vector<OverlayRect>& screens);

// Space left between an overlay and the one it is placed beside.
inline constexpr int OVERLAY_PLACEMENT_GAP = 8;

// Where an overlay of size (w, h) that would open at (x, y) goes so that it covers none of the
// others: its own place when that is free, else the free place nearest to it beside (right of) one
// of the others, else the nearest below one of them, that lies wholly on the desktop (the bounding
// rectangle of the screens; any place when there is no screen). On a desktop too full for that,
// the place beside, below or one title row down from another, pulled onto the desktop, that covers
// no title row and overlaps the others least. Failing all, it steps down and right from its own
// place by a title row per overlay it would cover.
std::pair<int, int> place_beside(int x, int y, int w, int h, const std::vector<OverlayRect>& others,
                                 const std::vector<OverlayRect>& screens);

}  // namespace quillane
