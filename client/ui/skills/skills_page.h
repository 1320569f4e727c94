#pragma once
// The main window's skills page: six tabs fed by the one SkillDataManager the page owns. The page
// loads the metadata, rank table and stored values on "skills-load" (200 ms after construction,
// or at once when start-up prewarms it), syncs with the service on "skills-sync" (one at a time),
// and shows the Skills and Professions tabs as virtual card grids or tables whose models are
// computed on "skills-grid" and "prof-grid" from a snapshot; only the newest computation of a
// display is applied. A card's points edit is stored on "skill-correct". The Scanning tab
// (ui/skill_scanning_tab.h) shows the scan's readings live; skill gains from the chat log are
// kept as live gains and refresh the Skills display at most every SKILLS_GAIN_REFRESH_MS.
//
// Nothing on the GUI thread waits on the network or the store: every load runs on a worker and
// hands its result back through a queued call. The page joins its threads when it goes.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QWidget>

#include "core/job_group.h"
#include "core/json.h"
#include "ocr/scanner/skill_reference.h"
#include "skills/skill_grid_model.h"
#include "skills/skill_metadata.h"
#include "ui/shell/shell_page.h"
#include "ui/skills/skill_dashboard_model.h"
#include "ui/skills/skill_scan_page.h"
#include "ui/skills/skill_scanning_tab.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace quillane {

class AppSignals;
class CardGrid;
class DataClient;
class EventBus;
class MainWindow;
class SharedConfig;
class Database;
class QuillaneClient;
class SkillDataManager;
class SkillsDashboard;

inline constexpr int TAB_DASHBOARD = 0;
inline constexpr int TAB_SKILLS = 1;
inline constexpr int TAB_PROFESSIONS = 2;
inline constexpr int TAB_ANALYTICS = 3;
inline constexpr int TAB_OPTIMIZER = 4;
inline constexpr int TAB_SCANNING = 5;

inline constexpr std::array<std::string_view, 6> SKILLS_TAB_TITLES{"Dashboard", "Skills",    "Professions",
                                                                   "Analytics", "Optimizer", "Scanning"};

inline constexpr int SKILLS_INITIAL_LOAD_DELAY_MS = 200;
inline constexpr int SKILLS_RESIZE_DELAY_MS = 80;
inline constexpr int SKILLS_ROLLUP_INTERVAL_MS = 300'000;
// Skill gains from the chat log refresh the displays at most this often.
inline constexpr int SKILLS_GAIN_REFRESH_MS = 500;

// The page's navigation sub-state: {"tab", "skill_filter", "prof_filter"}, filters null when unset.
struct SkillsSubState {
    int tab = 0;
    std::optional<std::string> skill_filter;  // the Skills tab's profession filter
    std::optional<std::string> prof_filter;   // the Professions tab's skill filter

    Json to_json() const;
    // Missing or mistyped members take their defaults.
    static SkillsSubState from_json(const Json& state);
    bool operator==(const SkillsSubState&) const = default;
};

struct SkillsPageServices {
    DataClient& data_client;
    QuillaneClient* quillane_client = nullptr;  // without one nothing syncs
    Database* database = nullptr;               // without one nothing is kept
    // Whether a user is signed in; by default nobody is.
    std::function<bool()> signed_in;
    // The scanner's switches; without a record they change nothing.
    SharedConfig* config = nullptr;
    // Publishes the switches and the manual scan; without a bus nothing is published.
    EventBus* event_bus = nullptr;
    // The scan readings and results, sign-in changes, skill gains and configuration changes.
    AppSignals* app_signals = nullptr;
    // The Scanning tab's file dialogs and message boxes; by default the real ones.
    SkillFileDialogs dialogs;
    // The dashboard's clock in Unix seconds; the system clock when empty.
    std::function<std::int64_t()> now;
};

class SkillsPage : public QWidget, public ShellPage, public SkillScanPage {
    Q_OBJECT

public:
    // The widgets of one of the two grid tabs.
    struct DisplayWidgets {
        QPushButton* view_button = nullptr;
        QComboBox* sort_box = nullptr;
        QComboBox* filter_box = nullptr;
        QPushButton* clear_button = nullptr;
        QScrollArea* scroll = nullptr;
        QWidget* container = nullptr;
        QLabel* loading = nullptr;
        QTableWidget* table = nullptr;
        QLabel* notice = nullptr;  // the Skills tab's: the gains kept while the skill list is unreadable
    };
    // What a display did, for readers that wait on it.
    struct DisplayState {
        bool list_mode = false;
        int columns = 0;
        int card_width = CARD_MIN_WIDTH;
        bool deferred = false;
        bool stale = false;  // live gains came while another tab was on show
        std::optional<std::string> filter;
        int computations = 0;      // computations started
        int results_received = 0;  // computations that came back, applied or dropped
        int models_applied = 0;    // grid models and tables put on screen
    };

    explicit SkillsPage(SkillsPageServices services, QWidget* parent = nullptr);
    ~SkillsPage() override;

    bool offers_sub_state() const override { return true; }
    void set_sub_state(const Json& state) override;
    SkillsSubState sub_state() const;

    // Start-up: starts the metadata, rank and stored-value load at once (the service sync follows
    // it when someone is signed in); the 200 ms initial load then does nothing.
    void prewarm_data();
    // Start-up, once the window is shown: builds the grids that waited for a width.
    void flush_prewarm();

    SkillScanData* skill_data_manager() override;
    SkillDataManager& manager() { return *manager_; }
    // Empties the Scanning tab's table; the scan-complete that follows changes nothing.
    void clear_scan_results() override;
    // Refreshes the Skills and Professions displays from the manager's new values.
    void scan_results_stored() override;

    // The rank of points in a category by the page's rank table.
    RankInfo rank_for(double points, const std::optional<std::string>& category = std::nullopt) const;
    const std::vector<RankThreshold>& rank_thresholds() const { return thresholds_; }
    bool synced() const { return synced_; }
    bool prewarmed() const { return prewarmed_; }
    // Loads started so far, and whether the initial load's time has come.
    int loads_started() const { return loads_started_; }
    bool initial_load_fired() const { return initial_load_fired_; }
    int syncs_finished() const { return syncs_finished_.load(); }

    // The events the page follows (connected to the bridge when the page has one).
    void on_scan_reading(const SkillReading& reading);
    void on_scan_complete(const SkillScanResult& result);
    void on_auth_changed(bool authenticated);
    void on_skill_gain(const std::string& skill_name, double amount);
    // Points gained since the last scan-complete or import, by skill name.
    const std::map<std::string, double>& live_gains() const { return live_gains_; }
    // Gain refreshes run so far.
    int gain_refreshes() const { return gain_refreshes_; }
    SkillScanningTab* scanning_tab() const { return scanning_; }
    SkillsDashboard* dashboard() const { return dashboard_; }

    // Cross-navigation: the other tab filtered by the item, reported once.
    void show_professions_of(const std::string& skill);
    void show_skills_of(const std::string& profession);
    // Charts one profession's skills and level on the Dashboard tab.
    void show_profession_chart(const std::string& profession_name);

    void refresh_skills(bool synchronous = false);
    void refresh_professions(bool synchronous = false);

    QTabWidget* tabs() const { return tabs_; }
    const DisplayWidgets& skills_widgets() const { return skills_.widgets; }
    const DisplayWidgets& professions_widgets() const { return professions_.widgets; }
    const DisplayState& skills_state() const { return skills_.state; }
    const DisplayState& professions_state() const { return professions_.state; }
    QLabel* total_label() const { return total_label_; }
    QLabel* profession_label() const { return profession_label_; }
    const CardGrid& skills_grid() const { return *skills_.grid; }
    const CardGrid& professions_grid() const { return *professions_.grid; }

signals:
    void navigation_changed(const quillane::Json& state);
    // A display's new model or table is on screen (TAB_SKILLS or TAB_PROFESSIONS).
    void display_applied(int tab);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Display {
        DisplayWidgets widgets;
        DisplayState state;
        CardGrid* grid = nullptr;
        std::uint64_t version = 0;
    };
    // What the loads hand to the GUI thread.
    struct Catalogue {
        std::vector<SkillMeta> metadata;
        std::vector<ProfessionMeta> professions;
    };
    struct LoadResult {
        bool ok = false;
        bool synced = false;
        std::shared_ptr<const Catalogue> catalogue;
        std::vector<RankThreshold> thresholds;
    };

    void build_grid_tab(Display& display, QWidget* tab, bool skills);
    void build_dashboard_tab(QWidget* tab);
    static void build_placeholder_tab(QWidget* tab, bool analytics);

    void initial_load();
    void start_load(bool prewarm);
    LoadResult core_load(bool with_sync);
    void on_load_finished(bool prewarm, LoadResult result);
    // after_sign_in: a failed sync falls back to the stored values, and the data is shown either way.
    void start_sync(bool after_sign_in = false);
    void gain_refresh();
    void connect_signals();
    void data_loaded(bool synchronous);

    SkillsComputeInput compute_snapshot(const Display& display) const;
    int available_width(const Display& display) const;
    void apply_skills(std::uint64_t version, SkillsComputeResult result);
    void apply_professions(std::uint64_t version, ProfessionsComputeResult result);
    void put_professions(ProfessionsComputeResult result);
    void show_no_rows(Display& display, const QString& text);
    void fill_skills_table(const std::vector<SkillTableRow>& rows);
    void fill_professions_table(const std::vector<ProfessionTableRow>& rows);
    void refresh(Display& display, bool synchronous);

    void on_tab_changed(int index);
    void grid_check(Display& display, int tab);
    void on_resize_timeout();
    void flush_deferred();
    void toggle_view(Display& display);
    void on_filter_box_changed(Display& display);
    void clear_filters(Display& display);
    void set_filter_box(Display& display, const std::optional<std::string>& filter);
    void emit_navigation();
    void correct_value(const QString& name, double points);
    void on_skills_table_edited(int row, int column);

    // Starts a named worker the page joins before it goes.
    void run_job(const char* name, std::function<void()> body);

    SkillsPageServices services_;
    std::unique_ptr<SkillDataManager> manager_;

    // GUI-thread state.
    bool synced_ = false;
    bool prewarmed_ = false;
    bool load_running_ = false;
    bool initial_load_fired_ = false;
    int loads_started_ = 0;
    bool applying_ = false;
    std::vector<RankThreshold> thresholds_;
    std::shared_ptr<const Catalogue> catalogue_;
    std::map<std::string, double> live_gains_;
    bool filling_table_ = false;
    bool gain_refresh_pending_ = false;
    int gain_refreshes_ = 0;
    SkillScanningTab* scanning_ = nullptr;
    SkillsDashboard* dashboard_ = nullptr;

    QTabWidget* tabs_ = nullptr;
    Display skills_;
    Display professions_;
    QLabel* total_label_ = nullptr;
    QLabel* profession_label_ = nullptr;
    QTimer* resize_timer_ = nullptr;
    QTimer* rollup_timer_ = nullptr;

    std::atomic<bool> syncing_{false};  // claimed by the one service sync that runs
    std::atomic<int> syncs_finished_{0};

    // Last member: its jobs end before anything they use goes.
    JobGroup jobs_{WorkKind::Service};
};

// The window's skills page (start-up's factory) over the window's data client, web client, store
// and sign-in state, with the skill-data consent question connected; fails without a data client.
QWidget* make_skills_page(MainWindow& window);

}  // namespace quillane
