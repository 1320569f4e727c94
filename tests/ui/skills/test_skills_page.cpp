// The skills page over a real store file, a fake data API and a fake web service on 127.0.0.1,
// with the made-up catalogue of 165 skills in 13 categories and 80 professions.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/skill_id_map.h"
#include "core/store/database.h"
#include "skills/skill_store.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/skill_catalogue.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/skills/card_grid.h"
#include "ui/skills/skill_cards.h"
#include "ui/skills/skills_dashboard.h"
#include "ui/skills/skills_page.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::run_events_until;

constexpr const char* WEB_SKILLS_PATH = "/api/tools/skills";

// Holds a reply until released; releasing twice is harmless.
class HeldReply {
public:
    // Runs on the thread that serves the request, since a handler calls it. arrived_ is set before
    // the wait, so a test can see that the request is in while its reply is still held back.
    void hold() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        // The predicate covers a spurious wake-up and also a release that came before the request:
        // the wait then returns at once.
        changed_.wait(lock, [this] { return released_; });
    }
    // released_ is not reset, so a request that arrives after this passes straight through hold().
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Polled from the test's thread. It stays true after the release, so it says that a request
    // came, not that one is waiting now.
    bool arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    std::mutex mutex_;  // guards arrived_ and released_
    std::condition_variable changed_;
    bool arrived_ = false;
    bool released_ = false;
};

// Widgets whose deletion is scheduled are gone before anything is counted.
template <class Widget>
std::vector<Widget*> live_children(QWidget* parent) {
    // With no receiver given, this carries out the scheduled deletions of all objects on this
    // thread, not just those under the parent. A widget pointer kept from an earlier call may
    // therefore dangle afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::vector<Widget*> found;
    // Direct children only: asking a card container for labels gives its headers and notices, not
    // the labels inside the cards. isVisible() also needs every ancestor to be shown, so the
    // result is empty while the container's tab is not the current one.
    for (Widget* widget : parent->findChildren<Widget*>(QString(), Qt::FindDirectChildrenOnly))
        if (widget->isVisible()) found.push_back(widget);
    return found;
}

// Builds the two fake services, the store and the clients anew for each test. The page is not a
// member: a test makes it after its own seeding and replies, so the page's first load already sees
// them, and the page is gone before the members it refers to.
class SkillsPageTest : public ::testing::Test {
protected:
    SkillsPageTest() {
        // The addresses go into the config before the clients are built from it, so no client
        // starts out with another base URL.
        config.set(&AppConfig::api_base_url, data_api.base_url());
        config.set(&AppConfig::quillane_base_url, web.base_url());
        DataClient::Options data_options;
        data_options.cache_dir = dir.path() / "cache";
        // Any pause the transport asks for returns at once, so a retry costs the test no time.
        data_options.transport.wait = [](std::chrono::milliseconds) {};
        data_client = std::make_unique<DataClient>(config, data_options);
        QuillaneClient::Options web_options;
        web_options.transport.wait = [](std::chrono::milliseconds) {};
        web_client = std::make_unique<QuillaneClient>(config, &auth, &bus, web_options);
        // Default replies for a full catalogue. A test that needs other data registers the same
        // path again before its page loads. The web service gets no default reply; the sync test
        // adds its own.
        data_api.reply("GET", "/skills", 200, test::catalogue_skills_json().dump());
        data_api.reply("GET", "/professions", 200, test::catalogue_professions_json().dump());
        data_api.reply("GET", "/enumerations/Skill Ranks", 200, test::catalogue_ranks_json().dump());
    }

    // Shows the page without waiting for any data. The sign-in callback reads the fixture's flag
    // at the time of the call, so the page must not outlive the fixture.
    std::unique_ptr<SkillsPage> make_page(int width = 1040, int height = 700) {
        auto page = std::make_unique<SkillsPage>(
            SkillsPageServices{*data_client, web_client.get(), &db, [this] { return signed_in.load(); }});
        page->resize(width, height);
        page->show();
        return page;
    }

    // The page with its data on screen and the Skills tab current.
    std::unique_ptr<SkillsPage> loaded_page(int width = 1040, int height = 700) {
        auto page = make_page(width, height);
        page->prewarm_data();
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the page.
        EXPECT_TRUE(run_events_until([&] { return page->prewarmed(); }));
        page->tabs()->setCurrentIndex(TAB_SKILLS);
        // Cards alone are not enough: a further computation could still be under way. Equal
        // counters mean that every computation started has delivered its result, so tests can take
        // counter values as a baseline from here.
        EXPECT_TRUE(run_events_until([&] {
            const SkillsPage::DisplayState& state = page->skills_state();
            return !skill_cards(*page).empty() && state.results_received == state.computations;
        }));
        return page;
    }

    // Stores the points as a sync would, not as a user's edit, which matters to the edit test: it
    // waits for its skill to turn up among the dirty values. Call it before the page loads, since
    // nothing here tells a page of the change.
    void seed(const std::map<std::string, double>& values) {
        Json json = Json::object();
        for (const auto& [name, points] : values) json[name] = points;
        SkillStore(db).upsert_local_skill_values(json, "sync_pull", false);
    }

    // Empty unless the Skills tab is current. The pointers hold only until the display is rebuilt,
    // so fetch them again after running events.
    static std::vector<SkillCard*> skill_cards(const SkillsPage& page) {
        return live_children<SkillCard>(page.skills_widgets().container);
    }
    static std::vector<ProfessionCard*> profession_cards(const SkillsPage& page) {
        return live_children<ProfessionCard>(page.professions_widgets().container);
    }
    // A null result means that no such card is on the screen now. The skill can still be in the
    // model, with its row too far from the viewport to have been created.
    static SkillCard* card_named(const SkillsPage& page, const QString& name) {
        for (SkillCard* card : skill_cards(page))
            if (card->name() == name) return card;
        return nullptr;
    }
    // Card names in reading order (top to bottom, left to right).
    static std::vector<std::string> card_order(const SkillsPage& page) {
        // The children come in creation order, which need not be the order on the screen, so they
        // are sorted by position. Pairs compare y first and x only within a row.
        std::vector<SkillCard*> cards = skill_cards(page);
        std::sort(cards.begin(), cards.end(),
                  [](SkillCard* a, SkillCard* b) { return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x()); });
        std::vector<std::string> names;
        for (SkillCard* card : cards) names.push_back(card->name().toStdString());
        return names;
    }
    // Counts by exact path, whatever the method, over all requests the service has recorded so
    // far.
    int requests_to(FakeService& service, const std::string& path) {
        int count = 0;
        for (const auto& request : service.requests())
            if (request.path == path) ++count;
        return count;
    }

    // Declared first and so destroyed last: the store file and the client's cache lie in this
    // directory.
    testing::TempDir dir;
    Database db{dir.file("store.db")};
    SharedConfig config;
    EventBus bus;
    testing::FakeTokenProvider auth;
    // Both services stand before the clients, so they are destroyed after them and a client does
    // not lose its server while it still exists.
    FakeService data_api;
    FakeService web;
    std::unique_ptr<DataClient> data_client;
    std::unique_ptr<QuillaneClient> web_client;
    // Atomic, so the page's callback may read it from a thread other than the test's.
    std::atomic<bool> signed_in{false};
};

TEST_F(SkillsPageTest, ShowsStoredValuesAsCategoryGroupedCardsWithRanksAndTotals) {
    // Category 0 comes first: Skills 13, 26, 39, ... (Skill 0 is hidden).
    seed({{"Skill 13", 150}, {"Skill 26", 1234.5}, {"Skill 39", 0}});
    auto page = make_page();
    QStringList titles;
    for (int i = 0; i < page->tabs()->count(); ++i) titles << page->tabs()->tabText(i);
    EXPECT_EQ(titles, QStringList({"Dashboard", "Skills", "Professions", "Analytics", "Optimizer", "Scanning"}));
    EXPECT_EQ(page->tabs()->currentIndex(), TAB_DASHBOARD);

    // Nobody prewarms: the initial load brings the stored values.
    page->tabs()->setCurrentIndex(TAB_SKILLS);
    // Skill 39 has no points and still gets a card, so its presence shows that the whole first
    // category is up, not just the skills with a value.
    ASSERT_TRUE(run_events_until([&] { return card_named(*page, "Skill 39") != nullptr; }));
    // Opening the tab uses the data of the initial load and does not start another.
    EXPECT_EQ(page->loads_started(), 1);
    // signed_in is false here, so no sync has taken place.
    EXPECT_FALSE(page->synced());

    SkillCard* card = card_named(*page, "Skill 13");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->points_label()->text(), "150.00");
    EXPECT_EQ(card->rank_label()->text(), "Amateur");
    // 50 / 900 is 0.0556, and 55 is that share in thousandths, cut down and not rounded to 56.
    EXPECT_EQ(card->bar()->value(), 55);  // 50 of the 900 points from Amateur to Grand Master
    EXPECT_FALSE(card->dimmed());
    // No points and no gain: dimmed, with no rank reached yet.
    SkillCard* idle = card_named(*page, "Skill 39");
    ASSERT_NE(idle, nullptr);
    EXPECT_TRUE(idle->dimmed());
    EXPECT_EQ(idle->rank_label()->text(), "Inexperienced");
    EXPECT_EQ(idle->bar()->value(), 0);
    EXPECT_EQ(card_named(*page, "Skill 0"), nullptr) << "a hidden skill shows only under a profession filter";

    // 150 + 1234.5 + 0 = 1384.5, shown with a thousands separator and two decimals.
    EXPECT_EQ(page->total_label()->text(), "Total: 1,384.50");
    EXPECT_TRUE(page->profession_label()->text().startsWith("Avg Prof: "));

    // Headers name the categories in order; the first row is a header.
    std::vector<QLabel*> headers;
    // The loading label is a child of the same container as the headers, so it has to be left out
    // by its pointer.
    for (QLabel* label : live_children<QLabel>(page->skills_widgets().container))
        if (label != page->skills_widgets().loading) headers.push_back(label);
    std::sort(headers.begin(), headers.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.front()->text(), "Category 0");
    EXPECT_EQ(headers.front()->y(), 0);
    EXPECT_TRUE(page->skills_widgets().loading->isHidden());

    // Every card has the grid's width and sits on its column.
    const int available = page->skills_widgets().scroll->viewport()->width() - 20;
    // The expected values come from the same functions as the layout and from the real viewport
    // width, so the test does not depend on the platform's scroll bar or frame sizes.
    EXPECT_EQ(page->skills_state().columns, grid_columns(available));
    for (SkillCard* each : skill_cards(*page)) {
        EXPECT_EQ(each->width(), grid_card_width(available, grid_columns(available)));
        // Columns start at 0 and repeat every card width plus gap: the third column is at 2 *
        // (width + CARD_GAP), which leaves no remainder.
        EXPECT_EQ(each->x() % (each->width() + CARD_GAP), 0);
    }
}

// Offline with no skill list yet, the chat log's gains wait by name: the Skills tab says that the
// list is missing and how many gains are kept, in full on its width, not that there is nothing.
TEST_F(SkillsPageTest, WithoutASkillListTheSkillsTabCountsTheWaitingGains) {
    // Replaces the fixture's catalogue with a valid but empty list, so the request succeeds and
    // still brings no skill.
    data_api.reply("GET", "/skills", 200, "[]");
    data_api.reply("GET", "/professions", 200, "[]");
    // Stored by name and not by id, as there is no list to look an id up in. Two rows give the
    // count in the notice.
    for (int i = 0; i < 2; ++i) db.insert_named_skill_gain(1'800'000'000 + i, "Rifle", 0.1);
    auto page = make_page();
    page->prewarm_data();
    ASSERT_TRUE(run_events_until([&] { return page->prewarmed(); }));
    page->tabs()->setCurrentIndex(TAB_SKILLS);
    QLabel* notice = page->skills_widgets().loading;
    // The label also serves for the loading text, so the wait is for the new wording and not just
    // for a visible label.
    ASSERT_TRUE(run_events_until([&] { return notice->text().contains("skill gains"); }));
    EXPECT_EQ(notice->text(),
              "The skill list has not been loaded from the service yet. 2 skill gains from the chat log are kept and "
              "will show once it is.");
    EXPECT_TRUE(notice->isVisible());
    // At least half the length of the text on one line, so the notice has room to wrap into about
    // two lines and is not squeezed into a narrow column.
    EXPECT_GE(notice->width(), notice->fontMetrics().horizontalAdvance(notice->text()) / 2);
    // heightForWidth() is the height the wrapped text needs at the present width; anything less
    // would cut off its last line.
    EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
}

// Live gains that come while the Dashboard is on show reach the Skills tab's card when it is shown
// again: one skill, one value on both tabs.
TEST_F(SkillsPageTest, LiveGainsMadeOnTheDashboardShowOnTheSkillsTabWhenItIsShown) {
    seed({{"Skill 13", 150}});
    auto page = loaded_page();
    page->tabs()->setCurrentIndex(TAB_DASHBOARD);
    // Taken before the gains, because the refresh comes later from the event loop and is
    // recognised by the counter going up.
    const int refreshes = page->gain_refreshes();
    page->on_skill_gain("Skill 13", 1.25);
    page->on_skill_gain("Skill 13", 1.25);
    ASSERT_TRUE(run_events_until([&] { return page->gain_refreshes() > refreshes; }));
    // The refresh ran while another tab was on show, so the Skills tab is only marked as out of
    // date. Showing it starts the new computation, and the mark is gone once the card has the
    // gain.
    EXPECT_TRUE(page->skills_state().stale);
    page->tabs()->setCurrentIndex(TAB_SKILLS);
    // Looks the card up again on every poll, since the new model may replace the cards. Returns an
    // empty text while the card or its gain label is missing.
    auto gain_text = [&] {
        SkillCard* card = card_named(*page, "Skill 13");
        if (card == nullptr) return QString();
        for (QLabel* label : card->findChildren<QLabel*>())
            if (label->text().startsWith('+')) return label->text();
        return QString();
    };
    // The two gains add up: 1.25 + 1.25 = 2.5, shown with a plus sign and four decimals.
    ASSERT_TRUE(run_events_until([&] { return gain_text() == "+2.5000"; })) << gain_text().toStdString();
    EXPECT_FALSE(page->skills_state().stale);
}

// A skill list on the disk that cannot be read keeps the gains of the chat log by name: the
// Skills tab says so above its cards.
TEST_F(SkillsPageTest, AnUnreadableSkillListIsNamedAboveTheCardsWithTheKeptGains) {
    // The second entry has no id. One such entry makes the whole list unreadable, even though the
    // first is complete.
    testing::write_file(dir.path() / "broken.json", R"([{"id": 1, "name": "Skill 1"}, {"name": "Skill 2"}])");
    // The path is global to the process, so the old one is kept here and put back at the end for
    // the tests that follow.
    const std::string saved_reference = skill_reference_path();
    set_skill_reference_path(dir.file("broken.json"));
    seed({{"Skill 13", 150}});
    for (int i = 0; i < 3; ++i) db.insert_named_skill_gain(1'800'000'000 + i, "Skill 2", 0.1);
    auto page = loaded_page();
    QLabel* notice = page->skills_widgets().notice;
    ASSERT_TRUE(run_events_until([&] { return notice->isVisible(); }));
    EXPECT_EQ(notice->text(),
              "The skill list from the service could not be read. 3 skill gains from the chat log are kept and will "
              "show once a readable list arrives.");
    // The cards come from the data API's catalogue, so an unreadable file on the disk does not
    // empty the tab.
    EXPECT_FALSE(skill_cards(*page).empty());
    // The page goes first, so it is no longer there to read the list when the path changes back.
    page.reset();
    set_skill_reference_path(saved_reference);
}

TEST_F(SkillsPageTest, APrewarmMakesTheInitialLoadANoOpAndASignedInUserIsSyncedAfterwards) {
    seed({{"Skill 13", 150}});
    web.reply("GET", WEB_SKILLS_PATH, 200, R"({"skills": {"Skill 13": 500}})");
    // Set before the page exists, so its first look at the sign-in state already finds a user.
    signed_in = true;
    auto page = make_page();
    page->prewarm_data();
    // Waits for both events. With the prewarm alone, the check on the number of loads could run
    // before the initial load had its turn to start a second one.
    ASSERT_TRUE(run_events_until([&] { return page->prewarmed() && page->initial_load_fired(); }));
    EXPECT_EQ(page->loads_started(), 1);
    EXPECT_EQ(requests_to(data_api, "/skills"), 1);

    // The sync follows the load. Its reply of 500 takes the place of the stored 150, and the card
    // must show it without another load being asked for.
    ASSERT_TRUE(run_events_until([&] { return page->synced(); }));
    EXPECT_EQ(page->syncs_finished(), 1);
    page->tabs()->setCurrentIndex(TAB_SKILLS);
    ASSERT_TRUE(run_events_until([&] {
        SkillCard* card = card_named(*page, "Skill 13");
        return card && card->points_label()->text() == "500.00";
    }));
    EXPECT_EQ(page->rank_thresholds().size(), 4u);
}

TEST_F(SkillsPageTest, AHeldDataApiReplyLeavesTheGuiThreadFree) {
    auto page = make_page();
    HeldReply held;
    const std::string skills = test::catalogue_skills_json().dump();
    // Replaces the canned reply by one that blocks inside the service. The body is copied into the
    // handler, while held is taken by reference and shared with the test.
    data_api.on("GET", "/skills", [&held, skills](const httplib::Request&, httplib::Response& response) {
        held.hold();
        response.set_content(skills, "application/json");
    });
    // Released before the page goes, so its loader can end.
    struct Release {
        HeldReply& held;
        // A failed ASSERT leaves the test at once, and this still lets the handler go. On the
        // normal path it is the second release.
        ~Release() { held.release(); }
    } release{held};

    page->prewarm_data();
    ASSERT_TRUE(run_events_until([&] { return held.arrived(); }));
    bool ticked = false;
    // A zero timer fires only when the event loop turns. If the page waited for the reply on the
    // GUI thread, this would not tick while the reply is held.
    QTimer::singleShot(0, [&ticked] { ticked = true; });
    ASSERT_TRUE(run_events_until([&] { return ticked; }));
    EXPECT_FALSE(page->prewarmed());
    page->tabs()->setCurrentIndex(TAB_SKILLS);
    // The load is still waiting for its reply at this point, so the initial load meets one that is
    // running and not one that has finished.
    ASSERT_TRUE(run_events_until([&] { return page->initial_load_fired(); }));
    EXPECT_EQ(page->loads_started(), 1) << "the initial load does not start a second load beside the running one";

    held.release();
    ASSERT_TRUE(run_events_until([&] { return page->prewarmed(); }));
    ASSERT_TRUE(run_events_until([&] { return !skill_cards(*page).empty(); }));
}

TEST_F(SkillsPageTest, SubStatesApplySilentlyAndACrossNavigationReportsOnce) {
    auto page = loaded_page();
    // Connected after the page has settled on the Skills tab, so the tab change in loaded_page()
    // is not counted.
    QSignalSpy reported(page.get(), &SkillsPage::navigation_changed);

    // A null state carries no view to restore and leaves the current tab as it is.
    page->set_sub_state(nullptr);
    EXPECT_EQ(page->tabs()->currentIndex(), TAB_SKILLS);

    const SkillsSubState wanted{TAB_PROFESSIONS, std::nullopt, "Skill 5"};
    page->set_sub_state(wanted.to_json());
    EXPECT_EQ(reported.count(), 0);
    EXPECT_EQ(page->sub_state(), wanted);
    EXPECT_EQ(page->professions_widgets().filter_box->currentText(), "Skill 5");
    // Profession p weights Skill 5 when (7p + 5) % 23 == 0: p = 19, 42, 65.
    ASSERT_TRUE(run_events_until([&] { return profession_cards(*page).size() == 3; }));

    // A card leads to the professions of its skill, and the move is one history point.
    page->set_sub_state(SkillsSubState{TAB_SKILLS, std::nullopt, std::nullopt}.to_json());
    // Taken before the click, as a history would keep it, and given back to the page further down.
    const Json back = page->sub_state().to_json();
    ASSERT_TRUE(run_events_until([&] { return card_named(*page, "Skill 13") != nullptr; }));
    // The press lands near the card's top left corner, away from the points label, where a press
    // does not navigate.
    QTest::mouseClick(card_named(*page, "Skill 13"), Qt::LeftButton, {}, QPoint(12, 10));
    // The click changes both the tab and the filter, yet it must give one report, or going back
    // would take two steps.
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported.at(0).at(0).value<Json>(),
              (SkillsSubState{TAB_PROFESSIONS, std::nullopt, "Skill 13"}.to_json()));
    EXPECT_EQ(page->tabs()->currentIndex(), TAB_PROFESSIONS);

    // Back restores the view, again without a report.
    page->set_sub_state(back);
    EXPECT_EQ(page->sub_state(), (SkillsSubState{TAB_SKILLS, std::nullopt, std::nullopt}));
    // The state being restored has no skill filter, so the one set by the click must be cleared
    // and not left behind on the other tab.
    EXPECT_EQ(page->professions_widgets().filter_box->currentText(), "All");
    EXPECT_EQ(reported.count(), 1);

    // The user's own tab change is a point.
    page->tabs()->setCurrentIndex(TAB_SCANNING);
    EXPECT_EQ(reported.count(), 2);
}

TEST_F(SkillsPageTest, AProfessionFilterShowsItsHiddenSkillsWithTheirWeights) {
    auto page = loaded_page();
    page->skills_widgets().sort_box->setCurrentIndex(1);  // "Level": no headers, every card in view
    // Profession 0 weights Skills 0, 23, ..., 161 (Skill 0 is hidden).
    page->set_sub_state(SkillsSubState{TAB_SKILLS, "Profession 0", std::nullopt}.to_json());
    // 0, 23, 46, 69, 92, 115, 138 and 161 make eight cards, the hidden Skill 0 among them.
    ASSERT_TRUE(run_events_until([&] { return skill_cards(*page).size() == 8; }));
    ASSERT_NE(card_named(*page, "Skill 0"), nullptr);
    ASSERT_NE(card_named(*page, "Skill 23"), nullptr);
    bool weight_shown = false;
    for (QLabel* label : card_named(*page, "Skill 23")->findChildren<QLabel*>())
        weight_shown = weight_shown || label->text() == "28%";  // 5 + (23 + 0) % 40
    EXPECT_TRUE(weight_shown);

    // "Clear Filters" shows every visible skill again and reports the new state.
    QSignalSpy reported(page.get(), &SkillsPage::navigation_changed);
    page->skills_widgets().clear_button->click();
    // The report comes within the click itself; the cards follow once the new model is computed,
    // which is why the check on Skill 0 has to wait.
    EXPECT_EQ(reported.count(), 1);
    EXPECT_EQ(page->skills_widgets().filter_box->currentText(), "All");
    ASSERT_TRUE(run_events_until([&] { return card_named(*page, "Skill 0") == nullptr; }));
}

TEST_F(SkillsPageTest, OnlyTheNewestOfTwoOverlappingComputationsIsApplied) {
    seed({{"Skill 160", 900}});
    auto page = loaded_page();
    std::vector<std::string> shown_first;  // the first card of every model put on screen
    // Records what is on the screen each time a model is applied, so a stale model that is
    // replaced a moment later is still caught.
    QObject::connect(page.get(), &SkillsPage::display_applied, page.get(), [&](int tab) {
        if (tab == TAB_SKILLS) shown_first.push_back(card_order(*page).empty() ? "" : card_order(*page).front());
    });
    // loaded_page() returns with results and computations equal, so this one number serves as the
    // baseline for both.
    const int received = page->skills_state().results_received;
    QComboBox* sort = page->skills_widgets().sort_box;
    // No events run between the two changes, so the second computation starts before any result of
    // the first can be applied.
    sort->setCurrentIndex(1);  // "Level": Skill 160 first
    sort->setCurrentIndex(2);  // "HP Contribution": Skill 4 (204 per HP) first
    EXPECT_EQ(page->skills_state().computations, received + 2);
    // A result that is dropped still counts as received. Waiting for both makes sure the older one
    // has had its chance to reach the screen, in whichever order they finish.
    ASSERT_TRUE(run_events_until([&] {
        const SkillsPage::DisplayState& state = page->skills_state();
        return state.results_received >= received + 2 && state.results_received == state.computations;
    }));
    // Without this the loop below would pass on an empty list, having checked nothing.
    ASSERT_FALSE(shown_first.empty());
    for (const std::string& first : shown_first) EXPECT_EQ(first, "Skill 4") << "a stale model reached the screen";
}

TEST_F(SkillsPageTest, TheColumnCountFollowsTheWidthAndAResizeThatKeepsItOnlyRendersMoreRows) {
    struct Case {
        int width;
    };
    auto page = loaded_page(1040, 400);
    for (const Case& c : std::vector<Case>{{640}, {1300}, {300}}) {
        page->resize(c.width, 400);
        // The available width is read again on every poll, because the viewport can change when
        // the scroll bar comes or goes. Checking a card's width too makes sure that the new layout
        // is on the screen and not just the new column count.
        ASSERT_TRUE(run_events_until([&] {
            const int available = page->skills_widgets().scroll->viewport()->width() - 20;
            const auto cards = skill_cards(*page);
            return page->skills_state().columns == grid_columns(available) && !cards.empty() &&
                   cards.front()->width() == grid_card_width(available, grid_columns(available));
        })) << c.width;
    }

    // Taller at the same width: the same model, more rows.
    const int applied = page->skills_state().models_applied;
    const std::size_t rows = page->skills_grid().created_rows();
    page->resize(300, 900);
    // More height brings more rows into view, and these are created from the model already in
    // place. The unchanged models_applied shows that nothing was computed again for them.
    ASSERT_TRUE(run_events_until([&] { return page->skills_grid().created_rows() > rows; }));
    EXPECT_EQ(page->skills_state().models_applied, applied);
}

TEST_F(SkillsPageTest, TheGridCreatesOnlyRowsNearTheViewport) {
    auto page = loaded_page(1040, 400);
    const CardGrid& grid = page->skills_grid();
    ASSERT_TRUE(run_events_until([&] { return grid.created_rows() > 0; }));
    // Lets layout work that is still queued finish, so the row count is compared after the grid
    // has settled.
    QCoreApplication::processEvents();
    EXPECT_LT(grid.created_rows(), grid.row_count());
    EXPECT_TRUE(grid.row_created(0));

    QScrollBar* bar = page->skills_widgets().scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(run_events_until([&] { return grid.row_created(grid.row_count() - 1); }));
    // Rows far from the viewport are taken away again, not just created late, so a card pointer
    // does not survive scrolling away.
    EXPECT_FALSE(grid.row_created(0));
}

TEST_F(SkillsPageTest, EditingACardsPointsStoresAManualCorrection) {
    seed({{"Skill 13", 150}});
    auto page = loaded_page();
    SkillCard* card = card_named(*page, "Skill 13");
    ASSERT_NE(card, nullptr);
    QSignalSpy reported(page.get(), &SkillsPage::navigation_changed);
    // Aims at the middle of the points label. A double click starts with a plain press, so this
    // also checks that the first press does not already lead to another tab.
    QTest::mouseDClick(card, Qt::LeftButton, {}, card->points_label()->geometry().center());
    ASSERT_TRUE(card->editing());
    EXPECT_EQ(reported.count(), 0) << "a press on the points does not navigate";
    card->editor()->setValue(321.5);
    QTest::keyClick(card->editor(), Qt::Key_Return);
    // The label changes at once, before the store is known to have the value; the wait below is
    // for the write.
    EXPECT_EQ(card->points_label()->text(), "321.50");

    // Seeding did not go through an edit, so the skill's entry among the dirty values marks the
    // manual correction.
    ASSERT_TRUE(run_events_until([&] { return SkillStore(db).get_dirty_local_skill_values().count("Skill 13") == 1; }));
    EXPECT_DOUBLE_EQ(SkillStore(db).get_local_skill_values().at("Skill 13"), 321.5);
    EXPECT_EQ(page->tabs()->currentIndex(), TAB_SKILLS);
}

TEST_F(SkillsPageTest, TheListViewShowsATableWhoseDimmedRowsAreGrey) {
    seed({{"Skill 5", 150}, {"Skill 6", 0}});
    auto page = loaded_page();
    page->skills_widgets().view_button->click();
    // The button names the view it would switch to, not the one on show.
    EXPECT_EQ(page->skills_widgets().view_button->text(), "Grid View");
    QTableWidget* table = page->skills_widgets().table;
    EXPECT_FALSE(table->isHidden());
    EXPECT_TRUE(page->skills_widgets().scroll->isHidden());
    // 165 - 3 = 162 rows: hidden skills such as Skill 0 have none. Unlike the grid, the table
    // holds all its rows at once, so no scrolling is needed to find one.
    ASSERT_TRUE(run_events_until([&] { return table->rowCount() == test::CATALOGUE_SKILLS - 3; }));
    std::map<QString, int> row_of;
    // Finds rows by name, so the checks do not depend on the sort order. A name that is not in the
    // table would give row 0.
    for (int r = 0; r < table->rowCount(); ++r) row_of[table->item(r, 0)->text()] = r;
    EXPECT_EQ(table->item(row_of["Skill 5"], 3)->text(), "150.00");
    EXPECT_EQ(table->item(row_of["Skill 5"], 2)->text(), "Amateur");
    EXPECT_EQ(table->item(row_of["Skill 6"], 0)->foreground().color(), QColor(Qt::gray));
    EXPECT_EQ(table->item(row_of["Skill 4"], 5)->text(), "204.0");

    // A click on a name leads to the skill's professions.
    emit table->cellClicked(row_of["Skill 5"], 0);
    // The state has changed as soon as the signal returns, so there is nothing to wait for.
    EXPECT_EQ(page->sub_state(), (SkillsSubState{TAB_PROFESSIONS, std::nullopt, "Skill 5"}));
}

TEST(SkillCard, AnEditStoresOnlyARealChange) {
    struct Case {
        double points;
        double typed;
        bool emitted;
    };
    // The new value is compared at the editor's two decimals: 150.004 opens as 150.00, and leaving
    // it so is no change, while 150.01 is one. Without this, opening and closing the editor would
    // overwrite the finer stored value.
    for (const Case& c : std::vector<Case>{{150.0, 150.0, false},
                                           {150.004, 150.0, false},  // the editor's rounding of the points
                                           {150.0, 150.01, true},
                                           {0.0, 999999.0, true}}) {
        SkillCard card("Rifle", c.points, "Amateur", 5.0, {});
        QSignalSpy edited(&card, &SkillCard::value_edited);
        card.start_edit();
        card.editor()->setValue(c.typed);
        // Emitted by hand, so the test needs neither keyboard focus nor a shown window.
        emit card.editor()->editingFinished();
        EXPECT_FALSE(card.editing());
        ASSERT_EQ(edited.count(), c.emitted ? 1 : 0) << c.points << " -> " << c.typed;
        if (c.emitted) {
            // The second argument of the signal is the new value.
            EXPECT_DOUBLE_EQ(edited.at(0).at(1).toDouble(), c.typed);
        }
    }
}

TEST(BadgeStyles, SheetsFollowTheTableAndAreBuiltOnce) {
    struct Case {
        const char* type;
        const char* level;
        const char* sheet;
    };
    // The cases cover the three looks, filled for high, bordered without a fill for low and
    // bordered on a tint for medium, and the grey sheet for a level that is not in the table.
    for (const Case& c : std::vector<Case>{
             {"hp", "high",
              "background-color: #16a34a; color: #ffffff; font-size: 9px; font-weight: 600; padding: 1px 4px; "
              "border-radius: 3px; border: none;"},
             {"loot", "low",
              "background-color: transparent; color: #fbbf24; font-size: 9px; font-weight: 600; padding: 1px 4px; "
              "border-radius: 3px; border: 1px solid #fbbf24;"},
             {"defense", "medium",
              "background-color: #253545; color: #60b0ff; font-size: 9px; font-weight: 600; padding: 1px 4px; "
              "border-radius: 3px; border: 1px solid #60b0ff;"},
             {"hp", "unknown",
              "background-color: #666; color: #fff; font-size: 9px; font-weight: 600; padding: 1px 4px; "
              "border-radius: 3px; border: none;"},
         }) {
        EXPECT_EQ(badge_style_sheet(c.type, c.level).toStdString(), c.sheet);
        // Compares addresses and not text: two calls must return a reference to the same stored
        // string. This holds for the fallback sheet as well.
        EXPECT_EQ(&badge_style_sheet(c.type, c.level), &badge_style_sheet(c.type, c.level));
    }
}

// The skill list came after the Dashboard's first load, and the chat log's gains got their ids: the
// next showing of the page reads the store again instead of keeping "No skill data yet".
TEST_F(SkillsPageTest, GainsStoredAfterAnEmptyDashboardShowWhenThePageIsShownAgain) {
    // Skill i gets the id i + 1, so the id 14 used below is Skill 13.
    Json reference = Json::array();
    for (int i = 0; i < test::CATALOGUE_SKILLS; ++i)
        reference.push_back({{"id", i + 1}, {"name", test::catalogue_skill(i)}});
    testing::write_file(dir.path() / "skill_reference.json", reference.dump());
    const std::string saved_reference = skill_reference_path();
    set_skill_reference_path(dir.file("skill_reference.json"));
    // A fixed clock given to the page, so the age of the gains does not depend on when the test
    // runs.
    const std::int64_t now = 1'800'000'000;
    auto page = std::make_unique<SkillsPage>(
        SkillsPageServices{.data_client = *data_client, .database = &db, .now = [now] { return now; }});
    page->resize(1040, 700);
    page->show();
    SkillsDashboard& dash = *page->dashboard();
    // The first load must be applied while the store has no gains. If the row went in earlier, the
    // first load could pick it up and the second would prove nothing.
    ASSERT_TRUE(run_events_until([&] { return dash.counters().loads_applied == 1; }));
    ASSERT_TRUE(dash.widgets().onboarding->isVisible());

    db.execute("INSERT INTO skill_gains (ts, skill_id, amount) VALUES (?, 14, 2.5)", {now - 60});
    // The row is written straight to the store, so the page hears nothing of it; being shown again
    // is what makes it read the store.
    page->hide();
    page->show();
    ASSERT_TRUE(run_events_until([&] { return dash.counters().loads_applied == 2; }));
    EXPECT_FALSE(dash.widgets().onboarding->isVisible());
    ASSERT_EQ(dash.top_gains().size(), 1u);
    EXPECT_EQ(dash.top_gains()[0].skill_id, 14);
    page.reset();
    set_skill_reference_path(saved_reference);
}

TEST_F(SkillsPageTest, AFullLoadFillsTheDashboardAndCompletesReachedGoals) {
    // Skill i is stored under id i + 1.
    Json reference = Json::array();
    for (int i = 0; i < test::CATALOGUE_SKILLS; ++i)
        reference.push_back({{"id", i + 1}, {"name", test::catalogue_skill(i)}});
    testing::write_file(dir.path() / "skill_reference.json", reference.dump());
    const std::string saved_reference = skill_reference_path();
    set_skill_reference_path(dir.file("skill_reference.json"));
    seed({{"Skill 13", 150}, {"Skill 26", 40}});
    SkillStore store(db);
    // Skill 13 has 150 points, which is past the target of 120. Skill 26 has 40 of 500, so its
    // goal has to stay active.
    store.add_goal("skill_points", "Skill 13", 120, 100.0);  // reached
    store.add_goal("skill_points", "Skill 26", 500, 0.0);
    const std::int64_t now = 1'800'000'000;
    // One and a half minutes old at most by the page's clock. The ids 14 and 27 stand for Skills
    // 13 and 26.
    db.execute("INSERT INTO skill_gains (ts, skill_id, amount) VALUES (?, 14, 2.5), (?, 27, 1.0)",
               {now - 60, now - 90});

    auto page = std::make_unique<SkillsPage>(
        SkillsPageServices{.data_client = *data_client, .database = &db, .now = [now] { return now; }});
    page->resize(1040, 700);
    page->show();
    SkillsDashboard& dash = *page->dashboard();
    // The initial load is a full one: the dashboard loads and the goals are checked.
    ASSERT_TRUE(
        run_events_until([&] { return dash.counters().loads_applied == 1 && dash.counters().goal_checks == 1; }));
    ASSERT_EQ(dash.top_gains().size(), 2u);
    // The list is ordered by amount: 2.5 for Skill 13 comes before 1.0 for Skill 26.
    EXPECT_EQ(dash.top_gains()[0].skill_id, 14);
    const std::vector<Json> left = store.get_active_goals();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["target_name"], "Skill 26");

    // A live gain of a charted skill joins its series and redraws the Dashboard tab.
    const int refreshes = page->gain_refreshes();
    page->on_skill_gain("Skill 13", 1.5);
    EXPECT_EQ(dash.top_series().rows.back().ts, now);
    // 150 + 1.5 = 151.5. The 2.5 already in the store is not added, since the baseline starts from
    // the stored points.
    EXPECT_DOUBLE_EQ(dash.baselines().at(14), 151.5);
    ASSERT_TRUE(run_events_until([&] { return page->gain_refreshes() > refreshes; }));

    // Searches at any depth and includes labels that are not visible, so a tab can be checked
    // without being opened.
    auto tab_texts = [&](int tab) {
        QStringList texts;
        for (QLabel* label : page->tabs()->widget(tab)->findChildren<QLabel*>()) texts << label->text();
        return texts;
    };
    EXPECT_EQ(tab_texts(TAB_OPTIMIZER), QStringList{"Coming Soon"});
    EXPECT_EQ(tab_texts(TAB_ANALYTICS).size(), 2);
    // As above, the page is destroyed before the global path is put back.
    page.reset();
    set_skill_reference_path(saved_reference);
}

}  // namespace
}  // namespace quillane
