// The overlay wiring over a real main window, overlay manager and configuration file, under the
// offscreen Qt platform, with a fake desktop whose game window has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/quillane_client.h"
#include "api/token_provider.h"
#include "app/windowed/overlay_wiring.h"
#include "app/windowed/page_factories.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/threads.h"
#include "core/work_queue.h"
#include "core/work_queues.h"
#include "exchange/exchange_store.h"
#include "exchange/favourites_store.h"
#include "overlay/confirm_overlay.h"
#include "overlay/grids/custom_grid_manager_dialog.h"
#include "overlay/grids/custom_grid_overlay.h"
#include "overlay/grids/grid_widget.h"
#include "overlay/notifications_overlay.h"
#include "overlay/overlay_manager.h"
#include "overlay/overlay_widget.h"
#include "overlay/scan_highlight_overlay.h"
#include "overlay/scan_summary_overlay.h"
#include "overlay/search_overlay_widget.h"
#include "qt_test_app.h"
#include "support/fake_backend.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/overlay_poll.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "support/written_config.h"
#include "ui/capture/recording_bar_overlay.h"
#include "ui/detail/detail_overlay_widget.h"
#include "ui/exchange/exchange_overlay.h"
#include "ui/gallery/gallery_overlay.h"
#include "ui/maps/map_overlay.h"
#include "ui/profiles/profile_overlay_widget.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/main_window.h"
#include "ui/shell/shell_page.h"
#include "ui/skills/skill_scan_page.h"
#include "ui/streams/stream_overlay.h"

namespace quillane {
namespace {

using testing::FakeBackend;

// Delivers the queued deleteLater() events at once, for all receivers, since the null receiver
// stands for any object. A test body runs outside a Qt event loop, where such deletions can stay
// queued, so a check that a QPointer has gone null after a close needs this call before it.
void run_deferred_deletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The one handle the fixture both registers with the fake desktop and gives the focus. The two
// calls must use the same value, or the manager would poll a desktop whose focused window is not
// the game.
constexpr WindowId GAME = 1000;

// The skills page's scan hooks with a scripted difference; counts what was applied.
class FakeSkillData : public SkillScanData {
public:
    std::map<std::string, double> get_all_values() const override { return {}; }
    // Works nothing out: the test scripts the answer in result beforehand, and so decides whether
    // the wiring sees growth, a decrease or no difference. Comparing leaves applied alone, so the
    // two steps can be checked apart.
    ScanSyncDelta sync_scan_results(const std::vector<SkillReading>& readings) override {
        compared.push_back(readings);
        return result;
    }
    // Reports success on each call, so the tests that reach it follow the path of a scan that was
    // stored.
    bool apply_scan_results(const std::vector<SkillReading>& readings) override {
        applied.push_back(readings);
        return true;
    }
    // Has to be filled in before Mark Complete, as it is copied out when the comparison is asked
    // for. Left at its default it lists no changes and no decreases.
    ScanSyncDelta result;
    // One inner list per call, in the order the readings arrived. The outer size is therefore the
    // number of calls, and the inner lists show duplicates and ordering.
    std::vector<std::vector<SkillReading>> compared;
    std::vector<std::vector<SkillReading>> applied;
};

// The Maps page as the overlay wiring sees it: what it was asked to show.
class RecordingMapsPage : public QWidget, public MapsOperations {
public:
    void navigate_to_planet(const std::string& slug) override { planets.push_back(slug); }
    void navigate_to_location(const std::string& planet, std::int64_t id) override {
        locations.emplace_back(planet, id);
    }
    std::vector<std::string> planets;
    std::vector<std::pair<std::string, std::int64_t>> locations;
};

// A page the main window can hold as a widget and the wiring can address through the scan
// interface. It hands out the fixture's skill data without owning it; the fixture declares that
// data before the window, so it outlives the page.
class FakeSkillsPage : public QWidget, public SkillScanPage {
public:
    explicit FakeSkillsPage(FakeSkillData* skill_data) : data_(skill_data) {}
    void clear_scan_results() override { ++clears; }
    void scan_results_stored() override { ++stored; }
    SkillScanData* skill_data_manager() override { return data_; }
    int clears = 0;
    int stored = 0;

private:
    FakeSkillData* data_;
};

// A tile that counts its teardown and may fail in it. Deleting a grid tears its tiles down twice;
// as the contract asks, only the first call does anything.
class CountingTile : public GridWidget {
public:
    // The counter belongs to the test and is written during teardown, so it must outlive the grid
    // holding the tile.
    CountingTile(int* teardowns, bool fail) : teardowns_(teardowns), fail_(fail) {}
    QWidget* create_widget(QWidget* parent) override { return new QWidget(parent); }
    // A tile without a context has been torn down already and returns at once. The base teardown
    // and the count both come before the throw, so a failing tile is still counted, and a second
    // call neither counts nor throws again.
    void teardown() override {
        if (!context()) return;
        GridWidget::teardown();
        ++*teardowns_;
        if (fail_) throw std::runtime_error("tile failed to stop");
    }

private:
    int* teardowns_;
    bool fail_;
};

// The factory ignores its Json argument and makes a new tile at each call. It captures the counter
// as a pointer, so several classes made with the same counter add up in it.
GridWidgetClassPtr counting_tile_class(const std::string& id, int* teardowns, bool fail) {
    auto cls = std::make_shared<GridWidgetClass>();
    cls->class_name = "CountingTile";
    cls->widget_id = id;
    cls->factory = [teardowns, fail](const Json&) { return new CountingTile(teardowns, fail); };
    return cls;
}

class OverlayWiringTest : public ::testing::Test {
protected:
    // The configuration's path comes from the temporary directory, which works because dir_ is
    // declared, and so constructed, before config_. In the body the game window is registered,
    // then focused, then polled for, so the manager has met the focused game before a test makes
    // its first overlay.
    explicit OverlayWiringTest(AppConfig initial = {}) : config_(std::move(initial), dir_.file("config.json")) {
        testing::qt_test_app();
        backend_.set_window(GAME, {"Entropia Universe Client", {0, 0, 1920, 1080}});
        backend_.set_foreground(GAME);
        EXPECT_TRUE(testing::poll_overlays(manager_));
    }

    // Builds the window (with the fake skills page) and the wiring, and runs the creation step to
    // its end (over turns of the event loop) unless asked only to start it.
    OverlayWiring& wiring(QuillaneClient* client = nullptr, bool until_created = true) {
        // The old wiring holds a reference to the old window, which is replaced further down, so
        // it has to go while that window still exists. Tests that call wiring() once per case rely
        // on this to start each case without the overlays of the one before.
        wiring_.reset();
        PageFactories factories = default_page_factories(true);
        // Only the two pages the wiring talks to are swapped; the other indices keep their default
        // factories. The factories run when the window makes the page, so a test can still observe
        // a window whose skills page does not exist yet.
        for (auto& [index, factory] : factories.pages)
            if (index == PAGE_SKILLS) {
                factory = [this](MainWindow&) { return new FakeSkillsPage(&skill_data_); };
            } else if (index == PAGE_MAPS) {
                factory = [](MainWindow&) { return new RecordingMapsPage; };
            }
        window_ = std::make_unique<MainWindow>(
            MainWindowServices{config_, config_.path(), bus_, app_signals_, nullptr, &backend_}, factories);
        wiring_ = std::make_unique<OverlayWiring>(OverlayWiringServices{
            .config = config_,
            .config_path = config_.path(),
            .bus = bus_,
            .app_signals = app_signals_,
            .main_window = *window_,
            .overlay_manager = manager_,
            .quillane_client = client,
            .exchange_store = &exchange_store_,
            .favourites_store = &favourites_store_,
            .dev_build = true,
            .run_in_background =
                [this](const std::string& name, std::function<void()> job) {
                    // Notes the name and then runs the job on the spot in the calling thread, so
                    // its effects can be checked as soon as the trigger returns. Anything about
                    // real threads needs another runner, as the loadout test sets up.
                    background_jobs_.push_back(name);
                    job();
                },
        });
        wiring_->create_overlays();
        if (until_created) {
            EXPECT_TRUE(testing::run_events_until([this] { return wiring_->overlays_ready(); }));
        }
        return *wiring_;
    }

    // Asking for the page also creates it if the window has not done so yet. A test about a
    // missing skills page must therefore not call this. The result is null if the page is not the
    // fake one.
    FakeSkillsPage* skills_page() { return dynamic_cast<FakeSkillsPage*>(window_->ensure_page(PAGE_SKILLS)); }

    // The order of these members matters. They are destroyed from the last to the first: the
    // wiring, then the window, then the stores, manager, backend, bus and configuration they refer
    // to, and the temporary directory at the end. A new member that the wiring or window uses
    // belongs above them.
    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    AppSignals app_signals_;
    FakeBackend backend_;
    OverlayManager manager_{config_, &bus_, nullptr, &backend_};
    FakeSkillData skill_data_;
    std::vector<std::string> background_jobs_;
    // Offline stores, as start-up makes them before the overlays.
    ExchangeStore exchange_store_{nullptr, nullptr};
    FavouritesStore favourites_store_{nullptr};
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<OverlayWiring> wiring_;
};

// The "_force_new" key is added only when asked for, so a plain reference lacks it altogether
// instead of carrying a false value.
Json item(const std::string& name, bool force_new = false) {
    Json ref{{"Type", "Weapon"}, {"Name", name}};
    if (force_new) ref["_force_new"] = true;
    return ref;
}

// ---- detail overlays ----

TEST_F(OverlayWiringTest, SelectingTwiceNavigatesTheOneVisibleDetailOverlay) {
    OverlayWiring& w = wiring();
    w.route_entity(item("Opalo"));
    DetailOverlayWidget* first = w.current_detail_overlay();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());

    // The unpinned visible overlay is reused: it moves on to the new item and pushes the old one
    // onto its history. After "Opalo" and then "Sollomate Opalo" the history holds just "Opalo".
    w.route_entity(item("Sollomate Opalo"));
    EXPECT_EQ(w.current_detail_overlay(), first);
    EXPECT_EQ(w.detail_overlays().size(), 1u);
    EXPECT_EQ(entity_text(first->item(), "Name"), "Sollomate Opalo");
    ASSERT_EQ(first->history().size(), 1u);
    EXPECT_EQ(entity_text(first->history()[0], "Name"), "Opalo");
}

// The position follows from how many detail overlays are visible when the new one is made. B finds
// one and stands one offset from A, C finds two and stands two offsets away. Once B and C are
// closed only A counts, so D is back at one offset.
TEST_F(OverlayWiringTest, ForcedNewDetailOverlaysStackByTheOffsetOfTheVisibleOnes) {
    OverlayWiring& w = wiring();
    w.route_entity(item("A"));
    QPoint base = w.current_detail_overlay()->pos();

    w.route_entity(item("B", true));
    DetailOverlayWidget* second = w.current_detail_overlay();
    EXPECT_EQ(second->pos(), base + QPoint(STACK_OFFSET, STACK_OFFSET));
    // The key only steers the routing and must not reach the item that is shown.
    EXPECT_FALSE(second->item().contains("_force_new"));

    w.route_entity(item("C", true));
    EXPECT_EQ(w.current_detail_overlay()->pos(), base + QPoint(2 * STACK_OFFSET, 2 * STACK_OFFSET));
    EXPECT_EQ(w.detail_overlays().size(), 3u);

    // With one of the earlier ones closed, the next one stands where the second did.
    second->set_wants_visible(false);
    w.current_detail_overlay()->set_wants_visible(false);
    w.route_entity(item("D", true));
    // Three had been made before D. The two closed ones are no longer held, which leaves A and D.
    EXPECT_EQ(w.detail_overlays().size(), 2u);
    EXPECT_EQ(w.current_detail_overlay()->pos(), base + QPoint(STACK_OFFSET, STACK_OFFSET));
}

TEST_F(OverlayWiringTest, APinnedDetailOverlayIsNeverReused) {
    struct Case {
        const char* name;
        bool pin_by_hand;
        bool auto_pin;
    };
    for (const Case& c : {Case{"pinned by the user", true, false}, Case{"pinned automatically", false, true}}) {
        SCOPED_TRACE(c.name);
        // Set before the overlay is made, as the automatic case expects A to be pinned without any
        // further step. The false value in the other case matters too, because the configuration
        // is shared by both rounds.
        config_.set(&AppConfig::auto_pin_detail_overlay, c.auto_pin);
        OverlayWiring& w = wiring();
        w.route_entity(item("A"));
        DetailOverlayWidget* first = w.current_detail_overlay();
        if (c.pin_by_hand) first->set_pinned(true);
        EXPECT_TRUE(first->pinned());

        // B is routed without forcing a new overlay, so it is the pin alone that keeps A from
        // being navigated. A must keep its item and an empty history, as a reused overlay would
        // have gained an entry.
        w.route_entity(item("B"));
        EXPECT_NE(w.current_detail_overlay(), first);
        EXPECT_EQ(entity_text(first->item(), "Name"), "A");
        EXPECT_TRUE(first->history().empty());
        EXPECT_EQ(w.detail_overlays().size(), 2u);
    }
}

// A maturity is shown as its mob. The name is taken from "MobName" if there is one, so "Atrox
// Young" with the mob "Atrox" becomes "Atrox"; otherwise the reference's own name stays, and with
// neither the name is empty. Both helper keys are gone afterwards, "_force_new" even when it was
// false. Other types pass through unchanged.
TEST_F(OverlayWiringTest, ReferencesAreRewrittenBeforeTheyAreShown) {
    struct Case {
        Json ref;
        std::string type;
        std::string name;
    };
    const std::vector<Case> cases = {
        {{{"Type", "MobMaturity"}, {"MobName", "Atrox"}, {"Name", "Atrox Young"}}, "Mob", "Atrox"},
        {{{"Type", "MobMaturity"}, {"Name", "Atrox Young"}}, "Mob", "Atrox Young"},
        {{{"Type", "MobMaturity"}, {"_force_new", true}}, "Mob", ""},
        {{{"Type", "Material"}, {"Name", "Animal Oil Residue"}, {"_force_new", false}},
         "Material",
         "Animal Oil Residue"},
    };
    OverlayWiring& w = wiring();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ref.dump());
        w.route_entity(c.ref);
        const EntityRef& shown = w.current_detail_overlay()->item();
        EXPECT_EQ(entity_text(shown, "Type"), c.type);
        EXPECT_EQ(entity_text(shown, "Name"), c.name);
        EXPECT_FALSE(shown.contains("_force_new"));
        EXPECT_FALSE(shown.contains("MobName"));
    }
}

// The slug is the name in lower case with spaces and brackets left out: "Arkadia Moon
// (Underground)" becomes "arkadiamoonunderground". A map reference goes to the map overlay alone,
// so there is still no detail overlay after all three.
TEST_F(OverlayWiringTest, AMapReferenceOpensTheExpandedMapAtThePlanetsSlug) {
    OverlayWiring& w = wiring();
    for (auto [name, slug] : {std::pair{"ROCKtropia", "rocktropia"}, std::pair{"Planet Calypso", "planetcalypso"},
                              std::pair{"Arkadia Moon (Underground)", "arkadiamoonunderground"}}) {
        w.route_entity(Json{{"Type", "Map"}, {"Name", name}});
        ASSERT_NE(w.map_overlay(), nullptr);
        EXPECT_EQ(w.map_overlay()->planet(), slug);
        EXPECT_TRUE(w.map_overlay()->expanded());
        EXPECT_TRUE(w.map_overlay()->isVisible());
    }
    EXPECT_EQ(w.current_detail_overlay(), nullptr);
}

TEST_F(OverlayWiringTest, AMobOpenedFromTheMapAndAPlaceOpenedFromADetailOverlayCrossOver) {
    OverlayWiring& w = wiring();
    // The map passes on a bare name, and the wiring turns it into a full reference of type "Mob".
    // The whole item is compared, so an extra key would fail the test as well.
    w.ensure_map_overlay()->open_mob("Atrox");
    ASSERT_NE(w.current_detail_overlay(), nullptr);
    EXPECT_EQ(w.current_detail_overlay()->item(), (Json{{"Name", "Atrox"}, {"Type", "Mob"}}));

    // The way back: the detail overlay gives the planet's display name and a location id, and the
    // wiring has to turn the name into the slug before the map can use it.
    emit w.current_detail_overlay()->open_map_location("Planet Calypso", 42);
    EXPECT_EQ(w.map_overlay()->planet(), "planetcalypso");
    EXPECT_EQ(w.map_overlay()->location_id(), 42);
    EXPECT_TRUE(w.map_overlay()->isVisible());
}

TEST_F(OverlayWiringTest, OpenInMapsTabShowsTheMapsPageWithoutBringingTheWindowForward) {
    OverlayWiring& w = wiring();
    MapOverlay* map = w.ensure_map_overlay();
    map->open_in_maps_tab();  // nothing selected: the page only
    // The page stack and the sidebar are checked separately, since the page could change while the
    // sidebar still marked another entry as active.
    EXPECT_EQ(window_->pages()->currentIndex(), PAGE_MAPS);
    EXPECT_EQ(window_->sidebar()->active_page(), PAGE_MAPS);
    auto* page = dynamic_cast<RecordingMapsPage*>(window_->ensure_page(PAGE_MAPS));
    ASSERT_NE(page, nullptr);
    // Both lists being empty shows that the wiring switched pages without asking the Maps page to
    // go anywhere.
    EXPECT_TRUE(page->locations.empty());
    EXPECT_TRUE(page->planets.empty());
}

// ---- creation ----

// The larger overlays are made one a turn of the event loop, in their order, so that the window
// answers between them; the toasts and the router are there from the first call, and the wiring
// says once when the last turn is done.
TEST_F(OverlayWiringTest, TheOverlaysComeOneATurnInOrderAndTheWiringSaysOnceAllAreThere) {
    // Passing false returns right after the creation step has been started, before any event has
    // run, so the checks up to the loop see the state of the very first moment.
    OverlayWiring& w = wiring(nullptr, false);
    int created = 0;
    QObject::connect(&w, &OverlayWiring::overlays_created, [&] { ++created; });
    EXPECT_NE(w.toast_manager(), nullptr);
    emit app_signals_.open_entity_overlay(Payload::of(item("Opalo")));
    ASSERT_NE(w.current_detail_overlay(), nullptr);

    // Names what exists in a fixed order, whatever order it was made in. A wrong order or two
    // overlays made in one turn would therefore show up as a different string in the list of
    // turns.
    const auto made = [&] {
        std::string names;
        if (w.search_overlay()) names += "search ";
        if (w.scan_summary_overlay()) names += "scan-summary ";
        if (w.hunt_overlay()) names += "hunt ";
        if (w.overlays_ready()) names += "ready";
        return names;
    };
    std::vector<std::string> turns{made()};
    // Only changes are recorded, so turns that add nothing do not matter. The limit of 100 turns
    // ends the loop even if the wiring never reports ready, and the comparison below then fails
    // instead of the test hanging.
    for (int turn = 0; turn < 100 && !w.overlays_ready(); ++turn) {
        QCoreApplication::processEvents();
        if (made() != turns.back()) turns.push_back(made());
    }
    EXPECT_EQ(turns, (std::vector<std::string>{"", "search ", "search scan-summary ", "search scan-summary hunt ",
                                               "search scan-summary hunt ready"}));
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(w.search_overlay()->isVisible());
    w.create_overlays();  // once only
    QCoreApplication::processEvents();
    EXPECT_EQ(created, 1);
}

// ---- menus, toasts and hotkeys ----

TEST_F(OverlayWiringTest, TheSearchBarShowsWithTheGameAndItsChoiceOpensTheDetailOverlay) {
    OverlayWiring& w = wiring();
    ASSERT_NE(w.search_overlay(), nullptr);
    EXPECT_TRUE(w.search_overlay()->isVisible());
    // Emitting the signal stands in for the user's choice, so this checks the connection to the
    // router and not the search itself.
    emit w.search_overlay()->result_selected(item("Opalo"));
    ASSERT_NE(w.current_detail_overlay(), nullptr);
    EXPECT_TRUE(w.current_detail_overlay()->isVisible());
    EXPECT_EQ(entity_text(w.current_detail_overlay()->item(), "Name"), "Opalo");
}

TEST_F(OverlayWiringTest, MenuEntriesToastsAndHotkeysToggleTheirOverlays) {
    // The recording bar's one-time setup dialog was dismissed in an earlier run.
    config_.set(&AppConfig::recording_bar_setup_shown, true);
    OverlayWiring& w = wiring();
    struct Case {
        const char* name;
        std::function<void()> trigger;
        std::function<QWidget*()> overlay;
    };
    // Each trigger is run twice, to show and then to hide. Entries for the same overlay follow one
    // another and each relies on the one before having left it hidden: the toast for the map can
    // only show it because the menu entry's second run closed it.
    const std::vector<Case> cases = {
        {"menu map", [&] { w.run_overlay_action("map"); }, [&] { return w.map_overlay(); }},
        {"search bar's menu map", [&] { emit w.search_overlay()->menu_action("map"); },
         [&] { return w.map_overlay(); }},
        {"toast map", [&] { w.on_toast_action("overlay", "map"); }, [&] { return w.map_overlay(); }},
        {"hotkey map", [&] { emit manager_.hotkey_pressed("map"); }, [&] { return w.map_overlay(); }},
        {"menu exchange", [&] { w.run_overlay_action("exchange"); }, [&] { return w.exchange_overlay(); }},
        {"toast exchange", [&] { w.on_toast_action("overlay", "exchange"); }, [&] { return w.exchange_overlay(); }},
        {"hotkey exchange", [&] { emit manager_.hotkey_pressed("exchange"); }, [&] { return w.exchange_overlay(); }},
        {"menu streams", [&] { w.run_overlay_action("streams"); }, [&] { return w.ensure_stream_overlay(); }},
        {"toast streams", [&] { w.on_toast_action("overlay", "streams"); }, [&] { return w.ensure_stream_overlay(); }},
        {"menu recording", [&] { w.run_overlay_action("recording"); }, [&] { return w.ensure_recording_bar(); }},
        {"menu gallery", [&] { w.run_overlay_action("gallery"); }, [&] { return w.ensure_gallery_overlay(); }},
        {"menu notifications", [&] { w.run_overlay_action("notifications"); },
         [&] { return w.ensure_notifications_overlay(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.trigger();
        // The overlay is fetched again through the case's function after the trigger, since the
        // first trigger may be what creates it.
        ASSERT_NE(c.overlay(), nullptr);
        EXPECT_TRUE(c.overlay()->isVisible());
        c.trigger();
        EXPECT_FALSE(c.overlay()->isVisible());
    }
    // Unknown names do nothing.
    w.run_overlay_action("bogus");
    w.on_toast_action("overlay", "bogus");
    w.on_toast_action("bogus", "map");
    // The last call names a real overlay under an unknown kind of action. The cases above left the
    // map hidden, so a stray toggle from any of these calls would show it here.
    EXPECT_FALSE(w.map_overlay()->isVisible());

    w.run_overlay_action("custom_grid");
    ASSERT_NE(w.custom_grid_manager(), nullptr);
    EXPECT_TRUE(w.custom_grid_manager()->isVisible());
    CustomGridManagerDialog* manager = w.custom_grid_manager();
    // Unlike the entries in the table this is not checked as a toggle. What counts is that a
    // second run keeps to the one dialog instead of making another.
    w.run_overlay_action("custom_grid");
    EXPECT_EQ(w.custom_grid_manager(), manager);
}

// The overlays are windows of their own made from the wiring's services: none is left behind when
// the wiring goes, a closed one whose deletion is still queued included, or it would be painted
// and timed (the recording bar's idle clock) against a configuration and manager that are gone.
TEST_F(OverlayWiringTest, TheOverlaysGoWithTheWiring) {
    config_.set(&AppConfig::recording_bar_setup_shown, true);
    OverlayWiring& w = wiring();
    w.route_entity(item("ArMatrix LR-35"));
    w.route_entity(Json{{"Type", "User"}, {"Name", "First"}});
    w.route_entity(Json{{"Type", "User"}, {"Name", "Second"}});  // closes the first, deleted later
    for (const char* entry : {"map", "exchange", "streams", "recording", "gallery", "notifications", "custom_grid"})
        w.run_overlay_action(entry);
    // Guarded pointers, because the widgets are deleted before they are looked at again. They turn
    // null on deletion, where plain pointers would dangle.
    std::vector<QPointer<QWidget>> made;
    QStringList kinds;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The list of top-level widgets also holds the main window, which the test owns and which
        // must survive, so only overlays and the grid manager dialog are kept.
        if (dynamic_cast<OverlayWidget*>(top) == nullptr && qobject_cast<CustomGridManagerDialog*>(top) == nullptr)
            continue;
        made.emplace_back(top);
        kinds.append(top->metaObject()->className());
    }
    // The search bar, the scan summary, the hunt overlay, the ones opened above and both profiles.
    EXPECT_GE(made.size(), 13u) << kinds.join(", ").toStdString();

    wiring_.reset();
    // No events run between the reset and this check, so the wiring itself has to delete the
    // profile whose deletion was still queued. The class name is only read when the check fails,
    // that is, when the pointer is not null.
    for (const QPointer<QWidget>& overlay : made) EXPECT_TRUE(overlay.isNull()) << overlay->metaObject()->className();
}

TEST_F(OverlayWiringTest, TheGridManagerOpensClosesAndDeletesGrids) {
    OverlayWiring& w = wiring();
    w.open_custom_grid_manager();
    CustomGridManagerDialog* dialog = w.custom_grid_manager();
    // Replaces the prompt for a new grid with a fixed answer, a name and a preset, so nothing
    // waits for input. The spaces around the name are there to show that it is stored trimmed, as
    // "Hunt".
    dialog->set_new_grid_runner([](QWidget*) { return std::pair<QString, QString>{"  Hunt  ", "Hunting Tracker"}; });
    std::string id = dialog->create_grid();
    EXPECT_EQ(dialog->row_count(), 1);
    ASSERT_EQ(testing::written_config(config_).custom_grids.size(), 1u);
    EXPECT_EQ(testing::written_config(config_).custom_grids[0]["name"], "Hunt");
    // The new grid opens at once with its preset's tiles, and its row then offers "Close".
    ASSERT_EQ(w.custom_grid_overlays().count(id), 1u);
    EXPECT_EQ(w.custom_grid_overlays().at(id)->tiles().size(), 4u);
    EXPECT_EQ(w.custom_grid_overlays().at(id)->size(), QSize(480, 504));
    EXPECT_EQ(dialog->rows()[0]->toggle_button()->text(), "Close");

    // The grid is open already, so asking again must leave the same single overlay visible and not
    // hide it.
    emit dialog->open_grid(QString::fromStdString(id));
    ASSERT_EQ(w.custom_grid_overlays().count(id), 1u);
    EXPECT_TRUE(w.custom_grid_overlays().at(id)->isVisible());
    GridManagerRow* row = dialog->rows()[0];
    row->start_rename();
    row->name_edit()->setText("Loot");
    // The new name is taken over only here. It has to reach both the title of the open overlay and
    // the written configuration.
    row->commit_rename();
    EXPECT_EQ(w.custom_grid_overlays().at(id)->title(), "Loot");
    EXPECT_EQ(testing::written_config(config_).custom_grids[0]["name"], "Loot");
    // Closing only hides the grid: its overlay stays in the map. Deleting it below is what removes
    // the overlay, the row and the saved entry.
    emit dialog->close_grid(QString::fromStdString(id));
    EXPECT_FALSE(w.custom_grid_overlays().at(id)->isVisible());
    emit dialog->grid_deleted(QString::fromStdString(id));
    EXPECT_TRUE(w.custom_grid_overlays().empty());
    EXPECT_EQ(dialog->row_count(), 0);
    EXPECT_TRUE(testing::written_config(config_).custom_grids.empty());
}

// ---- profiles ----

TEST_F(OverlayWiringTest, ASecondProfileReplacesTheFirstUnlessItIsPinnedHiddenOrForcedNew) {
    struct Case {
        const char* name;
        bool pin;
        bool hide;
        bool force_new;
        bool first_stays;
    };
    // The columns are pin, hide, force new and whether the first profile stays. Only an unpinned,
    // visible first profile met by a plain reference is replaced; each other row changes a single
    // condition and keeps it.
    const Case cases[] = {
        {"plain", false, false, false, false},
        {"pinned", true, false, false, true},
        {"hidden", false, true, false, true},
        {"force-new", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayWiring& w = wiring();
        w.route_entity(Json{{"Type", "User"}, {"Name", "First"}});
        QPointer<ProfileOverlayWidget> first = w.current_profile_overlay();
        ASSERT_TRUE(first);
        if (c.pin) first->set_pinned(true);
        if (c.hide) first->set_wants_visible(false);

        Json second{{"Type", "User"}, {"Name", "Second"}};
        if (c.force_new) second["_force_new"] = true;
        w.route_entity(second);
        // A replaced profile is deleted later, so without this the pointer would still be set in
        // the plain case and it would look as if both had stayed.
        run_deferred_deletes();

        ASSERT_TRUE(w.current_profile_overlay());
        EXPECT_EQ(w.current_profile_overlay()->user_name(), "Second");
        EXPECT_TRUE(w.current_profile_overlay()->isVisible());
        EXPECT_EQ(static_cast<bool>(first), c.first_stays);
        if (first) {
            EXPECT_NE(first.data(), w.current_profile_overlay());
        }
        // The hidden profile is kept but stays hidden, so it is left out of the visibility check.
        if (first && !c.hide) {
            EXPECT_TRUE(first->isVisible());
        }
    }
}

// ---- custom grids ----

TEST_F(OverlayWiringTest, DeletingAGridRemovesItsEntryAndSavesAndTearsDownAnOpenOne) {
    config_.set(&AppConfig::custom_grids,
                Json::array({Json{{"id", "g1"}, {"name", "Loot"}}, Json{{"id", "g2"}, {"name", "Skills"}},
                             Json{{"id", "g3"}, {"name", "Market"}}}));
    OverlayWiring& w = wiring();

    // Never opened: only the configuration changes, and it is on disk.
    w.delete_custom_grid("g1");
    EXPECT_TRUE(w.custom_grid_overlays().empty());
    Json saved = testing::written_config(config_).custom_grids;
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]["id"], "g2");
    EXPECT_EQ(saved[1]["id"], "g3");

    // Opened with tiles: every tile is torn down, even after one of them fails.
    int teardowns = 0;
    CustomGridOverlay* grid = w.ensure_custom_grid("g2");
    EXPECT_EQ(grid->title(), "Skills");
    // The failing tile goes in first, so the count of 2 below can only be reached if the teardown
    // carries on after its exception.
    ASSERT_TRUE(grid->add_widget(counting_tile_class("test.failing", &teardowns, true), Json::object(), 0, 0));
    ASSERT_TRUE(grid->add_widget(counting_tile_class("test.counting", &teardowns, false), Json::object(), 1, 0));
    grid->set_wants_visible(true);
    QPointer<CustomGridOverlay> watched = grid;
    w.delete_custom_grid("g2");
    run_deferred_deletes();
    EXPECT_EQ(teardowns, 2);
    EXPECT_FALSE(watched);
    EXPECT_TRUE(w.custom_grid_overlays().empty());
    saved = testing::written_config(config_).custom_grids;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["id"], "g3");

    // A grid renamed before it was ever opened this run keeps its new name.
    w.open_custom_grid_manager();
    CustomGridManagerDialog* dialog = w.custom_grid_manager();
    // Only "g3" is left by now, so it is entry 0 in the file and row 0 in the dialog. No overlay
    // exists for it, so the rename has to work through the configuration alone.
    emit dialog->grid_renamed("g3", "Prices");
    EXPECT_EQ(testing::written_config(config_).custom_grids[0]["name"], "Prices");
    EXPECT_EQ(dialog->rows()[0]->name_label()->text(), "Prices");
}

// ---- scan overlays ----

class ScanDebugSavedOnTest : public OverlayWiringTest {
protected:
    // Static because it is called for the base class's argument, before any part of the fixture
    // has been constructed.
    static AppConfig debug_on() {
        AppConfig c;
        c.scan_overlay_debug = true;
        return c;
    }
    // Writes the setting to disk as well, so the wiring meets it both in memory and in the file,
    // as it would after a run that ended with the debug overlay on.
    ScanDebugSavedOnTest() : OverlayWiringTest(debug_on()) { save_config(config_.snapshot(), config_.path()); }
};

TEST_F(ScanDebugSavedOnTest, TheDebugOverlayStartsOffAndTheHotkeyFlipsIt) {
    ASSERT_TRUE(testing::written_config(config_).scan_overlay_debug);
    OverlayWiring& w = wiring();
    // Building the wiring has switched the setting off in memory and in the file, and no highlight
    // overlay was made for it.
    EXPECT_FALSE(config_.get(&AppConfig::scan_overlay_debug));
    EXPECT_FALSE(testing::written_config(config_).scan_overlay_debug);
    EXPECT_EQ(w.scan_highlight_overlay(), nullptr);

    int changes = 0;
    // The counter is a local, while the bus belongs to the fixture and outlives the test body. The
    // subscription is therefore ended below, before the counter goes.
    auto token = bus_.subscribe(EVENT_CONFIG_CHANGED, [&] { ++changes; });
    w.toggle_scan_overlay_debug();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(testing::written_config(config_).scan_overlay_debug);
    QPointer<ScanHighlightOverlay> highlight = w.scan_highlight_overlay();
    ASSERT_TRUE(highlight);

    w.toggle_scan_overlay_debug();
    run_deferred_deletes();
    EXPECT_EQ(w.scan_highlight_overlay(), nullptr);
    EXPECT_FALSE(highlight);
    EXPECT_FALSE(testing::written_config(config_).scan_overlay_debug);
    bus_.unsubscribe(EVENT_CONFIG_CHANGED, token);
}

// Sets just the name and the points, which are what these tests compare; the other fields keep
// their defaults.
SkillReading scanned(const std::string& name, double points) {
    SkillReading reading;
    reading.skill_name = name;
    reading.current_points = points;
    return reading;
}

// Reduces readings to pairs that can be compared directly. The order is kept, so the comparisons
// also check how the list was sorted.
std::vector<std::pair<std::string, double>> points_of(const std::vector<SkillReading>& readings) {
    std::vector<std::pair<std::string, double>> out;
    for (const SkillReading& r : readings) out.emplace_back(r.skill_name, r.current_points);
    return out;
}

// Mark Complete first compares the readings with what is stored. Without changes it only logs;
// with growth alone it applies them in the background. A single decrease holds back everything,
// growth included, until Sync Anyway, while cancelling or not answering applies nothing.
TEST_F(OverlayWiringTest, MarkCompleteSyncsChangesAndWaitsForSyncAnywayWhenSkillsShrank) {
    // Rifle is read twice: the later reading replaces the earlier one; the list goes on in display
    // order, the most points first.
    const std::vector<SkillReading> readings{scanned("Rifle", 1100), scanned("Anatomy", 5001), scanned("Rifle", 1200)};
    const std::vector<std::pair<std::string, double>> expected{{"Anatomy", 5001}, {"Rifle", 1200}};
    struct Case {
        const char* name;
        std::map<std::string, double> changes;
        std::vector<ShrunkSkill> shrunk;
        int answer;  // 0 none, 1 confirm, -1 cancel
        std::size_t applied;
        const char* logged;
    };
    const Case cases[] = {
        {"no differences", {}, {}, 0, 0, "Scan complete — no changes to sync"},
        {"grown only", {{"Anatomy", 5001}}, {}, 0, 1, "Scan results synced: 1 changes"},
        {"shrunk, not answered", {{"Rifle", 1200}}, {{"Rifle", 1234.4, 1200}}, 0, 0, nullptr},
        {"shrunk, cancelled", {{"Rifle", 1200}}, {{"Rifle", 1234.4, 1200}}, -1, 0, nullptr},
        {"shrunk, Sync Anyway",
         {{"Rifle", 1200}, {"Anatomy", 5001}},
         {{"Rifle", 1234.4, 1200}},
         1,
         1,
         "Scan results synced: 2 changes"},
        // The warning lists decreases in scan order, not by name.
        {"two shrunk, Sync Anyway",
         {{"Rifle", 1200}, {"Anatomy", 5001}},
         {{"Rifle", 1234.4, 1200}, {"Anatomy", 5100, 5001}},
         1,
         1,
         "Scan results synced: 2 changes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture log;
        // Assigned in place, so the calls recorded in the previous case are dropped while the
        // address the page was given stays valid.
        skill_data_ = FakeSkillData{};
        skill_data_.result.changes = c.changes;
        skill_data_.result.shrunk = c.shrunk;
        background_jobs_.clear();
        OverlayWiring& w = wiring();
        // Creates the page before Mark Complete, which does nothing without one.
        FakeSkillsPage* page = skills_page();
        ASSERT_NE(page, nullptr);

        for (const SkillReading& reading : readings) w.scan_summary_overlay()->add_reading(reading);
        w.scan_summary_overlay()->flush();
        w.scan_summary_overlay()->mark_complete();
        ASSERT_EQ(skill_data_.compared.size(), 1u);
        EXPECT_EQ(points_of(skill_data_.compared[0]), expected);
        ConfirmOverlay* confirm = w.confirm_overlay();
        EXPECT_EQ(confirm != nullptr, !c.shrunk.empty());
        if (confirm) {
            QStringList lines;
            for (const ShrunkSkill& s : c.shrunk)
                lines.append(s.skill_name == "Rifle" ? "  Rifle: 1234 → 1200 (-34)" : "  Anatomy: 5100 → 5001 (-99)");
            EXPECT_EQ(confirm->title(), "Skill Points Decreased");
            EXPECT_EQ(confirm->confirm_button()->text(), "Sync Anyway");
            EXPECT_EQ(confirm->message(), "The following skills have fewer points than previously recorded:");
            EXPECT_EQ(confirm->detail_lines(), lines);
            EXPECT_EQ(confirm->footer_note(), "This can happen when skills are sold in-game. Sync anyway?");
            EXPECT_TRUE(confirm->isVisible());
            if (c.answer == 1) confirm->confirm();
            if (c.answer == -1) confirm->cancel();
        }
        ASSERT_EQ(skill_data_.applied.size(), c.applied);
        if (c.applied) {
            // The whole list is applied, not just the changed skills: in the case where only
            // Anatomy grew, Rifle is passed on too.
            EXPECT_EQ(points_of(skill_data_.applied[0]), expected);
            EXPECT_EQ(background_jobs_, std::vector<std::string>{"skill-sync"});
        }
        // The page hears of the stored scan on the GUI thread.
        QCoreApplication::processEvents();
        EXPECT_EQ(page->stored, static_cast<int>(c.applied));
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        // Covers the cases without an expected log line: a warning that was cancelled or left open
        // must not be reported as a sync.
        EXPECT_FALSE(log.contains("Scan results synced") && c.applied == 0);

        // Mark Complete empties the page's scan results as Clear does.
        EXPECT_EQ(page->clears, 1);
        w.scan_summary_overlay()->clear_entries();
        EXPECT_EQ(page->clears, 2);
    }
}

TEST_F(OverlayWiringTest, MarkCompleteBeforeTheSkillsPageExistsDoesNothing) {
    // A change is scripted so that a sync would have something to apply; the empty list below then
    // shows that none was attempted.
    skill_data_.result.changes = {{"Rifle", 1}};
    OverlayWiring& w = wiring();
    w.scan_summary_overlay()->add_reading(scanned("Rifle", 1));
    w.scan_summary_overlay()->flush();
    w.scan_summary_overlay()->mark_complete();
    w.scan_summary_overlay()->clear_entries();
    EXPECT_TRUE(skill_data_.applied.empty());
    EXPECT_EQ(w.confirm_overlay(), nullptr);
    // Neither Mark Complete nor Clear may bring the page into being just to tell it something.
    EXPECT_FALSE(window_->page_created().count(PAGE_SKILLS));
}

// ---- creating a loadout ----

class SignedIn : public TokenProvider {
public:
    bool is_authenticated() const override { return true; }
    std::optional<std::string> get_access_token() override { return "token"; }
};

// The GUI thread hands the request to a thread and returns; the reply is held back by the fake
// service until the GUI thread has moved on, so a waiting GUI thread would show as a time-out.
TEST_F(OverlayWiringTest, CreatingALoadoutNeverWaitsOnTheNetworkOnTheGuiThread) {
    testing::FakeService service;
    std::mutex mutex;
    std::condition_variable changed;
    // Shared by the GUI thread, the service's handler and the background job, and read or written
    // under the mutex while those threads are running.
    bool gui_returned = false, answered = false, gui_returned_before_reply = false;
    std::string thread;
    service.on("POST", "/api/tools/loadout", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mutex);
        // Waiting releases the mutex, so the GUI thread can set its flag. If the GUI thread were
        // itself waiting for this reply, the flag would stay false, the wait would end after 10
        // seconds with false and the check below would fail.
        gui_returned_before_reply = changed.wait_for(lock, std::chrono::seconds(10), [&] { return gui_returned; });
        response.set_content(R"({"Id": "new"})", "application/json");
    });
    config_.set(&AppConfig::quillane_base_url, service.base_url());
    SignedIn auth;
    QuillaneClient client(config_, &auth, &bus_);
    OverlayWiring& w = wiring(&client);
    // The real background runner this time.
    wiring_ = nullptr;
    wiring_ = std::make_unique<OverlayWiring>(OverlayWiringServices{
        .config = config_,
        .config_path = config_.path(),
        .bus = bus_,
        .app_signals = app_signals_,
        .main_window = *window_,
        .overlay_manager = manager_,
        .quillane_client = &client,
        .run_in_background =
            [&](const std::string& name, std::function<void()> job) {
                work_queue(WorkKind::Service)->post(name, [&, job](std::stop_token) {
                    job();
                    // Locked only after the job is done. The job waits for the reply, and the
                    // handler needs this mutex to send it, so holding it across the job would
                    // leave each waiting for the other.
                    std::lock_guard lock(mutex);
                    thread = current_thread_name();
                    answered = true;
                    changed.notify_all();
                });
            },
    });
    static_cast<void>(w);
    wiring_->route_entity(item("Opalo"));
    emit wiring_->current_detail_overlay()->create_loadout(Json{{"Name", "Opalo loadout"}});
    {
        std::unique_lock lock(mutex);
        // Reached only once the signal's handlers have returned, which is what the flag tells the
        // service. Waiting for the answer afterwards also keeps the locals alive that the job uses
        // by reference.
        gui_returned = true;
        changed.notify_all();
        changed.wait(lock, [&] { return answered; });
    }
    EXPECT_TRUE(gui_returned_before_reply);
    // The worker's thread name, read inside the job, is the name the wiring passed to the runner,
    // so this also shows that the request did not run on the GUI thread.
    EXPECT_EQ(thread, "loadout-create");
    ASSERT_EQ(service.requests().size(), 1u);
    // Wrapped as the loadout library sends loadouts.
    const Json body = Json::parse(service.requests()[0].body);
    // The wrapper takes its name from the loadout, carries the loadout unchanged under "data" and
    // marks it as not public.
    EXPECT_EQ(body["name"], "Opalo loadout");
    EXPECT_EQ(body["data"], (Json{{"Name", "Opalo loadout"}}));
    EXPECT_EQ(body["public"], false);
}

}  // namespace
}  // namespace quillane
