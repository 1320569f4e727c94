#pragma once
// The title bar's placement rules as plain functions over rectangles: edge snapping at the end of
// a window drag, where a maximised window lands when a drag restores it, the search field's width
// and where the search results popup goes.
#include <optional>

#include <QPoint>
#include <QRect>

namespace quillane {

// Distance in pixels from an edge of the screen's available area within which a drag snaps.
inline constexpr int SNAP_THRESHOLD = 8;
inline constexpr int SEARCH_MIN_WIDTH = 300;
inline constexpr double SEARCH_WIDTH_RATIO = 0.3;

enum class SnapKind { None, Maximize, LeftHalf, RightHalf };

struct SnapTarget {
    SnapKind kind = SnapKind::None;
    QRect geometry;  // the half of the area, for the two halves
};

// What a drag that ends with the cursor at cursor does on a screen whose available area is
// available: the top edge maximises (also in the corners), the left and right edges take half
// the area; the bottom edge does not snap.
SnapTarget edge_snap(QPoint cursor, const QRect& available);

// The top-left corner of a window restored from maximised during a drag: the cursor keeps its
// relative place along the bar (cursor_on_bar of bar_width; the middle for a bar of no width) on
// the restored width, and its vertical offset from the window's top.
QPoint restored_top_left(QPoint cursor, int cursor_on_bar, int bar_width, int restored_width, int offset_y);

// The search field's width for a main window of that width.
int search_field_width(int window_width);

struct PopupPlacement {
    QPoint top_left;
    int width = 0;
    int max_height = 0;
};

// The popup under the search field (its rectangle in screen coordinates): 2 px below it, as wide
// as it, its height capped by the bottom of the screen's available area (less 8 px; 400 px without
// a screen) and by 60 % of the main window's height.
PopupPlacement place_search_popup(const QRect& field, const std::optional<QRect>& available, int window_height);

}  // namespace quillane
