#pragma once
// The inventory page: the signed-in user's stored inventory, each entry valued in PED by the
// chosen source (in-game prices of a period, or the exchange), narrowed by planet, category,
// markup and a search, and shown as a list table or as a tree of containers. The user's own
// markups are edited here, imports are made and their history shown, and imports saved offline
// are uploaded after a sign-in. The view preferences are kept in the configuration and on the
// service. The service calls run on worker threads; the filtering and the rows are made on a
// filter run's worker thread, and only the newest run's result is shown.
#include <QTimer>
#include <QTreeWidgetItem>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/json.h"
#include "core/payload.h"
#include "ui/inventory/inventory_rows.h"
#include "ui/inventory/job_count.h"
#include "ui/shell/shell_page.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace quillane {

class AppSignals;
class Database;
class MainWindow;
class QuillaneClient;
class SharedConfig;

struct InventoryPageServices {
    AppSignals& app_signals;
    QuillaneClient* quillane_client = nullptr;  // without one nothing loads
    std::function<bool()> signed_in;            // without one nobody is signed in
    Database* database = nullptr;
    SharedConfig* config = nullptr;
    std::string config_path;
    // The signed-in user's permissions and id; none without them.
    std::function<std::vector<std::string>()> scopes;
    std::function<std::optional<std::int64_t>()> user_id;
    // The import wizard's file picker; the native dialog when unset.
    std::function<QString(QWidget*)> pick_file;
};

// The service's preference key of the page's view.
inline constexpr const char* INVENTORY_PREF_KEY = "inventory.viewPrefs";

// View preferences with only the six known keys, each with a valid value: view_mode (0 or 1),
// planet, category ("all" or a category), markup_filter, markup_source and ingame_period.
Json sanitized_view_prefs(const Json& prefs);

// The item of both views: containers sort above items in either direction, hidden keys compare as
// numbers where both are numbers.
class NumericItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override;

    static constexpr int RECORD_ROLE = Qt::UserRole;             // column 0: index into the shown list
    static constexpr int KEY_ROLE = Qt::UserRole + 1;            // every column: the sort key
    static constexpr int CONTAINER_KEY_ROLE = Qt::UserRole + 2;  // column 0 of a nested container
};

class InventoryPage : public QWidget, public ShellPage {
    Q_OBJECT

public:
    explicit InventoryPage(InventoryPageServices services, QWidget* parent = nullptr);
    ~InventoryPage() override;

    // At shutdown: a preference save not yet due is dropped; the loader, the markup saves and the
    // other jobs under way get up to 2 s each to end.
    bool offers_cleanup() const override { return true; }
    void cleanup() override;

    // The markup editor of a valued entry (nothing for an unknown item), and storing its result:
    // none means no custom markup.
    void start_markup_edit(const Json& record);
    void do_save_markup(std::int64_t item_id, std::optional<double> markup);
    // Offers the signed-in user's newest import saved offline for upload.
    void check_pending_imports();
    void on_import_clicked();
    void on_history_clicked();

    // Starts a load unless nobody is signed in or one runs; the refresh button's action.
    void load_data();
    void set_view(int mode);
    // The planet the stored preferences name ("all" for none); selected by the next load only.
    void set_stored_planet(const std::string& planet);

    // The valued entries that passed the last filter run, in order.
    std::vector<Json> filtered() const;
    // Every valued entry's record.
    std::vector<Json> enriched() const;
    bool loading() const { return loading_; }
    bool data_loaded() const { return data_loaded_; }

    QTreeWidget* table() const { return table_; }
    QTreeWidget* tree() const { return tree_; }
    QLabel* summary_label() const { return summary_; }
    QLabel* status_label() const { return status_; }
    QLabel* loading_label() const { return loading_label_; }
    QComboBox* planet_combo() const { return planet_combo_; }
    QComboBox* category_combo() const { return category_combo_; }
    QComboBox* markup_combo() const { return markup_combo_; }
    QComboBox* source_combo() const { return source_combo_; }
    QComboBox* period_combo() const { return period_combo_; }
    QLineEdit* search_field() const { return search_; }
    QPushButton* refresh_button() const { return refresh_; }
    QPushButton* import_button() const { return import_button_; }
    QPushButton* history_button() const { return history_button_; }
    bool pref_save_pending() const { return pref_timer_.isActive(); }
    // Jobs on worker threads whose result is not posted yet: loads, markup saves, preference and
    // import calls.
    int jobs_running() const;
    // The valued record of the entry a row or leaf shows; none for a container.
    std::optional<Json> record_of(const QTreeWidgetItem* item) const;

    // Opens the detail dialog of a valued entry, modally.
    void show_detail(const Json& record);
    // Shows a filter run's result: the summary and the view it was made for. A result without a
    // list (a failed computation) changes nothing.
    void apply_filter_result(FilterResult result);

signals:
    // The Markup cell of a known item was clicked: its editor opens.
    void markup_edit_requested(qint64 item_id, const QString& item_name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void on_data_loaded(std::uint64_t generation, std::optional<Json> items, Json slims, std::optional<Json> markups,
                        std::optional<Json> ingame, std::string error);
    void on_auth_changed();
    void rebuild_ingame_lookup();
    void rebuild_enriched();
    void rebuild_and_refresh();
    void on_source_changed();
    void on_period_changed();
    void update_planet_filter();
    void on_filter_changed();
    void apply_table_rows(const FilterResult& result);
    void apply_tree_data(const FilterResult& result);
    void add_tree_node(QTreeWidgetItem* item, const TreeNode& node, bool root);
    void update_summary();
    void show_status(const QString& text);
    void hide_status();
    void style_toggles();
    std::string combo_value(const QComboBox* combo) const;
    void select_data(QComboBox* combo, const std::string& value);
    bool may_write_inventory() const;
    std::optional<std::int64_t> current_user() const;

    void apply_saved_filters(const Json& prefs);
    void sync_server_prefs();
    void apply_server_prefs(const Json& server_prefs);
    void schedule_pref_save();
    void persist_prefs();
    void store_prefs_locally(const Json& prefs);

    void start_markup_saver(std::int64_t item_id, std::optional<double> markup);
    void on_markup_saved(std::int64_t item_id, bool ok, const std::string& reason);

    void sync_pending_import(Json pending);
    void finish_pending_check();
    void open_import_dialog(bool online);

    InventoryPageServices services_;

    std::shared_ptr<const Json> raw_items_ = std::make_shared<const Json>(Json::array());
    ValuedList enriched_;
    ValuedList shown_;       // the list the views' rows index into
    std::vector<int> kept_;  // of shown_
    std::shared_ptr<Json> slim_list_;
    std::unordered_map<std::int64_t, const Json*> slim_lookup_;
    std::unordered_map<std::int64_t, double> markup_lookup_;
    Json raw_ingame_ = Json::array();
    std::unordered_map<std::string, double> ingame_lookup_;
    std::string markup_source_ = "ingame";
    std::string ingame_period_ = "1d";
    bool loading_ = false;
    bool data_loaded_ = false;
    bool status_shown_ = false;
    int view_ = VIEW_LIST;
    std::uint64_t auth_generation_ = 0;
    std::string stored_planet_ = "all";
    bool apply_stored_planet_ = true;
    std::string stored_category_ = "all";
    std::string stored_markup_filter_ = "all";
    bool suppress_pref_save_ = false;
    QTimer pref_timer_;
    std::unordered_set<std::int64_t> unsaved_markups_;  // saves that failed, until the next load
    // One item's saves go one after another: the value to send once the running save ends.
    std::unordered_map<std::int64_t, std::optional<double>> next_markup_;
    std::unordered_set<std::int64_t> saving_;
    bool pending_check_running_ = false;
    JobCount loader_jobs_;
    JobCount saver_jobs_;
    JobCount other_jobs_;

    QPushButton* list_button_ = nullptr;
    QPushButton* tree_button_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* import_button_ = nullptr;
    QPushButton* history_button_ = nullptr;
    QComboBox* planet_combo_ = nullptr;
    QComboBox* category_combo_ = nullptr;
    QComboBox* markup_combo_ = nullptr;
    QComboBox* source_combo_ = nullptr;
    QComboBox* period_combo_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* summary_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QTreeWidget* table_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QLabel* loading_label_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer search_timer_;
};

// The main window's inventory page, over its web client, sign-in and signals.
QWidget* make_inventory_page(MainWindow& window);

}  // namespace quillane
