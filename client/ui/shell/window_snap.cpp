/*
 * Computes window, search field and popup geometry from cursor positions and rectangles; the
 * functions keep no state and do not call one another, so applying a result is left to the caller.
 */
#include "ui/shell/window_snap.h"

#include <algorithm>

namespace quillane {

SnapTarget edge_snap(QPoint cursor, const QRect& available) {
    const int half = available.width() / 2;
    if (cursor.y() <= available.top() + SNAP_THRESHOLD) return {SnapKind::Maximize, available};
    if (cursor.x() <= available.left() + SNAP_THRESHOLD)
        return {SnapKind::LeftHalf, QRect(available.left(), available.top(), half, available.height())};
    // QRect::right() is left + width - 1, so an area 1920 wide starting at 0 snaps from x = 1911.
    if (cursor.x() >= available.right() - SNAP_THRESHOLD)
        return {SnapKind::RightHalf, QRect(available.left() + half, available.top(), half, available.height())};
    return {};
}

QPoint restored_top_left(QPoint cursor, int cursor_on_bar, int bar_width, int restored_width, int offset_y) {
    // With the cursor at x = 960, 480 along a bar of 1920, the fraction is 0.25; a restored width
    // of 1100 then puts the left edge at 960 - 275 = 685.
    const double fraction = bar_width > 0 ? static_cast<double>(cursor_on_bar) / bar_width : 0.5;
    return {cursor.x() - static_cast<int>(restored_width * fraction), cursor.y() - offset_y};
}

int search_field_width(int window_width) {
    return std::max(SEARCH_MIN_WIDTH, static_cast<int>(window_width * SEARCH_WIDTH_RATIO));
}

PopupPlacement place_search_popup(const QRect& field, const std::optional<QRect>& available, int window_height) {
    PopupPlacement placement;
    // QRect::bottom() is the last row inside the field: + 1 steps below it and + 2 is the gap.
    placement.top_left = QPoint(field.left(), field.bottom() + 1 + 2);
    placement.width = field.width();
    const int room = available ? available->bottom() - placement.top_left.y() - 8 : 400;
    placement.max_height = std::min(room, static_cast<int>(window_height * 0.6));
    return placement;
}

}  // namespace quillane
