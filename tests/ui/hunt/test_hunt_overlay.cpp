// The hunt overlay behind a real overlay manager over a fake desktop with a visible game, driven
// by the hunt events through the bus and its bridge, on a hand-set clock.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>
#include <QTextDocument>

#include "core/config.h"
#include "core/event_bus.h"
#include "hunt/hunt_events.h"
#include "hunt_records.h"
#include "overlay/overlay_manager.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/overlay_poll.h"
#include "support/overlay_test_application.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/hunt/hunt_overlay.h"
#include "ui/shell/app_signals.h"

namespace quillane {
namespace {

// The one window the fake desktop holds; the manager takes it for the game by its title, not by
// this number.
constexpr WindowId HUNT_GAME = 31;

AliveEncounterInfo alive(std::string mob, double damage, bool active) {
    AliveEncounterInfo info;
    // The id is copied before the name is moved out of `mob`; in the other order it could come out
    // empty.
    info.id = mob;
    info.mob_name = std::move(mob);
    info.damage_dealt = damage;
    info.is_active = active;
    return info;
}

// Turns the label's rich text into what a player reads. An escaped name comes back with its tags
// spelled out, whereas unescaped tags would vanish, so comparing this text shows whether names are
// taken literally.
QString shown(QLabel* label) {
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// An event published on the bus passes through the wired signals to the overlay, which reads its
// time from `now` and moves only when a test calls `advance`. The members' order matters: the
// overlay is declared last and so destroyed first, while the manager, backend, signals and config
// it was given still exist.
class HuntOverlayTest : public ::testing::Test {
protected:
    HuntOverlayTest() {
        testing::overlay_test_application();
        wire_signals(bus, app_signals);
        backend.set_window(HUNT_GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit)", {0, 0, 1280, 720}});
        backend.set_foreground(HUNT_GAME);
        overlay = std::make_unique<HuntOverlay>(
            app_signals, config, config.path(), &manager, [this] { return now; }, &backend);
        // One poll lets the manager find the game and its focus first, so that a later start can
        // show the overlay without waiting for another.
        EXPECT_TRUE(testing::poll_overlays(manager));
        EXPECT_TRUE(manager.game_focused());
    }
    // Runs before any member is destroyed, so the manager stops while the overlay still exists.
    ~HuntOverlayTest() override { manager.stop(); }

    void start() { bus.publish(EVENT_HUNT_SESSION_STARTED, HuntSessionStarted{"s1"}); }
    void stop() { bus.publish(EVENT_HUNT_SESSION_STOPPED, HuntSessionEvent{"s1"}); }
    // A summary only schedules a redraw, so this runs the event loop until it is done; labels read
    // sooner could still hold the previous figures.
    void update(HuntSessionSummary summary) {
        bus.publish(EVENT_HUNT_SESSION_UPDATED, std::move(summary));
        EXPECT_TRUE(testing::run_events_until([this] { return !overlay->redraw_waiting(); }));
    }
    void advance(double seconds) { now += std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6)); }

    testing::TempDir dir;
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    EventBus bus;
    AppSignals app_signals;
    testing::FakeBackend backend;
    OverlayManager manager{config, &bus, nullptr, &backend};
    HuntTime now = testing::at_seconds(0);
    std::unique_ptr<HuntOverlay> overlay;
};

TEST_F(HuntOverlayTest, AStartShowsItAtOnceOverTheGameWithTheTimerFromTheSignal) {
    EXPECT_FALSE(overlay->isVisible()) << "hidden until a session starts";
    EXPECT_EQ(overlay->position_key(), "hunt_overlay_position");
    EXPECT_EQ(overlay->return_label()->text(), QString::fromUtf8("\u2014"));
    start();
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(overlay->ticking());
    EXPECT_EQ(overlay->timer_label()->text(), "00:00:00");
    // The steps add up, since `advance` moves the same clock: 465.4 s is 7 min 45 s, and the
    // second step brings the total to 123 h and 5 s. Hours run past 24 and take a third digit.
    const std::pair<double, const char*> ticks[] = {{465.4, "00:07:45"}, {3600.0 * 123 + 5 - 465.4, "123:00:05"}};
    for (const auto& [seconds, expected] : ticks) {
        advance(seconds);
        overlay->tick();
        EXPECT_EQ(overlay->timer_label()->text(), expected);
    }
    // QFontInfo describes the font really in use, which may differ from the one asked for.
    EXPECT_TRUE(QFontInfo(overlay->timer_label()->font()).fixedPitch()) << "a fixed-width timer";
}

TEST_F(HuntOverlayTest, AStopOrATimeOutHidesItAndItStaysHidden) {
    for (const bool timeout : {false, true}) {
        start();
        update(testing::session_summary(4, 150.0, 1.5, 0.0));
        advance(30.0);
        if (timeout) bus.publish(EVENT_SESSION_AUTO_TIMEOUT, SessionAutoTimeout{"s1", 300.0});
        else stop();
        EXPECT_FALSE(overlay->isVisible()) << timeout;
        EXPECT_FALSE(overlay->ticking());
        EXPECT_EQ(overlay->timer_label()->text(), "");
        overlay->tick();
        EXPECT_EQ(overlay->timer_label()->text(), "") << "no session, no time";
        // A poll that finds the game visible could bring the overlay back, so hiding has to
        // outlast it.
        ASSERT_TRUE(testing::poll_overlays(manager));
        EXPECT_FALSE(overlay->isVisible()) << "the game is still visible, the overlay stays hidden";
        EXPECT_EQ(overlay->kills_label()->text(), "4") << "the last figures stay";

        start();
        EXPECT_TRUE(overlay->isVisible());
        EXPECT_EQ(overlay->timer_label()->text(), "00:00:00");
        EXPECT_EQ(overlay->kills_label()->text(), "4") << "until the first update";
        // Ends the session so that the second pass, the time-out, also begins without one.
        stop();
    }
}

TEST_F(HuntOverlayTest, FiguresAndReturnFollowTheSummary) {
    struct Case {
        double cost_pec;
        double loot_ped;
        const char* cost;
        const char* ret;
        const char* colour;
    };
    // Cost comes in PEC, 100 to the PED, and loot in PED: 150 PEC is 1.50 PED, so 1.49 PED of loot
    // returns 99.3%. The colour turns at exactly 100%, which still counts as green.
    const Case cases[] = {
        {0.0, 2.0, "\u2014", "\u2014", "#ffffff"},  // no cost is an unknown one
        {150.0, 1.5, "1.50 PED", "100.0%", "#4ec9b0"},
        {150.0, 1.49, "1.50 PED", "99.3%", "#ff6b6b"},
        {123456.0, 2000.0, "1234.56 PED", "162.0%", "#4ec9b0"},
    };
    start();
    for (const Case& c : cases) {
        update(testing::session_summary(7, c.cost_pec, c.loot_ped, 0.0));
        EXPECT_EQ(overlay->kills_label()->text(), "7");
        EXPECT_EQ(overlay->cost_label()->text(), QString::fromUtf8(c.cost));
        EXPECT_EQ(overlay->return_label()->text(), QString::fromUtf8(c.ret));
        EXPECT_TRUE(overlay->return_label()->styleSheet().contains(c.colour)) << c.ret;
    }
    EXPECT_EQ(overlay->loot_label()->text(), "2000.00 PED");
    // Sent straight on the signal with JSON in place of a summary; the 99 must not reach the
    // label.
    emit app_signals.hunt_session_updated(Payload::of(Json{{"kills", 99}}));  // not a summary
    EXPECT_EQ(overlay->kills_label()->text(), "7");
}

TEST_F(HuntOverlayTest, ABurstOfUpdatesIsDrawnOnceWithTheNewest) {
    start();
    // Counted after the start, so that only redraws caused by the burst are compared.
    const std::size_t before = overlay->redraws();
    // Publishes directly, because `update` would wait for a redraw after each summary. The last
    // one carries 50 kills and 50 * 0.1 = 5.00 PED.
    for (int kills = 1; kills <= 50; ++kills)
        bus.publish(EVENT_HUNT_SESSION_UPDATED, testing::session_summary(kills, 150.0, kills * 0.1, 0.0));
    EXPECT_EQ(overlay->redraws(), before) << "nothing is drawn within the turn";
    ASSERT_TRUE(testing::run_events_until([this] { return !overlay->redraw_waiting(); }));
    EXPECT_EQ(overlay->redraws(), before + 1);
    EXPECT_EQ(overlay->kills_label()->text(), "50");
    EXPECT_EQ(overlay->loot_label()->text(), "5.00 PED");
}

TEST_F(HuntOverlayTest, EncounterLinesMarkTheActiveOneAndShowNamesLiterally) {
    start();
    HuntSessionSummary summary = testing::session_summary(0, 0.0, 0.0, 0.0);
    // Covers a name that looks like markup, an empty name, shown as "?", and damage that rounds
    // up, 1234.6 to 1235.
    summary.alive_encounters = {alive("<b>x</b>", 1234.6, true), alive("", 10.0, false), alive("Atrox", 5.0, false)};
    update(summary);
    std::vector<QLabel*> lines = overlay->encounter_labels();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(shown(lines[0]), QString::fromUtf8("\u25b8 <b>x</b>  1235 dmg"));
    EXPECT_EQ(shown(lines[1]), QString::fromUtf8("? [idle]  10 dmg"));
    EXPECT_EQ(shown(lines[2]), QString::fromUtf8("Atrox [idle]  5 dmg"));
    EXPECT_TRUE(lines[0]->text().contains("#00ccff"));
    EXPECT_TRUE(lines[2]->text().contains("#888888"));

    // The next update replaces the lines; a summary without the list empties the area.
    summary.alive_encounters = {alive("Atrox", 6.0, true)};
    update(summary);
    // The labels are fetched again after each update, as the earlier pointers belong to lines
    // already replaced.
    ASSERT_EQ(overlay->encounter_labels().size(), 1u);
    EXPECT_FALSE(overlay->encounter_labels()[0]->text().contains("[idle]"));
    summary.alive_encounters.reset();
    update(summary);
    EXPECT_TRUE(overlay->encounter_labels().empty());
}

}  // namespace
}  // namespace quillane
