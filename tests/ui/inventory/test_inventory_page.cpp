// The inventory page against the real web client and a fake service: when it loads, how it values
// and shows the entries, and that a load begun for one sign-in never shows after it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/thread_registry.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/modal_driver.h"
#include "support/ui_wait.h"
#include "ui/inventory/inventory_page.h"
#include "ui/inventory/item_detail_dialog.h"
#include "ui/inventory/markup_editor_dialog.h"
#include "ui/shell/app_signals.h"

namespace quillane::testing {
namespace {

constexpr const char* INVENTORY = "/api/users/inventory";
constexpr const char* MARKUPS = "/api/users/inventory/markups";
constexpr const char* MARKET = "/api/market/exchange";
constexpr const char* INGAME = "/api/market/prices/snapshots/latest";

// Leaves out the Mystery Thing, so the exchange can price only items 1 and 7.
const char* const MARKET_BODY = R"({"Weapons": {"Rifles": [
    {"i": 1, "n": "Shotgun", "t": "Weapon", "v": 10, "w": 12, "m": 11}]},
  "Materials": {"Ores": [{"i": 7, "n": "Lysterium Stone", "t": "Material", "v": 0.01, "m": 105}]}})";

// Four entries are in Calypso, one is in Arkadia, and the last has no container and counts as
// carried. The three Shotguns differ only in value and place, so tests tell them apart by value.
// The paths cover a numbered name, a nested one, a number without a name, a # without a number,
// and no path at all.
const char* const INVENTORY_BODY = R"([
  {"item_id": 1, "item_name": "Shotgun", "quantity": 1, "value": 8, "container": "Calypso", "container_path": "Backpack#18"},
  {"item_id": 7, "item_name": "Lysterium Stone", "quantity": 250, "value": 2.5, "container": "Calypso", "container_path": "Chest#1 > Box#22"},
  {"item_id": 0, "item_name": "Mystery <b>Thing</b>", "quantity": 1, "value": 1.5, "container": "Arkadia", "container_path": "#5"},
  {"item_id": 1, "item_name": "Shotgun", "quantity": 1, "value": 9, "container": "Calypso", "container_path": "Box#"},
  {"item_id": 7, "item_name": "Lysterium Stone", "quantity": 3, "value": 0.03, "container": "Calypso"},
  {"item_id": 1, "item_name": "Shotgun", "quantity": 1, "value": 7}])";

class InventoryPageTest : public ::testing::Test {
protected:
    InventoryPageTest() {
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
        service_.reply("GET", MARKET, 200, MARKET_BODY);
        service_.reply("GET", INVENTORY, 200, INVENTORY_BODY);
        // Only the middle record is usable: the first has text where a number belongs and the last
        // has no item id. Neither may cost item 7 its markup.
        service_.reply("GET", MARKUPS, 200, R"([{"item_id": 1, "markup": "bad"}, {"item_id": 7, "markup": 120},
                                               {"markup": 5}])");
        // The row carries a name but no item id, so only the name can tie it to the Shotgun. The
        // weekly and monthly markups are null, which lets a test see what happens when the chosen
        // period has no price.
        service_.reply("GET", INGAME, 200,
                       R"([{"item_name": "Shotgun", "markup_1d": 5, "markup_7d": null, "markup_30d": null}])");
    }

    std::unique_ptr<InventoryPage> make_page() {
        auto page = std::make_unique<InventoryPage>(InventoryPageServices{
            .app_signals = signals_,
            .quillane_client = &client_,
            .signed_in = [this] { return signed_in_.load(); },
        });
        page->resize(900, 600);
        return page;
    }

    // Also ends after a failed load, which loaded() would not accept, so tests that expect a
    // failure wait with this one.
    static bool settled(const InventoryPage& page) {
        return run_events_until([&] { return !page.loading() && page.loading_label()->isHidden(); });
    }

    // Showing the page is what starts the first load; nothing here calls load_data(). A load that
    // fails leaves data_loaded() false, so the wait does not succeed.
    static bool loaded(InventoryPage& page) {
        page.show();
        return run_events_until([&] { return page.data_loaded() && page.loading_label()->isHidden(); });
    }

    // The name alone is not enough, because three Shotguns share it. The exact comparison of
    // doubles works because the values looked up (8, 2.5 and 1.5) have exact binary forms. The
    // default of -1 keeps a record without a value from matching, and the pointer refers into the
    // given list, so use it at once.
    static const Json* find(const std::vector<Json>& list, const std::string& name, double tt) {
        for (const Json& record : list) {
            if (record.value("item_name", "") == name && record.value("_tt_value", -1.0) == tt) return &record;
        }
        return nullptr;
    }

    // Both flags change before the signal goes out: the page asks signed_in_ and the client asks
    // auth_, and a slot that starts a load must find them in agreement.
    void sign(bool in) {
        signed_in_ = in;
        auth_.signed_in = in;
        emit signals_.auth_state_changed(Payload{});
    }

    // For a state that other threads change: polls, since no event may come to wake a wait.
    template <class Predicate>
    static bool poll_until(Predicate predicate) {
        const QDeadlineTimer deadline(10000);
        while (!predicate()) {
            if (deadline.hasExpired()) return false;
            // Handles events on every pass, so results that loaders post while this waits are
            // delivered too.
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
        return true;
    }

    // Until no loader thread is left; then every loader's result waits in the queue, and is handled.
    static void wait_loaders_done() {
        // ASSERT returns only from this helper, so after a timeout the calling test goes on to its
        // next line.
        ASSERT_TRUE(poll_until([] {
            for (const ThreadEntry& entry : registered_threads()) {
                if (entry.name == "inv-loader" && entry.alive) return false;
            }
            return true;
        }));
        // The last loader may post its result after the final pass of the poll has handled events,
        // so one more pass is needed to deliver it.
        QCoreApplication::processEvents();
    }

    FakeService service_;
    SharedConfig config_;
    EventBus bus_;
    FakeTokenProvider auth_;
    // Built from the three members above it, which must therefore outlive it; keep the declaration
    // order.
    QuillaneClient client_{config_, &auth_, &bus_};
    AppSignals signals_;
    // Atomic so that the callback may be asked from any thread while the test changes the value.
    std::atomic<bool> signed_in_{true};
};

TEST_F(InventoryPageTest, SignedOutAsksToLogInAndSendsNothing) {
    // Set directly and not through sign(), since there is no page yet to hear the signal.
    signed_in_ = false;
    auto page = make_page();
    page->show();
    // Showing the page and asking for a refresh are separate ways to start a load, and neither may
    // send a request while signed out.
    page->load_data();
    EXPECT_EQ(page->status_label()->text(), "Log in to view your inventory.");
    EXPECT_FALSE(page->status_label()->isHidden());
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(InventoryPageTest, ValuesEntriesBySourceAndPeriod) {
    auto page = make_page();
    ASSERT_TRUE(loaded(*page));
    EXPECT_EQ(page->enriched().size(), 6u);
    // The malformed markup of the Shotgun is skipped; the in-game daily price values it.
    EXPECT_EQ((*find(page->enriched(), "Shotgun", 8))["_value_source"], "ingame");
    // Item 7 is on the exchange too, but the user's own markup of 120 goes first.
    EXPECT_EQ((*find(page->enriched(), "Lysterium Stone", 2.5))["_value_source"], "custom");
    // Item id 0 has no markup and no market entry, so the entry keeps its plain value, which is
    // also the 1.50 PED that the summary lists as unknown.
    EXPECT_EQ((*find(page->enriched(), "Mystery <b>Thing</b>", 1.5))["_value_source"], "default");
    EXPECT_NE(page->summary_label()->text().toStdString().find("  |  Unknown: 1.50 PED"), std::string::npos);

    // Weekly: the row has only a daily markup, so the exchange price applies.
    page->period_combo()->setCurrentIndex(page->period_combo()->findData("7d"));
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ((*find(page->enriched(), "Shotgun", 8))["_value_source"], "exchange");

    // Goes back to the daily period first. The in-game price would apply again there, so an
    // exchange value can now only come from the chosen source.
    page->period_combo()->setCurrentIndex(page->period_combo()->findData("1d"));
    page->source_combo()->setCurrentIndex(page->source_combo()->findData("exchange"));
    ASSERT_TRUE(settled(*page));
    // The period selects among the in-game markups, so it has no use with the exchange as the
    // source.
    EXPECT_TRUE(page->period_combo()->isHidden());
    EXPECT_EQ((*find(page->enriched(), "Shotgun", 8))["_value_source"], "exchange");
}

TEST_F(InventoryPageTest, PlanetComboListsContainersCarriedLastAndKeepsItsChoice) {
    auto page = make_page();
    ASSERT_TRUE(loaded(*page));
    QComboBox* planets = page->planet_combo();
    ASSERT_EQ(planets->count(), 4);
    // The total is the sum of the rows below it: 1 + 4 + 1 = 6.
    EXPECT_EQ(planets->itemText(0), "All Planets (6)");
    EXPECT_EQ(planets->itemText(1), "Arkadia (1)");
    EXPECT_EQ(planets->itemText(2), "Calypso (4)");
    EXPECT_EQ(planets->itemText(3), "Carried (1)");

    planets->setCurrentIndex(2);
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(page->filtered().size(), 4u);
    page->load_data();
    ASSERT_TRUE(settled(*page));
    // Compares the data and not the text, because the text includes a count that can change with
    // each load.
    EXPECT_EQ(planets->currentData().toString(), "Calypso");

    // The only entry left has no container, so Calypso is no longer in the list. The choice must
    // fall back to all; a filter left on Calypso would hide the one entry that remains.
    service_.reply("GET", INVENTORY, 200, R"([{"item_id": 1, "item_name": "Shotgun", "value": 7}])");
    page->load_data();
    ASSERT_TRUE(settled(*page));
    EXPECT_EQ(planets->currentData().toString(), "all");
    EXPECT_EQ(page->filtered().size(), 1u);
}

TEST_F(InventoryPageTest, RefreshDuringALoadStartsNothingAndAFailedFirstLoadRepeatsAtTheNextShow) {
    // Replaces the reply set in the constructor; it has to happen before the page is shown,
    // because that starts the load.
    service_.reply("GET", INVENTORY, 500, "{}");
    auto page = make_page();
    page->show();
    page->load_data();  // while the first runs
    ASSERT_TRUE(settled(*page));
    // Two requests here would mean that load_data() had started a second load beside the running
    // one.
    EXPECT_EQ(service_.count("GET", INVENTORY), 1u);
    EXPECT_EQ(page->status_label()->text(), "Failed to load inventory. Please check your login.");
    EXPECT_FALSE(page->data_loaded());

    service_.reply("GET", INVENTORY, 200, INVENTORY_BODY);
    // Showing a visible widget does nothing, so the page has to be hidden first for the next show
    // to trigger the repeat.
    page->hide();
    page->show();
    ASSERT_TRUE(run_events_until([&] { return page->data_loaded() && page->loading_label()->isHidden(); }));
    // Counts over the whole test: the failed load and its repeat.
    EXPECT_EQ(service_.count("GET", INVENTORY), 2u);
    EXPECT_TRUE(page->status_label()->isHidden());
}

TEST_F(InventoryPageTest, OfTwoQuickFilterChangesOnlyTheSecondApplies) {
    auto page = make_page();
    ASSERT_TRUE(loaded(*page));
    // No events run between the two changes, so a result for the first cannot be handled before
    // the second is made.
    page->markup_combo()->setCurrentIndex(page->markup_combo()->findData("has-markup"));
    page->planet_combo()->setCurrentIndex(page->planet_combo()->findData("Arkadia"));
    ASSERT_TRUE(settled(*page));
    // The second pass has to honour both filters. Arkadia holds only the Mystery Thing, which has
    // no markup, so nothing is left; with the planet filter alone, one entry would remain.
    EXPECT_TRUE(page->filtered().empty());
    EXPECT_EQ(page->summary_label()->text().toStdString(), "0 items  |  TT: 0.00 PED  |  Est: 0.00 PED");
}

TEST_F(InventoryPageTest, TreeShowsContainersAboveItemsInBothDirections) {
    auto page = make_page();
    ASSERT_TRUE(loaded(*page));
    page->set_view(VIEW_TREE);
    ASSERT_TRUE(settled(*page));
    QTreeWidget* tree = page->tree();
    QStringList roots;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) roots << tree->topLevelItem(i)->text(0);
    // A root is the first part of the path without its number, so Backpack#18 becomes Backpack. #5
    // and Box# stay whole because one lacks a name and the other a number. Entries without a path
    // go under a root made from their container, or under Carried when they have none.
    EXPECT_EQ(roots, (QStringList{"#5", "Backpack", "Box#", "Chest", "STORAGE (Calypso)", "STORAGE (Carried)"}));
    QTreeWidgetItem* chest = tree->topLevelItem(3);
    ASSERT_EQ(chest->childCount(), 1);
    EXPECT_EQ(chest->child(0)->text(0), "Box");
    // The stack of 250 units counts once: the column counts entries, not units.
    EXPECT_EQ(chest->text(1), "1");
    EXPECT_EQ(chest->child(0)->child(0)->text(0), "Lysterium Stone (x250)");

    // A root with one container and one item: the container stays first in both orders.
    Json wide = Json::parse(INVENTORY_BODY);
    // Uses the same Chest#1 as the stone's path, so it joins that root beside Box. By name Aaa
    // would come before Box, so an ascending sort would put the item on top if containers were not
    // kept first.
    wide.push_back({{"item_id", 7}, {"item_name", "Aaa"}, {"value", 1}, {"container_path", "Chest#1"}});
    service_.reply("GET", INVENTORY, 200, wide.dump());
    page->load_data();
    ASSERT_TRUE(settled(*page));
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        for (int column = 0; column < 4; ++column) {
            tree->sortByColumn(column, order);
            // Sorting moves the roots, so the chest is looked up again by name after each sort.
            QTreeWidgetItem* root = nullptr;
            for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                if (tree->topLevelItem(i)->text(0) == "Chest") root = tree->topLevelItem(i);
            }
            ASSERT_NE(root, nullptr);
            ASSERT_EQ(root->childCount(), 2);
            EXPECT_EQ(root->child(0)->text(0), "Box") << column << order;
        }
    }
}

TEST_F(InventoryPageTest, ListSortsMissingMarkupFirstAndClicksOpenTheRightThings) {
    Json body = Json::parse(INVENTORY_BODY);
    service_.reply("GET", INVENTORY, 200, body.dump());
    auto page = make_page();
    ASSERT_TRUE(loaded(*page));
    QTreeWidget* table = page->table();
    ASSERT_EQ(table->topLevelItemCount(), 6);
    table->sortByColumn(COL_MARKUP, Qt::AscendingOrder);
    EXPECT_EQ(table->topLevelItem(0)->text(COL_NAME), "Mystery <b>Thing</b>");
    EXPECT_EQ(table->topLevelItem(0)->text(COL_MARKUP), QString::fromUtf8("\u2014"));

    QSignalSpy edits(page.get(), &InventoryPage::markup_edit_requested);
    // Emits the tree's signal directly, so no mouse position is involved. An item without a known
    // id cannot be given a markup, so the click must not ask for an edit.
    emit table->itemClicked(table->topLevelItem(0), COL_MARKUP);
    EXPECT_EQ(edits.count(), 0);
    // Ascending order puts the missing markup first, so the last of the six rows is certain to be
    // a known item.
    QTreeWidgetItem* known = table->topLevelItem(5);
    emit table->itemClicked(known, COL_NAME);
    EXPECT_EQ(edits.count(), 0);
    bool editor_opened = false;
    // Has to be set up before the click: the editor is modal, and the emit below returns only once
    // it has closed.
    when_modal<MarkupEditorDialog>([&](MarkupEditorDialog* editor) {
        editor_opened = true;
        editor->reject();
    });
    emit table->itemClicked(known, COL_MARKUP);
    ASSERT_EQ(edits.count(), 1);
    EXPECT_TRUE(editor_opened);

    // Starts as true, so the check below also fails if the dialog never opens.
    bool had_wiki = true;
    when_modal<ItemDetailDialog>([&](ItemDetailDialog* dialog) {
        had_wiki = dialog->findChild<QPushButton*>("accentButton") != nullptr;
        auto* name = dialog->findChild<QLabel*>("detailName");
        // The name contains a tag on purpose; as rich text the label would swallow it and show
        // bold letters instead of the real name.
        EXPECT_EQ(name->textFormat(), Qt::PlainText);
        auto* type = dialog->findChild<QLabel*>("detailType");
        EXPECT_EQ(type->text(), QString::fromUtf8("Other \u2014 Unknown"));
        dialog->accept();
    });
    emit table->itemDoubleClicked(table->topLevelItem(0), COL_NAME);
    EXPECT_FALSE(had_wiki);

    QSignalSpy wiki(&signals_, &AppSignals::inventory_open_wiki);
    when_modal<ItemDetailDialog>([](ItemDetailDialog* dialog) {
        auto* button = dialog->findChild<QPushButton*>("accentButton");
        ASSERT_NE(button, nullptr);
        button->click();
    });
    emit table->itemDoubleClicked(known, COL_NAME);
    ASSERT_EQ(wiki.count(), 1);
}

TEST_F(InventoryPageTest, ALoadHeldPastASignOutNeverShows) {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::atomic<int> calls{0};
    service_.on("GET", INVENTORY, [&](const httplib::Request&, httplib::Response& response) {
        // Holds only the first request. Any later one is answered at once with the other user's
        // single entry, so the two replies are easy to tell apart.
        if (calls++ == 0) {
            std::unique_lock lock(mutex);
            released_cv.wait(lock, [&] { return released; });
            response.set_content(INVENTORY_BODY, "application/json");
        } else {
            response.set_content(R"([{"item_id": 1, "item_name": "Other user's rifle", "value": 3}])",
                                 "application/json");
        }
    });
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_cv.notify_all();
    };
    // A failed check still frees the held request, so the service can stop.
    const std::shared_ptr<void> free_at_exit(nullptr, [&](void*) { release(); });
    auto page = make_page();
    page->show();
    // The sign-out must come while the request is held inside the handler, not before it has been
    // sent.
    ASSERT_TRUE(poll_until([&] { return calls.load() == 1; }));
    sign(false);
    EXPECT_EQ(page->status_label()->text(), "Log in to view your inventory.");
    sign(true);  // another user, while the first user's reply is still held
    // The new load has to finish while the old reply is still held, so signing in again must not
    // wait for the earlier load.
    ASSERT_TRUE(run_events_until([&] { return page->data_loaded() && page->loading_label()->isHidden(); }));
    // Letting the old reply go last is the hard case: its six entries would replace the new user's
    // if the page took any result that arrives.
    release();
    // Without this the checks below could pass merely because the old result had not arrived yet.
    wait_loaders_done();
    ASSERT_TRUE(settled(*page));
    ASSERT_EQ(page->enriched().size(), 1u);
    EXPECT_EQ(page->enriched()[0]["item_name"], "Other user's rifle");

    // Signing out must clear the entries and the rows themselves, not just cover them with the
    // message, so nothing of this user is left for the next one.
    sign(false);
    EXPECT_TRUE(page->enriched().empty());
    EXPECT_EQ(page->table()->topLevelItemCount(), 0);
    EXPECT_FALSE(page->status_label()->isHidden());
}

}  // namespace
}  // namespace quillane::testing
