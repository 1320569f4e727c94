#pragma once
// The live hunt dashboard (development builds): the current tool, the current encounter, the last
// kill, the statistics, the recent kills, the tools used, the open encounters and the latest
// globals of the current hunt or the whole session. Every read of the engine goes through the
// tracker getter and takes one HuntViewSnapshot, copied under the tracker's lock, so the view
// never walks the engine's live lists. Updates arrive as AppSignals signals on the GUI thread and
// are coalesced: a burst gives one full refresh 500 ms after its last signal, and a 1 s tick keeps
// ages and the statistics current while the view is shown.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "core/job_group.h"
#include "core/json.h"
#include "hunt/hunt_clock.h"
#include "hunt/hunt_tracker.h"
#include "ui/hunt/dashboard_cards.h"
#include "ui/hunt/dashboard_panels.h"
#include "ui/hunt/hunt_prompts.h"
#include "ui/hunt/scope_totals.h"

class QButtonGroup;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTableView;
class QTimer;

namespace quillane {

class AppSignals;
class DataClient;
class Database;
class EncounterDetailView;
class EventBus;
class MarkupResolver;
class Payload;
class RecentKillsModel;
class SharedConfig;
class ToolCategorizer;

struct HuntDashboardServices {
    AppSignals& app_signals;
    Database* db = nullptr;  // gear overrides; none without one
    EventBus& event_bus;
    SharedConfig& config;
    std::string config_path;
    MarkupResolver* markup_resolver = nullptr;  // markup consumed; "-" without one
    DataClient* data_client = nullptr;          // handed on to the dialogs; the view calls nothing on it
    ToolCategorizer* tool_categorizer = nullptr;
    std::function<HuntTracker*()> hunt_tracker;  // answers null until the tracker runs; may be empty
    HuntClock utc_now;                           // by default the system clock
    NumberPrompter ask_number;                   // by default Qt's number dialog
    QuestionPrompter ask_question;               // by default Qt's question box
    MessagePrompter show_message;                // by default Qt's message box
    DialogRunner run_dialog;                     // by default the dialog's exec()
};

class HuntDashboardView : public QWidget {
    Q_OBJECT

public:
    static constexpr int TICKER_INTERVAL_MS = 1000;
    static constexpr int REFRESH_DEBOUNCE_MS = 500;
    // A burst of signals longer than this still gives a refresh this long after its first one.
    static constexpr int REFRESH_MAX_DELAY_MS = 2000;
    // The statistics follow ended encounters this long after the first of a burst.
    static constexpr int FIGURES_DELAY_MS = 200;

    explicit HuntDashboardView(HuntDashboardServices services, QWidget* parent = nullptr);
    ~HuntDashboardView() override;

    // The full rebuild of the tables, statistics and panels: the snapshot is taken on a worker and
    // installed in short steps on the GUI thread (show, a scope change and the refresh timer).
    void refresh();
    // A refresh has been asked for and is not installed yet.
    bool refreshing() const { return refreshing_; }
    // Restarts the refresh timer: a burst of calls gives one refresh after the last, or
    // REFRESH_MAX_DELAY_MS after the first when it goes on.
    void schedule_refresh();
    // What the ticker runs every second: the ages, the running duration and the statistics.
    void tick();

    // ---- The user's actions (the rows, buttons and menus call these) ----------------------------
    // Recent kills and tools: the detail panel shows the row's encounter or the tool's figures.
    void show_kill_detail(int row);
    void show_tool_detail(const QString& tool_name);
    void close_detail();
    // The recent kills' menu at a viewport position ("Edit loot..."); null outside the rows.
    QMenu* make_recent_kill_menu(const QPoint& position);
    // The editing dialogs, modal. Loot and enhancers need the tracker, enhancers and session
    // markups a running session; without them nothing opens.
    void edit_loot(int row);
    void edit_gear_override(const QString& tool_name);
    void edit_enhancers();
    void open_archive();
    void edit_session_markup(const QString& item_name);
    // The loot blacklists; an entry already there (whatever its case) changes nothing.
    void add_to_global_blacklist(const QString& item_name);
    void add_to_mob_blacklist(const QString& item_name);
    // The open encounters' buttons.
    void resolve_open_encounter(const QString& encounter_id);
    void abandon_open_encounter(const QString& encounter_id);
    void undo_merge(const QString& encounter_id);

    bool session_scope() const { return scope_ == "session"; }
    bool signed_return() const { return return_mode_ == "signed_ped"; }
    int refresh_count() const { return refresh_count_; }
    const std::vector<ToolsTableRow>& tool_rows() const { return tool_rows_; }
    // The scope's encounters the tracker still held at the last refresh (the newest ones).
    const std::vector<EncounterPtr>& scope_encounters() const { return snapshot_.encounters; }
    // The scope's figures over all its closed encounters, those the tracker let go included.
    const ScopeFigures& scope_figures() const { return figures_; }
    // The gear overrides and tool costs, read from the store on a worker after each refresh,
    // have not arrived yet; the tools table and the statistics follow when they do.
    bool lookups_pending() const { return lookups_pending_; }
    QLabel* recent_kills_title() const { return recent_title_; }

    QPushButton* hunt_scope_button() const { return hunt_button_; }
    QPushButton* session_scope_button() const { return session_button_; }
    QPushButton* percent_button() const { return percent_button_; }
    QPushButton* signed_button() const { return signed_button_; }
    QPushButton* archive_button() const { return archive_button_; }
    CurrentToolCard* tool_card() const { return tool_card_; }
    CurrentEncounterCard* encounter_card() const { return encounter_card_; }
    LastKillCard* last_kill_card() const { return last_kill_card_; }
    StatsBlock* stats_block() const { return stats_; }
    QTableView* recent_kills_view() const { return recent_view_; }
    RecentKillsModel* recent_kills() const { return recent_model_; }
    ToolsUsedTable* tools_table() const { return tools_table_; }
    OpenEncountersPanel* open_encounters_panel() const { return open_panel_; }
    GlobalFeedPanel* global_feed() const { return globals_; }
    DetailPanel* detail_panel() const { return detail_; }
    QTimer* refresh_timer() const { return refresh_timer_; }
    QTimer* ticker() const { return ticker_; }
    QTimer* figures_timer() const { return figures_timer_; }
    // Whether the cards wait for the end of the turn, and how often they showed ended fights.
    bool cards_waiting() const;
    std::size_t card_draws() const { return card_draws_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    HuntTracker* tracker() const;
    struct RefreshJob {
        HuntViewSnapshot snapshot;
        std::vector<MobEncounter> rows;  // the recent kills' copies of the scope's encounters
    };
    void start_snapshot();
    void install_refresh(std::shared_ptr<RefreshJob> job);
    void run_install_step(std::uint64_t generation, std::shared_ptr<std::vector<std::function<void()>>> steps,
                          std::size_t index);
    void set_scope(const std::string& scope);
    void set_return_mode(const std::string& mode);
    void persist();

    // The scope's figures from the running shares.
    void follow_totals();
    std::optional<std::string> scope_hunt_id() const;
    void update_recent_title();
    void start_lookups();
    void refresh_tools_table();
    void refresh_stats();
    void refresh_open_encounters();
    // The open encounters read again on a worker (after a change the tracker published).
    void read_open_encounters();
    // A tracker action on an open encounter, run on a worker; a refusal is logged under name.
    void act_on_open_encounter(const char* name, const std::string& id, const char* refusal,
                               std::function<bool(HuntTracker&)> action);
    void refresh_globals_feed();
    void refresh_tool_card();
    void on_encounter_started();
    void on_encounter_ended(const Payload& payload);
    // The newest ended fight on the last-kill card, once for the fights ended since it last was.
    void draw_last_kill();
    void on_active_tool_changed(const Payload& payload);
    int run(QDialog& dialog);
    // Whether a session runs, with the buttons and menus that need one following it.
    void follow_session_state();

    HuntDashboardServices services_;
    DashboardFormat format_;
    std::string scope_;
    std::string return_mode_;
    HuntViewSnapshot snapshot_;                    // of the last refresh
    std::map<std::string, Json> overrides_;        // lower-case item name -> gear override row
    std::map<std::string, double> cost_per_shot_;  // tool name -> PEC, as the worker last read them
    bool lookups_pending_ = false;
    bool lookups_running_ = false;
    bool lookups_again_ = false;
    ScopeTotals totals_;
    ScopeFigures figures_;
    std::optional<std::string> hunt_id_;     // the current hunt's, when there is one
    bool restoring_ = false;                 // a restored session's encounters are arriving
    std::uint64_t snapshot_generation_ = 0;  // a hide makes the snapshots on their way stale
    std::uint64_t install_generation_ = 0;   // a newer install, or a hide, stops the one under way
    bool snapshot_running_ = false;
    bool snapshot_again_ = false;
    bool refreshing_ = false;
    bool reading_open_ = false;  // the open encounters are being read on a worker
    bool read_open_again_ = false;
    int open_actions_ = 0;          // tracker actions on open encounters still running
    bool reading_current_ = false;  // the current encounter is being read on a worker
    std::uint64_t tool_card_generation_ = 0;
    std::optional<std::string> tool_card_shown_;  // the tool whose name the card shows
    bool read_current_again_ = false;
    std::optional<MobEncounter> newest_counted_;
    std::optional<MobEncounter> last_kill_;
    std::optional<std::string> current_tool_;
    std::vector<ToolsTableRow> tool_rows_;
    int refresh_count_ = 0;

    QPushButton* hunt_button_ = nullptr;
    QPushButton* session_button_ = nullptr;
    QPushButton* percent_button_ = nullptr;
    QPushButton* signed_button_ = nullptr;
    QPushButton* archive_button_ = nullptr;
    CurrentToolCard* tool_card_ = nullptr;
    CurrentEncounterCard* encounter_card_ = nullptr;
    LastKillCard* last_kill_card_ = nullptr;
    StatsBlock* stats_ = nullptr;
    QTableView* recent_view_ = nullptr;
    RecentKillsModel* recent_model_ = nullptr;
    ToolsUsedTable* tools_table_ = nullptr;
    OpenEncountersPanel* open_panel_ = nullptr;
    GlobalFeedPanel* globals_ = nullptr;
    DetailPanel* detail_ = nullptr;
    // The kill shown in the detail panel, and the number of the read of its combat events that it
    // waits for (a later click starts a new one).
    QPointer<EncounterDetailView> kill_detail_;
    std::uint64_t kill_detail_request_ = 0;
    QTimer* ticker_ = nullptr;
    QTimer* refresh_timer_ = nullptr;
    QTimer* figures_timer_ = nullptr;  // the statistics after ended encounters
    QTimer* cards_timer_ = nullptr;    // the cards after the fights ended this turn
    bool last_kill_drawn_ = true;
    std::size_t card_draws_ = 0;
    QElapsedTimer burst_;  // since the first schedule of the burst the refresh timer waits for
    QLabel* recent_title_ = nullptr;
    JobGroup workers_{WorkKind::Store};  // last: waited for before the members their results go to
};

// The declared enhancers of the loadout's weapon when it is the tool: "Economy: 2" per non-zero
// count, in the loadout's order.
std::vector<std::string> declared_enhancers(const Json* loadout, const std::string& tool_name);

}  // namespace quillane
