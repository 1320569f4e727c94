// The confirmation panel under the offscreen Qt platform: its warning lines, its placement, its
// detail list and its one answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "core/config.h"
#include "overlay/confirm_overlay.h"
#include "support/app_theme.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/title_bar_geometry.h"

namespace quillane {
namespace {

// The three numbers on a line are rounded separately and the change is taken from the raw values,
// so a line need not add up. Rifle goes from 4523.6 to 4498.2, shown as 4524 and 4498, which are
// 26 apart, but the raw change of -25.4 is shown as -25.
TEST(ConfirmOverlayTexts, ShrinkageLinesRoundEachNumberHalfToEvenAndSignTheUnroundedDifference) {
    struct Case {
        ShrunkSkill skill;
        const char* line;
    };
    const Case cases[] = {
        {{"Rifle", 4523.6, 4498.2}, "  Rifle: 4524 → 4498 (-25)"},
        // Less than half a point down: the rounded difference keeps its minus.
        {{"Anatomy", 10.6, 10.4}, "  Anatomy: 11 → 10 (-0)"},
        // Halves go to the even neighbour, each number on its own: 2.5 -> 2, 1.5 -> 2, -1 -> -1.
        {{"Aim", 2.5, 1.5}, "  Aim: 2 → 2 (-1)"},
        {{"Dexterity", 0.5, 0.25}, "  Dexterity: 0 → 0 (-0)"},
        {{"Evade", 3.5, 0.5}, "  Evade: 4 → 0 (-3)"},
        {{"Grown", 10.0, 10.5}, "  Grown: 10 → 10 (+0)"},
        // Points no whole number can hold (a damaged reading) are written as the reals they are.
        {{"Damaged", 1e19, 1.0}, "  Damaged: 10000000000000000000 → 1 (-10000000000000000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(shrinkage_line(c.skill), c.line);
    }
}

// The expected points fit a panel 380 wide. On the 1920 by 1040 area, x is (1920 - 380) / 2 = 770
// and y is 1040 / 3 = 346 with the fraction dropped. The second area starts at (1920, 40), so its
// origin has to be added. In the last, (301 - 380) / 2 is -39.5, which must become -40; plain
// integer division would give -39.
TEST(ConfirmOverlayTexts, PanelSitsCentredAcrossAtAThirdOfTheHeight) {
    struct Case {
        QRect available;
        QPoint top_left;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1040), QPoint(770, 346)},
        {QRect(1920, 40, 1281, 1000), QPoint(1920 + 450, 40 + 333)},
        // Narrower than the panel: the left edge goes off the area, rounded down.
        {QRect(0, 0, 301, 2), QPoint(-40, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available.width());
        EXPECT_EQ(confirm_overlay_position(c.available), c.top_left);
    }
}

class ConfirmOverlayTest : public ::testing::Test {
protected:
    // The application is set up here because Qt needs one before any widget is built, and this
    // runs ahead of each test body.
    ConfirmOverlayTest() : config_(AppConfig{}, dir_.file("config.json")) { testing::overlay_test_application(); }

    // Each test ends the returned panel itself, by deleting or closing it. The QPointer doesn't
    // own the panel, but turns null once it is destroyed, which is how a test can see that it has
    // gone.
    QPointer<ConfirmOverlay> make() {
        return new ConfirmOverlay(config_, dir_.file("config.json"), nullptr, "Skill Points Decreased", QString(),
                                  "Sync Anyway");
    }
    // Qt normally carries out a deferred delete from the event loop. No loop runs in these tests,
    // so the pending deletes are delivered by hand; the null receiver means those of all objects.
    static void delete_closed() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Must stay declared before config_, whose initialiser asks it for a file path: members are
    // built in declaration order.
    testing::TempDir dir_;
    SharedConfig config_;
};

TEST_F(ConfirmOverlayTest, BuildsHiddenAtItsWidthOnThePrimaryScreen) {
    QPointer<ConfirmOverlay> panel = make();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->wants_visible());
    EXPECT_EQ(panel->container()->width(), DIALOG_WIDTH);
    EXPECT_EQ(panel->title(), "Skill Points Decreased");
    EXPECT_EQ(panel->confirm_button()->text(), "Sync Anyway");
    EXPECT_EQ(panel->cancel_button()->text(), "Cancel");
    EXPECT_EQ(panel->pos(), confirm_overlay_position(QGuiApplication::primaryScreen()->availableGeometry()));
    // The panel is still hidden, so isVisible() would be false for any child. isVisibleTo(panel)
    // tells whether the child would show once the panel does.
    EXPECT_FALSE(panel->detail_area()->isVisibleTo(panel));
    EXPECT_FALSE(panel->footer_label()->isVisibleTo(panel));

    panel->set_footer_note("A note");
    EXPECT_TRUE(panel->footer_label()->isVisibleTo(panel));
    panel->set_footer_note("");
    EXPECT_FALSE(panel->footer_label()->isVisibleTo(panel));
    delete panel;
}

TEST_F(ConfirmOverlayTest, ShrinkageWarningListsTheDecreasesInScanOrder) {
    QPointer<ConfirmOverlay> panel = make();
    // Not in name order: the list keeps the order the scan read them.
    panel->set_shrinkage_warning({{"Rifle", 4523.6, 4498.2}, {"Anatomy", 10.6, 10.4}, {"Handgun", 200, 150}});
    EXPECT_EQ(panel->message(), "The following skills have fewer points than previously recorded:");
    EXPECT_EQ(panel->detail_lines(),
              (QStringList{"  Rifle: 4524 → 4498 (-25)", "  Anatomy: 11 → 10 (-0)", "  Handgun: 200 → 150 (-50)"}));
    EXPECT_EQ(panel->footer_note(), "This can happen when skills are sold in-game. Sync anyway?");
    EXPECT_TRUE(panel->detail_area()->isVisibleTo(panel));
    EXPECT_TRUE(panel->footer_label()->isVisibleTo(panel));
    // Three lines need less room than the cap, so the area must stay shorter than it; the test
    // with thirty lines covers the other side.
    EXPECT_LT(panel->detail_area()->height(), CONFIRM_DETAIL_MAX_HEIGHT);
    delete panel;
}

TEST_F(ConfirmOverlayTest, ALongDetailListScrollsPastItsCap) {
    QPointer<ConfirmOverlay> panel = make();
    std::vector<ShrunkSkill> shrunk;
    for (int i = 0; i < 30; ++i) shrunk.push_back({"Skill " + std::to_string(i), 100.0 + i, 50.0});
    panel->set_shrinkage_warning(shrunk);
    panel->set_wants_visible(true);
    EXPECT_EQ(panel->detail_lines().size(), 30);
    EXPECT_EQ(panel->detail_area()->height(), CONFIRM_DETAIL_MAX_HEIGHT);
    // A maximum above zero means there is content beyond the visible part, so the capped height
    // hides no line for good.
    EXPECT_GT(panel->detail_area()->verticalScrollBar()->maximum(), 0);
    delete panel;
}

TEST_F(ConfirmOverlayTest, TheFirstAnswerEmitsOnceAndTheClosedPanelGoes) {
    struct Case {
        const char* name;
        // An accessor rather than a button, since each round builds its own panel and the button
        // must come from that one.
        QPushButton* (ConfirmOverlay::*button)() const;
        int confirmed;
        int cancelled;
    };
    const Case cases[] = {
        {"Sync Anyway", &ConfirmOverlay::confirm_button, 1, 0},
        {"Cancel", &ConfirmOverlay::cancel_button, 0, 1},
        {"the ×", &ConfirmOverlay::close_button, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<ConfirmOverlay> panel = make();
        panel->set_shrinkage_warning({{"Rifle", 10, 5}});
        panel->set_wants_visible(true);
        ASSERT_TRUE(panel->isVisible());
        // The spies have to be connected before the click, or the first answer would go uncounted.
        QSignalSpy confirmed(panel.data(), &ConfirmOverlay::confirmed);
        QSignalSpy cancelled(panel.data(), &ConfirmOverlay::cancelled);
        QTest::mouseClick((panel->*c.button)(), Qt::LeftButton);
        // A second answer before the panel is gone counts for nothing.
        panel->confirm();
        panel->cancel();
        // Both answers were tried again after the click, so a repeat and a change of mind are
        // covered: after Sync Anyway the counts must still be 1 and 0.
        EXPECT_EQ(confirmed.count(), c.confirmed);
        EXPECT_EQ(cancelled.count(), c.cancelled);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(panel->wants_visible());
        // The panel outlives its closing until this call, which is why the checks that read it
        // come first.
        delete_closed();
        EXPECT_TRUE(panel.isNull()) << "a closed panel deletes itself";
    }
}

TEST_F(ConfirmOverlayTest, TheTitleButtonsSitCentredInTheBar) {
    testing::AppTheme theme;
    QPointer<ConfirmOverlay> panel = make();
    // The bar is looked up by its object name, so renaming it in the panel makes this lookup
    // return null and the test stop at the assertion.
    auto* bar = panel->findChild<QWidget*>(QStringLiteral("confirmTitleBar"));
    ASSERT_NE(bar, nullptr);
    testing::expect_title_buttons_centred(*panel, *bar, QStringLiteral("confirm"));
    panel->close();
}

}  // namespace
}  // namespace quillane
