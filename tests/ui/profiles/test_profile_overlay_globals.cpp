// The profile card's Globals tab against a fake service: one request at a time, the timers that
// run only while the tab is current, the recent poll that rebuilds only its lines, the modes, and
// a player the service does not know.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "profile_test_fixture.h"
#include "support/held_reply.h"
#include "ui/profiles/profile_globals_page.h"
#include "ui/profiles/profile_overlay_widget.h"

namespace quillane {
namespace {

using testing::run_events_until;

// Choosing the Globals tab starts a fetch and both timers, and the tests follow it through the
// page's loading() and fetched() flags, since replies arrive through the event loop. The globals
// route is prepared before the card opens. Each test ends with the timers stopped, by closing the
// card or by stop_timers().
const char* GLOBALS_PATH = "/api/globals/player/Jo~Doe";

class ProfileGlobalsTest : public testing::ProfileViewTest {
protected:
    // The card is opened as "Jo", but the globals are asked for by the in-game name "Jo Doe",
    // whose space becomes "~" in the path.
    ProfileGlobalsTest() { serve_profile("Jo", Json{{"profile", {{"euName", "Jo Doe"}}}}); }
    // ASSERT works only in functions returning void, so a failed load is reported here and the
    // card is returned all the same.
    std::unique_ptr<ProfileOverlayWidget> open_loaded() {
        auto card = std::make_unique<ProfileOverlayWidget>("Jo", config, config.path(), client.get(), nullptr);
        EXPECT_TRUE(run_events_until([&] { return card->record().has_value(); }));
        return card;
    }
    // The tab has to exist: for a missing id the result is the number of tabs, not -1.
    static int globals_index(ProfileOverlayWidget& card) {
        const auto& ids = card.tab_ids();
        return static_cast<int>(std::find(ids.begin(), ids.end(), "globals") - ids.begin());
    }
    static QStringList texts(QWidget* root) {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>()) out << label->text();
        return out;
    }
};

TEST_F(ProfileGlobalsTest, OneRequestAtATimeAndTheTimersOnlyOnTheTab) {
    testing::HeldReply held;
    const std::string reply = testing::profile_data("globals_full.json").dump();
    // Both bodies are the same because only the timing matters: the first request waits for
    // release() and later ones are answered at once.
    service.on("GET", GLOBALS_PATH, held.handler(reply, reply));
    auto card = open_loaded();
    ProfileGlobalsPage* globals = card->globals_page();
    ASSERT_NE(globals, nullptr);
    EXPECT_EQ(service.count("GET", GLOBALS_PATH), 0u);  // nothing before the tab is chosen
    card->select_tab(globals_index(*card));
    // A second choice of the tab while the first request is held must not send another. The count
    // of 1 after the release confirms it.
    card->select_tab(globals_index(*card));
    ASSERT_TRUE(held.wait_for_arrivals(1));
    EXPECT_TRUE(globals->loading());
    // The timers start with the choice of the tab and do not wait for the first reply.
    EXPECT_TRUE(globals->recent_timer().isActive());
    EXPECT_TRUE(globals->full_timer().isActive());
    held.release();
    ASSERT_TRUE(run_events_until([&] { return globals->fetched(); }));
    EXPECT_EQ(service.count("GET", GLOBALS_PATH), 1u);
    EXPECT_EQ(card->pages()->currentWidget(), globals->content());

    // Selected again after the reply: a new full fetch.
    card->select_tab(globals_index(*card));
    // The count rises when the service gets the request, and loading() falls only when the result
    // has been handed over, so both are needed.
    ASSERT_TRUE(run_events_until([&] { return service.count("GET", GLOBALS_PATH) == 2u && !globals->loading(); }));

    // Hidden with the game, the polls go on; another tab stops them, and so does closing.
    card->hide();
    EXPECT_TRUE(globals->recent_timer().isActive());
    card->select_tab(0);
    EXPECT_FALSE(globals->recent_timer().isActive());
    EXPECT_FALSE(globals->full_timer().isActive());
    card->select_tab(globals_index(*card));
    ASSERT_TRUE(run_events_until([&] { return !globals->loading(); }));
    card->close();
    EXPECT_FALSE(globals->recent_timer().isActive());
    EXPECT_FALSE(globals->full_timer().isActive());
}

TEST_F(ProfileGlobalsTest, TheRecentPollRebuildsOnlyTheRecentLines) {
    Json first = testing::profile_data("globals_full.json");
    Json later = first;
    later["recent"] = Json::array();
    // Twelve entries are more than the card shows: the section is expected to stop at 5 lines.
    for (int i = 0; i < 12; ++i)
        later["recent"].push_back({{"target", "Mob " + std::to_string(i)}, {"value", 60 + i}, {"type", "kill"}});
    // A marker: 999 would appear in the page only if the poll rebuilt the summary as well.
    later["summary"]["total_count"] = 999;
    service.script("GET", GLOBALS_PATH, {{200, first.dump()}, {200, later.dump()}});
    auto card = open_loaded();
    ProfileGlobalsPage* globals = card->globals_page();
    card->select_tab(globals_index(*card));
    ASSERT_TRUE(run_events_until([&] { return globals->fetched() && !globals->loading(); }));
    QWidget* content = globals->content();
    EXPECT_TRUE(texts(content).contains("Team Kill"));
    EXPECT_TRUE(texts(content).contains("56 PED HoF"));
    EXPECT_EQ(globals->recent_section()->findChildren<QWidget*>("recentLine").size(), 2);
    // The zone-less timestamp has no age box; the other has one.
    EXPECT_EQ(globals->recent_section()->findChildren<QLabel*>("ageBox").size(), 1);

    // The timer is already running, so the new interval makes it fire almost at once. More polls
    // may follow before the check, hence "at least 2".
    globals->recent_timer().setInterval(1);
    ASSERT_TRUE(run_events_until([&] { return service.count("GET", GLOBALS_PATH) >= 2u && !globals->loading(); }));
    // Lines removed by deferred deletion remain children until it is delivered. Without this the 2
    // old lines could be counted with the 5 new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(globals->content(), content);  // the same page: summary untouched
    EXPECT_FALSE(texts(content).contains("999"));
    EXPECT_EQ(globals->recent_section()->findChildren<QWidget*>("recentLine").size(), 5);
    globals->stop_timers();
}

TEST_F(ProfileGlobalsTest, ModesSwitchOneSectionFromTheHeldReply) {
    service.reply("GET", GLOBALS_PATH, 200, testing::profile_data("globals_full.json").dump());
    auto card = open_loaded();
    ProfileGlobalsPage* globals = card->globals_page();
    card->select_tab(globals_index(*card));
    ASSERT_TRUE(run_events_until([&] { return globals->fetched(); }));
    QWidget* hunting = globals->top_section(TopSection::Hunting);
    ASSERT_NE(hunting, nullptr);
    // The escapes are the UTF-8 bytes of a middle dot, and the space after them ends the
    // hexadecimal escape.
    EXPECT_TRUE(texts(hunting).contains("4 kills \xC2\xB7 300 PED"));
    // The mode belongs to one section: Mining stays on Total, and the request count stays at 1
    // because the reply already held is shown in another way.
    globals->set_mode(TopSection::Hunting, TopMode::Best);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList best = texts(hunting);
    EXPECT_TRUE(best.contains("Atrox Old Alpha \xC2\xB7 90 PED"));
    EXPECT_TRUE(best.contains("90 PED"));  // a maturity named like its mob: the amount alone
    EXPECT_EQ(globals->mode(TopSection::Mining), TopMode::Total);
    // A section with nothing to show is not built, so asking for it gives nullptr.
    EXPECT_EQ(globals->top_section(TopSection::Fishing), nullptr);
    EXPECT_EQ(service.count("GET", GLOBALS_PATH), 1u);
    globals->stop_timers();
}

TEST_F(ProfileGlobalsTest, APlayerWithoutGlobalsShowsSoWithoutTheButton) {
    service.reply("GET", GLOBALS_PATH, 404, "{}");
    auto card = open_loaded();
    ProfileGlobalsPage* globals = card->globals_page();
    card->select_tab(globals_index(*card));
    // A 404 counts as a completed fetch with an empty result, so the wait ends here as it does for
    // a normal reply.
    ASSERT_TRUE(run_events_until([&] { return globals->fetched(); }));
    EXPECT_TRUE(texts(globals->content()).contains("No globals recorded"));
    EXPECT_EQ(globals->content()->findChild<QPushButton*>("viewAllGlobals"), nullptr);
    globals->stop_timers();
}

}  // namespace
}  // namespace quillane
