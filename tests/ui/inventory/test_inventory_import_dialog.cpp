// The import wizard against the real web client, a fake service and a store in a temporary folder:
// the preview online and offline, the upload and its failures, closing while it runs, the local
// save, and files that cannot be read.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "api/gzip.h"
#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "core/thread_registry.h"
#include "gui_base/theme.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/inventory/inventory_import_dialog.h"

namespace quillane::testing {
namespace {

// The same path scripts the fake service's replies and filters its request count, so it must match
// what the client really calls; otherwise the scripted replies are never used.
constexpr const char* IMPORT_PATH = "/api/users/inventory";

// The exchange list in the fixture knows the Shotgun (id 1) and the Lysterium Stone (id 7) but not
// the Mystery Thing, so a parse gives three items with one unresolved. The counts in the tests
// below depend on exactly these rows, and the file test compares the text with it to the last
// newline.
const char* const TABLE =
    "Item Name\tQty\tValue (PED)\tContainer\n"
    "Shotgun\t1\t8\tSTORAGE (Calypso)\n"
    "Lysterium Stone\t5\t0.05\tSTORAGE (Calypso)\n"
    "Mystery Thing\t1\t1.5\tSTORAGE (Arkadia)\n";

// A reply the fake service holds until the test lets it go (also when the test fails early).
class HeldReply {
public:
    ~HeldReply() { release(); }
    // Counts the arrival before blocking, so a test that sees arrived() reach 1 knows the request
    // is inside the handler. The predicate lets a wait that starts after the release pass straight
    // through and ignores spurious wakeups.
    void wait() {
        ++arrived_;
        std::unique_lock lock(mutex_);
        released_cv_.wait(lock, [this] { return released_; });
    }
    // The flag changes under the mutex, so a waiter that has just found it false cannot miss the
    // notification. It is never set back, which makes a second call, such as the one from the
    // destructor, harmless.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        released_cv_.notify_all();
    }
    int arrived() const { return arrived_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
    // Atomic because the test thread reads it without taking the mutex.
    std::atomic<int> arrived_{0};
};

class ImportDialogTest : public ::testing::Test {
protected:
    ImportDialogTest() {
        // The members are built before this body runs, so client_ already exists and has to pick
        // up the address from config_ afterwards.
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
        exchange_ = std::make_shared<const Json>(Json::parse(R"([
            {"i": 1, "n": "Shotgun", "t": "Weapon"}, {"i": 7, "n": "Lysterium Stone", "t": "Material"}])"));
    }

    // The two modes differ in the client and the online flag: offline the dialog gets a null
    // client, so an upload has nothing to go through. Without current items the stored inventory
    // is an empty list, not a null pointer.
    std::unique_ptr<InventoryImportDialog> make_dialog(bool online, std::vector<Json> current = {}) {
        ImportDialogSetup setup;
        setup.client = online ? &client_ : nullptr;
        setup.current_items = std::make_shared<const ValuedEntries>(std::move(current));
        setup.exchange_list = exchange_;
        setup.db = &db_;
        setup.online = online;
        // Reads picked_ at each call, so a test can choose another file for the same dialog; an
        // empty string stands for a cancelled file choice.
        setup.pick_file = [this](QWidget*) { return QString::fromStdString(picked_); };
        auto dialog = std::make_unique<InventoryImportDialog>(std::move(setup));
        dialog->show();
        return dialog;
    }

    // True means only that the parse has ended, not that it succeeded: a rejected table also
    // returns true and leaves the dialog on its first page. Callers therefore check the page or
    // the error themselves.
    static bool parsed(InventoryImportDialog& dialog, const std::string& text) {
        dialog.text_box()->setPlainText(QString::fromStdString(text));
        dialog.parse_button()->click();
        return run_events_until([&] { return !dialog.parsing(); });
    }

    // Until no thread of that name runs; what it posted waits in the queue then.
    static bool threads_ended(const std::string& name) {
        return run_events_until([&] {
            for (const ThreadEntry& entry : registered_threads()) {
                // An entry holds up the wait only while it is marked alive, so a thread that has
                // ended but is still listed does not matter.
                if (entry.name == name && entry.alive) return false;
            }
            return true;
        });
    }

    static QStringList column(const QTreeWidget* tree, int at) {
        QStringList texts;
        for (int row = 0; row < tree->topLevelItemCount(); ++row) texts << tree->topLevelItem(row)->text(at);
        return texts;
    }

    FakeService service_;
    SharedConfig config_;
    EventBus bus_;
    FakeTokenProvider auth_;
    // Takes config_, auth_ and bus_, which must stay declared above it: members are built in this
    // order and destroyed in reverse.
    QuillaneClient client_{config_, &auth_, &bus_};
    TempDir dir_;
    // Lives inside dir_, so it has to come after it; the reverse order of destruction then closes
    // the database before the folder object goes.
    Database db_{dir_.file("store.db")};
    std::shared_ptr<const Json> exchange_;
    std::string picked_;
};

TEST_F(ImportDialogTest, OfflineMarksEveryRowNewAndSavesLocally) {
    auto dialog = make_dialog(false);
    // isVisibleTo asks whether the widget would show if the dialog did, so the answer does not
    // depend on the state of the window itself.
    EXPECT_FALSE(dialog->help_box()->isVisibleTo(dialog.get()));
    dialog->help_toggle()->click();
    EXPECT_TRUE(dialog->help_box()->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->help_box()->text().contains(ACCOUNT_INVENTORY_URL));

    ASSERT_TRUE(parsed(*dialog, TABLE));
    ASSERT_EQ(dialog->pages()->currentIndex(), 1);
    EXPECT_EQ(dialog->summary_label()->text(), "3 items parsed");
    for (QLabel* badge : dialog->badges()) EXPECT_FALSE(badge->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->offline_notice()->isVisibleTo(dialog.get()));
    EXPECT_EQ(dialog->import_button()->text(), "Save Locally");
    EXPECT_EQ(column(dialog->preview(), 0), QStringList({"New", "New", "New"}));
    // The unknown item comes last, marked.
    const QTreeWidgetItem* last = dialog->preview()->topLevelItem(2);
    EXPECT_EQ(last->text(1), "Mystery Thing");
    EXPECT_EQ(last->toolTip(1), QString::fromUtf8("Unresolved \u2014 item not found in database"));
    EXPECT_EQ(last->foreground(1).color(), QColor(theme::DIFF_CHANGED));
    EXPECT_EQ(dialog->unresolved_label()->text(), "1 unresolved items (not found in database)");

    dialog->import_button()->click();
    EXPECT_EQ(dialog->pages()->currentIndex(), 2);
    EXPECT_EQ(dialog->done_label()->text(), "Saved locally!\n\n3 items stored.\nWill sync when you log in.");
    const auto pending = db_.get_pending_inventory_imports();
    ASSERT_EQ(pending.size(), 1u);
    // The count covers unresolved rows too: two known items and the Mystery Thing make 3.
    EXPECT_EQ(pending[0]["raw_count"], 3);
    EXPECT_EQ(pending[0]["unresolved"][0]["item_name"], "Mystery Thing");
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(ImportDialogTest, OnlineComparesWithTheStoredInventory) {
    {
        // An online dialog with nothing stored hides the badges as well, so being online is not
        // enough to show them; the stored list must hold something to compare with.
        auto empty = make_dialog(true);
        ASSERT_TRUE(parsed(*empty, TABLE));
        for (QLabel* badge : empty->badges()) EXPECT_FALSE(badge->isVisibleTo(empty.get()));
        EXPECT_FALSE(empty->offline_notice()->isVisibleTo(empty.get()));
        EXPECT_EQ(empty->import_button()->text(), "Import");
    }
    // Against TABLE the Shotgun and the Mystery Thing are not stored (+2), item 7 goes from 3 to 5
    // (~1), and item 9 is stored but absent from the text (-1). No entry is the same on both
    // sides, hence 0 unchanged.
    auto dialog = make_dialog(
        true,
        {Json{{"item_id", 7}, {"quantity", 3}, {"instance_key", "stack:7:STORAGE (Calypso)"}, {"container", "Calypso"}},
         Json{{"item_id", 9}, {"quantity", 1}, {"container", "Cyrene"}}});
    ASSERT_TRUE(parsed(*dialog, TABLE));
    EXPECT_EQ(dialog->badges()[0]->text(), "+2 added");
    EXPECT_EQ(dialog->badges()[1]->text(), "~1 updated");
    EXPECT_EQ(dialog->badges()[2]->text(), "-1 removed");
    EXPECT_EQ(dialog->badges()[3]->text(), "0 unchanged");
    EXPECT_TRUE(dialog->badges()[0]->isVisibleTo(dialog.get()));
    // The stack comes first: it was three units and is five now.
    EXPECT_EQ(dialog->preview()->topLevelItem(0)->text(0), "Changed");
    EXPECT_EQ(dialog->preview()->topLevelItem(0)->text(2), QString::fromUtf8("3 \u2192 5"));
    EXPECT_EQ(dialog->preview()->topLevelItem(0)->text(3), "Calypso");

    // A failure keeps the preview, ready for another try; a parse error keeps the last result.
    service_.reply("PUT", IMPORT_PATH, 500, R"({"error": "down"})");
    dialog->import_button()->click();
    // Checked before any events run, so the button has to change within the click itself and not
    // when the reply arrives.
    EXPECT_EQ(dialog->import_button()->text(), "Importing...");
    // A failure stays on the preview page, so the re-enabled button is the sign that the upload
    // has ended; the successful try below waits for the page change instead.
    ASSERT_TRUE(run_events_until([&] { return dialog->import_button()->isEnabled(); }));
    EXPECT_EQ(dialog->pages()->currentIndex(), 1);
    EXPECT_EQ(dialog->import_button()->text(), "Import");
    EXPECT_EQ(dialog->import_error()->text(), QString::fromUtf8("Import failed \u2014 server returned no data."));

    service_.reply("PUT", IMPORT_PATH, 200, R"({"added": 2, "updated": 1, "removed": 1, "total": 1234})");
    dialog->import_button()->click();
    ASSERT_TRUE(run_events_until([&] { return dialog->pages()->currentIndex() == 2; }));
    EXPECT_EQ(dialog->done_label()->text(),
              "Import complete!\n\n1,234 items total\n+2 added   ~1 updated   -1 removed");
}

TEST_F(ImportDialogTest, UploadSendsOnlyTheServicesMembersCompressedWhenLarge) {
    std::string text = "Item Name\tQty\tValue (PED)\tContainer\n";
    // The names are all different and unknown to the exchange list, so no two rows can merge, and
    // 2500 of them take the body past the compression limit.
    for (int i = 0; i < 2500; ++i) text += "Unknown Item " + std::to_string(i) + "\t1\t0.5\tSTORAGE (Calypso)\n";
    service_.reply("PUT", IMPORT_PATH, 200, R"({"added": 2500, "total": 2500})");
    auto dialog = make_dialog(true, {Json{{"item_id", 1}, {"quantity", 1}, {"container", "Calypso"}}});
    ASSERT_TRUE(parsed(*dialog, text));
    dialog->import_button()->click();
    ASSERT_TRUE(run_events_until([&] { return dialog->pages()->currentIndex() == 2; }));

    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/gzip");
    EXPECT_GT(requests[0].body.size(), 0u);
    const Json body = Json::parse(gzip_decompress(requests[0].body));
    // Measures the decompressed body in the client's own JSON spelling, which proves that the
    // table really was above the limit and that the gzip header was not sent for a small upload.
    EXPECT_GT(QuillaneClient::spaced_ascii_json(body).size(), QuillaneClient::IMPORT_COMPRESS_ABOVE);
    EXPECT_EQ(body["sync"], true);
    ASSERT_EQ(body["items"].size(), 2500u);
    for (const Json& item : body["items"]) {
        // Members starting with an underscore are internal and must not reach the service. ASSERT
        // stops at the first one, where EXPECT could report thousands.
        for (const auto& [key, value] : item.items()) ASSERT_NE(key.front(), '_') << key;
    }
    // The exact count also catches an extra member whose name has no underscore, which the loop
    // above would let through.
    EXPECT_EQ(body["items"][0].size(), 8u);
}

TEST_F(ImportDialogTest, ClosingDuringAnUploadLeavesItToFinish) {
    HeldReply held;
    service_.on("PUT", IMPORT_PATH, [&](const httplib::Request&, httplib::Response& response) {
        held.wait();
        response.set_content(R"({"total": 3})", "application/json");
    });
    auto dialog = make_dialog(true);
    ASSERT_TRUE(parsed(*dialog, TABLE));
    dialog->import_button()->click();
    // The count rises on a thread of the fake service, which posts no event here, so this polls
    // instead of waiting for one.
    ASSERT_TRUE(poll_events_until([&] { return held.arrived() == 1; }));
    dialog->reject();  // returns after its bounded wait, the upload still held
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // The count is still 1 after reject() has returned, which shows that closing neither waited
    // for the upload to end nor dropped it.
    EXPECT_EQ(dialog->uploads_running(), 1);
    dialog.reset();  // the running upload is never torn down with the dialog
    // Released only after the dialog is gone, so the result is certain to arrive without a
    // receiver.
    held.release();
    // The upload ends on its own; its result finds no dialog.
    EXPECT_TRUE(threads_ended("inv-import-upload"));
    // Closing must not cause a second upload either.
    EXPECT_EQ(service_.count("PUT", IMPORT_PATH), 1u);
}

TEST_F(ImportDialogTest, FilesAreReadWholeOnlyWhenSmallAndUtf8) {
    auto dialog = make_dialog(false);
    dialog->file_button()->click();
    EXPECT_FALSE(dialog->text_box()->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->choose_file_button()->isVisibleTo(dialog.get()));

    picked_ = dir_.file("inventory.tsv");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // dialog reads it.
    std::ofstream(picked_) << TABLE;
    dialog->choose_file_button()->click();
    EXPECT_EQ(dialog->file_label()->text(), QString::fromStdString(picked_));
    dialog->paste_button()->click();
    EXPECT_TRUE(dialog->text_box()->isVisibleTo(dialog.get()));
    // Choosing a file fills the text box even while it is hidden, so switching back to pasting
    // shows the file's content.
    EXPECT_EQ(dialog->text_box()->toPlainText(), TABLE);

    picked_ = dir_.file("latin1.txt");
    // The byte 0xE9 opens a three-byte sequence in UTF-8, but a plain p follows it, so decoding
    // must fail. Binary mode keeps the bytes as written.
    std::ofstream(picked_, std::ios::binary) << "Item Name\tQty\tValue\n\xe9p\xe9\xe9\t1\t2\n";
    dialog->choose_file_button()->click();
    EXPECT_EQ(dialog->parse_error()->text(), "Failed to read file: the file is not UTF-8 text");
    // A failed read leaves the earlier text in place; the oversized file below must do the same.
    EXPECT_EQ(dialog->text_box()->toPlainText(), TABLE);

    // A sparse file past the cap is refused by its size, without reading it.
    picked_ = dir_.file("huge.tsv");
    std::ofstream(picked_).close();
    // The cap is 50 * 1024 * 1024 = 52,428,800 bytes, so one byte more is the smallest size that
    // must be refused.
    std::filesystem::resize_file(picked_, MAX_IMPORT_TEXT_BYTES + 1);
    dialog->choose_file_button()->click();
    EXPECT_EQ(dialog->parse_error()->text(), "Failed to read file: the file is larger than 50 MB (52,428,801 bytes)");
    EXPECT_EQ(dialog->text_box()->toPlainText(), TABLE);

    picked_.clear();  // cancelled: nothing changes
    dialog->choose_file_button()->click();
    // The label still names the refused file: it follows the last choice, not the last successful
    // read.
    EXPECT_EQ(dialog->file_label()->text(), QString::fromStdString(dir_.file("huge.tsv")));

    // This table has no value column. The parse ends with an error and the dialog stays on the
    // input page, where the message is visible.
    ASSERT_TRUE(parsed(*dialog, "Item Name\tQty\nExample Rifle\t3\n"));
    EXPECT_EQ(dialog->pages()->currentIndex(), 0);
    EXPECT_TRUE(dialog->parse_error()->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->parse_error()->text().startsWith("Could not parse input: "));
}

}  // namespace
}  // namespace quillane::testing
