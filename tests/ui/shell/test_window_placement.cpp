/*
 * Checks where the window opens: a saved centre is read from JSON and picks a screen, and the
 * window is centred there. Its size is 1100 by 700, or the whole area of a screen too small for
 * that. The centre is written back as a JSON pair of whole numbers, the same form the reader
 * accepts.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/shell/window_placement.h"

namespace quillane {
namespace {

TEST(WindowPlacement, TheWindowGoesToTheScreenOfTheSavedCentre) {
    const QRect left(0, 0, 1920, 1040);
    const QRect right(1920, 0, 2560, 1400);
    const QRect small(-1280, 100, 1024, 600);
    struct Case {
        const char* name;
        std::vector<QRect> screens;
        int primary;
        std::optional<QPoint> center;
        QRect geometry;
    };
    // On the right screen x is 1920 + (2560 - 1100) / 2 = 2650 and y is (1400 - 700) / 2 = 350; on
    // the left one they are 410 and 170. The saved point only chooses the screen: the window is
    // not placed around it.
    const std::vector<Case> cases{
        {"no saved centre: primary", {left, right}, 1, std::nullopt, QRect(2650, 350, 1100, 700)},
        {"centre on the second screen", {left, right}, 0, QPoint(3000, 500), QRect(2650, 350, 1100, 700)},
        {"centre on the first screen", {left, right}, 1, QPoint(10, 10), QRect(410, 170, 1100, 700)},
        {"centre on no screen: primary", {left, right}, 0, QPoint(9000, 9000), QRect(410, 170, 1100, 700)},
        {"no primary: the first", {right, left}, -1, std::nullopt, QRect(2650, 350, 1100, 700)},
        {"small screen: its whole area", {small}, 0, QPoint(-1000, 200), QRect(-1280, 100, 1024, 600)},
        {"first holder in the system's order",
         {left, QRect(0, 0, 800, 600)},
         1,
         QPoint(5, 5),
         QRect(410, 170, 1100, 700)},
        {"odd leftover rounds down", {QRect(0, 0, 1101, 701)}, 0, std::nullopt, QRect(0, 0, 1100, 700)},
        {"no screens", {}, 0, QPoint(5, 5), QRect(0, 0, 1100, 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(initial_window_geometry(c.screens, c.primary, c.center), c.geometry);
    }
}

TEST(WindowPlacement, CentringRoundsTowardMinusInfinityForLargerWindows) {
    struct Case {
        QRect area;
        QSize size;
        QPoint top_left;
    };
    // In the last row (100 - 101) / 2 is -0.5 and goes down to -1, so x is -100 - 1 = -101; plain
    // int division would give 0 there.
    const std::vector<Case> cases{
        {QRect(0, 0, 1000, 800), QSize(500, 400), QPoint(250, 200)},
        {QRect(10, 20, 1001, 801), QSize(500, 400), QPoint(260, 220)},
        {QRect(0, 0, 800, 600), QSize(961, 641), QPoint(-81, -21)},  // -80.5 and -20.5 go down
        {QRect(-100, -50, 100, 50), QSize(101, 51), QPoint(-101, -51)},
    };
    for (const Case& c : cases) EXPECT_EQ(centred_top_left(c.area, c.size), c.top_left);
}

TEST(WindowPlacement, OnlyAPairOfWholeNumbersIsASavedCentre) {
    struct Case {
        const char* json;
        std::optional<QPoint> center;
    };
    // 4294967296 is 2 to the power of 32, outside a 32-bit int; it is refused instead of wrapping
    // to 0.
    const std::vector<Case> cases{
        {"[100, -200]", QPoint(100, -200)},
        {"[1.5, 2]", std::nullopt},
        {"[1]", std::nullopt},
        {"[1, 2, 3]", std::nullopt},
        {R"(["1", "2"])", std::nullopt},
        {"{}", std::nullopt},
        {"null", std::nullopt},
        {"[4294967296, 0]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(saved_window_center(Json::parse(c.json)), c.center);
    }
    EXPECT_EQ(saved_window_center(std::nullopt), std::nullopt);
    EXPECT_EQ(window_center_value(QPoint(3, -4)), Json::parse("[3, -4]"));
}

}  // namespace
}  // namespace quillane
