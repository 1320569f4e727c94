#pragma once
// The main window's hunt page (development builds): the running session, the current hunt, past
// sessions and the hunt settings in six tabs, and the user's two live commands, "Stop Session"
// and "End Hunt". Everything live arrives as AppSignals signals on the GUI thread; the page keeps
// copies of the engine's records and never reads the engine's objects itself (it only hands the
// tracker getter on to the live dashboard). Costs arrive in PEC and are shown in PED.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "core/job_group.h"
#include "core/paths.h"
#include "hunt/hunt_clock.h"
#include "hunt/hunt_session.h"
#include "ui/hunt/hunt_prompts.h"
#include "ui/hunt/hunt_view_texts.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QTreeWidget;

namespace quillane {

class AppSignals;
class DataClient;
class Database;
class EncounterTableModel;
class EventBus;
class HuntDashboardView;
class HuntHistoryTab;
class HuntLookups;
class HuntSettingsTab;
class HuntLootTable;
class HuntTracker;
class KillLogView;
class MainWindow;
class MarkupBook;
class MarkupResolver;
class Payload;
class SharedConfig;
class ToolCategorizer;

inline constexpr int HUNT_TAB_CURRENT_HUNT = 0;
inline constexpr int HUNT_TAB_CURRENT_SESSION = 1;
inline constexpr int HUNT_TAB_ANALYTICS = 2;
inline constexpr int HUNT_TAB_OVERLAY = 3;
inline constexpr int HUNT_TAB_HISTORY = 4;
inline constexpr int HUNT_TAB_SETTINGS = 5;

inline constexpr const char* HUNT_IDLE_STATUS = "Session starts automatically on combat";

// What the page is built with; kept, never owned.
struct HuntPageServices {
    AppSignals& app_signals;
    Database* db = nullptr;  // history and loot-item reads and edits; without one they show nothing
    EventBus& event_bus;
    SharedConfig& config;
    std::string config_path;
    MarkupResolver* markup_resolver = nullptr;  // loot valuation and custom markups
    DataClient* data_client = nullptr;          // for the live dashboard
    ToolCategorizer* tool_categorizer = nullptr;
    std::function<HuntTracker*()> hunt_tracker;  // answers null until the tracker runs; may be empty
    HuntClock utc_now;                           // by default the system clock
    NumberPrompter ask_number;                   // by default Qt's number dialog
    QuestionPrompter ask_question;               // by default Qt's question box
    // The loadout cache the configuration dialog lists.
    std::filesystem::path loadouts_file = loadouts_cache_file();
};

class HuntPage : public QWidget {
    Q_OBJECT

public:
    explicit HuntPage(HuntPageServices services, QWidget* parent = nullptr);
    ~HuntPage() override;

    // The running tracker, or null.
    HuntTracker* hunt_tracker() const;
    // Keeps what the services' resolver and categorizer live in for the page's life.
    void adopt_lookups(std::unique_ptr<HuntLookups> lookups);

    // The live handlers, connected to AppSignals at construction.
    void on_session_started(const Payload& payload);
    void on_session_stopped(const Payload& payload);
    void on_session_updated(const Payload& payload);
    void on_encounter_ended(const Payload& payload);
    void on_mob_changed(const Payload& payload);
    void on_hunt_started(const Payload& payload);
    void on_hunt_split(const Payload& payload);
    void on_auto_timeout(const Payload& payload);
    void on_global_event(const Payload& payload);
    // The two commands.
    void on_stop();
    void on_end_hunt();

    const std::optional<std::string>& active_session_id() const { return active_session_id_; }
    const std::vector<EncounterPtr>& hunt_encounters() const { return hunt_encounters_; }
    const std::vector<EncounterPtr>& session_encounters() const { return session_encounters_; }

    QTabWidget* tabs() const { return tabs_; }
    // Null when it failed to build (the stack's first page then says so).
    HuntDashboardView* dashboard() const { return dashboard_; }
    QPushButton* dashboard_button() const { return dashboard_button_; }
    QPushButton* log_tables_button() const { return log_tables_button_; }
    QStackedWidget* current_hunt_stack() const { return current_hunt_stack_; }
    QPushButton* stop_button() const { return stop_button_; }
    QPushButton* end_hunt_button() const { return end_hunt_button_; }
    QLabel* status_label() const { return status_label_; }
    const std::array<QLabel*, COLUMN_COUNT<hunt_view::session_figures::Column>>& session_summary_values() const {
        return session_values_;
    }
    const std::array<QLabel*, COLUMN_COUNT<hunt_view::hunt_figures::Column>>& hunt_summary_values() const {
        return hunt_values_;
    }
    QTreeWidget* hunt_tree() const { return hunt_tree_; }
    QTableView* encounter_table() const { return encounter_table_; }
    HuntLootTable* hunt_loot_table() const { return hunt_loot_; }
    HuntLootTable* session_loot_table() const { return session_loot_; }
    KillLogView* kill_log() const { return kill_log_; }
    HuntHistoryTab* history_tab() const { return history_; }
    HuntSettingsTab* settings_tab() const { return settings_; }
    // Opens the hunt configuration dialog modally.
    void open_configuration(QWidget* parent);

    // Full rebuilds of the tables so far: the tables otherwise follow each encounter by its own
    // rows, and a restored session's burst of encounters is installed by one rebuild.
    int table_rebuilds() const { return table_rebuilds_; }
    // A restored session's encounters are arriving, or a rebuild is being computed or installed:
    // the tables catch up when it is done.
    bool rebuilding() const { return restoring_ || rebuild_running_; }
    // The custom markups have been read from the store (on a worker) since the last change.
    bool markups_loaded() const { return markups_loaded_; }

private:
    QWidget* build_current_hunt_tab();
    QWidget* build_current_session_tab();
    QWidget* build_analytics_tab();
    QWidget* build_overlay_tab();
    void enter_stopped_state();
    void reset_current_hunt();
    void update_hunt_summary(const HuntInfo& hunt);
    void rebuild_hunt_tree(const std::vector<HuntInfo>& hunts);
    // A recalculation's new costs of ended encounters, into the page's copies and their rows.
    void take_repriced_costs(const std::map<std::string, double>& costs);
    void on_markup_changed();
    HuntTime now() const;
    // Takes an ended encounter into the page's lists; with render, its rows follow at once.
    void record(const MobEncounter& ended, bool render);
    // A changed copy of a recorded encounter takes the place of the old one in both lists.
    void replace_record(std::size_t session_index, EncounterPtr record);
    // The tables rebuilt from the lists: computed on a worker, installed in short slices.
    struct Rebuild;
    void start_rebuild();
    void install_step(std::uint64_t generation);
    void finish_rebuild();
    void cancel_rebuild();
    // Reads the custom markups into the markup book on a worker; a newer read wins.
    void load_markups();

    std::unique_ptr<HuntLookups> lookups_;  // first: the widgets below use its resolver
    HuntPageServices services_;
    std::unique_ptr<MarkupBook> markup_book_;  // the loot tables value with it

    std::optional<std::string> active_session_id_;
    std::optional<HuntTime> session_start_time_;  // when the page saw the start
    std::vector<EncounterPtr> hunt_encounters_;   // the current hunt's closed encounters, oldest first
    std::vector<EncounterPtr> session_encounters_;
    std::optional<HuntInfo> last_hunt_data_;
    std::optional<HuntSessionSummary> last_summary_;
    std::unordered_map<std::string, std::size_t> session_index_;  // encounter id -> index in the session's list
    std::size_t hunt_begin_ = 0;  // the current hunt's encounters are the session's from here on

    bool restoring_ = false;  // a restored session's encounters arrive until its session update
    bool rebuild_running_ = false;
    std::uint64_t rebuild_generation_ = 0;
    std::vector<MobEncounter> pending_;                   // arrived while restoring or rebuilding
    std::unordered_set<std::string> changed_in_rebuild_;  // ids whose rows the rebuild has stale
    std::shared_ptr<Rebuild> install_;
    QTimer install_timer_;  // the next slice of an install
    int table_rebuilds_ = 0;
    std::uint64_t markup_generation_ = 0;
    bool markups_loaded_ = false;

    QTabWidget* tabs_ = nullptr;
    QPushButton* dashboard_button_ = nullptr;
    QPushButton* log_tables_button_ = nullptr;
    QButtonGroup* view_buttons_ = nullptr;
    QStackedWidget* current_hunt_stack_ = nullptr;
    HuntDashboardView* dashboard_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QPushButton* end_hunt_button_ = nullptr;
    QLabel* status_label_ = nullptr;
    std::array<QLabel*, COLUMN_COUNT<hunt_view::session_figures::Column>> session_values_{};
    std::array<QLabel*, COLUMN_COUNT<hunt_view::hunt_figures::Column>> hunt_values_{};
    QTreeWidget* hunt_tree_ = nullptr;
    EncounterTableModel* encounter_model_ = nullptr;  // the session's encounters, oldest first
    QTableView* encounter_table_ = nullptr;
    HuntLootTable* hunt_loot_ = nullptr;
    HuntLootTable* session_loot_ = nullptr;
    KillLogView* kill_log_ = nullptr;
    HuntHistoryTab* history_ = nullptr;
    HuntSettingsTab* settings_ = nullptr;
    JobGroup workers_{WorkKind::Store};  // last: waited for before the members their results go to
};

// The page factory of PAGE_HUNT: builds the markup resolver and the tool categorizer over the
// window's store and service clients, starts the "markup-cache" refresh, and builds the page with
// the tracker getter. Throws without the window's store.
QWidget* make_hunt_page(MainWindow& window, std::function<HuntTracker*()> hunt_tracker);

}  // namespace quillane
