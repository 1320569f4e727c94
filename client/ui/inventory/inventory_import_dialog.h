#pragma once
// The import wizard: the user pastes the account site's table or JSON (or opens a file), sees the
// items compared with the stored inventory, and uploads them, or, offline, keeps them in the local
// store for an upload after the next sign-in. Parsing and the upload run on worker threads; the
// dialog never waits on them, except for at most 2 s when it closes during an upload.
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/inventory_import.h"
#include "core/json.h"
#include "ui/inventory/inventory_rows.h"
#include "ui/inventory/job_count.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QWidget;

namespace quillane {

class Database;
class QuillaneClient;

// The inventory page of the game maker's account site, which the help names.
inline constexpr const char* ACCOUNT_INVENTORY_URL = "https://account.entropiauniverse.com/account/my-account/my-items";

// The exchange items of a list in the order an id lookup of it holds them: each id where it first
// appears, with the item that appears last under it.
std::vector<const Json*> exchange_items_of(const Json& list);

struct ImportDialogSetup {
    QuillaneClient* client = nullptr;           // none offline
    ValuedList current_items;                   // the valued inventory; none counts as empty
    std::shared_ptr<const Json> exchange_list;  // the exchange items, kept alive for the workers
    Database* db = nullptr;
    bool online = true;
    // The user whose inventory a local save is; none when nobody is signed in.
    std::optional<std::int64_t> user_id;
    // Asks for the file to open; an empty path when the user cancels. The native dialog when unset.
    std::function<QString(QWidget*)> pick_file;
};

class InventoryImportDialog : public QDialog {
    Q_OBJECT

public:
    explicit InventoryImportDialog(ImportDialogSetup setup, QWidget* parent = nullptr);
    ~InventoryImportDialog() override;

    // Waits up to 2 s for an upload under way, then closes; the upload is never cut short.
    void done(int result) override;

    void set_input_mode(bool file_mode);
    void pick_file();
    void parse();
    void go_back();
    void start_import();

    QStackedWidget* pages() const { return pages_; }
    QPlainTextEdit* text_box() const { return text_; }
    QPushButton* paste_button() const { return paste_button_; }
    QPushButton* file_button() const { return file_button_; }
    QPushButton* choose_file_button() const { return choose_file_; }
    QLabel* file_label() const { return file_label_; }
    QPushButton* help_toggle() const { return help_toggle_; }
    QLabel* help_box() const { return help_; }
    QLabel* parse_error() const { return parse_error_; }
    QPushButton* parse_button() const { return parse_button_; }
    QLabel* summary_label() const { return summary_; }
    std::vector<QLabel*> badges() const { return {added_, changed_, removed_, unchanged_}; }
    QTreeWidget* preview() const { return preview_; }
    QLabel* offline_notice() const { return offline_notice_; }
    QLabel* unresolved_label() const { return unresolved_; }
    QLabel* import_error() const { return import_error_; }
    QPushButton* import_button() const { return import_button_; }
    QLabel* done_label() const { return done_text_; }
    bool parsing() const { return parsing_; }
    int uploads_running() const { return uploads_.running(); }

private:
    void on_parsed(ImportParse result);
    void show_preview();
    void on_import_finished(std::optional<Json> answer, std::string error);
    void save_offline();
    void show_done(const QString& text);

    ImportDialogSetup setup_;
    std::vector<const Json*> exchange_items_;
    Json resolved_ = Json::array();
    Json unresolved_items_ = Json::array();
    ImportDiff diff_;
    bool parsing_ = false;
    bool uploading_ = false;
    JobCount uploads_;

    QStackedWidget* pages_ = nullptr;
    QPushButton* paste_button_ = nullptr;
    QPushButton* file_button_ = nullptr;
    QPushButton* help_toggle_ = nullptr;
    QLabel* help_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QWidget* file_row_ = nullptr;
    QPushButton* choose_file_ = nullptr;
    QLabel* file_label_ = nullptr;
    QLabel* parse_error_ = nullptr;
    QPushButton* parse_button_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* added_ = nullptr;
    QLabel* changed_ = nullptr;
    QLabel* removed_ = nullptr;
    QLabel* unchanged_ = nullptr;
    QTreeWidget* preview_ = nullptr;
    QLabel* offline_notice_ = nullptr;
    QLabel* unresolved_ = nullptr;
    QLabel* import_error_ = nullptr;
    QPushButton* import_button_ = nullptr;
    QLabel* done_text_ = nullptr;
};

// Runs the import wizard modally; true when it ended after an upload or a local save.
bool run_inventory_import_dialog(ImportDialogSetup setup, QWidget* parent);

}  // namespace quillane
