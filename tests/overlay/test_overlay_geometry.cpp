// Snapping and clamping of overlay positions, as tables.
#include <gtest/gtest.h>

#include "overlay/overlay_geometry.h"

namespace quillane {
namespace {

// Checks snap_position, clamp_to_screens and place_beside with fixed rectangles given as x, y,
// width and height. A row's numbers go in and the resulting x, y pair is compared, with no row
// depending on another. The table loops name their row through SCOPED_TRACE, because a failure
// would otherwise show the same line for all of them. Snapping works against other overlays,
// clamping against the screens, and placing beside against both.
TEST(SnapPosition, Table) {
    // Edges are the last pixel inside: 100 + 200 - 1 = 299 and 100 + 100 - 1 = 199.
    const OverlayRect target{100, 100, 200, 100};  // R = 299, B = 199
    struct Case {
        const char* what;
        int x, y, w, h;
        std::vector<OverlayRect> targets;
        std::pair<int, int> expected;
    };
    // A moved overlay's far edge counts as x + w or y + h. In the first row x 305 is 6 px from 299
    // and snaps to it, and the bottom 120 + 80 = 200 goes to 199, which gives y 119.
    const std::vector<Case> cases = {
        {"left edge onto the right edge, bottoms aligned", 305, 120, 150, 80, {target}, {299, 119}},
        {"left edges aligned", 110, 205, 150, 80, {target}, {100, 199}},
        {"right edges aligned", 140, 50, 150, 50, {target}, {149, 50}},
        {"right edge onto the left edge", -45, 120, 150, 80, {target}, {-50, 119}},
        {"exactly 12 px does not snap", 112, 150, 50, 50, {target}, {112, 149}},
        {"11 px snaps", 111, 150, 50, 50, {target}, {100, 149}},
        {"a target far below never attracts", 101, 500, 50, 50, {target}, {101, 500}},
        {"top edge onto the bottom edge", 150, 205, 50, 50, {target}, {150, 199}},
        {"nothing near", 700, 700, 50, 50, {target}, {700, 700}},
        {"no targets", 5, 6, 50, 50, {}, {5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(snap_position(c.x, c.y, c.w, c.h, c.targets), c.expected);
    }
}

TEST(SnapPosition, LaterTargetsMoveThePositionAgain) {
    const OverlayRect first{100, 100, 200, 100};   // R = 299
    const OverlayRect second{305, 250, 100, 100};  // L = 305, T = 250
    // Against the first alone x becomes 299; the second, 6 px further, pulls the left edges
    // together at 305.
    EXPECT_EQ(snap_position(303, 150, 50, 100, {first}), std::make_pair(299, 150));
    // y stays at 150, since 150 + 100 = 250 already meets the second target's top.
    EXPECT_EQ(snap_position(303, 150, 50, 100, {first, second}), std::make_pair(305, 150));
}

TEST(ClampToScreens, Table) {
    const std::vector<OverlayRect> one{{0, 0, 1920, 1040}};
    const std::vector<OverlayRect> two{{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* what;
        int x, y, width;
        std::vector<OverlayRect> screens;
        std::pair<int, int> expected;
    };
    // The last column of one screen is 1919, so x stops at 1919 - 50 = 1869, and y at 1039 - 50 =
    // 989. To the left 50 px of the width remain: 50 - 300 = -250, or 50 - 200 = -150 for width 0.
    const std::vector<Case> cases = {
        {"saved far outside comes back", 2500, 1200, 300, one, {1869, 989}},
        {"left limit keeps 50 px on the desktop", -900, 10, 300, one, {-250, 10}},
        {"above the top", 100, -40, 300, one, {100, 0}},
        {"inside stays", 500, 500, 300, one, {500, 500}},
        {"width 0 counts as 200", -900, 10, 0, one, {-150, 10}},
        {"the second screen widens the desktop", 3000, 100, 300, two, {3000, 100}},
        {"no screen: unchanged", 9999, -9999, 300, {}, {9999, -9999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(clamp_to_screens(c.x, c.y, c.width, c.screens), c.expected);
    }
}

// Overlays whose default places coincide open beside one another, never over a title bar.
TEST(PlaceBeside, Table) {
    const std::vector<OverlayRect> screen = {{0, 0, 1600, 1000}};
    const OverlayRect map{100, 100, 400, 300};  // right 499, bottom 399
    struct Case {
        const char* what;
        int x, y, w, h;
        std::vector<OverlayRect> others;
        std::vector<OverlayRect> screens;
        std::pair<int, int> expected;
    };
    // The gap is 8 px: the map ends before x 500, so the next overlay starts at 508, and one below
    // a bottom at 400 starts at 408. On the 1000 px desktop 708 + 300 would not fit, so x becomes
    // 700. In the last row both overlays are covered, so 100 grows by 2 steps of 32 to 164.
    const std::vector<Case> cases = {
        {"a free place is kept", 600, 100, 200, 200, {map}, screen, {600, 100}},
        {"on another: beside it", 100, 100, 300, 200, {map}, screen, {508, 100}},
        {"no room beside: below", 100, 100, 300, 200, {{100, 100, 1400, 300}}, screen, {100, 408}},
        {"beside both of two", 100, 100, 300, 200, {map, {508, 100, 300, 300}}, screen, {816, 100}},
        {"one overlay over the whole desktop: below its title row",
         100,
         100,
         300,
         200,
         {{0, 0, 1600, 1000}},
         screen,
         {32, 32}},
        {"no screen: beside", 100, 100, 300, 200, {map}, {}, {508, 100}},
        {"a full desktop: pulled onto it beside, without the gap",
         100,
         100,
         300,
         300,
         {{100, 100, 600, 400}},
         {{0, 0, 1000, 600}},
         {700, 100}},
        {"a fuller desktop: over a body, never a title row, least overlap",
         100,
         100,
         300,
         300,
         {{0, 0, 1000, 300}, {0, 300, 1000, 300}},
         {{0, 0, 1000, 700}},
         {0, 400}},
        {"no place spares every title row: one title step per covered overlay",
         100,
         100,
         300,
         300,
         {{0, 0, 1000, 300}, {0, 300, 1000, 300}},
         {{0, 0, 1000, 600}},
         {164, 164}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(place_beside(c.x, c.y, c.w, c.h, c.others, c.screens), c.expected);
    }
}

}  // namespace
}  // namespace quillane
