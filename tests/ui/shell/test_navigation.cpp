// The main window's history and routing, with the placeholder pages of the default factories
// (they record what the shell asks of them), the title bar's and sidebar's real signals, and
// browser opens caught by a URL handler.
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include <gtest/gtest.h>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

#include "core/config.h"
#include "core/event_bus.h"
#include "gui_base/entity_routing.h"
#include "support/log_capture.h"
#include "support/ui_wait.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/custom_title_bar.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/nav_history.h"
#include "ui/shell/placeholder_page.h"

namespace quillane {
namespace {

// ---- the history on its own ----

TEST(NavHistory, EqualityIgnoresScrollAndComparesSubStatesByValue) {
    const Json path = Json::array({"Mobs", "Atrox"});
    // Offsets 10 and 250 on the same path are one point. Scrolling alone must not create history.
    EXPECT_EQ((NavState{PAGE_WIKI, path, 10}), (NavState{PAGE_WIKI, Json::array({"Mobs", "Atrox"}), 250}));
    EXPECT_NE((NavState{PAGE_WIKI, path}), (NavState{PAGE_WIKI, Json::array({"Mobs"})}));
    EXPECT_NE((NavState{PAGE_WIKI, path}), (NavState{PAGE_MAPS, path}));
    // No sub-state and an empty one are different points, so null must not be folded into "".
    EXPECT_NE((NavState{PAGE_TOOLS, nullptr}), (NavState{PAGE_TOOLS, ""}));
    EXPECT_EQ((NavState{PAGE_SKILLS, Json{{"tab", 1}, {"skill_filter", "a"}}}),
              (NavState{PAGE_SKILLS, Json{{"tab", 1}, {"skill_filter", "a"}}}));
}

TEST(NavHistory, EqualPointKeepsForwardStackAndNewPointClearsIt) {
    // Plays the offsets of the live pages. A page without an entry reads as 0, because operator[]
    // adds it.
    std::map<int, int> scroll{{PAGE_WIKI, 250}};
    const auto read = [&scroll](int page) { return scroll[page]; };
    NavHistory history{NavState{PAGE_DASHBOARD}};
    // With nothing behind the first point, back() reports false and changes nothing.
    EXPECT_FALSE(history.back(read));
    // push() asks the reader for the offset of the page being left, not of the new one. Leaving
    // the wiki for the maps therefore stores 250 in the wiki's point.
    EXPECT_TRUE(history.push({PAGE_WIKI, Json::array({"Mobs"})}, read));
    EXPECT_TRUE(history.push({PAGE_MAPS}, read));
    EXPECT_EQ(history.back_stack().back().scroll_pos, 250);  // the wiki kept where the user was
    ASSERT_TRUE(history.back(read));
    EXPECT_EQ(history.current().page, PAGE_WIKI);
    ASSERT_EQ(history.forward_stack().size(), 1u);

    // Equal to the current point apart from the offset 999, so it is refused and the way forward
    // to the maps stays open.
    EXPECT_FALSE(history.push({PAGE_WIKI, Json::array({"Mobs"}), 999}, read));
    EXPECT_EQ(history.forward_stack().size(), 1u);
    EXPECT_EQ(history.back_stack().size(), 1u);

    // A new point cuts off the forward branch. Behind it now lie the dashboard and the wiki.
    EXPECT_TRUE(history.push({PAGE_TOOLS, "calc"}, read));
    EXPECT_TRUE(history.forward_stack().empty());
    EXPECT_EQ(history.back_stack().size(), 2u);
}

// ---- routing and addresses ----

TEST(EntityRouting, RoutesByType) {
    using Kind = EntityRoute::Kind;
    // An entity as it comes from a search and the route expected for it. An empty route means
    // there is nowhere to go.
    struct Case {
        Json entity;
        EntityRoute route;
    };
    // A map name is lowered and keeps just its letters and digits, so "Ancient Greece-2 (Event)"
    // becomes "ancientgreece2event". A maturity leads to its mob when MobName is given and falls
    // back to its own name. Missing or empty names, missing or unknown types, shops and values
    // that are no object all give the empty route.
    const Case cases[] = {
        {{{"Type", "Map"}, {"Name", "Planet Arkadia"}}, {Kind::Map, "planetarkadia", {}}},
        {{{"Type", "Map"}, {"Name", "Ancient Greece-2 (Event)"}}, {Kind::Map, "ancientgreece2event", {}}},
        {{{"Type", "MobMaturity"}, {"Name", "Atrox Young"}}, {Kind::Wiki, "", {"Mobs", "Atrox Young"}}},
        {{{"Type", "MobMaturity"}, {"Name", "Atrox Young"}, {"MobName", "Atrox"}}, {Kind::Wiki, "", {"Mobs", "Atrox"}}},
        {{{"Type", "Weapon"}, {"Name", "Opalo"}}, {Kind::Wiki, "", {"Weapons", "Opalo"}}},
        {{{"Type", "User"}, {"Name", "Jane Doe/x"}}, {Kind::Profile, "Jane Doe/x", {}}},
        {{{"Type", "Society"}, {"Name", "The Guild"}}, {Kind::Society, "The Guild", {}}},
        {{{"Type", "Weapon"}, {"Name", ""}}, {}},
        {{{"Type", "Weapon"}}, {}},
        {{{"Type", "Shop"}, {"Name", "Booth"}}, {}},
        {{{"Type", "NoSuchType"}, {"Name", "x"}}, {}},
        {{{"Name", "x"}}, {}},
        {Json("not an object"), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(route_entity(c.entity), c.route) << c.entity.dump();
}

TEST(EntityRouting, IdentifiersNeverLeaveTheirPathSegment) {
    struct Case {
        const char* identifier;
        const char* encoded;
    };
    // Letters, digits and the marks _ . - ~ stay as they are, and everything else is escaped byte
    // by byte. The two UTF-8 bytes of one accented letter become %C3%A9. A slash becomes %2F, so a
    // name cannot add a path segment of its own.
    const Case cases[] = {
        {"Jane", "Jane"},           {"a_b.c-d~e", "a_b.c-d~e"},
        {"Jane Doe", "Jane%20Doe"}, {"Jane Doe/x", "Jane%20Doe%2Fx"},
        {"../admin", "..%2Fadmin"}, {"a?b#c&d=e%", "a%3Fb%23c%26d%3De%25"},
        {"\xC3\xA9", "%C3%A9"},     {"\\x", "%5Cx"},
    };
    for (const Case& c : cases) EXPECT_EQ(percent_encode_identifier(c.identifier), c.encoded) << c.identifier;

    // Trailing slashes of the base are dropped before the path is added, here two of them.
    EXPECT_EQ(profile_address("https://q.example//", "../admin"), "https://q.example/users/..%2Fadmin");
    EXPECT_EQ(society_address("https://q.example", "A B"), "https://q.example/societies/A%20B");
    // Dots are not escaped, so "." and ".." would still act as steps in a path, and an empty name
    // would address the list itself. All three give an empty address instead.
    for (const char* step : {"", ".", ".."}) EXPECT_EQ(profile_address("https://q.example", step), "") << step;
    EXPECT_EQ(create_address("https://q.example/", "/items/weapons"), "https://q.example//items/weapons?mode=create");
}

// ---- the window ----

// Catches what the window opens in the system browser.
class BrowserRecorder : public QObject {
    Q_OBJECT

public:
    // Qt finds the receiving slot by its name, so "open" must match the slot below and the class
    // needs Q_OBJECT. While the handlers are set, QDesktopServices::openUrl() calls that slot and
    // starts no browser.
    BrowserRecorder() {
        QDesktopServices::setUrlHandler("https", this, "open");
        QDesktopServices::setUrlHandler("http", this, "open");
    }
    // The handlers belong to the whole process, not to this object. Left in place, they would
    // point at a destroyed recorder in the next test.
    ~BrowserRecorder() override {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }
    QStringList opened;

public slots:
    // Keeps the encoded form, so the checks can tell %2F from a real slash.
    void open(const QUrl& url) { opened << QString::fromUtf8(url.toEncoded()); }
};

// A child that takes every press for itself, as buttons and lists do.
class PressEater : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    // Accepting the event stops it from going on to the parent. If the window still navigates, it
    // must have seen the press before this widget did.
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

// Signed in or not is expressed by the name alone: empty means there is no profile to open.
class SignInFake : public ShellAuth {
public:
    void logout() override {}
    void relogin() override {}
    std::string profile_name() const override { return name; }
    // Public, so a test can sign in while the window is already open.
    std::string name;
};

class NavigationTest : public ::testing::Test {
protected:
    // The signals are wired once, before any window exists. The base address ends in a slash on
    // purpose, so the opened addresses also show how it is joined.
    NavigationTest() {
        wire_signals(bus, app_signals);
        config.set(&AppConfig::quillane_base_url, std::string("https://q.example/"));
    }

    // Returns a window that is already visible, with a fixed size so that layouts and scroll
    // ranges do not depend on the screen. The caller's pointer is local to the test, so the window
    // goes before the fixture members it was given.
    std::unique_ptr<MainWindow> make_window(PageFactories factories = placeholder_page_factories(false)) {
        auto window = std::make_unique<MainWindow>(
            MainWindowServices{config, "config.json", bus, app_signals, &auth, nullptr, false}, std::move(factories));
        window->resize(1100, 700);
        window->show();
        EXPECT_TRUE(testing::run_events_until([&] { return window->isVisible(); }));
        return window;
    }

    // Null when the slot holds another kind of page, for example the blank one left by a failed
    // factory.
    template <class Page>
    static Page* page_at(MainWindow& window, int index) {
        return dynamic_cast<Page*>(window.pages()->widget(index));
    }

    // Presses the real button, so the sidebar's own signal and its rule about the active page take
    // part.
    static void click_sidebar(MainWindow& window, int page) { window.sidebar()->button_for_page(page)->click(); }

    // Sends a press and a release straight to the target, with no hit test by position. They still
    // pass the application's event filters, which run before the widget's own handler. The release
    // carries no held button, as after a real click.
    static void press(QWidget* target, Qt::MouseButton button) {
        const QPointF local(target->width() / 2.0, target->height() / 2.0);
        QMouseEvent event(QEvent::MouseButtonPress, local, target->mapToGlobal(local), button, button, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        QMouseEvent release(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }

    // The fixture members come before any window in lifetime: each test creates its window locally
    // and loses it before these go.
    SharedConfig config;
    EventBus bus;
    AppSignals app_signals;
    SignInFake auth;
    BrowserRecorder browser;
};

TEST_F(NavigationTest, BackAndForwardWalkPagesSubStatesAndScroll) {
    auto window = make_window();
    CustomTitleBar* bar = window->title_bar();
    EXPECT_FALSE(bar->back_button()->isEnabled());
    EXPECT_FALSE(bar->forward_button()->isEnabled());

    // The walk records dashboard, tools grid, calculator, wiki path and maps, so four points lie
    // behind the last page.
    click_sidebar(*window, PAGE_TOOLS);
    page_at<SubStatePlaceholderPage>(*window, PAGE_TOOLS)->open("calculator");
    emit bar->result_selected(Json{{"Type", "Weapon"}, {"Name", "Opalo"}});
    auto* wiki = page_at<WikiPlaceholderPage>(*window, PAGE_WIKI);
    ASSERT_NE(wiki, nullptr);
    // An offset beyond the scroll range would be clamped, so the layout must first have made the
    // page long enough for 250.
    ASSERT_TRUE(testing::run_events_until([&] { return wiki->scroll_area()->verticalScrollBar()->maximum() > 250; }));
    wiki->set_scroll_position(250);
    click_sidebar(*window, PAGE_MAPS);
    EXPECT_TRUE(bar->back_button()->isEnabled());

    // Back to the wiki: the path at once, the offset only on the next loop turn.
    bar->back_button()->click();
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_WIKI);
    EXPECT_EQ(window->sidebar()->active_page(), PAGE_WIKI);
    EXPECT_EQ(wiki->sub_state(), Json::array({"Weapons", "Opalo"}));
    // Resets the offset after the restore was asked for. Reaching 250 again can then come just
    // from the delayed step, not from what the page still had.
    wiki->set_scroll_position(0);
    ASSERT_TRUE(testing::run_events_until([&] { return *wiki->get_scroll_position() == 250; }));

    bar->back_button()->click();  // the tools page with its sub-tool
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_TOOLS);
    EXPECT_EQ(page_at<SubStatePlaceholderPage>(*window, PAGE_TOOLS)->sub_state(), "calculator");
    bar->back_button()->click();  // the tools grid, recorded by the sidebar click
    EXPECT_EQ(page_at<SubStatePlaceholderPage>(*window, PAGE_TOOLS)->sub_state(), nullptr);
    bar->back_button()->click();
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_DASHBOARD);
    EXPECT_FALSE(bar->back_button()->isEnabled());
    bar->back_button()->click();  // nothing left: nothing happens
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_DASHBOARD);

    // From the dashboard three steps lead over the tools grid and the calculator to the wiki, and
    // the fourth below reaches the maps.
    for (int i = 0; i < 3; ++i) bar->forward_button()->click();
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_WIKI);
    ASSERT_TRUE(testing::run_events_until([&] { return *wiki->get_scroll_position() == 250; }));
    bar->forward_button()->click();
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_MAPS);
    EXPECT_FALSE(bar->forward_button()->isEnabled());
    // Restoring recorded nothing of its own.
    EXPECT_EQ(window->history().back_stack().size(), 4u);
}

TEST_F(NavigationTest, RecordingAnEqualPointKeepsTheForwardStack) {
    auto window = make_window();
    CustomTitleBar* bar = window->title_bar();
    // The point holds "Search" without the typed text, so two different searches compare as equal.
    emit bar->search_submitted("opalo", Json::array({Json{{"Name", "Opalo"}}}));
    auto* wiki = page_at<WikiPlaceholderPage>(*window, PAGE_WIKI);
    EXPECT_EQ(window->history().current(), (NavState{PAGE_WIKI, Json::array({"Search"})}));
    click_sidebar(*window, PAGE_SKILLS);
    bar->back_button()->click();
    ASSERT_EQ(window->history().forward_stack().size(), 1u);

    // A second search from the search view is the same point.
    emit bar->search_submitted("opal", Json::array());
    // The new search still reaches the page, even though the history takes no new point for it.
    EXPECT_EQ(wiki->requests().back(), "Search: opal (0 results)");
    EXPECT_EQ(window->history().forward_stack().size(), 1u);
    EXPECT_TRUE(bar->forward_button()->isEnabled());

    // Any new point empties it.
    emit app_signals.inventory_open_wiki(7, "Weapon", "Opalo");
    EXPECT_TRUE(window->history().forward_stack().empty());
    EXPECT_FALSE(bar->forward_button()->isEnabled());
    EXPECT_EQ(wiki->sub_state(), Json::array({"Weapons", "Opalo"}));
}

TEST_F(NavigationTest, MouseButtonsNavigateOverChildrenThatTakePressesAndAreConsumed) {
    auto window = make_window();
    click_sidebar(*window, PAGE_SKILLS);
    click_sidebar(*window, PAGE_TOOLS);
    // Sits on the tools page and takes presses for itself, the case where a handler on the window
    // alone would see nothing.
    auto* eater = new PressEater(window->pages()->currentWidget());
    eater->setGeometry(0, 0, 200, 200);
    eater->show();

    press(eater, Qt::BackButton);
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_SKILLS);
    // The back press was consumed before it reached the child.
    EXPECT_EQ(eater->presses, 0);
    press(window->sidebar(), Qt::BackButton);
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_DASHBOARD);
    press(window->title_bar(), Qt::ForwardButton);
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_SKILLS);
    // The child's page is hidden by now, yet the press still arrives because it is sent to the
    // widget directly. It checks that a left press is not swallowed.
    press(eater, Qt::LeftButton);  // other presses pass on
    EXPECT_EQ(eater->presses, 1);

    // A press outside the window is left alone.
    QWidget outside;
    // A separate top-level widget without a parent. Had its press been handled, the window would
    // have gone back to the dashboard.
    outside.show();
    press(&outside, Qt::BackButton);
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_SKILLS);
}

TEST_F(NavigationTest, SearchFieldLosesFocusOnAPressElsewhere) {
    auto window = make_window();
    // Qt gives keyboard focus to widgets of the active window, so it is activated before the field
    // asks for focus.
    window->activateWindow();
    QLineEdit* field = window->title_bar()->search_field();
    field->setFocus();
    ASSERT_TRUE(testing::run_events_until([&] { return field->hasFocus(); }));
    // A press on the field itself must not take the focus away, or clicking into the text would
    // end the typing.
    press(field, Qt::LeftButton);
    EXPECT_TRUE(field->hasFocus());
    press(window->pages()->currentWidget(), Qt::LeftButton);
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(NavigationTest, ResultsReachTheWikiTheMapsOrTheBrowserByType) {
    auto window = make_window();
    CustomTitleBar* bar = window->title_bar();
    emit bar->result_selected(Json{{"Type", "Map"}, {"Name", "Planet Arkadia"}});
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_MAPS);
    EXPECT_EQ(window->sidebar()->active_page(), PAGE_MAPS);
    EXPECT_EQ(page_at<MapsPlaceholderPage>(*window, PAGE_MAPS)->planet(), "planetarkadia");
    // The maps page reports no sub-state: the jump itself is not a point.
    EXPECT_EQ(window->history().current().page, PAGE_DASHBOARD);

    emit bar->result_selected(Json{{"Type", "MobMaturity"}, {"Name", "Atrox"}});
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_WIKI);
    EXPECT_EQ(window->history().current(), (NavState{PAGE_WIKI, Json::array({"Mobs", "Atrox"})}));

    // Names with slashes and dots stay inside one segment when opened from the window too:
    // "../admin" ends up as ..%2Fadmin under /users/.
    emit bar->result_selected(Json{{"Type", "User"}, {"Name", "../admin"}});
    emit bar->result_selected(Json{{"Type", "User"}, {"Name", "Jane Doe/x"}});
    emit bar->result_selected(Json{{"Type", "Society"}, {"Name", "The Guild"}});
    emit bar->create_requested("/items/weapons");
    EXPECT_EQ(browser.opened,
              (QStringList{"https://q.example/users/..%2Fadmin", "https://q.example/users/Jane%20Doe%2Fx",
                           "https://q.example/societies/The%20Guild", "https://q.example//items/weapons?mode=create"}));

    // Nothing to route: the window only comes forward.
    const int before = static_cast<int>(window->history().back_stack().size());
    // A type without a page and a result without a name both leave the page, the history and the
    // list of opened addresses as they were.
    emit bar->result_selected(Json{{"Type", "Shop"}, {"Name", "Booth"}});
    emit bar->result_selected(Json{{"Type", "Weapon"}, {"Name", ""}});
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_WIKI);
    EXPECT_EQ(static_cast<int>(window->history().back_stack().size()), before);
    EXPECT_EQ(browser.opened.size(), 4);
}

TEST_F(NavigationTest, OwnProfileOpensOnlyWhenSignedInWithAName) {
    auto window = make_window();
    emit window->sidebar()->profile_clicked();
    EXPECT_TRUE(browser.opened.empty());
    // Set after the window was built, so the name has to be read at the moment of the click and
    // not stored at the start.
    auth.name = "Jane Doe";
    emit window->sidebar()->profile_clicked();
    EXPECT_EQ(browser.opened, QStringList{"https://q.example/users/Jane%20Doe"});
}

TEST_F(NavigationTest, FailedMapsPageLeavesItsBlankSlotAndLogs) {
    PageFactories factories = placeholder_page_factories(false);
    // Replaces one factory in the default set, so the other pages stay as usual and a single
    // failure is tested.
    for (auto& [index, factory] : factories.pages) {
        if (index == PAGE_MAPS) factory = [](MainWindow&) -> QWidget* { throw std::runtime_error("no tiles"); };
    }
    testing::LogCapture logs;
    auto window = make_window(std::move(factories));
    // The jump still switches to the blank slot. The planet cannot be handed over, so the warning
    // names the slug that was lost.
    emit window->title_bar()->result_selected(Json{{"Type", "Map"}, {"Name", "Planet Arkadia"}});
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_MAPS);
    EXPECT_TRUE(
        logs.contains("Maps page is not available for map search navigation (slug=planetarkadia)", LogLevel::Warning));
    // Visits the blank page through the sidebar to record a point for it, then leaves it, so that
    // going back has to restore a page with nothing to call.
    click_sidebar(*window, PAGE_SKILLS);
    click_sidebar(*window, PAGE_MAPS);
    click_sidebar(*window, PAGE_SKILLS);
    window->title_bar()->back_button()->click();  // a point of the blank page shows it, calling nothing
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_MAPS);
}

TEST_F(NavigationTest, InventoryJumpWithoutAWikiPathLeavesThePageOnScreen) {
    auto window = make_window();
    click_sidebar(*window, PAGE_INVENTORY);
    // An unknown type gives no wiki path, so the user stays on the inventory instead of landing on
    // an empty wiki.
    emit app_signals.inventory_open_wiki(1, "NoSuchType", "Thing");
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_INVENTORY);
    // A known type without a name opens its category. A search result without a name, in contrast,
    // goes nowhere.
    emit app_signals.inventory_open_wiki(1, "Weapon", "");
    EXPECT_EQ(window->pages()->currentIndex(), PAGE_WIKI);
    EXPECT_EQ(window->history().current(), (NavState{PAGE_WIKI, Json::array({"Weapons"})}));
}

TEST_F(NavigationTest, SettingsFilterFromAJumpGoesWhenTheSidebarComesBack) {
    auto window = make_window();
    // The jump opens the settings page and fills its search box, so the user sees the matching
    // settings at once.
    window->open_video_settings();
    auto* settings = page_at<SettingsPlaceholderPage>(*window, PAGE_SETTINGS);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->search_box()->text(), "Video");
    EXPECT_EQ(window->sidebar()->active_page(), PAGE_SETTINGS);
    click_sidebar(*window, PAGE_SETTINGS);  // already the active button: nothing changes
    EXPECT_EQ(settings->search_box()->text(), "Video");
    // Leaving and coming back through the sidebar is a fresh visit, so the filter of the earlier
    // jump must be gone.
    click_sidebar(*window, PAGE_SKILLS);
    click_sidebar(*window, PAGE_SETTINGS);
    EXPECT_EQ(settings->search_box()->text(), "");
    // The settings page is already on screen here, and a jump must still set its own filter.
    window->open_dashboard_settings();
    EXPECT_EQ(settings->search_box()->text(), "Dashboard");
}

}  // namespace
}  // namespace quillane

#include "test_navigation.moc"
