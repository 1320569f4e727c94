// The Globals tab against the real data client and a fake service on 127.0.0.1 whose globals
// replies are held so that they answer out of order: periods, the two messages, the recent and
// top rows and their order, and an answer that arrives after the tab is gone.
#include <string>

#include <QPointer>
#include <QPushButton>

#include "support/wiki_views.h"
#include "tab_fixture.h"
#include "ui/detail/globals_tab.h"

namespace quillane::card {
namespace {

using testing::run_events_until;
using testing_tabs::button_with_text;
using testing_tabs::flush_deletes;
using testing_tabs::label_texts;

// The figures of a top row run against each other so that a sort order can be read from the names:
// count (1000 + i) and value (10 * i) grow with i while best_value (100 - i) falls. P0 is the only
// team, R0 the only team kill, and R1 the only row with both hof and ath. The summary total is
// passed apart from the row numbers, so a reply can report zero globals and still carry rows.
Json report_with(int total, int top, int recent) {
    Json report{
        {"summary", {{"total_count", total}, {"total_value", 1234.5}, {"max_value", 999.999}, {"hof_count", 1234}}},
        {"top_players", Json::array()},
        {"recent", Json::array()}};
    for (int i = 0; i < top; ++i)
        report["top_players"].push_back({{"player", "P" + std::to_string(i)},
                                         {"is_team", i == 0},
                                         {"count", 1000 + i},
                                         {"value", 10 * i},
                                         {"best_value", 100 - i}});
    for (int i = 0; i < recent; ++i)
        report["recent"].push_back({{"player", "R" + std::to_string(i)},
                                    {"type", i == 0 ? "team_kill" : "solo"},
                                    {"value", 50},
                                    {"hof", i == 1},
                                    {"ath", i == 1},
                                    {"timestamp", "2020-01-01T00:00:00Z"}});
    return report;
}

class GlobalsTabTest : public testing_tabs::TabFixture {
protected:
    GlobalsTabTest() {
        // A held request waits in pass() before replies is searched, so it gets the entry that
        // stands there once it is let go. A period without an entry is answered with an empty
        // object.
        service.on("GET", "/api/globals/target/Atrox", [this](const httplib::Request& r, httplib::Response& out) {
            const std::string period = r.get_param_value("period");
            held.pass(period);
            const auto found = replies.find(period);
            out.set_content(found == replies.end() ? "{}" : found->second.dump(), "application/json");
        });
    }
    std::unique_ptr<GlobalsTab> tab() {
        auto made = std::make_unique<GlobalsTab>(
            context(Json{{"Name", "Atrox"}, {"Type", "Mob"}}, shared(Json{{"Name", "Atrox"}}), "mobs"));
        made->resize(330, 500);
        made->show();
        return made;
    }
    // front() needs at least one matching label, so callers wait for skeleton_built() first.
    static std::string value(const GlobalsTab& t, const char* key) {
        return label_texts(&t, (std::string("globalsValue_") + key).c_str()).front();
    }
    // Keyed by the period in the request. The tab opens on 30d, so a test that checks that reply
    // fills the entry before calling tab().
    std::map<std::string, Json> replies;
    testing::HeldReplies held;
};

TEST_F(GlobalsTabTest, TheFirstAnswerBuildsTheSkeletonWithAtMostEightRecentAndTenTopRows) {
    replies["30d"] = report_with(1234567, 12, 11);
    auto shown = tab();
    ASSERT_TRUE(run_events_until([&] { return shown->skeleton_built(); }));
    // Widgets handed to deleteLater() stay children until the deferred deletes run, and
    // findChildren would count them too.
    flush_deletes();
    EXPECT_EQ(value(*shown, "total_count"), "1,234,567");
    // 1234.5 is shown in thousands with one decimal, while 999.999 lies below a thousand, keeps
    // two decimals and so rounds up to 1000.00.
    EXPECT_EQ(value(*shown, "total_value"), "1.2K");
    EXPECT_EQ(value(*shown, "max_value"), "1000.00");
    EXPECT_EQ(value(*shown, "hof_count"), "1,234");
    EXPECT_EQ(shown->findChildren<QWidget*>("globalsRecentRow").size(), 8);
    EXPECT_EQ(shown->findChildren<QWidget*>("globalsTopRow").size(), 10);
    // Recent and top rows share this label name and the recent ones come first: indexes 0 to 7 are
    // R0 to R7, index 8 is the leading top row.
    const auto players = label_texts(shown.get(), "globalsPlayer");
    EXPECT_EQ(players[0], "[T] R0");
    EXPECT_EQ(label_texts(shown.get(), "globalsBadge"), (std::vector<std::string>{"ATH"}));  // ATH wins over HoF
    // Total first: P11 (110 PED) leads; Best reorders but the rows still show count and total.
    EXPECT_EQ(players[8], "P11");
    shown->select_sort("best_value");
    flush_deletes();
    const auto best = label_texts(shown.get(), "globalsPlayer");
    // P0 has the highest best_value, 100, and the lowest value, 0, so it moves from last to first.
    EXPECT_EQ(best[8], "[T] P0");
    EXPECT_EQ(label_texts(shown.get(), "globalsCount").front(), "1,000");
    EXPECT_EQ(label_texts(shown.get(), "globalsTotal").front(), "0.00 PED");
    EXPECT_EQ(held.arrived("30d"), 1);  // a sort asks for nothing
}

TEST_F(GlobalsTabTest, OnlyTheNewestPeriodIsShownWhateverTheAnswerOrder) {
    // Three different totals, 5, 7 and 99, tell which reply is on screen.
    replies["30d"] = report_with(5, 1, 1);
    replies["7d"] = report_with(7, 1, 1);
    replies["all"] = report_with(99, 1, 1);
    auto shown = tab();
    ASSERT_TRUE(run_events_until([&] { return shown->skeleton_built(); }));
    // Held before the click, or the reply could slip through before the test chooses the next
    // period.
    held.hold("7d");
    button_with_text(shown.get(), "7d")->click();
    // The 7d request must have reached the service before "all" is chosen; otherwise there might
    // be no late answer to drop.
    ASSERT_TRUE(testing::poll_events_until([&] { return held.arrived("7d") == 1; }));
    EXPECT_EQ(value(*shown, "total_count"), "-");
    EXPECT_EQ(label_texts(shown.get(), "globalsMessage"), (std::vector<std::string>{"Loading\u2026"}));
    button_with_text(shown.get(), "all")->click();
    ASSERT_TRUE(run_events_until([&] { return value(*shown, "total_count") == "99"; }));
    held.release("7d");
    // Waits until the worker is done with the released 7d reply; the extra round of events then
    // delivers whatever it posted, so a stale 7 would have had its chance to replace the 99.
    ASSERT_TRUE(testing::poll_events_until([] { return card_workers()->load() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(value(*shown, "total_count"), "99");
    EXPECT_EQ(shown->period(), "all");
}

TEST_F(GlobalsTabTest, AFailureAndZeroGlobalsSayDifferentThings) {
    struct Case {
        const char* period;
        Json reply;
        const char* message;
    };
    // An empty object counts as a failure. The 90d reply carries three top and two recent rows
    // with a total of 0: the total decides, and the rows are not shown.
    const std::vector<Case> cases = {
        {"24h", Json::object(), "Failed to load \u2014 try a shorter period"},
        {"90d", report_with(0, 3, 2), "No globals recorded"},
    };
    replies["30d"] = report_with(1, 0, 0);
    auto shown = tab();
    ASSERT_TRUE(run_events_until([&] { return shown->skeleton_built(); }));
    for (const Case& c : cases) {
        // Set before the period is selected, since the request that follows reads it.
        replies[c.period] = c.reply;
        shown->select_period(c.period);
        ASSERT_TRUE(run_events_until([&] { return label_texts(shown.get(), "globalsMessage").front() == c.message; }))
            << c.period;
        flush_deletes();
        EXPECT_TRUE(shown->findChildren<QWidget*>("globalsRecentRow").isEmpty()) << c.period;
        EXPECT_TRUE(shown->findChild<QWidget*>("globalsTopHeader")->isHidden()) << c.period;
        EXPECT_EQ(value(*shown, "total_count"), "-");
    }
}

TEST_F(GlobalsTabTest, AnAnswerAfterTheTabIsGoneTouchesNothing) {
    held.hold("30d");
    // Ownership leaves the unique_ptr so that the test picks the moment of deletion; the QPointer
    // turns null when the tab is destroyed.
    QPointer<GlobalsTab> shown = tab().release();
    ASSERT_TRUE(testing::poll_events_until([&] { return held.arrived("30d") == 1; }));
    delete shown.data();
    held.release("30d");
    EXPECT_TRUE(testing::poll_events_until([] { return card_workers()->load() == 0; }));
    // A result posted for the deleted tab would be delivered here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isNull());
}

}  // namespace
}  // namespace quillane::card
