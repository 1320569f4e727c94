#include <gtest/gtest.h>

#include "ui/shell/window_snap.h"

namespace quillane {
namespace {

const char* kind_name(SnapKind kind) {
    switch (kind) {
        case SnapKind::None: return "none";
        case SnapKind::Maximize: return "maximize";
        case SnapKind::LeftHalf: return "left";
        case SnapKind::RightHalf: return "right";
    }
    return "?";
}

TEST(WindowSnap, EdgesWithinEightPixelsSnapAndNineDoNot) {
    const QRect screen(0, 0, 1920, 1040);       // a task bar below
    const QRect second(1920, 100, 1280, 1000);  // a second screen, lower and to the right
    const struct {
        QRect area;
        QPoint cursor;
        SnapKind kind;
        QRect half;
    } cases[] = {
        {screen, {900, 8}, SnapKind::Maximize, screen},
        {screen, {900, 9}, SnapKind::None, {}},
        {screen, {900, 0}, SnapKind::Maximize, screen},
        {screen, {8, 500}, SnapKind::LeftHalf, {0, 0, 960, 1040}},
        {screen, {9, 500}, SnapKind::None, {}},
        {screen, {1911, 500}, SnapKind::RightHalf, {960, 0, 960, 1040}},
        {screen, {1910, 500}, SnapKind::None, {}},
        {screen, {1919, 500}, SnapKind::RightHalf, {960, 0, 960, 1040}},
        // The top wins in the corners; the bottom edge never snaps.
        {screen, {0, 0}, SnapKind::Maximize, screen},
        {screen, {1919, 3}, SnapKind::Maximize, screen},
        {screen, {900, 1039}, SnapKind::None, {}},
        // Offsets of the area count: its own top, left and rightmost column.
        {second, {2500, 108}, SnapKind::Maximize, second},
        {second, {2500, 109}, SnapKind::None, {}},
        {second, {1928, 500}, SnapKind::LeftHalf, {1920, 100, 640, 1000}},
        {second, {3191, 500}, SnapKind::RightHalf, {2560, 100, 640, 1000}},
        {second, {3190, 500}, SnapKind::None, {}},
        // An odd width: each half is rounded down.
        {QRect(0, 0, 1367, 768), {1366, 400}, SnapKind::RightHalf, {683, 0, 683, 768}},
    };
    for (const auto& c : cases) {
        const SnapTarget target = edge_snap(c.cursor, c.area);
        EXPECT_STREQ(kind_name(target.kind), kind_name(c.kind)) << c.cursor.x() << "," << c.cursor.y();
        if (c.kind == SnapKind::LeftHalf || c.kind == SnapKind::RightHalf) {
            EXPECT_EQ(target.geometry, c.half) << c.cursor.x() << "," << c.cursor.y();
        }
    }
}

TEST(WindowSnap, RestoredWindowKeepsTheCursorAtItsPlaceAlongTheBar) {
    const struct {
        QPoint cursor;
        int on_bar;
        int bar_width;
        int restored_width;
        int offset_y;
        QPoint top_left;
    } cases[] = {
        {{960, 10}, 960, 1920, 1000, 10, {460, 0}},  // the middle stays the middle
        {{480, 15}, 480, 1920, 1000, 15, {230, 0}},  // a quarter: 1000 / 4
        {{300, 20}, 100, 300, 1000, 5, {-33, 15}},   // a third, cut to 333
        {{50, 12}, 0, 0, 800, 12, {-350, 0}},        // a bar of no width counts as the middle
        {{1910, 8}, 1910, 1920, 1200, 8, {717, 0}},  // 1193.75 cut to 1193
    };
    for (const auto& c : cases) {
        EXPECT_EQ(restored_top_left(c.cursor, c.on_bar, c.bar_width, c.restored_width, c.offset_y), c.top_left)
            << c.on_bar << "/" << c.bar_width;
    }
}

TEST(WindowSnap, SearchFieldWidthAndPopupPlacement) {
    EXPECT_EQ(search_field_width(960), 300);
    EXPECT_EQ(search_field_width(1000), 300);
    EXPECT_EQ(search_field_width(1001), 300);  // 300.3 is cut
    EXPECT_EQ(search_field_width(1920), 576);
    EXPECT_EQ(search_field_width(1234), 370);  // 370.2

    // A field of 400 by 22 at (700, 5): the popup starts 2 px below its bottom edge.
    const QRect field(700, 5, 400, 22);
    const PopupPlacement tall = place_search_popup(field, QRect(0, 0, 1920, 1040), 1000);
    EXPECT_EQ(tall.top_left, QPoint(700, 29));
    EXPECT_EQ(tall.width, 400);
    EXPECT_EQ(tall.max_height, 600);  // 60 % of the window

    // Near the bottom of the area the screen caps it: bottom row 1039 - 29 - 8.
    const PopupPlacement capped = place_search_popup(field, QRect(0, 0, 1920, 1040), 2000);
    EXPECT_EQ(capped.max_height, 1002);
    const PopupPlacement low = place_search_popup(QRect(0, 700, 300, 22), QRect(0, 0, 1920, 900), 1000);
    EXPECT_EQ(low.max_height, 899 - 724 - 8);

    // Without a screen the cap is 400, and still at most 60 % (cut) of the window.
    EXPECT_EQ(place_search_popup(field, std::nullopt, 1000).max_height, 400);
    EXPECT_EQ(place_search_popup(field, std::nullopt, 641).max_height, 384);
}

}  // namespace
}  // namespace quillane
