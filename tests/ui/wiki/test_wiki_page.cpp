// The wiki page over a real data client and a fake data API on 127.0.0.1, whose list replies can
// be held and released in any order; browser opens are recorded.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "data/wiki_columns.h"
#include "gui_base/entity_types.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/wiki_records.h"
#include "support/written_config.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_breadcrumb_bar.h"
#include "ui/wiki/wiki_column_prefs.h"
#include "ui/wiki/wiki_page.h"
#include "ui/wiki/wiki_page_parts.h"
#include "ui/wiki/wiki_table_view.h"
#include "ui/wiki/wiki_warmup.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::run_events_until;
using Path = std::vector<std::string>;

// A gate that holds the replies of one path until it opens.
class Gate {
public:
    // The arrival is counted before blocking, so a test that sees arrived() reach 1 knows that a
    // reply is being held. The predicate covers spurious wake-ups and a gate that was opened
    // earlier, which lets the caller straight through.
    void wait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.wait(lock, [this] { return open_; });
    }
    // There is no way to close the gate again: later replies of the path pass without waiting. The
    // flag is set under the mutex, so a thread about to wait cannot miss the notification.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    std::mutex mutex_;  // guards open_ and arrived_
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
};

// Two mobs with three maturities between them. Tests count on that 3 and on Mature, under Daikiba,
// being the last maturity row.
Json mobs_list() {
    return Json::parse(R"([
      {"Id": 1, "Name": "Atrox", "Maturities": [{"Id": 11, "Name": "Young", "Properties": {"Level": 5, "Health": 100}},
                                               {"Id": 12, "Name": "Old", "Properties": {"Level": 9, "Health": 300}}]},
      {"Id": 2, "Name": "Daikiba", "Maturities": [{"Id": 21, "Name": "Mature", "Properties": {"Level": 3}}]}
    ])");
}

// A null root gives an empty list, so a polling predicate can call this while the page has no
// content.
QStringList label_texts(QWidget* root) {
    QStringList texts;
    if (root == nullptr) return texts;
    for (QLabel* label : root->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

// The members go in reverse order, so the page is destroyed before the data client, the config and
// the callbacks' vectors. The gates go before the fake service whose handlers use them, which is
// why the destructor's body first opens them and waits for the jobs.
class WikiPageTest : public ::testing::Test {
protected:
    WikiPageTest() : config(AppConfig{}, (dir.path() / "config.json").string()) {
        config.set(&AppConfig::api_base_url, data_api.base_url());
        // This address serves for building edit and browser links; the openers given to the page
        // record them instead of opening anything.
        config.set(&AppConfig::quillane_base_url, std::string("https://web.example"));
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        options.transport.wait = [](std::chrono::milliseconds) {};
        // The client is asked for the time from other threads, hence the atomic. Tests move it
        // forward to let cached lists expire without sleeping.
        options.clock = [this] { return now.load(); };
        data_client = std::make_unique<DataClient>(config, options);
        serve("/weapons", testing::weapon_records(30));
        serve("/mobs", mobs_list());
        serve("/missions", Json::parse(R"([{"Id": 1, "Name": "Hunt the Atrox"}])"));
        serve("/missionchains", Json::parse(R"([{"Id": 5, "Name": "Atrox Chain"}])"));
        serve("/medicaltools", Json::parse(R"([{"Id": 1, "Name": "Vivo T1"}])"));
        serve("/professions", Json::parse(R"([{"Id": 3, "Name": "Medic", "Skills": [
            {"Skill": {"Name": "Anatomy"}, "Weight": 3}, {"Skill": {"Name": "First Aid"}, "Weight": 1}]}])"));
        serve("/skills", Json::parse(R"([{"Id": 4, "Name": "Anatomy", "Professions": [
            {"Profession": {"Name": "Medic"}, "Weight": 3}]}])"));
    }

    // The body is dumped once and captured by value, while the gate is looked up on each request,
    // so hold() works before or after serve(). Serving a path again gives later requests the new
    // list.
    void serve(const std::string& path, const Json& list) {
        data_api.on("GET", path, [this, path, body = list.dump()](const httplib::Request&, httplib::Response& out) {
            Gate* gate = nullptr;
            {
                std::lock_guard lock(gates_mutex);
                if (const auto found = gates.find(path); found != gates.end()) gate = found->second.get();
            }
            // The wait happens outside gates_mutex. Under the lock, one held reply would block the
            // handlers of the other paths and hold() itself.
            if (gate != nullptr) gate->wait();
            out.set_content(body, "application/json");
        });
    }
    // Holding a path twice replaces and destroys its earlier gate, so it must not be done while a
    // reply waits there. Otherwise the reference stays valid as long as the fixture.
    Gate& hold(const std::string& path) {
        std::lock_guard lock(gates_mutex);
        return *(gates[path] = std::make_unique<Gate>());
    }

    // A second call builds the new page first and then destroys the old one, so references and
    // table pointers from an earlier call are dead afterwards. run_warmup and warmup_interval are
    // read here and must be set before.
    WikiPage& make_page(QuillaneClient* web_client = nullptr) {
        page = std::make_unique<WikiPage>(WikiPageServices{
            .data_client = *data_client,
            .config = &config,
            .quillane_client = web_client,
            .open_elsewhere = [this](const Json& entity) { elsewhere.push_back(entity); },
            .open_browser = [this](const std::string& address) { opened.push_back(address); },
            .short_link_origin = "qln.example",
            .run_warmup = run_warmup,
            .warmup_interval = warmup_interval,
        });
        // The counter is shared, so it can still be read after the page is gone; the test that
        // destroys a page during a fetch depends on this.
        workers = page->workers_running();
        // The page needs a real size and has to be shown, since tests read row widgets and ask
        // about visibility.
        page->resize(1100, 700);
        page->show();
        return *page;
    }

    // Shows a leaf and waits for its table.
    WikiTableView* open_leaf(const Path& path, const std::string& title) {
        page->navigate_to(path);
        // EXPECT is used because ASSERT needs a void function. After a time-out the result is
        // null, so callers check it themselves.
        EXPECT_TRUE(run_events_until([&] { return page->leaf_table(title) != nullptr; }));
        return page->leaf_table(title);
    }

    // Every job of the page has ended and its result has been handled.
    void settle() {
        // A count of 0 means the jobs are over, but their results may still be queued for this
        // thread, so posted events are delivered afterwards. A failed ASSERT leaves this helper
        // and not the test that called it.
        ASSERT_TRUE(run_events_until([&] { return workers->load() == 0; }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // A press without a release is enough to open a table row, as the test of entity rows shows.
    void left_press(QWidget* widget) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
    }

    std::atomic<double> now{1.0e9};  // the data client's clock: its cached lists expire when it moves
    testing::TempDir dir;
    SharedConfig config;
    FakeService data_api;
    std::unique_ptr<DataClient> data_client;
    std::mutex gates_mutex;  // guards gates
    std::map<std::string, std::unique_ptr<Gate>> gates;
    std::vector<Json> elsewhere;
    std::vector<std::string> opened;
    std::unique_ptr<WikiPage> page;
    std::shared_ptr<std::atomic<int>> workers;
    bool run_warmup = false;
    // An hour between cycles means that a test sees a single warm-up cycle unless it shortens this
    // before make_page.
    std::chrono::milliseconds warmup_interval = std::chrono::hours(1);

    // The page's jobs use the data client: they end before it goes.
    ~WikiPageTest() override {
        {
            // Held replies are released first, or the jobs behind them would not end. The lock is
            // dropped before the waiting, because handlers take it too.
            std::lock_guard lock(gates_mutex);
            for (auto& [path, gate] : gates) gate->open();
        }
        // Null when the test made no page.
        if (workers) {
            EXPECT_TRUE(run_events_until([&] { return workers->load() == 0; }));
        }
        // The views' own fetches use the data client too.
        EXPECT_TRUE(run_events_until([] { return detail_view_workers()->load() == 0; }));
    }
};

TEST_F(WikiPageTest, NavigationReportsOnlyNewPathsAndTheHistoryRestoresSilently) {
    WikiPage& wiki = make_page();
    QSignalSpy reported(&wiki, &WikiPage::navigation_changed);
    EXPECT_FALSE(wiki.breadcrumb_bar()->isVisible());  // the overview has no bar
    EXPECT_TRUE(label_texts(wiki.current_content()).contains("Items Database"));

    wiki.navigate_to({"Medical Tools"});
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0][0].value<Json>(), Json::parse(R"(["Medical Tools"])"));
    // The counter tells a rebuild apart from a report: a repeated path changes neither, while a
    // restored one changes this counter alone.
    const int changes = wiki.content_changes();
    wiki.navigate_to({"Medical Tools"});  // the path shown: nothing happens
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(wiki.content_changes(), changes);

    wiki.set_sub_state(Json::parse(R"(["Medical Tools"])"));  // restored: rebuilt, not reported
    EXPECT_EQ(wiki.content_changes(), changes + 1);
    // A null state is ignored: no rebuild, no report, and the path stays as it was.
    wiki.set_sub_state(nullptr);
    EXPECT_EQ(wiki.content_changes(), changes + 1);
    EXPECT_EQ(reported.size(), 1);
    EXPECT_EQ(wiki.get_sub_state(), Json::parse(R"(["Medical Tools"])"));
}

TEST_F(WikiPageTest, GroupsShowCardsLeavesTablesAndUnbuiltSectionsSaySo) {
    WikiPage& wiki = make_page();
    wiki.navigate_to({"Medical Tools"});
    std::vector<QString> cards;
    // The group has one card for each of its leaves, and the first leaf bears the group's own
    // title.
    for (WikiCard* card : wiki.current_content()->findChildren<WikiCard*>()) cards.push_back(card->title());
    EXPECT_EQ(cards, (std::vector<QString>{"Medical Tools", "Medical Chips"}));

    // Group and leaf share the title, so the leaf's path has it twice; a path with it once is the
    // group page.
    WikiTableView* table = open_leaf({"Medical Tools", "Medical Tools"}, "Medical Tools");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->page_type_id(), "medicaltools");
    EXPECT_TRUE(run_events_until([&] { return table->table()->total_count() == 1; }));
    // The page shows a container around the table, so the content is compared with the table's
    // parent.
    EXPECT_EQ(wiki.current_content(), table->parentWidget());

    wiki.navigate_to({"Guides"});
    EXPECT_TRUE(label_texts(wiki.current_content()).contains(QString::fromUtf8(COMING_SOON_TEXT)));
    ASSERT_NE(wiki.breadcrumb_bar()->copy_button(), nullptr);
    EXPECT_EQ(wiki.breadcrumb_bar()->copy_button()->text(), "Copy Link");
}

TEST_F(WikiPageTest, AnEleventhLeafDropsTheLeastRecentlyShownOne) {
    WikiPage& wiki = make_page();
    std::vector<std::string> titles;
    for (const wiki::LeafData& leaf : wiki::LEAF_DATA_MAP) {
        // Leaves with a toggle are passed over, and the scan collects no more than eleven titles:
        // ten to fill the cache and one to overflow it.
        if (wiki::find_toggle(leaf.title) != nullptr || titles.size() == 11) continue;
        titles.push_back(leaf.title);
    }
    for (std::size_t i = 0; i < 10; ++i) open_leaf({titles[i]}, titles[i]);
    // Seen again, the first is no longer the least recent: the second goes.
    wiki.navigate_to({titles[0]});
    EXPECT_EQ(wiki.leaf_table(titles[0]) != nullptr, true);
    open_leaf({titles[10]}, titles[10]);
    // The titles run from least to most recently shown. After opening 0 to 9, visiting 0 again and
    // opening 10, the order is 2 to 9, then 0, then 10; title 1 was the oldest and was dropped.
    const auto kept = wiki.cached_leaf_titles();
    EXPECT_EQ(kept.size(), WikiPage::MAX_CACHED_VIEWS);
    EXPECT_EQ(wiki.leaf_table(titles[1]), nullptr);
    EXPECT_EQ(kept.front(), titles[2]);
    EXPECT_EQ(kept.back(), titles[10]);

    // Back at the dropped one: loading again.
    const int fetches = wiki.fetches_started();
    // Each navigation to a leaf without a table or held data starts a fetch at once, so the
    // counter can be compared without waiting.
    wiki.navigate_to({titles[1]});
    EXPECT_EQ(wiki.fetches_started(), fetches + 1);
}

TEST_F(WikiPageTest, LateDataWaitsForTheNextVisitAndNeverReplacesAGroupPage) {
    Gate& gate = hold("/medicaltools");
    WikiPage& wiki = make_page();
    // The leaf is left while its reply is held, which makes the data late for certain and not just
    // by chance of timing.
    wiki.navigate_to({"Medical Tools", "Medical Tools"});
    ASSERT_TRUE(run_events_until([&] { return gate.arrived() == 1; }));
    wiki.navigate_to({"Medical Tools"});  // the group of the same title
    QWidget* group = wiki.current_content();
    const int fetches = wiki.fetches_started();
    gate.open();
    settle();  // the data arrives and waits; the group stays
    EXPECT_EQ(data_api.count("GET", "/medicaltools"), 1u);
    EXPECT_EQ(wiki.current_content(), group);
    EXPECT_EQ(wiki.leaf_table("Medical Tools"), nullptr);

    wiki.navigate_to({"Medical Tools", "Medical Tools"});  // made from the held data, no fetch
    // The table is there right after navigating, without running the event loop, because the rows
    // were already held. The unchanged fetch count confirms it.
    ASSERT_NE(wiki.leaf_table("Medical Tools"), nullptr);
    EXPECT_EQ(wiki.fetches_started(), fetches);
    EXPECT_EQ(wiki.leaf_table("Medical Tools")->table()->total_count(), 1);
}

TEST_F(WikiPageTest, AResultForADestroyedPageIsDropped) {
    Gate& gate = hold("/weapons");
    // The page is destroyed while its request is blocked in the handler, so the job outlives the
    // page it works for.
    make_page().navigate_to({"Weapons"});
    ASSERT_TRUE(run_events_until([&] { return gate.arrived() == 1; }));
    page.reset();
    gate.open();
    settle();  // the delivery finds no page and does nothing
    // The request did reach the service, so there was a result to drop.
    EXPECT_EQ(data_api.count("GET", "/weapons"), 1u);
}

TEST_F(WikiPageTest, AnEmptyListShowsThePlaceholderOnceWithoutFetchingAgain) {
    serve("/vendors", Json::array());
    WikiPage& wiki = make_page();
    // The path names an entity that an empty list cannot contain. An empty result must count as
    // loaded, or showing the page would start the same fetch again and again.
    wiki.navigate_to({"Vendors", "Nobody"});
    ASSERT_TRUE(run_events_until(
        [&] { return label_texts(wiki.current_content()).contains(QString::fromUtf8(COMING_SOON_TEXT)); }));
    const int fetches = wiki.fetches_started();
    settle();
    EXPECT_EQ(wiki.fetches_started(), fetches);
    EXPECT_EQ(data_api.count("GET", "/vendors"), 1u);
}

TEST_F(WikiPageTest, EntityRowsOpenTheirPagesAndAlternateRowsTheirParent) {
    WikiPage& wiki = make_page();
    QSignalSpy reported(&wiki, &WikiPage::navigation_changed);
    WikiTableView* mobs = open_leaf({"Mobs"}, "Mobs");
    ASSERT_NE(mobs, nullptr);
    ASSERT_TRUE(run_events_until([&] { return !mobs->table()->row_widgets().empty(); }));
    left_press(mobs->table()->row_widgets().at(0));
    // The press has been delivered, yet the path is still the old one: opening a row waits for the
    // event loop.
    EXPECT_EQ(wiki.path(), Path{"Mobs"});  // on the next turn of the loop
    ASSERT_TRUE(run_events_until([&] { return wiki.path().size() == 2; }));
    EXPECT_EQ(wiki.path(), (Path{"Mobs", "Atrox"}));
    auto* entity = wiki.current_content()->findChild<WikiDetailView*>();
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->page_type_id(), "mobs");
    EXPECT_EQ(entity->edit_url(), "https://web.example/information/mobs/Atrox?mode=edit");

    // Back to the table, as the history does; the maturities open their mob.
    wiki.set_sub_state(Json::parse(R"(["Mobs"])"));
    // The same table comes back, which shows that leaving for an entity keeps it in the cache
    // instead of rebuilding it.
    ASSERT_EQ(wiki.leaf_table("Mobs"), mobs);
    wiki.toggle_button("Mobs", true)->click();
    WikiTableView* maturities = wiki.alternate_table("Mobs");
    // The alternate table lists the maturities of both mobs, 2 + 1 = 3.
    ASSERT_TRUE(run_events_until([&] { return maturities->table()->total_count() == 3; }));
    EXPECT_FALSE(mobs->isVisible());
    ASSERT_TRUE(run_events_until([&] { return !maturities->table()->row_widgets().empty(); }));
    // Row 2 is the third maturity, Mature, which belongs to Daikiba. The path takes the name of
    // the mob and not that of the maturity.
    left_press(maturities->table()->row_widgets().at(2));
    ASSERT_TRUE(run_events_until([&] { return wiki.path().size() == 2; }));
    EXPECT_EQ(wiki.path(), (Path{"Mobs", "Daikiba"}));

    // A chain row opens the chain under Missions, found among the alternate rows.
    open_leaf({"Missions"}, "Missions");
    wiki.toggle_button("Missions", true)->click();
    WikiTableView* chains = wiki.alternate_table("Missions");
    ASSERT_TRUE(run_events_until([&] { return !chains->table()->row_widgets().empty(); }));
    left_press(chains->table()->row_widgets().at(0));
    ASSERT_TRUE(run_events_until([&] { return wiki.path() == Path{"Missions", "Atrox Chain"}; }));
    entity = wiki.current_content()->findChild<WikiDetailView*>();
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->page_type_id(), "missionchains");
    // A space in a name becomes "~" in the address. A chain is edited under missions, with the
    // query telling which of the two kinds is meant.
    EXPECT_EQ(entity->edit_url(), "https://web.example/information/missions/Atrox~Chain?mode=edit&view=chains");
}

TEST_F(WikiPageTest, ADoubleClickInAProfessionWalksToTheSkillAndItsContentsListTheSections) {
    WikiPage& wiki = make_page();
    // Builds the path of an entity from the path of its type. at() throws for a type that has no
    // path, which ends the test.
    auto path_of = [](const char* type, const char* name) {
        Path path = WIKI_PATHS.at(type);
        path.push_back(name);
        return path;
    };
    wiki.navigate_to(path_of("Profession", "Medic"));
    ASSERT_TRUE(run_events_until([&] { return wiki.current_content()->findChild<WikiDetailView*>() != nullptr; }));
    auto* view = wiki.current_content()->findChild<WikiDetailView*>();
    EXPECT_EQ(view->page_type_id(), "professions");
    EXPECT_TRUE(wiki.toc_panel()->isVisibleTo(&wiki));
    // The first entry, Details, is put there by the panel. The record has no unlocks, so one
    // section follows.
    EXPECT_EQ(wiki.toc_panel()->entry_titles(), (QStringList{"Details", "Skill Components"}));
    auto* table = view->article_sections().at(0)->findChild<FancyTable*>();
    ASSERT_TRUE(run_events_until([&] { return !table->row_widgets().empty(); }));
    QWidget* first = table->row_widgets().at(0);
    // The whole sequence of a double click goes to the first row, which is Anatomy: its weight of
    // 3 puts it above First Aid with 1.
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick}) {
        QMouseEvent event(type, QPointF(5, 5), first->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(first, &event);
    }
    ASSERT_TRUE(run_events_until([&] { return wiki.path() == path_of("Skill", "Anatomy"); }));
    // The new path is in place before its content may be: the skills list still has to be fetched.
    // Hence a second wait, with a null check for the time when there is no detail view.
    ASSERT_TRUE(run_events_until([&] {
        auto* shown = wiki.current_content()->findChild<WikiDetailView*>();
        return shown != nullptr && shown->page_type_id() == "skills";
    }));
}

TEST_F(WikiPageTest, AChainOpenedByLinkLoadsTheAlternateRowsFirst) {
    WikiPage& wiki = make_page();
    // The name is not among the missions, so the page has to fetch the chains before it can decide
    // what to show.
    wiki.navigate_to({"Missions", "Atrox Chain"});
    ASSERT_TRUE(run_events_until([&] { return wiki.current_content()->findChild<WikiDetailView*>() != nullptr; }));
    EXPECT_EQ(wiki.current_content()->findChild<WikiDetailView*>()->page_type_id(), "missionchains");
    // Both lists are loaded by now, so an unknown name leads to the placeholder at once and no
    // wait is needed.
    wiki.navigate_to({"Missions", "No Such Chain"});
    EXPECT_TRUE(label_texts(wiki.current_content()).contains(QString::fromUtf8(COMING_SOON_TEXT)));
}

TEST_F(WikiPageTest, SearchResultsGroupByTypeAndOpenWhereEachTypeBelongs) {
    WikiPage& wiki = make_page();
    QSignalSpy reported(&wiki, &WikiPage::navigation_changed);
    // The raw string needs its own delimiter: the name "Rifle B (L)" contains a closing bracket
    // followed by a quote, which would end a plain one.
    const Json results = Json::parse(R"json([
      {"Type": "Weapon", "Name": "Rifle A"},
      {"Type": "MobMaturity", "Name": "Atrox Young", "MobName": "Atrox"},
      {"Type": "User", "Name": "a/b"},
      {"Type": "Weapon", "Name": "Rifle B", "DisplayName": "Rifle B (L)"},
      {"Type": "Shop", "Name": "Corner Shop"},
      {"Type": "Map", "Name": "Calypso"}
    ])json");
    wiki.show_search_results("rif", results);
    // A second search is reported although the path is the same, and it replaces the first one's
    // heading and rows.
    wiki.show_search_results("rifle", results);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[1][0].value<Json>(), Json::parse(R"(["Search"])"));
    WikiSearchResultsView* view = wiki.search_results_view();
    EXPECT_EQ(wiki.current_content(), view);
    EXPECT_EQ(view->row_count(), 6);
    // The two weapons are apart in the results but share one group. Six rows remain, as grouping
    // drops none.
    ASSERT_GE(view->group_titles().size(), 2);
    EXPECT_EQ(view->group_titles()[0], QString::fromStdString(get_type_name("Weapon")).toUpper());
    EXPECT_TRUE(label_texts(view).contains("Search results for \"rifle\""));
    // The display name is preferred to the plain name where a record has both.
    EXPECT_TRUE(label_texts(view).contains("Rifle B (L)"));

    // Emits the selection as a row would, with the record at this index of the results and not of
    // the grouped display.
    const auto click = [&](int index) { emit view->result_selected(results[static_cast<std::size_t>(index)]); };
    click(4);  // a shop opens nothing
    click(2);  // a user: the browser, the name one encoded segment
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://web.example/users/a%2Fb");
    click(5);
    // A map is no page of the wiki, so its record goes to the open_elsewhere callback.
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_EQ(elsewhere[0]["Name"], "Calypso");
    click(1);
    // The maturity opens its mob, taken from MobName.
    ASSERT_TRUE(run_events_until([&] { return wiki.path() == Path{"Mobs", "Atrox"}; }));

    // The kept results come back with the history.
    wiki.set_sub_state(Json::parse(R"(["Search"])"));
    EXPECT_EQ(wiki.current_content(), view);
    EXPECT_EQ(view->row_count(), 6);
}

TEST_F(WikiPageTest, TheBrowserOpensOnlyAddressesOfTheConfiguredWebSite) {
    const struct {
        const char* base;
        bool opens;
    } cases[] = {{"https://web.example", true},
                 {"http://web.example/", true},
                 {"file:///etc", false},
                 {"javascript:alert(1)", false},
                 {"", false}};
    for (const auto& c : cases) {
        // The address is set before the page is made, and each round gets a page of its own. Web
        // addresses open, with or without a slash at the end; a file or script address must not.
        config.set(&AppConfig::quillane_base_url, std::string(c.base));
        opened.clear();
        WikiPage& wiki = make_page();
        wiki.show_search_results("x", Json::parse(R"([{"Type": "Society", "Name": "Knights"}])"));
        emit wiki.search_results_view()->result_selected(Json::parse(R"({"Type": "Society", "Name": "Knights"})"));
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.base;
    }
}

TEST_F(WikiPageTest, SearchingHidesTheContentsPanel) {
    WikiPage& wiki = make_page();
    // The entries are set by hand, so any widget will do as their target; here it is the panel
    // itself.
    wiki.toc_panel()->set_sections({{QStringLiteral("Market Prices"), wiki.toc_panel()}});
    wiki.toc_panel()->show();
    EXPECT_EQ(wiki.toc_panel()->entry_titles(), (QStringList{"Details", "Market Prices"}));
    // An empty array is an answer with no matches, whereas the null value further down stands for
    // a search without any answer. The two must not share a message.
    wiki.show_search_results("x", Json::array());
    EXPECT_FALSE(wiki.toc_panel()->isVisible());
    EXPECT_TRUE(label_texts(wiki.search_results_view()).contains("No results found."));
    // A search that never reached the service says so, not that nothing matched.
    wiki.show_search_results("x", Json());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last search's labels
    // Labels replaced by a search remain children until their deferred deletion runs. Without the
    // line above, the old "No results found." could still be among these texts.
    const QStringList texts = label_texts(wiki.search_results_view());
    EXPECT_FALSE(texts.contains("No results found."));
    EXPECT_TRUE(texts.filter("cannot be reached").size() == 1) << texts.join("|").toStdString();
}

// A card is 80 px high: its description keeps two whole lines, the second elided, never a third
// cut through the middle.
TEST(WikiCard, TheDescriptionKeepsTwoWholeLines) {
    QFont font;
    font.setPixelSize(12);
    const QString text = QStringLiteral(
        "Weapons, amplifiers, scopes, sights, matrices, absorbers and every other "
        "attachment a hunter may carry into the wilds of Calypso");
    // The result is one string with the lines joined by a line break, so splitting it gives back
    // what each line shows within 160 px.
    const QStringList lines = fit_to_lines(text, font, 160, 2).split('\n');
    ASSERT_EQ(lines.size(), 2);
    // The first line must be an untouched start of the text; 0x2026 on the second is the ellipsis
    // that marks the cut.
    EXPECT_TRUE(text.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    for (const QString& line : lines) EXPECT_LE(QFontMetrics(font).horizontalAdvance(line), 160);
    // Text that fits comes back unchanged, with no break and no ellipsis.
    EXPECT_EQ(fit_to_lines(QStringLiteral("Short"), font, 160, 2), "Short");

    WikiCard card("WPN", "Weapons", text.toStdString());
    card.resize(300, WikiCard::CARD_HEIGHT);
    card.show();
    // At most one line break means at most two lines.
    EXPECT_LE(card.description_label()->text().count('\n'), 1);
    EXPECT_EQ(card.toolTip().contains("Calypso"), true) << "the whole text stays in the tool tip";
}

TEST(WikiTocPanel, LongTitlesAreShortenedToTheColumnAndKeepTheirWholeTitle) {
    WikiTocPanel panel;
    QWidget section;
    const QStringList titles{"Usage", "Mission Dependencies", "Missions in Chain"};
    std::vector<WikiArticleSection> sections;
    // All entries point to one widget, since nothing is clicked here and only the titles matter.
    for (const QString& title : titles) sections.push_back({title, &section});
    panel.set_sections(sections);
    panel.show();
    // The panel reports whole titles even where a button shows a shortened one.
    EXPECT_EQ(panel.entry_titles(), QStringList{"Details"} + titles);
    for (QPushButton* entry : panel.findChildren<QPushButton*>(QStringLiteral("wikiTocEntry"))) {
        const QString title = entry->property("tocTitle").toString();
        // The size hint is what the button asks for, so it has to be within the column even for a
        // long title. Missions in Chain is held to this and the tool tip alone, as its exact text
        // depends on the font.
        EXPECT_LE(entry->sizeHint().width(), WikiTocPanel::TOC_WIDTH) << title.toStdString();
        EXPECT_EQ(entry->toolTip(), title);
        if (title == QStringLiteral("Mission Dependencies")) {
            EXPECT_TRUE(entry->text().endsWith(QChar(0x2026))) << entry->text().toStdString();
        } else if (title == QStringLiteral("Usage")) {
            EXPECT_EQ(entry->text(), title);
        }
    }
}

TEST_F(WikiPageTest, AColumnChoiceIsKeptInTheConfiguration) {
    make_page();
    WikiTableView* weapons = open_leaf({"Weapons"}, "Weapons");
    ASSERT_NE(weapons, nullptr);
    const std::vector<std::string> keys = wiki::default_columns("weapons");
    // The swap below needs two columns; without this check a shorter list would be read past its
    // end.
    ASSERT_GE(keys.size(), 2u);
    // The header reports its order with the name column in front. That column is not saved: entry
    // 0 of the stored list is already the first of the swapped keys.
    QStringList reordered{QString::fromUtf8(wiki::NAME_COLUMN_KEY)};
    reordered << QString::fromStdString(keys[1]) << QString::fromStdString(keys[0]);
    emit weapons->table()->columns_reordered(reordered);
    const Json saved = config.get(&AppConfig::wiki_column_prefs);
    ASSERT_TRUE(saved.contains("weapons"));
    EXPECT_EQ(saved["weapons"][0], keys[1]);
    EXPECT_EQ(saved["weapons"][1], keys[0]);
}

TEST_F(WikiPageTest, TheWarmUpReadsEveryListAndHandsOverNothingWithoutABuiltTable) {
    run_warmup = true;
    WikiPage& wiki = make_page();
    // The 20 seconds are a limit and not a delay; the wait ends as soon as one cycle is done.
    ASSERT_TRUE(wiki.warmup()->wait_for_cycles(1, std::chrono::seconds(20)));
    EXPECT_EQ(data_api.count("GET", "/weapons"), 1u);
    EXPECT_EQ(data_api.count("GET", "/mobs"), 1u);
    // The lists were read into the client's cache, but no table was open to take them.
    EXPECT_EQ(wiki.warmup()->handed_over(), 0);
    wiki.cleanup();
    EXPECT_TRUE(wiki.warmup()->wait_ended(std::chrono::seconds(5)));  // the hour's wait ends at once
}

TEST_F(WikiPageTest, TheWarmUpRefreshesAChangedTableOnlyAndKeepsItsSort) {
    run_warmup = true;
    warmup_interval = std::chrono::milliseconds(20);
    WikiPage& wiki = make_page();
    ASSERT_TRUE(wiki.warmup()->wait_for_cycles(1, std::chrono::seconds(20)));
    WikiTableView* weapons = open_leaf({"Weapons"}, "Weapons");
    ASSERT_NE(weapons, nullptr);
    weapons->table()->set_sort(1, "DESC");
    const int cycles = wiki.warmup()->cycles();
    // The cycle running now may have read the weapons before the table was there, so two more are
    // awaited: the second of them is sure to have started after it.
    ASSERT_TRUE(wiki.warmup()->wait_for_cycles(cycles + 2, std::chrono::seconds(20)));
    EXPECT_EQ(wiki.warmup()->handed_over(), 0);  // the very list the page holds

    // Refetched with the same records: still nothing.
    const std::size_t fetched = data_api.count("GET", "/weapons");
    // Moving the clock by twice the cache time makes the stored lists stale, and the next cycle
    // must ask the service again.
    now = now + 2 * DataClient::CACHE_TTL_SECONDS;
    ASSERT_TRUE(run_events_until([&] { return data_api.count("GET", "/weapons") > fetched; }));
    // The request count rises before the reply has been compared, so one more finished cycle is
    // awaited before the counter is read.
    ASSERT_TRUE(wiki.warmup()->wait_for_cycles(wiki.warmup()->cycles() + 1, std::chrono::seconds(20)));
    EXPECT_EQ(wiki.warmup()->handed_over(), 0);

    serve("/weapons", testing::weapon_records(40));
    now = now + 2 * DataClient::CACHE_TTL_SECONDS;
    // Forty records replace the thirty. The table takes them in place: the pointer is the same,
    // and column and direction of the sort are kept.
    ASSERT_TRUE(run_events_until([&] { return weapons->table()->total_count() == 40; }));
    EXPECT_EQ(wiki.warmup()->handed_over(), 1);
    EXPECT_EQ(wiki.leaf_table("Weapons"), weapons);
    EXPECT_EQ(weapons->table()->sort_column(), 1);
    EXPECT_EQ(weapons->table()->sort_direction(), "DESC");
    wiki.cleanup();
    EXPECT_TRUE(wiki.warmup()->wait_ended(std::chrono::seconds(5)));
}

TEST_F(WikiPageTest, CleanupDuringACycleEndsItBeforeTheNextList) {
    Gate& gate = hold("/weapons");  // the first list of a cycle
    run_warmup = true;
    WikiPage& wiki = make_page();
    ASSERT_TRUE(run_events_until([&] { return gate.arrived() == 1; }));
    // Cleanup comes while the cycle is blocked on its first list; opening the gate afterwards lets
    // the cycle notice the request to end.
    wiki.cleanup();
    gate.open();
    ASSERT_TRUE(wiki.warmup()->wait_ended(std::chrono::seconds(10)));
    // The next list was not asked for, and a cycle that was cut short does not count as one.
    EXPECT_EQ(data_api.count("GET", "/armorsets"), 0u);
    EXPECT_EQ(wiki.warmup()->cycles(), 0);
}

TEST_F(WikiPageTest, AFailingListIsLoggedOncePerCycleAndTheNextListsFollow) {
    // Created before the page, so it captures from the first cycle on.
    testing::LogCapture logs;
    run_warmup = true;
    warmup_interval = std::chrono::milliseconds(20);
    WikiPage& wiki = make_page();
    ASSERT_TRUE(wiki.warmup()->wait_for_cycles(1, std::chrono::seconds(20)));
    // The stored elements go while two lists' stored copies still count as fresh, so reading
    // those two fails in every cycle; the other lists expire and are fetched again.
    const double stored_at = now.load() + DataClient::CACHE_TTL_SECONDS;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path() / "cache" / "cache.db").string().c_str(), &db), SQLITE_OK);
        // The warm-up may be using the same database file. SQLite then retries for up to 5 seconds
        // instead of failing at once with a busy error.
        sqlite3_busy_timeout(db, 5000);
        // The two lists are stamped one cache time ahead of the present clock, and the table with
        // the elements is dropped, so they look stored but cannot be read.
        const std::string sql = fmt::format(
            "DROP TABLE cache_items; UPDATE cache_meta SET fetched_at = {} WHERE endpoint IN ('/weapons', '/mobs');",
            stored_at);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    const std::size_t armor_sets = data_api.count("GET", "/armorsets");
    const std::size_t skills = data_api.count("GET", "/skills");  // after "/mobs" in a cycle
    const int before = wiki.warmup()->cycles();
    // In units of the cache time, the clock moves to 1.5. The two lists stamped at 1 are 0.5 old
    // and count as fresh, while lists stored at 0 are 1.5 old and are fetched again.
    now = now + 1.5 * DataClient::CACHE_TTL_SECONDS;
    ASSERT_TRUE(wiki.warmup()->wait_for_cycles(before + 4, std::chrono::seconds(20)));
    wiki.cleanup();
    ASSERT_TRUE(wiki.warmup()->wait_ended(std::chrono::seconds(10)));
    EXPECT_GT(data_api.count("GET", "/armorsets"), armor_sets);
    // Skills come after the failing mobs in a cycle, so a risen count proves that a failure does
    // not end the cycle.
    EXPECT_GT(data_api.count("GET", "/skills"), skills);

    // The first cycle may have passed a failing list before the change and the last one may be
    // cut short; every other cycle logs one failure for its two.
    const int cycles = wiki.warmup()->cycles() - before;
    const auto failures = static_cast<int>(logs.count("Refreshing "));
    // With four counted cycles this allows 3 to 5 entries. Logging each of the two failing lists
    // would give about 8 and break the upper limit.
    EXPECT_GE(failures, cycles - 1);
    EXPECT_LE(failures, cycles + 1);
}

TEST(WikiColumnPrefs, TheAccountWinsForItsOwnColumnKeysOnly) {
    // Each key shows one rule. Weapons differ and take the account's list; mobs stay because the
    // account's value is no list; pets are equal; the maturities are new and get added; the tier
    // markups lack the column prefix and are ignored.
    Json local = Json::parse(R"({"weapons": ["dps"], "mobs": ["hp"], "pets": ["tt"]})");
    const Json account = Json::parse(R"({
      "wiki.nav-columns-weapons": ["dpp", "dps"],
      "wiki.nav-columns-mobs": "not a list",
      "wiki.nav-columns-pets": ["tt"],
      "wiki.nav-columns-mobs-maturities": ["level"],
      "wiki.tierMarkups": ["x"]
    })");
    // The return value tells whether the local choices changed, which decides whether there is
    // something to save.
    EXPECT_TRUE(merge_account_column_prefs(local, account));
    EXPECT_EQ(local, Json::parse(R"({"weapons": ["dpp", "dps"], "mobs": ["hp"], "pets": ["tt"],
                                    "mobs-maturities": ["level"]})"));
    EXPECT_FALSE(merge_account_column_prefs(local, account));  // equal now: nothing changes
    // An account answer that is not an object changes nothing.
    EXPECT_FALSE(merge_account_column_prefs(local, Json::array()));
}

// A signed-in web client against a second fake, whose preference uploads are recorded.
class WikiPrefsTest : public WikiPageTest {
protected:
    // The base has already set an address for links; it is replaced by the second fake before the
    // web client is built.
    WikiPrefsTest() {
        config.set(&AppConfig::quillane_base_url, web.base_url());
        QuillaneClient::Options options;
        options.transport.wait = [](std::chrono::milliseconds) {};
        web_client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
        web.reply("PUT", PREFS_PATH, 200, "{}");
    }
    // The web client is a member of this class and goes before the base's destructor runs, while
    // the page still exists there. Preference work that uses the client must therefore be finished
    // here. Page and sync object can each be null.
    ~WikiPrefsTest() override {
        if (page && page->pref_sync()) {
            EXPECT_TRUE(page->pref_sync()->wait_idle(std::chrono::seconds(10)));
        }
    }

    // Collects the uploads among all requests, since the fake also records the reads of the same
    // path.
    std::vector<Json> uploads() const {
        std::vector<Json> bodies;
        for (const auto& request : web.requests())
            if (request.method == "PUT" && request.path == PREFS_PATH) bodies.push_back(Json::parse(request.body));
        return bodies;
    }
    // Emits what the header reports after a drag: the name column first, then the keys in their
    // new order.
    void drag(WikiTableView* table, const std::vector<std::string>& keys) {
        QStringList order{QString::fromUtf8(wiki::NAME_COLUMN_KEY)};
        for (const std::string& key : keys) order << QString::fromStdString(key);
        emit table->table()->columns_reordered(order);
    }
    bool config_saved() { return testing::config_file_written(config); }

    static constexpr const char* PREFS_PATH = "/api/users/preferences";
    FakeService web;
    testing::FakeTokenProvider auth;
    EventBus bus;
    std::unique_ptr<QuillaneClient> web_client;
};

TEST_F(WikiPrefsTest, TheAccountsChoicesAreTakenOnceAndSavedOnlyWhenTheyDiffer) {
    // Of the three entries only the weapons can be taken: the value for mobs is no list, and the
    // tier markups are not a column choice.
    web.reply("GET", PREFS_PATH, 200,
              R"({"wiki.nav-columns-weapons": ["dpp", "dps"], "wiki.nav-columns-mobs": 7, "wiki.tierMarkups": []})");
    make_page(web_client.get());
    const Json taken = Json::parse(R"({"weapons": ["dpp", "dps"]})");
    ASSERT_TRUE(run_events_until([&] { return config.get(&AppConfig::wiki_column_prefs) == taken; }));
    settle();
    EXPECT_EQ(testing::written_config(config).wiki_column_prefs, taken);
    EXPECT_EQ(web.count("GET", PREFS_PATH), 1u);

    // The same choice from the account again: nothing to save.
    testing::forget_config_file(config);
    // The second page asks the account again, hence a count of 2, but finds the same choice. The
    // written file was forgotten before, so config_saved() would reveal a needless save.
    make_page(web_client.get());
    settle();
    EXPECT_EQ(web.count("GET", PREFS_PATH), 2u);
    EXPECT_FALSE(config_saved());
}

TEST_F(WikiPrefsTest, AnAccountChoiceReplacesADifferentLocalOneAndIsSaved) {
    config.set(&AppConfig::wiki_column_prefs, Json::parse(R"({"weapons": ["dps"], "pets": ["tt"]})"));
    // Forgotten after the local choice was set, so a file found later comes from taking the
    // account's choice.
    testing::forget_config_file(config);
    web.reply("GET", PREFS_PATH, 200, R"({"wiki.nav-columns-weapons": ["dpp", "class"]})");
    make_page(web_client.get());
    ASSERT_TRUE(run_events_until([&] { return config_saved(); }));
    settle();
    // Weapons are replaced as a whole and not merged key by key; pets, which the account does not
    // mention, keep the local list.
    const Json expected = Json::parse(R"({"weapons": ["dpp", "class"], "pets": ["tt"]})");
    EXPECT_EQ(config.get(&AppConfig::wiki_column_prefs), expected);
    EXPECT_EQ(testing::written_config(config).wiki_column_prefs,
              expected);             // on disk, not only in memory
    EXPECT_TRUE(uploads().empty());  // taking the account's choice sends nothing back
}

TEST_F(WikiPrefsTest, QuickDragsLeaveTheAccountWithTheLastOrder) {
    web.reply("GET", PREFS_PATH, 200, "{}");
    // The first upload is held, so the later drags queue behind it.
    Gate upload_gate;
    // This handler replaces the plain reply set by the fixture. It uses a gate on the test's
    // stack, so the uploads have to end before the test returns; wait_idle below sees to that.
    web.on("PUT", PREFS_PATH, [&](const httplib::Request&, httplib::Response& out) {
        upload_gate.wait();
        out.set_content("{}", "application/json");
    });
    make_page(web_client.get());
    WikiTableView* weapons = open_leaf({"Weapons"}, "Weapons");
    ASSERT_NE(weapons, nullptr);
    drag(weapons, {"dps", "dpp"});
    // The first upload must be in the handler before the next drags, or it could be replaced in
    // the queue and the number of uploads would be uncertain.
    ASSERT_TRUE(run_events_until([&] { return upload_gate.arrived() == 1; }));
    // Both drags meet an upload under way. The second takes the place of the first one waiting, so
    // the account ends with the last order.
    drag(weapons, {"dpp", "dps"});
    drag(weapons, {"class", "dpp", "dps"});
    upload_gate.open();
    ASSERT_TRUE(page->pref_sync()->wait_idle(std::chrono::seconds(10)));
    const std::vector<Json> sent = uploads();
    ASSERT_EQ(sent.size(), 2u);  // the middle order was replaced before it was sent
    EXPECT_EQ(sent.back()["key"], "wiki.nav-columns-weapons");
    const Json& order = sent.back()["data"];
    ASSERT_GE(order.size(), 3u);  // the dragged ones lead, the other shown columns follow
    // The body may list more columns than were dragged, so just the first three are compared.
    EXPECT_EQ(Json(std::vector<Json>(order.begin(), order.begin() + 3)), Json::parse(R"(["class", "dpp", "dps"])"));
}

TEST_F(WikiPrefsTest, SignedOutChoicesStayLocalAndMaturitiesAreKeptApart) {
    // Set before the page is made, so the page finds no signed-in account from its start.
    auth.signed_in = false;
    make_page(web_client.get());
    WikiTableView* mobs = open_leaf({"Mobs"}, "Mobs");
    ASSERT_NE(mobs, nullptr);
    page->toggle_button("Mobs", true)->click();
    // The alternate table saves under its own key, mobs-maturities; the drag on the mobs table
    // right after must not overwrite it.
    drag(page->alternate_table("Mobs"), {"level"});
    drag(mobs, {"hp"});
    const Json saved = config.get(&AppConfig::wiki_column_prefs);
    EXPECT_EQ(saved["mobs-maturities"][0], "level") << saved.dump();
    EXPECT_EQ(saved["mobs"][0], "hp");
    EXPECT_TRUE(config_saved());
    // Every job has ended before the requests are counted, so a late read or upload cannot slip
    // past the check.
    settle();
    EXPECT_TRUE(uploads().empty());
    EXPECT_EQ(web.count("GET", PREFS_PATH), 0u);
}

}  // namespace
}  // namespace quillane
