// The profile page against a fake service: navigation and its dropped results, the views, edit
// mode and the save with its reload, the Globals tab's one fetch at a time and its modes, the
// Orders tables, and the page in the main window's history.
#include "ui/profiles/profile_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "core/event_bus.h"
#include "gui_base/theme.h"
#include "profile_test_fixture.h"
#include "support/held_reply.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page_registry.h"

namespace quillane {
namespace {

using testing::run_events_until;

// navigate_to() starts a load and puts the page on "loading"; the reply then moves it to its
// content or to the error view through the event loop. Tests therefore prepare the replies first,
// navigate, and wait before reading any widget. Results that come after the page has moved on,
// been cleaned up or been destroyed must change nothing, which the tests force by holding replies
// back. The last test drives the page through a main window instead, so that the history does the
// navigating.
class ProfilePageTest : public testing::ProfileViewTest {
protected:
    std::unique_ptr<ProfilePage> page() { return std::make_unique<ProfilePage>(config, client.get()); }
    // Any view but "loading" ends the wait, the error view included, so a caller still has to
    // check which one it got. It works directly after navigate_to() because that switches to
    // "loading" before it returns.
    static bool shown(ProfilePage& p) {
        return run_events_until([&] { return std::string(p.view_name()) != "loading"; });
    }
    static QStringList texts(QWidget* root) {
        QStringList out;
        if (root == nullptr) return out;
        for (QLabel* label : root->findChildren<QLabel*>()) out << label->text();
        return out;
    }
    // Tabs are looked up by title because their positions depend on what the profile contains. A
    // title without a tab gives -1.
    static int tab_index(ProfilePage& p, const QString& title) {
        for (int i = 0; i < p.tabs()->count(); ++i)
            if (p.tabs()->tabText(i) == title) return i;
        return -1;
    }
};

// The page's load is a job on the service queue: a page closed while its reply is held gets
// nothing when the reply comes, nothing crashes, and the queue serves the next page meanwhile.
TEST_F(ProfilePageTest, APageDestroyedBeforeItsLoadEndsGetsNothingAndTheQueueGoesOn) {
    testing::HeldReply held;
    service.on("GET", "/api/users/profiles/Slow", held.handler(Json{{"profile", {{"euName", "Slow"}}}}.dump(), "{}"));
    serve_profile("Next", Json{{"profile", {{"euName", "Next"}}}});
    auto first = page();
    first->navigate_to("Slow");
    // The request has to be at the service before the page is destroyed; only then is there a
    // running load that outlives its page.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    first.reset();
    auto second = page();
    second->navigate_to("Next");
    // This succeeds while the first reply is still held, so one blocked load does not keep the
    // next page waiting.
    ASSERT_TRUE(run_events_until([&] { return second->record().has_value(); }));
    EXPECT_EQ(profile_workers_running(), 1) << "the closed page's load still runs";
    held.release();
    EXPECT_TRUE(settled());
    // The released reply has been dealt with by now, and the page that is still alive has kept its
    // own record.
    EXPECT_EQ(second->record()->eu_name(), "Next");
    EXPECT_EQ(service.count("GET", "/api/users/profiles/Slow"), 1u);
}

TEST_F(ProfilePageTest, NavigationLoadsOnceAndDropsResultsItMadeStale) {
    auto p = page();
    EXPECT_STREQ(p->view_name(), "empty");
    QSignalSpy changes(p.get(), &ProfilePage::navigation_changed);
    service.reply("GET", "/api/users/profiles/Missing", 404, "{}");
    p->navigate_to("Missing");
    ASSERT_TRUE(shown(*p));
    EXPECT_STREQ(p->view_name(), "error");
    EXPECT_TRUE(texts(p->scroll_area()->widget()).contains("Failed to load profile"));
    p->navigate_to("Missing");  // the identifier shown: nothing, not even on the error view
    // Restoring a state with the identifier already shown, or with an empty one, does nothing
    // either: there is still one navigation signal and one request.
    p->set_sub_state(Json("Missing"));
    p->set_sub_state(Json(""));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(settled());
    EXPECT_EQ(service.count("GET", "/api/users/profiles/Missing"), 1u);

    // A reply held while the page moves on is dropped when it comes.
    testing::HeldReply held;
    service.on("GET", "/api/users/profiles/Old", held.handler(Json{{"profile", {{"euName", "Old"}}}}.dump(), "{}"));
    serve_profile("New", Json{{"profile", {{"euName", "New"}}}});
    p->navigate_to("Old");
    // Without this wait the page could move on before the first request was sent, and no late
    // reply would be tested.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    p->navigate_to("New");
    ASSERT_TRUE(run_events_until([&] { return p->record().has_value(); }));
    held.release();
    EXPECT_TRUE(settled());
    EXPECT_EQ(p->record()->eu_name(), "New");
    // One signal each for Missing, Old and New. The repeated and the empty identifiers added none,
    // and neither did the dropped reply.
    EXPECT_EQ(changes.count(), 3);

    // And so is one held across cleanup.
    testing::HeldReply late;
    service.on("GET", "/api/users/profiles/Late", late.handler(Json{{"profile", {{"euName", "Late"}}}}.dump(), "{}"));
    p->navigate_to("Late");
    ASSERT_TRUE(late.wait_for_arrivals(1));
    p->cleanup();
    late.release();
    EXPECT_TRUE(settled());
    // Had the late result been applied, the view would have left "loading". After cleanup()
    // nothing takes it further.
    EXPECT_STREQ(p->view_name(), "loading");
}

TEST_F(ProfilePageTest, HeaderNamesAndTheBiographyRules) {
    // An empty in-game name makes the header fall back to the Discord name, and a biography of one
    // blank counts as not set.
    Json minimal{{"profile", {{"euName", ""}, {"discordName", "jo"}, {"biographyHtml", " "}}}};
    serve_profile("jo", minimal);
    auto p = page();
    p->navigate_to("jo");
    ASSERT_TRUE(shown(*p));
    EXPECT_TRUE(texts(p->scroll_area()->widget()).contains("jo"));
    EXPECT_EQ(p->tabs()->count(), 1);  // no in-game name: no Globals
    ASSERT_NE(p->no_biography_label(), nullptr);
    EXPECT_EQ(p->no_biography_label()->text(), "No biography set.");
    EXPECT_EQ(p->edit_button(), nullptr);
    QTest::mouseClick(p->website_button(), Qt::LeftButton);
    // The address is built from the service's base address and the page's identifier.
    EXPECT_EQ(opened, std::vector<std::string>{service.base_url() + "/users/jo"});

    Json owner = testing::profile_data("profile_owner.json");
    serve_profile("Jo", owner);
    p->navigate_to("Jo");
    ASSERT_TRUE(shown(*p));
    EXPECT_EQ(p->no_biography_label(), nullptr);                          // the owner sees nothing there
    EXPECT_EQ(p->tabs()->tabText(p->tabs()->currentIndex()), "Globals");  // defaultTab "Globals"
    QSignalSpy societies(p.get(), &ProfilePage::open_society);
    Json full = testing::profile_data("profile_full.json");
    serve_profile("Full", full);
    p->navigate_to("Full");
    ASSERT_TRUE(shown(*p));
    // The button is looked up only after the new profile is shown, since each load brings content
    // of its own.
    QTest::mouseClick(p->scroll_area()->widget()->findChild<QPushButton*>("societyLink"), Qt::LeftButton);
    ASSERT_EQ(societies.count(), 1);
    EXPECT_EQ(societies[0][0].toString(), "Red Moon");
    EXPECT_TRUE(texts(p->scroll_area()->widget()).contains("Rank #5"));
    // The number is shown with a thousands separator.
    EXPECT_TRUE(texts(p->scroll_area()->widget()).contains("1,234"));
}

TEST_F(ProfilePageTest, EditModeKeepsUnsavedTextAndSaveReloadsWithANoticeInTheHeader) {
    serve_profile("Jo", testing::profile_data("profile_owner.json"));
    service.reply("PATCH", "/api/users/profiles/Jo", 200, "{}");
    auto p = page();
    p->navigate_to("Jo");
    ASSERT_TRUE(shown(*p));
    p->enter_edit_mode();
    // This profile opens on its Globals tab, so index 0 shows that edit mode itself brings the
    // first tab forward, where the form is.
    EXPECT_EQ(p->tabs()->currentIndex(), 0);
    // The page is never put on screen, so isVisible() would be false in any case. isHidden() tells
    // whether the form itself was hidden.
    EXPECT_FALSE(p->edit_form()->isHidden());
    p->biography_editor()->setPlainText("draft");
    // Cancelling just hides the form. The editor keeps its text, which is why "draft" is back when
    // edit mode is entered again.
    p->cancel_edit();
    EXPECT_TRUE(p->edit_form()->isHidden());
    EXPECT_FALSE(p->save_button()->isVisible());
    p->enter_edit_mode();
    EXPECT_EQ(p->biography_editor()->toPlainText(), "draft");

    p->biography_editor()->clear();
    // Taken before the save so that the reload the save starts can be told by a higher generation.
    const int before = p->load_generation();
    p->save();
    // The button's text changes within save() itself, before any event is processed.
    EXPECT_EQ(p->save_button()->text(), "Saving...");
    // The header can be missing while it is being rebuilt, so the pointer is tested before its
    // text on every round.
    ASSERT_TRUE(run_events_until(
        [&] { return p->header_status() && p->header_status()->text() == "Settings saved successfully"; }));
    // A local copy of the list, so that the search and the comparison with end() use iterators of
    // the same container.
    const auto requests = service.requests();
    const auto patch =
        std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "PATCH"; });
    ASSERT_NE(patch, requests.end());
    // The whole body is compared, which fixes its form: the cleared biography is sent as an empty
    // string, and fields without a value are sent as null instead of being left out.
    EXPECT_EQ(patch->body,
              R"({"biographyHtml":"","defaultTab":"General","showcaseLoadoutCode":null,"socialDiscord":null,)"
              R"("socialYoutube":null,"socialTwitch":null})");
    EXPECT_GT(p->load_generation(), before);
    EXPECT_TRUE(p->edit_form()->isHidden());
    ASSERT_TRUE(settled());
    // One request from opening the page and one from the reload after the save.
    EXPECT_EQ(service.count("GET", "/api/users/profiles/Jo"), 2u);  // the reload
    // The notice is still there in the header the reload built.
    ASSERT_NE(p->header_status(), nullptr);
    EXPECT_EQ(p->header_status()->text(), "Settings saved successfully");
    EXPECT_FALSE(p->header_status()->isHidden());

    // A failed save keeps edit mode and the edits.
    auth.signed_in = false;
    p->enter_edit_mode();
    p->biography_editor()->setPlainText("kept");
    p->save();
    ASSERT_TRUE(settled());
    // A failure is reported beside the form, which stays open, whereas a success is reported in
    // the header. Signing out is what makes this save fail.
    EXPECT_EQ(p->save_status()->text(), "Save failed");
    EXPECT_FALSE(p->edit_form()->isHidden());
    EXPECT_EQ(p->biography_editor()->toPlainText(), "kept");
}

TEST_F(ProfilePageTest, GlobalsFetchOneAtATimeAndKeepModesUntilNavigation) {
    Json reply = testing::profile_data("globals_full.json");
    reply["recent"] = Json::array();
    // Twelve recent entries, of which the page shows 10. The hunting list below has ten, of which
    // 8 are shown.
    for (int i = 0; i < 12; ++i)
        reply["recent"].push_back({{"target", "R" + std::to_string(i)},
                                   {"value", 50},
                                   {"type", "kill"},
                                   {"timestamp", "2020-01-01T00:00:00Z"}});
    reply["hunting"] = Json::array();
    for (int i = 0; i < 10; ++i)
        reply["hunting"].push_back(
            {{"target", "Mob" + std::to_string(i)}, {"kills", 1}, {"total_value", 10 + i}, {"best_value", 10 + i}});
    testing::HeldReply held;
    // The first request is held, and later ones get the same body at once, so the refresh further
    // down needs no release.
    service.on("GET", "/api/globals/player/Jo~Doe", held.handler(reply.dump(), reply.dump()));
    serve_profile("Jo", Json{{"profile", {{"euName", "Jo Doe"}}}});
    // The same in-game name as the first profile. The mode reset checked at the end therefore
    // comes from the navigation and not from a change of player.
    serve_profile("Other", Json{{"profile", {{"euName", "Jo Doe"}}}});
    auto p = page();
    p->navigate_to("Jo");
    ASSERT_TRUE(shown(*p));
    const int globals = tab_index(*p, "Globals");
    // The profile has nothing else to list, so Globals comes directly after the first tab.
    ASSERT_EQ(globals, 1);
    p->tabs()->setCurrentIndex(globals);
    ASSERT_TRUE(held.wait_for_arrivals(1));
    EXPECT_TRUE(p->globals_loading());
    // Leaving the tab and coming back while the reply is held must not send a second request. The
    // arrival count of 1 after the release confirms it.
    p->tabs()->setCurrentIndex(0);
    p->tabs()->setCurrentIndex(globals);  // during the fetch: nothing more
    EXPECT_FALSE(p->recent_timer().isActive() && held.arrivals() > 1);
    held.release();
    ASSERT_TRUE(run_events_until([&] { return p->globals_fetched(); }));
    EXPECT_EQ(held.arrivals(), 1);
    QWidget* content = p->globals_content();
    EXPECT_EQ(content->findChildren<QFrame*>("recentRow").size(), 10);
    // value(0) gives a null pointer for an empty list, where indexing would be out of range, so
    // the check below can fail cleanly. The first block of rows is the hunting one.
    QWidget* hunting = content->findChildren<QWidget*>("topRows").value(0);
    ASSERT_NE(hunting, nullptr);
    EXPECT_EQ(hunting->findChildren<QWidget*>("topRow").size(), 8);
    EXPECT_TRUE(p->recent_timer().isActive());

    p->set_mode(TopSection::Mining, TopMode::Best);
    // With an interval of 1 ms the running timer polls at once. It is stopped after the wait so
    // that it does not keep sending requests during the checks that follow.
    p->recent_timer().setInterval(1);
    ASSERT_TRUE(run_events_until([&] { return held.arrivals() >= 2 && !p->globals_loading(); }));
    p->recent_timer().stop();
    EXPECT_EQ(p->mode(TopSection::Mining), TopMode::Best);  // a refresh keeps it
    p->navigate_to("Other");
    // Read directly after navigate_to(), before the new profile has loaded: the modes and the
    // timer are reset by the navigation, not by its reply.
    EXPECT_EQ(p->mode(TopSection::Mining), TopMode::Total);  // navigation does not
    EXPECT_FALSE(p->recent_timer().isActive());
    ASSERT_TRUE(settled());
}

TEST_F(ProfilePageTest, OrdersTablesMarkupsAndTheFilter) {
    // All three are buy orders, so the table in front must be the buy table, although the sell
    // side would come first if it had any.
    Json reply{
        {"profile", {{"euName", "Jo"}}},
        {"orders",
         {{{"type", "BUY"}, {"item_id", 1}, {"item_name", "Opalo (L)"}, {"item_type", "Weapon"}, {"markup", 105}},
          {{"type", "BUY"},
           {"item_id", 2},
           {"item_name", "Land Deed"},
           {"item_type", "Material"},
           {"item_sub_type", "Deed"},
           {"markup", 12.5},
           {"quantity", 3}},
          {{"type", "BUY"},
           {"item_name", "Armor"},
           {"item_type", "Armor"},
           {"markup", 12.5},
           {"computed_state", "stale"}}}}};
    serve_profile("Jo", reply);
    auto p = page();
    p->navigate_to("Jo");
    ASSERT_TRUE(shown(*p));
    p->tabs()->setCurrentIndex(tab_index(*p, "Orders"));
    EXPECT_EQ(p->order_stack()->currentWidget(), p->buy_table());
    QTableWidget* buys = p->buy_table();
    ASSERT_EQ(buys->rowCount(), 3);
    // The rows are keyed by item name, so the checks do not depend on how the table sorts them.
    // Column 2 holds the markup and column 4 the state.
    std::map<QString, std::pair<QString, QTableWidgetItem*>> rows;
    for (int r = 0; r < buys->rowCount(); ++r)
        rows[buys->item(r, 0)->text()] = {buys->item(r, 2)->text(), buys->item(r, 4)};
    // The form of the markup depends on the item. The weapon with "(L)" in its name shows 105 as a
    // percentage; the deed and the armor without it show 12.5 as an added amount with two
    // decimals.
    EXPECT_EQ(rows["Opalo (L)"].first, "105%");
    EXPECT_EQ(rows["Land Deed"].first, "+12.50");
    EXPECT_EQ(rows["Armor"].first, "+12.50");
    EXPECT_EQ(rows["Armor"].second->text(), "Stale");
    EXPECT_EQ(rows["Armor"].second->foreground().color(), QColor(theme::WARNING));
    // An order without a computed state is shown as active.
    EXPECT_EQ(rows["Land Deed"].second->text(), "Active");

    // A filter of blanks alone is the same as no filter.
    p->order_search()->setText("   ");
    for (int r = 0; r < buys->rowCount(); ++r) EXPECT_FALSE(buys->isRowHidden(r));
    // The text is trimmed and compared without regard to case, so "DEED" finds "Land Deed" and
    // hides the other two rows.
    p->order_search()->setText("  DEED ");
    int visible = 0;
    for (int r = 0; r < buys->rowCount(); ++r) visible += buys->isRowHidden(r) ? 0 : 1;
    EXPECT_EQ(visible, 1);
    // A double click opens the row's exchange address.
    for (int r = 0; r < buys->rowCount(); ++r)
        if (buys->item(r, 0)->text() == "Land Deed") emit buys->cellDoubleClicked(r, 2);
    // The path is made of the item's type in small letters and its id, here Material and 2.
    EXPECT_EQ(opened, std::vector<std::string>{service.base_url() + "/market/exchange/material/2"});
}

TEST_F(ProfilePageTest, BackAndForwardRestoreTheProfileAndItsScroll) {
    Json many{{"profile", {{"euName", "A"}, {"biographyHtml", std::string(20, 'x')}}}};
    serve_profile("A", many);
    serve_profile("B", Json{{"profile", {{"euName", "B"}}}});
    // The window gets a bus of its own; the fixture's bus is the one the client was built with.
    EventBus bus_;
    AppSignals app_signals;
    PageFactories factories = placeholder_page_factories(false);
    // Every other page stays a placeholder, so the window builds just the one real page this test
    // needs.
    for (auto& [index, factory] : factories.pages)
        if (index == PAGE_PROFILE) factory = make_profile_page;
    MainWindowServices services{config, config.path(), bus_, app_signals};
    services.quillane_client = client.get();
    MainWindow window(services, std::move(factories));
    // The window is low and is really shown, so that the layout is done and the profile is higher
    // than the view. Without a scroll range there would be no position to restore.
    window.resize(900, 420);
    window.show();
    window.navigate_to_profile("A");
    auto* p = dynamic_cast<ProfilePage*>(window.pages()->widget(PAGE_PROFILE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(window.pages()->currentIndex(), PAGE_PROFILE);
    ASSERT_TRUE(shown(*p));
    ASSERT_TRUE(run_events_until([&] { return p->scroll_area()->verticalScrollBar()->maximum() > 0; }));
    p->set_scroll_position(40);
    // The view may take less than the 40 asked for, so the position it really took is read back
    // and used from here on.
    const int scrolled = *p->get_scroll_position();
    EXPECT_GT(scrolled, 0);
    window.navigate_to_profile("B");
    ASSERT_TRUE(shown(*p));
    EXPECT_EQ(window.history().current(), (NavState{PAGE_PROFILE, Json("B")}));
    // The identifier is back at once, but the profile is loaded anew, so the scroll position can
    // return only after the content has been laid out.
    window.navigate_back();
    EXPECT_EQ(*p->identifier(), "A");

    ASSERT_TRUE(shown(*p));
    ASSERT_TRUE(run_events_until([&] { return p->get_scroll_position() == scrolled; }));
    // An offset the view cannot take yet (the history's restore can come before the layout) goes
    // as far as it can, and the rest of the way once the view is high enough.
    QScrollBar* bar = p->scroll_area()->verticalScrollBar();
    // At this height the range is smaller than the wanted offset, which stands for a restore that
    // comes too early.
    window.resize(900, 1200);
    ASSERT_TRUE(run_events_until([&] { return bar->maximum() < scrolled; }));
    p->set_scroll_position(scrolled);
    EXPECT_EQ(*p->get_scroll_position(), bar->maximum());
    // Making the window low again widens the range. The page then completes the scroll by itself,
    // with no second call to set_scroll_position().
    window.resize(900, 420);
    ASSERT_TRUE(run_events_until([&] { return p->get_scroll_position() == scrolled; }));
    window.navigate_forward();
    EXPECT_EQ(*p->identifier(), "B");
    // The last load has to finish before the window is cleaned up and destroyed.
    ASSERT_TRUE(settled());
    window.cleanup();
}

}  // namespace
}  // namespace quillane
