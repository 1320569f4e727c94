// What the inventory page does beyond showing: markup edits and their saves, imports saved offline
// and uploaded after a sign-in, the Import and History buttons, the view preferences and the
// clean-up; against the real web client, a fake service and a store in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/modal_driver.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/inventory/inventory_conflict_dialog.h"
#include "ui/inventory/inventory_history_dialog.h"
#include "ui/inventory/inventory_import_dialog.h"
#include "ui/inventory/inventory_page.h"
#include "ui/inventory/markup_editor_dialog.h"
#include "ui/shell/app_signals.h"

namespace quillane::testing {
namespace {

// Drives an inventory page through its actions and judges it by what the fake service was asked,
// what is left in the store and the config, and what the widgets show. The fixture registers
// default replies for a signed-in user 7; a test replaces those it cares about, makes the page
// with make_page, then acts and waits with loaded or idle. Modal dialogs are answered by callbacks
// set up before the action that opens them. Gate holds a reply on the service's side, so that a
// test can act while a request is still out. Three plain tests check the markup parser and editor,
// the conflict dialog and the preference filter without a page.
constexpr const char* STORED = "/api/users/inventory";
constexpr const char* MARKUP_PATH = "/api/users/inventory/markups";
constexpr const char* PREFS = "/api/users/preferences";

// Ids 1 and 7 come back in STORED_BODY, which lets both stored entries be valued from this data
// when the exchange is the chosen source.
const char* const EXCHANGE = R"({"Weapons": {"Rifles": [{"i": 1, "n": "Shotgun", "t": "Weapon", "v": 10, "w": 12}]},
  "Materials": {"Ores": [{"i": 7, "n": "Lysterium Stone", "t": "Material", "v": 0.01, "m": 105}]}})";
// Two entries; the upload test takes a page with exactly two as the sign that it has reloaded.
const char* const STORED_BODY = R"([
  {"item_id": 1, "item_name": "Shotgun", "quantity": 1, "value": 8, "container": "Calypso"},
  {"item_id": 7, "item_name": "Lysterium Stone", "quantity": 100, "value": 1, "container": "Calypso"}])";

// All items are alike, so only their number tells one import from another. The three braced pairs
// become one JSON object, and the result is an array even for a count of 0.
Json pending_items(int count) {
    Json items = Json::array();
    for (int i = 0; i < count; ++i) items.push_back({{"item_id", 1}, {"item_name", "Shotgun"}, {"quantity", 1}});
    return items;
}

// A reply the fake service holds until the test lets it go (also when the test fails early).
class Gate {
public:
    // Runs when the test body is left, thus before the fixture's destructor waits for the page's
    // jobs; a reply still held at that point would keep its job running through that wait.
    ~Gate() { open(); }
    void pass() {
        // Raised before the wait and not lowered afterwards, so waiting() is the number of
        // requests that have reached the gate, held or already let go.
        ++waiting_;
        std::unique_lock lock(mutex_);
        // The predicate also covers an open() that came first: opened_ is then true and the call
        // returns at once. A spurious wake-up just checks again.
        opened_cv_.wait(lock, [this] { return opened_; });
    }
    void open() {
        {
            // Set under the mutex so that the change cannot fall between a waiter's check and its
            // sleep, where the notification would be lost. Calling open() again changes nothing,
            // which the destructor relies on.
            std::lock_guard lock(mutex_);
            opened_ = true;
        }
        opened_cv_.notify_all();
    }
    int waiting() const { return waiting_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable opened_cv_;
    bool opened_ = false;
    // Atomic because pass() raises it without the mutex while the test's thread polls it.
    std::atomic<int> waiting_{0};
};

// Acts on a modal dialog that opens later, inside a result the page handles: checks on every turn
// of the event loop until one of the kind is up, for at most 10 s.
template <class Dialog>
void when_modal_opens(std::function<void(Dialog*)> action) {
    // The timer has no parent and must outlive this function, since the dialog may not exist yet;
    // it deletes itself once it has acted or given up.
    auto* poll = new QTimer;
    const QDeadlineTimer deadline(10000);
    QObject::connect(poll, &QTimer::timeout, [poll, deadline, action = std::move(action)] {
        // Null while no modal dialog is up and also while one of another kind is, so in both cases
        // the polling goes on.
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        // After the deadline the timer ends without calling the action. The test notices through
        // its own wait on something the action sets.
        if (dialog == nullptr && !deadline.hasExpired()) return;
        // Stopped before the action, which may itself run an event loop; the timer would otherwise
        // fire there and act twice. It is deleted later, not here, because its own signal is still
        // being handled.
        poll->stop();
        poll->deleteLater();
        if (dialog != nullptr) action(dialog);
    });
    // An interval of 0 fires on each turn of whichever event loop is running, including the nested
    // one of a modal dialog, and that is how the action gets in while the dialog blocks its
    // caller.
    poll->start(0);
}

class PageActionsTest : public ::testing::Test {
protected:
    PageActionsTest() {
        // The address is known only once service_ exists, so it goes into the config here, ahead
        // of the first page and its requests.
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
        service_.reply("GET", "/api/market/exchange", 200, EXCHANGE);
        service_.reply("GET", STORED, 200, STORED_BODY);
        service_.reply("GET", MARKUP_PATH, 200, "[]");
        service_.reply("GET", "/api/market/prices/snapshots/latest", 200, "[]");
        service_.reply("GET", PREFS, 200, "{}");
        service_.reply("PUT", PREFS, 200, "{}");
    }

    // Left to the member destructors this would come too late, as handling a result needs the
    // event loop and a living page. A test that made no page has nothing to wait for.
    ~PageActionsTest() override {
        // Every job has returned before the client and the service go.
        if (page_) run_events_until([this] { return page_->jobs_running() == 0; });
    }

    InventoryPage& make_page() {
        // The callbacks read the fixture's fields each time they are called, so a test can change
        // signed_in_, scopes_ or user_ after the page is made and the page finds the new value at
        // its next question.
        page_ = std::make_unique<InventoryPage>(InventoryPageServices{
            .app_signals = signals_,
            .quillane_client = &client_,
            .signed_in = [this] { return signed_in_.load(); },
            .database = &db_,
            .config = &config_,
            .config_path = dir_.file("config.json"),
            .scopes = [this] { return scopes_; },
            .user_id = [this] { return std::optional<std::int64_t>(user_); },
        });
        page_->resize(900, 600);
        return *page_;
    }

    // Showing the page is what brings the stored inventory in; a page that is only made sends no
    // GET for it. False means that the wait ran out, so callers assert on it.
    bool loaded() {
        page_->show();
        return run_events_until([this] { return page_->data_loaded() && page_->loading_label()->isHidden(); });
    }

    // Until every job has ended and its result is handled (a result may start another job).
    bool idle() {
        // The limit of 100 rounds makes a page whose jobs keep starting new ones end in false
        // instead of a hang.
        for (int round = 0; round < 100; ++round) {
            if (!run_events_until([this] { return page_->jobs_running() == 0; })) return false;
            // A job may have left the count while its result is still queued. Handling the queue
            // now lets that result start its next job, which is why the count is read once more
            // below.
            QCoreApplication::processEvents();
            if (page_->jobs_running() == 0 && !page_->loading() &&
                run_events_until([this] { return page_->loading_label()->isHidden(); }))
                return true;
        }
        return false;
    }

    // Both fields are set before the signal goes out, because the page's handler asks for them
    // through the callbacks given in make_page.
    void sign_in(std::int64_t user) {
        user_ = user;
        signed_in_ = true;
        emit signals_.auth_state_changed(Payload{});
    }

    // Gives the first entry of that name, or nullopt. Tests dereference the result without a
    // check, so the entry must be loaded before they ask.
    std::optional<Json> entry(const std::string& name) const {
        for (Json& record : page_->enriched()) {
            if (record.value("item_name", "") == name) return std::move(record);
        }
        return std::nullopt;
    }

    // Members go in reverse order: page_ is declared last so that it is destroyed before the
    // client, store, config and signals it was given. dir_ stands above config_ and db_ because
    // their paths lie in it.
    FakeService service_;
    TempDir dir_;
    SharedConfig config_{AppConfig{}, dir_.file("config.json")};
    EventBus bus_;
    FakeTokenProvider auth_;
    QuillaneClient client_{config_, &auth_, &bus_};
    Database db_{dir_.file("store.db")};
    AppSignals signals_;
    std::atomic<bool> signed_in_{true};
    std::vector<std::string> scopes_{"inventory:read", "inventory:write"};
    std::int64_t user_ = 7;
    std::unique_ptr<InventoryPage> page_;
};

TEST(MarkupInput, NeutralValuesClearAndImpossibleOnesAreRefused) {
    // The flag moves the neutral value: 100 for a percentage, 0 for an absolute markup. So "100"
    // as a percentage and "0" as an absolute are accepted without a value, which means clear,
    // while "0%" is refused as impossible. Blanks and repeated percent signs are dropped, so "
    // 120%% " gives 120, and "2e1" gives 20. "inf" counts as unreadable although common number
    // parsers take it.
    const struct {
        const char* text;
        bool absolute;
        MarkupInput::Kind kind;
        std::optional<double> markup;
    } cases[] = {
        {"100%", false, MarkupInput::Accepted, std::nullopt}, {"100", false, MarkupInput::Accepted, std::nullopt},
        {"+100", false, MarkupInput::Accepted, std::nullopt}, {"0", true, MarkupInput::Accepted, std::nullopt},
        {"+0", true, MarkupInput::Accepted, std::nullopt},    {"0.00", true, MarkupInput::Accepted, std::nullopt},
        {" 120%% ", false, MarkupInput::Accepted, 120.0},     {"+1.5", true, MarkupInput::Accepted, 1.5},
        {"2e1", true, MarkupInput::Accepted, 20.0},           {"-3", true, MarkupInput::Refused, std::nullopt},
        {"-3", false, MarkupInput::Refused, std::nullopt},    {"0%", false, MarkupInput::Refused, std::nullopt},
        {"abc", true, MarkupInput::Unreadable, std::nullopt}, {"1.2.3", true, MarkupInput::Unreadable, std::nullopt},
        {"", false, MarkupInput::Unreadable, std::nullopt},   {"inf", true, MarkupInput::Unreadable, std::nullopt},
    };
    for (const auto& c : cases) {
        const MarkupInput input = parse_markup_input(c.text, c.absolute);
        EXPECT_EQ(input.kind, c.kind) << c.text;
        EXPECT_EQ(input.markup, c.markup) << c.text;
    }
    MarkupEditorDialog editor("Shotgun", true, 2.5, nullptr);
    EXPECT_EQ(editor.field()->text(), "2.5");
    editor.field()->setText("lots");
    editor.save_button()->click();
    EXPECT_EQ(editor.result(), 0);  // still open
    editor.field()->setText("-3");
    editor.save_button()->click();
    // Asks isHidden, not isVisible: the editor is never shown, so isVisible would be false for the
    // message in any case, while isHidden tells whether the message itself was hidden.
    EXPECT_FALSE(editor.message()->isHidden());
    EXPECT_EQ(editor.result(), 0);
}

// Three saves of one item must give two requests. 120 goes out and is held at the gate, 130 waits
// behind it, and 140 takes the place of 130, so the bodies received are those for 120 and 140.
TEST_F(PageActionsTest, MarkupSavesRevalueAtOnceAndGoOneAfterAnother) {
    make_page();
    ASSERT_TRUE(loaded());
    // With the exchange as the source for both entries, a changed value source can only come from
    // the save.
    page_->source_combo()->setCurrentIndex(page_->source_combo()->findData("exchange"));
    ASSERT_TRUE(idle());
    Gate gate;
    std::vector<std::string> bodies;
    std::mutex bodies_mutex;
    service_.on("PUT", MARKUP_PATH, [&](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(bodies_mutex);
            bodies.push_back(request.body);
        }
        if (bodies.size() == 1) gate.pass();
        response.set_content("{}", "application/json");
    });
    page_->do_save_markup(1, 120.0);
    // Checked straight after the call, with no events handled and no reply given, so the new value
    // has to be worked out locally and not after the service's answer.
    EXPECT_EQ((*entry("Shotgun"))["_value_source"], "custom");
    EXPECT_EQ((*entry("Lysterium Stone"))["_value_source"], "exchange");  // never in-game data
    // The next saves must find the first one already sent. Were it still waiting, 130 could
    // replace it and the number of requests would be a matter of timing.
    ASSERT_TRUE(poll_events_until([&] { return gate.waiting() == 1; }));
    page_->do_save_markup(1, 130.0);
    page_->do_save_markup(1, 140.0);  // replaces the waiting value
    gate.open();
    ASSERT_TRUE(poll_events_until([&] {
        std::lock_guard lock(bodies_mutex);
        return bodies.size() == 2;
    }));
    ASSERT_TRUE(idle());
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(Json::parse(bodies[1])["items"][0]["markup"], 140.0);
    EXPECT_EQ((*entry("Shotgun"))["_markup"], 140.0);

    // Back to neutral: the markup is deleted on the service.
    service_.reply("DELETE", "/api/users/inventory/markups/1", 204, "");
    // No value is also what the parser gives for a neutral input, so this is the path a typed
    // "100%" takes.
    page_->do_save_markup(1, std::nullopt);
    ASSERT_TRUE(idle());
    EXPECT_EQ(service_.count("DELETE", "/api/users/inventory/markups/1"), 1u);
}

TEST_F(PageActionsTest, ARefusedSaveAsksForThePermissionAndShowsTheValueUnsaved) {
    make_page();
    ASSERT_TRUE(loaded());
    // Replaced only after the load, so the page starts from an empty list of markups and the
    // refusal meets this save alone.
    service_.reply("PUT", MARKUP_PATH, 403, R"({"error": "scope"})");
    QString title;
    when_modal_opens<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        box->accept();
    });
    page_->do_save_markup(7, 120.0);
    ASSERT_TRUE(run_events_until([&] { return !title.isEmpty(); }));
    EXPECT_EQ(title, "Permission Required");
    ASSERT_TRUE(idle());
    QTreeWidget* table = page_->table();
    bool shown = false;
    for (int row = 0; row < table->topLevelItemCount(); ++row) {
        // The row is looked up by name, so the test does not depend on the table's sorting. The
        // flag catches a table without that row, in which the loop would check nothing.
        if (table->topLevelItem(row)->text(COL_NAME) != "Lysterium Stone") continue;
        EXPECT_EQ(table->topLevelItem(row)->text(COL_MARKUP), "120.00% (unsaved)");
        shown = true;
    }
    EXPECT_TRUE(shown);
    page_->load_data();  // the service's markups come back
    ASSERT_TRUE(idle());
    // The service still answers with an empty list, so the refused 120 must be gone. The default
    // makes a missing member and a null one count alike.
    EXPECT_TRUE(entry("Lysterium Stone")->value("_markup", Json()).is_null());
}

TEST_F(PageActionsTest, AnEmptyStoredInventoryTakesTheUsersNewestImportSilently) {
    // User 7 has two imports and user 8 one between them. The newest of user 7 has three items in
    // its first list and one in its second, and those four must arrive as one upload.
    db_.save_pending_inventory_import(pending_items(2), Json::array(), 2, 7);
    const auto others = db_.save_pending_inventory_import(pending_items(9), Json::array(), 9, 8);
    db_.save_pending_inventory_import(pending_items(3), Json::array({{{"item_name", "Odd"}, {"_status", "new"}}}), 4,
                                      7);
    std::atomic<bool> uploaded{false};
    std::string upload;
    // Empty until the upload and the two stored entries afterwards, so a page that did not reload
    // would stay at none.
    service_.on("GET", STORED, [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(uploaded ? STORED_BODY : "[]", "application/json");
    });
    service_.on("PUT", STORED, [&](const httplib::Request& request, httplib::Response& response) {
        // The body is kept before the flag is raised, because the test reads it once it has seen
        // the flag.
        upload = request.body;
        uploaded = true;
        response.set_content(R"({"added": 4, "total": 4})", "application/json");
    });
    make_page();
    page_->show();
    sign_in(7);
    sign_in(7);  // a second state of the same sign-in: still one upload
    ASSERT_TRUE(poll_events_until([&] { return uploaded.load(); }));
    ASSERT_TRUE(run_events_until([&] { return page_->enriched().size() == 2; }));  // reloaded
    ASSERT_TRUE(idle());
    // Counted only after the page is idle, so that a second upload started late by the repeated
    // sign-in would show as well.
    EXPECT_EQ(service_.count("PUT", STORED), 1u);
    const Json body = Json::parse(upload);
    ASSERT_EQ(body["items"].size(), 4u);  // the newer import, without client marks
    EXPECT_FALSE(body["items"][3].contains("_status"));
    const auto pending = db_.get_pending_inventory_imports();
    ASSERT_EQ(pending.size(), 1u);  // the older went with it; the other user's stays
    EXPECT_EQ(pending[0]["id"], others);
}

TEST_F(PageActionsTest, AStoredInventoryAsksFirstAndCancelAsksAgain) {
    // 1,000 and 120 differ so that swapped cards would be noticed, and the first also shows the
    // thousands separator.
    db_.save_pending_inventory_import(pending_items(1000), Json::array(), 1000, 7);
    Json stored = Json::array();
    for (int i = 0; i < 120; ++i) stored.push_back({{"item_id", 1}, {"item_name", "Shotgun"}, {"quantity", 1}});
    service_.reply("GET", STORED, 200, stored.dump());
    make_page();
    std::vector<QString> cards;
    when_modal_opens<InventoryConflictDialog>([&](InventoryConflictDialog* dialog) {
        for (const char* name : {"localCard", "serverCard"}) {
            // A missing card is left out, not dereferenced; the wait for two cards below then
            // fails in its place.
            if (auto* card = dialog->findChild<QLabel*>(name)) cards.push_back(card->text());
        }
        dialog->reject();
    });
    sign_in(7);
    ASSERT_TRUE(run_events_until([&] { return cards.size() == 2; }));
    EXPECT_TRUE(cards[0].contains("1,000 items")) << cards[0].toStdString();
    EXPECT_TRUE(cards[1].contains("120 items")) << cards[1].toStdString();
    ASSERT_TRUE(idle());
    // Cancelling decides nothing: the import stays in the store, and that is what makes the next
    // sign-in ask again.
    EXPECT_EQ(db_.get_pending_inventory_imports().size(), 1u);

    bool asked = false;
    when_modal_opens<InventoryConflictDialog>([&](InventoryConflictDialog* dialog) {
        asked = true;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == "Use Online") button->click();
        }
    });
    sign_in(7);
    ASSERT_TRUE(run_events_until([&] { return asked; }));
    ASSERT_TRUE(idle());
    EXPECT_TRUE(db_.get_pending_inventory_imports().empty());
    // Choosing the online inventory drops the import without sending it, so neither round may have
    // uploaded anything.
    EXPECT_EQ(service_.count("PUT", STORED), 0u);
}

TEST_F(PageActionsTest, ImportsOfNobodyAreAskedAboutAndOthersNeverOffered) {
    db_.save_pending_inventory_import(pending_items(2), Json::array(), 2, 8);
    service_.reply("GET", STORED, 200, "[]");
    make_page();
    ASSERT_TRUE(idle());
    page_->check_pending_imports();  // nothing of user 7's: no check at all
    // Read directly after the call, before any events are handled, so a job that started and ended
    // quickly could not be missed.
    EXPECT_EQ(page_->jobs_running(), 0);
    EXPECT_EQ(service_.count("GET", STORED), 0u);

    // Without the last argument the import belongs to no user.
    db_.save_pending_inventory_import(pending_items(3), Json::array(), 3);  // saved while signed out
    bool asked = false;
    when_modal_opens<InventoryConflictDialog>([&](InventoryConflictDialog* dialog) {
        asked = true;
        dialog->reject();
    });
    // An import of user 7's own would be uploaded silently here, as the stored inventory is empty;
    // one without an owner needs the user's word first.
    page_->check_pending_imports();  // asked about even though the stored inventory is empty
    ASSERT_TRUE(run_events_until([&] { return asked; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(service_.count("PUT", STORED), 0u);
}

TEST_F(PageActionsTest, WithoutWritePermissionNoCheckAndImportGoesOffline) {
    scopes_ = {"inventory:read"};
    db_.save_pending_inventory_import(pending_items(2), Json::array(), 2, 7);
    make_page();
    ASSERT_TRUE(loaded());
    ASSERT_TRUE(idle());
    page_->check_pending_imports();
    EXPECT_EQ(page_->jobs_running(), 0);
    // The load has already fetched the inventory, so the later check compares with this number and
    // not with 0.
    const std::size_t gets = service_.count("GET", STORED);
    QString notice;
    bool offline = false;
    when_modal<QMessageBox>([&](QMessageBox* box) {
        notice = box->windowTitle();
        box->accept();
        // Set up from inside the first callback because the import dialog opens only after the box
        // is closed. Both run within on_import_clicked, so the checks after it need no wait.
        when_modal<InventoryImportDialog>([&](InventoryImportDialog* dialog) {
            offline = dialog->import_button()->text() == "Save Locally";
            dialog->reject();
        });
    });
    page_->on_import_clicked();
    EXPECT_EQ(notice, "Permission Required");
    EXPECT_TRUE(offline);
    ASSERT_TRUE(idle());
    EXPECT_EQ(service_.count("GET", STORED), gets);
    EXPECT_EQ(service_.count("PUT", STORED), 0u);

    // No signal is sent along, so the History button has to ask for the sign-in state at the
    // click.
    signed_in_ = false;
    QString history;
    when_modal<QMessageBox>([&](QMessageBox* box) {
        history = box->text();
        box->accept();
    });
    page_->on_history_clicked();
    EXPECT_EQ(history, "Please log in to view history.");
}

TEST_F(PageActionsTest, PreferencesTakeOnlyValidValuesAndADueSaveDiesWithTheShutdown) {
    // The local values come first: "7d" and "Armor" are taken over at once, while "tea leaves" is
    // not a source. The service then sends "2d", no valid period, and "colour", no known key.
    config_.set(
        &AppConfig::inventory_prefs,
        Json{{"view_mode", 1}, {"markup_source", "tea leaves"}, {"ingame_period", "7d"}, {"category", "Armor"}});
    service_.reply("GET", PREFS, 200,
                   R"({"inventory.viewPrefs": {"view_mode": 0, "markup_source": "exchange", "ingame_period": "2d",
                       "planet": "Calypso", "colour": "red"}})");
    make_page();
    EXPECT_EQ(page_->period_combo()->currentData().toString(), "7d");
    EXPECT_EQ(page_->category_combo()->currentData().toString(), "Armor");
    // Waits for the request itself, since an idle page might only mean that the preferences have
    // not been asked for yet.
    ASSERT_TRUE(run_events_until([&] { return service_.count("GET", PREFS) == 1; }));
    ASSERT_TRUE(idle());
    // The service's object wins, less what is not valid.
    EXPECT_EQ(page_->source_combo()->currentData().toString(), "exchange");
    EXPECT_EQ(page_->period_combo()->currentData().toString(), "7d");
    // The service's object replaces the local one and is not merged into it: the category "Armor"
    // is gone from the config. The period is missing too, as "2d" was dropped, although the combo
    // keeps its earlier "7d".
    EXPECT_EQ(config_.get(&AppConfig::inventory_prefs),
              (Json{{"view_mode", 0}, {"planet", "Calypso"}, {"markup_source", "exchange"}}));
    // Applying what was loaded changes the combos, but must not count as a change by the user and
    // be sent back.
    EXPECT_FALSE(page_->pref_save_pending());

    page_->set_view(VIEW_TREE);
    EXPECT_TRUE(page_->pref_save_pending());
    page_->cleanup();
    EXPECT_FALSE(page_->pref_save_pending());
    ASSERT_TRUE(idle());
    EXPECT_EQ(service_.count("PUT", PREFS), 0u);
    // The config still has the 0 that came from the service, so the cancelled save left the local
    // copy alone too.
    EXPECT_EQ(config_.get(&AppConfig::inventory_prefs)["view_mode"], 0);
}

TEST(InventoryConflict, CountsCardsAndCodes) {
    // Without a count for the stored inventory there is nothing to compare with, so the dialog
    // leaves the server's card out altogether.
    InventoryConflictDialog without(1000, "2026-03-05 14:07", std::nullopt);
    EXPECT_EQ(without.findChild<QLabel*>("serverCard"), nullptr);
    EXPECT_TRUE(without.findChild<QLabel*>("localCard")->text().contains("1,000 items"));
    without.reject();
    EXPECT_EQ(without.result_code(), 0);
    InventoryConflictDialog with(3, "2026-03-05 14:07", 120);
    for (QPushButton* button : with.findChildren<QPushButton*>()) {
        if (button->text() == "Use Offline") button->click();
    }
    // Two results matter: the code says which side was chosen, and Accepted tells a choice from a
    // cancel, whose code is 0.
    EXPECT_EQ(with.result_code(), InventoryConflictDialog::USE_OFFLINE);
    EXPECT_EQ(with.result(), QDialog::Accepted);
}

TEST(InventoryViewPrefs, OnlyKnownKeysWithValidValues) {
    // Each key is judged alone: the view mode 3, the empty planet and the unknown key fall out,
    // and the other four stay as they are.
    EXPECT_EQ(sanitized_view_prefs(Json{{"view_mode", 3},
                                        {"planet", ""},
                                        {"category", "Weapons"},
                                        {"markup_filter", "has-markup"},
                                        {"markup_source", "ingame"},
                                        {"ingame_period", "3650d"},
                                        {"extra", 1}}),
              (Json{{"category", "Weapons"},
                    {"markup_filter", "has-markup"},
                    {"markup_source", "ingame"},
                    {"ingame_period", "3650d"}}));
    // Anything but an object, here an array, gives an empty object and no error.
    EXPECT_EQ(sanitized_view_prefs(Json::array()), Json::object());
}

}  // namespace
}  // namespace quillane::testing
