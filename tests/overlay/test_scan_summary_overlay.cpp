// The scan summary over the game under the offscreen Qt platform: readings published on the bus
// are merged, sorted and counted; the buttons talk to the scanner; the close button snoozes it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/event_bus.h"
#include "ocr/scanner/scanner_events.h"
#include "overlay/scan_summary_overlay.h"
#include "support/app_theme.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/title_bar_geometry.h"

namespace quillane {
namespace {

// The flags default to a clean reading, so reading a skill again through this helper also clears
// an earlier warning.
SkillReading summary_reading(const std::string& name, double points, bool mismatch = false, bool unreadable = false) {
    SkillReading r;
    r.skill_name = name;
    r.rank = "Skilled";
    r.current_points = points;
    r.is_mismatch = mismatch;
    r.points_unreadable = unreadable;
    return r;
}

std::vector<std::string> summary_names(const std::vector<SkillReading>& readings) {
    std::vector<std::string> out;
    for (const SkillReading& r : readings) out.push_back(r.skill_name);
    return out;
}

// Publishes readings as the scanner would and records what the overlay sends back: cancels, manual
// triggers and requests for the reference total. dir_ must stay ahead of config_, whose path is
// taken from it during construction.
class ScanSummaryOverlayTest : public ::testing::Test {
protected:
    ScanSummaryOverlayTest() : config_(AppConfig{}, dir_.file("config.json")) {
        testing::overlay_test_application();
        // The callback stands in for the scanner's reference list. It counts its calls, and 0
        // means the list is not there yet.
        overlay_ = new ScanSummaryOverlay(config_, config_.path(), bus_, nullptr, [this] {
            ++reference_asked_;
            return reference_total_;
        });
        cancel_token_ = bus_.subscribe(EVENT_OCR_CANCEL.name, [this](const Payload& p) {
            const Json* json = p.get<Json>();
            // A cancel without a Json payload is kept as nullopt, so tests can tell a plain cancel
            // from one that carries options.
            cancels_.push_back(json ? std::optional<Json>(*json) : std::nullopt);
        });
        trigger_token_ = bus_.subscribe(EVENT_OCR_MANUAL_TRIGGER, [this] { ++triggers_; });
    }
    // The overlay is deleted in the body, while the bus and config members it uses are still
    // alive. Both subscriptions capture this and are removed first.
    ~ScanSummaryOverlayTest() override {
        bus_.unsubscribe(EVENT_OCR_CANCEL.name, cancel_token_);
        bus_.unsubscribe(EVENT_OCR_MANUAL_TRIGGER, trigger_token_);
        delete overlay_;
    }

    // Publishes on the bus as the scanner does and waits for the batch to be merged.
    void scan(const std::vector<SkillReading>& readings) {
        for (const SkillReading& r : readings) bus_.publish(EVENT_SKILL_SCANNED, SkillReading(r));
        // An empty queue alone proves nothing, since it is also empty before the first reading is
        // delivered. The last reading must therefore be in the merged list as well.
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay_->pending_count() == 0 && last_merged(readings); }));
    }
    // Matches the points as well as the name, because a skill read again is already listed with
    // its old value: Evade at 50 must not pass for Evade at 2000. The batch must not be empty, as
    // back() is called on it.
    bool last_merged(const std::vector<SkillReading>& readings) const {
        for (const SkillReading& e : overlay_->entries())
            if (e.skill_name == readings.back().skill_name && e.current_points == readings.back().current_points)
                return true;
        return false;
    }
    // Reads the names from the row widgets, not from entries(), so a test can compare what is
    // displayed with what is stored.
    std::vector<std::string> row_names() const {
        std::vector<std::string> out;
        for (const ScanSummaryRow* row : overlay_->rows()) out.push_back(row->name_text().toStdString());
        return out;
    }

    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    int reference_total_ = 0;
    int reference_asked_ = 0;
    std::vector<std::optional<Json>> cancels_;
    int triggers_ = 0;
    SubscriptionId cancel_token_{};
    SubscriptionId trigger_token_{};
    // Does not own the overlay; the destructor deletes it. The pointer turns null by itself if the
    // overlay is destroyed earlier.
    QPointer<ScanSummaryOverlay> overlay_;
};

TEST_F(ScanSummaryOverlayTest, TheExpectedTotalIsTheScannersNeverAFixedFigure) {
    // Before the reference list exists the count says 0 and keeps asking for it.
    EXPECT_EQ(overlay_->count_label()->text(), "0/0 skills read");
    EXPECT_EQ(overlay_->total_label()->text(), "Total: 0");
    EXPECT_FALSE(overlay_->complete_button()->isEnabled());
    EXPECT_EQ(overlay_->status(), ScanSummaryOverlay::Status::idle);
    EXPECT_FALSE(overlay_->wants_visible());

    reference_total_ = 163;
    // While the total was 0 the overlay kept asking, so this scan picks up the 163 without being
    // told of the change.
    scan({summary_reading("Rifle", 10)});
    EXPECT_EQ(overlay_->count_label()->text(), "1/163 skills read");
    const int asked = reference_asked_;
    overlay_->on_complete({});
    EXPECT_EQ(reference_asked_, asked);  // answered once, kept

    ScanProgress progress;
    // A total reported by scan progress replaces the one from the reference list, 165 over 163.
    progress.total_skills_expected = 165;
    bus_.publish(EVENT_OCR_PROGRESS, std::move(progress));
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay_->count_label()->text() == "1/165 skills read"; }));
}

TEST_F(ScanSummaryOverlayTest, ReadingsMergeSortAndCountWithWarnings) {
    // Evade is a mismatch and Dodge is unreadable, so both go to the top, 50 before 0.4. aim and
    // Bow tie at 10.5; ignoring case puts aim first, while plain byte order would put the capital
    // B ahead.
    scan({summary_reading("Bow", 10.5), summary_reading("Anatomy", 1234.99), summary_reading("Reputation", 900),
          summary_reading("aim", 10.5), summary_reading("Evade", 50, true), summary_reading("Dodge", 0.4, false, true),
          summary_reading("Rifle", 5)});
    EXPECT_TRUE(overlay_->wants_visible());
    EXPECT_TRUE(overlay_->complete_button()->isEnabled());
    // Warnings first (points high to low), then points high to low, ties by name without case.
    const std::vector<std::string> order{"Evade", "Dodge", "Anatomy", "Reputation", "aim", "Bow", "Rifle"};
    EXPECT_EQ(summary_names(overlay_->entries()), order);
    EXPECT_EQ(row_names(), order);
    // Reputation is listed but neither counted nor summed; unreadable digits add nothing.
    EXPECT_EQ(overlay_->count_label()->text(), "6/0 skills read");
    EXPECT_EQ(overlay_->warning_label()->text(), "2 warnings");
    EXPECT_FALSE(overlay_->warning_label()->isHidden());
    EXPECT_EQ(overlay_->total_label()->text(), "Total: 1309");  // 1234 + 10 + 10 + 5 + 50
    EXPECT_EQ(overlay_->rows()[0]->points_text(), "50.00");
    EXPECT_TRUE(overlay_->rows()[0]->warned());
    EXPECT_EQ(overlay_->rows()[1]->points_text(), "?");

    // A page read again replaces its rows and may move them; the mismatch and its tint go.
    const ScanSummaryRow* evade = overlay_->rows()[0];
    // Evade stays first, but now because its 2000 points beat Anatomy's 1234.99 and no longer
    // because of a warning. Dodge drops to the end with 3, and the list still has seven entries.
    scan({summary_reading("Evade", 2000), summary_reading("Dodge", 3)});
    EXPECT_EQ(overlay_->entries().size(), order.size());
    EXPECT_EQ(summary_names(overlay_->entries()).front(), "Evade");
    EXPECT_EQ(overlay_->rows()[0], evade);  // the row widget is reused
    EXPECT_FALSE(evade->warned());
    EXPECT_TRUE(overlay_->warning_label()->isHidden());
}

TEST_F(ScanSummaryOverlayTest, TotalCutsEachFractionAndIncompleteCountsOnlyVisibleSkills) {
    // Each value is cut before adding, 1234 + 10 = 1244. Adding first would give 1245.49 and a
    // total of 1245.
    EXPECT_EQ(summary_total({summary_reading("A", 1234.99), summary_reading("B", 10.5)}), 1244);

    ScanProgress progress;
    // Four skills are expected, of which three can be seen on the pages and one is hidden. A, B
    // and Hidden make three readings but only two visible ones, so the count is marked incomplete
    // until C arrives.
    progress.total_skills_expected = 4;
    progress.total_visible_skills = 3;
    progress.hidden_skill_names = {"Hidden"};
    bus_.publish(EVENT_OCR_PROGRESS, ScanProgress(progress));
    scan({summary_reading("A", 1), summary_reading("B", 2), summary_reading("Hidden", 3)});
    EXPECT_EQ(overlay_->count_label()->text(), "3/4 skills read (incomplete)");
    scan({summary_reading("C", 4)});
    EXPECT_EQ(overlay_->count_label()->text(), "4/4 skills read");
}

TEST_F(ScanSummaryOverlayTest, ClosingSnoozesAutomaticShowingUntilTheTimerOrTheWindowGoes) {
    scan({summary_reading("A", 1)});
    overlay_->close_button()->click();
    EXPECT_TRUE(overlay_->dismissed());
    EXPECT_FALSE(overlay_->wants_visible());
    EXPECT_TRUE(overlay_->snooze_timer()->isActive());
    // In milliseconds, so one minute.
    EXPECT_EQ(overlay_->snooze_timer()->interval(), 60'000);

    // Readings are still merged during the snooze, as scan() waits for that; only showing the
    // panel is held back.
    scan({summary_reading("B", 2)});
    EXPECT_FALSE(overlay_->wants_visible());
    // Calls the timer's handler directly to avoid waiting the full minute. The next reading then
    // shows the panel again.
    overlay_->snooze_elapsed();
    scan({summary_reading("C", 3)});
    EXPECT_TRUE(overlay_->wants_visible());

    // The SKILLS window closing lifts the snooze at once and hides the panel.
    overlay_->dismiss();
    bus_.publish(EVENT_OCR_OVERLAYS_HIDE);
    // The hide event is handled through the event loop, so the test waits for the snooze to lift
    // before checking the timer and visibility.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay_->dismissed(); }));
    EXPECT_FALSE(overlay_->snooze_timer()->isActive());
    EXPECT_FALSE(overlay_->wants_visible());
    scan({summary_reading("D", 4)});
    EXPECT_TRUE(overlay_->wants_visible());
}

TEST_F(ScanSummaryOverlayTest, MarkCompleteHandsOnTheMergedListAndResets) {
    QSignalSpy marked(overlay_.data(), &ScanSummaryOverlay::scan_marked_complete);
    QSignalSpy cleared(overlay_.data(), &ScanSummaryOverlay::scan_entries_cleared);
    scan({summary_reading("Aim", 5), summary_reading("Rifle", 20), summary_reading("Dodge", 0.3, false, true)});
    // No event loop runs between this call and the click, so the reading is still pending when the
    // list is handed on. It must neither join that list nor turn up after the reset.
    overlay_->add_reading(summary_reading("Late", 1));  // still waiting for the merge
    overlay_->complete_button()->click();

    // Checked without running the event loop, so the cancel has to go out during the click itself.
    ASSERT_EQ(cancels_.size(), 1u);
    EXPECT_EQ(cancels_[0], (Json{{"pause_until_reopen", true}}));
    ASSERT_EQ(marked.count(), 1);
    const auto list = marked[0][0].value<std::vector<SkillReading>>();
    // Sorted by points, 20 before 5. Dodge is left out because its points could not be read.
    EXPECT_EQ(summary_names(list), (std::vector<std::string>{"Rifle", "Aim"}));
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_TRUE(overlay_->entries().empty());
    EXPECT_EQ(overlay_->pending_count(), 0u);
    EXPECT_TRUE(overlay_->rows().empty());
    EXPECT_FALSE(overlay_->complete_button()->isEnabled());
    EXPECT_TRUE(overlay_->wants_visible());

    overlay_->rescan_button()->click();
    EXPECT_EQ(triggers_, 1);
    EXPECT_EQ(overlay_->status(), ScanSummaryOverlay::Status::scanning);
    EXPECT_EQ(overlay_->status_label()->text(), "|");
}

TEST_F(ScanSummaryOverlayTest, ARunEndingAfterClearLeavesTheListEmpty) {
    QSignalSpy cleared(overlay_.data(), &ScanSummaryOverlay::scan_entries_cleared);
    scan({summary_reading("Aim", 5)});
    overlay_->clear_button()->click();
    ASSERT_EQ(cancels_.size(), 1u);
    // Clearing sends a cancel without options, unlike marking complete, which asks for a pause
    // until the window is reopened.
    EXPECT_EQ(cancels_[0], std::nullopt);
    EXPECT_EQ(cleared.count(), 1);

    SkillScanResult result;
    // The result carries the same skill that was just cleared, so a completion that merged its
    // list would bring Aim back.
    result.skills = {summary_reading("Aim", 5)};
    bus_.publish(EVENT_OCR_COMPLETE, std::move(result));
    // Waiting for the done status proves the completion was handled; otherwise the empty list
    // below could simply mean it had not arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay_->status() == ScanSummaryOverlay::Status::done; }));
    EXPECT_TRUE(overlay_->entries().empty());
    EXPECT_FALSE(overlay_->complete_button()->isEnabled());
    EXPECT_EQ(overlay_->count_label()->text(), "0/0 skills read");
}

TEST_F(ScanSummaryOverlayTest, AClickOnTheTitleTogglesTheBodyAndADragDoesNot) {
    overlay_->set_wants_visible(true);
    // Mapped into the overlay's coordinates, because the mouse events are sent to the overlay and
    // not to the title bar.
    const QPoint title = overlay_->title_bar()->mapTo(overlay_.data(), QPoint(40, 10));
    struct Case {
        QPoint moved;
        bool toggles;
    };
    // The cases fit a limit on the horizontal plus vertical distance: 3 + 1 = 4 is still a click,
    // while 3 + 2 = 5 and 5 + 0 = 5 are drags.
    const Case cases[] = {{{3, 1}, true}, {{0, 0}, true}, {{3, 2}, false}, {{-5, 0}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved.x() * 10 + c.moved.y());
        const bool before = overlay_->body_visible();
        QTest::mousePress(overlay_.data(), Qt::LeftButton, {}, title);
        QTest::mouseRelease(overlay_.data(), Qt::LeftButton, {}, title + c.moved);
        EXPECT_EQ(overlay_->body_visible(), c.toggles ? !before : before);
        // Puts the overlay back in the same place, so movement in one case does not carry over to
        // the next.
        overlay_->move(100, 200);
    }
}

TEST(ScanSummaryPlacement, BesideTheSkillsWindowWhereItFits) {
    const QRect screen(0, 0, 1920, 1080);
    const QSize panel(370, 400);
    struct Case {
        const char* name;
        QPoint summary;
        QRect window;
        std::optional<QPoint> place;
    };
    // The gap to the window is 8 pixels. On the right, 50 + 880 + 8 = 938; on the left, 1000 - 8 -
    // 370 = 622, since the right side would end at 2258 on a screen 1920 wide; below, 100 + 416 +
    // 8 = 524 with x kept. The low window would put the panel at y 800, so it is raised to 1080 -
    // 400 = 680. No place is returned both when the panel is already clear and when nothing fits.
    const std::vector<Case> cases{
        {"the default place over the window: to its right", {100, 200}, {50, 100, 880, 416}, QPoint(938, 100)},
        {"no room on the right: to its left", {1100, 200}, {1000, 100, 880, 416}, QPoint(622, 100)},
        {"a window across the screen: below it", {100, 200}, {0, 100, 1920, 416}, QPoint(100, 524)},
        {"low on the screen: raised to fit", {100, 850}, {50, 800, 880, 280}, QPoint(938, 680)},
        {"clear of the window already", {1500, 600}, {50, 100, 880, 416}, std::nullopt},
        {"nowhere to go", {100, 200}, screen, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto place = summary_place_outside(QRect(c.summary, panel), c.window, screen);
        EXPECT_EQ(place, c.place);
        if (place) {
            // Checks the rule itself, apart from the listed coordinates: a returned place never
            // overlaps the window.
            EXPECT_FALSE(QRect(*place, panel).intersects(c.window));
        }
    }
}

// Where captures include the overlays, a summary over the window's names is read with them; at its
// default place it moves aside when the scanner finds the window, and a place the user chose stays.
TEST_F(ScanSummaryOverlayTest, AtItsDefaultPlaceItMovesBesideTheSkillsWindowUntilTheUserPlacesIt) {
    ASSERT_FALSE(overlay_->user_placed());
    const QRect window(0, 150, 300, 200);
    auto found = [&](QRect at) {
        SkillsTemplateDebug debug;
        debug.matched = true;
        debug.panel = PixelRect{at.x(), at.y(), at.width(), at.height()};
        bus_.publish(EVENT_SKILLS_TEMPLATE_DEBUG, debug);
    };
    // Without an overlap at the start there would be no reason to move and the test would show
    // nothing. The overlay has not been shown yet, so its size hint is used for its size.
    ASSERT_TRUE(QRect(overlay_->pos(), overlay_->sizeHint()).intersects(window));
    SkillsTemplateDebug miss;
    bus_.publish(EVENT_SKILLS_TEMPLATE_DEBUG, miss);  // no window: nothing to keep clear of
    found(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay_->pos() != QPoint(100, 200); }));
    // QRect::right() is the last pixel inside, 299 here, so 1 is added to reach the edge before
    // the gap of 8, giving x 308.
    EXPECT_EQ(overlay_->pos().x(), window.right() + 1 + 8);
    EXPECT_FALSE(QRect(overlay_->pos(), overlay_->sizeHint()).intersects(window));

    // A drag chooses the place; a window found later leaves it there.
    overlay_->set_wants_visible(true);
    const QPoint title = overlay_->title_bar()->mapTo(overlay_.data(), QPoint(40, 10));
    QTest::mousePress(overlay_.data(), Qt::LeftButton, {}, title);
    // The test moves the overlay itself, and the release below reports the matching travel, from x
    // 308 to 20. That is far beyond the click limit, so it counts as a drag.
    overlay_->move(20, 160);  // where the drag took it
    QTest::mouseRelease(overlay_.data(), Qt::LeftButton, {}, title + QPoint(-288, 10));
    EXPECT_TRUE(overlay_->user_placed());
    // The same window overlaps the new place at (20, 160), so only the user's choice keeps the
    // overlay there.
    found(window);
    QCoreApplication::processEvents();  // delivers the queued window
    EXPECT_EQ(overlay_->pos(), QPoint(20, 160));
}

TEST_F(ScanSummaryOverlayTest, TheTitleButtonsSitCentredInTheBar) {
    // Created before the overlay is made visible and kept until the end, so the buttons are
    // measured while the theme exists.
    testing::AppTheme theme;
    overlay_->set_wants_visible(true);
    testing::expect_title_buttons_centred(*overlay_, *overlay_->title_bar(), QStringLiteral("scan_summary"));
}

}  // namespace
}  // namespace quillane
