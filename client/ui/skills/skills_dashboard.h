#pragma once
// The skills page's Dashboard tab: progress over a chosen period (eight periods or a custom range)
// in one of three views, the goal cards with their chart, the ten top gaining skills with a chart,
// or the user's custom pick of skills or professions. Loads run on "skills-dashboard",
// "custom-chart" and "prof-chart", the rollup on "skills-rollup" and the completion check on
// "goal-check", all through the page's joined jobs; each load carries the number of its request
// and a result older than the newest request of its kind is dropped, so a period never shows
// another period's data. Goal changes are written on the load's thread before it reads. Live gains
// between loads extend the stored series without the store. GUI thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include "ocr/scanner/skill_reference.h"
#include "skills/skill_grid_model.h"
#include "skills/skill_metadata.h"
#include "skills/skill_store.h"
#include "ui/skills/skill_dashboard_model.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QVBoxLayout;

namespace quillane {

class Database;
class GoalProgressCard;
class MultiLineChart;
class SkillDataManager;

struct SkillsDashboardServices {
    SkillDataManager& manager;
    Database* database = nullptr;  // without one the tab shows the onboarding notice
    // Starts a named worker its owner joins before the dashboard goes.
    std::function<void(const char*, std::function<void()>)> run_job;
    // Unix seconds; the system clock when empty.
    std::function<std::int64_t()> now;
    // The page's catalogue, rank table and live gains, read on the GUI thread.
    std::function<const std::vector<SkillMeta>&()> metadata;
    std::function<const std::vector<ProfessionMeta>&()> professions;
    std::function<const std::vector<RankThreshold>&()> thresholds;
    std::function<const std::map<std::string, double>&()> live_gains;
    // Makes the Dashboard tab current, and tells whether it is.
    std::function<void()> show_tab;
    std::function<bool()> is_current;
};

class SkillsDashboard : public QWidget {
    Q_OBJECT

public:
    struct Widgets {
        std::array<QPushButton*, TIME_PERIODS.size()> periods{};
        QPushButton* custom_range = nullptr;
        QComboBox* view_box = nullptr;
        QPushButton* graph_mode = nullptr;
        QPushButton* pick = nullptr;
        QPushButton* add_goal = nullptr;
        QWidget* goals = nullptr;
        MultiLineChart* chart = nullptr;
        QLabel* gains_title = nullptr;
        QTableWidget* gains_table = nullptr;
        QLabel* onboarding = nullptr;
        QPushButton* longer_period = nullptr;  // under the notice of a period without gains
        QLabel* loading = nullptr;
        QLabel* page_label = nullptr;  // null with one page
        QPushButton* page_back = nullptr;
        QPushButton* page_next = nullptr;
    };
    // Loads asked for and answered, for readers that wait on them.
    struct Counters {
        int loads_started = 0;
        int loads_applied = 0;
        int loads_dropped = 0;
        int custom_applied = 0;
        int profession_charts = 0;
        int goal_checks = 0;
        int rollups = 0;
    };

    explicit SkillsDashboard(SkillsDashboardServices services, QWidget* parent = nullptr);

    // A full load of the current range.
    void refresh_dashboard();
    // Shows the current view from the stored data.
    void apply_dashboard_view();
    void update_view_combo();
    // Marks reached goals complete on "goal-check".
    void check_goal_completion();
    // Brings the rollups up to date on "skills-rollup", then reloads when the tab is current.
    void refresh_rollups_bg();
    // A full data load of the page happened: the next showing loads again.
    void mark_unloaded() { loaded_ = false; }
    bool loaded() const { return loaded_; }
    // A live gain (already in the page's live gains): extends the series read for that skill.
    void on_live_gain(const std::string& skill_name, double amount);
    // Redraws cards, chart and "Current" cells from the stored and live values, without the store.
    void live_refresh();
    // The page's gain refresh: the live refresh, and while the onboarding notice shows, a quiet
    // read of the store, since the gains that arrived may be the first stored ones (or, without the
    // skill list, more waiting ones). A load's own live refresh never reads again, so a notice
    // that stays starts no chain of loads.
    void gains_arrived();
    // The Dashboard tab was shown: loads when not loaded, or when it shows that there is nothing,
    // since the skill list may have come and given the chat log's gains their ids meanwhile.
    void on_shown();
    // Charts one profession's skills and level on the Dashboard tab, loaded on "prof-chart".
    void show_profession_chart(const std::string& profession_name);

    void select_period(int index);
    void set_custom_range(DashRange range);
    void open_custom_range();
    void add_goal();
    void edit_goal(std::int64_t goal_id);
    void delete_goal(std::int64_t goal_id);
    void toggle_goal_visibility(std::int64_t goal_id, bool visible);
    void toggle_graph_mode();
    void pick_skills();
    void set_goal_page(int page);

    const Widgets& widgets() const { return w_; }
    const Counters& counters() const { return counters_; }
    int period_index() const { return period_index_; }
    const std::optional<DashRange>& custom_range() const { return custom_range_; }
    const std::string& view_mode() const { return view_mode_; }
    const std::string& graph_mode() const { return graph_mode_; }
    const std::vector<SkillGoal>& active_goals() const { return goals_; }
    const std::vector<TopSkillEntry>& top_gains() const { return top_gains_; }
    const DashboardSeries& goal_series() const { return goal_series_; }
    const DashboardSeries& top_series() const { return top_series_; }
    const DashboardSeries& custom_series() const { return custom_series_; }
    const std::map<std::int64_t, double>& baselines() const { return baselines_; }
    const std::vector<GoalProgressCard*>& goal_cards() const { return cards_; }
    int goal_page() const { return goal_page_; }
    bool has_custom_picks() const { return !custom_ids_.empty() || !custom_names_.empty(); }
    const std::string& custom_mode() const { return custom_mode_; }
    DashRange current_range() const;

signals:
    // A full load, custom load or profession chart was put on screen.
    void dashboard_applied();

private:
    struct LoadResult {
        std::vector<SkillGoal> goals;
        std::vector<TopSkillEntry> top;
        DashboardSeries goal_series;
        DashboardSeries top_series;
        DashboardSeries custom_series;
        std::map<std::int64_t, double> baselines;
        std::int64_t waiting_gains = 0;
        bool list_unreadable = false;
        SkillGainSpan span;  // every stored gain, whatever the period
    };

    std::int64_t now() const;
    void style_periods();
    // A full load, after a change of the goals made on the load's thread first.
    // A quiet load leaves what is shown until its result arrives.
    void start_load(std::function<void(SkillStore&)> change, bool quiet = false);
    void apply_load(std::uint64_t load, std::uint64_t custom, LoadResult result);
    void show_only_loading(bool loading);
    bool has_data() const;
    bool showing_onboarding() const;
    void show_onboarding();
    void build_goal_cards();
    void show_top_gains();
    void load_custom_timeseries();
    void apply_custom(std::uint64_t version, DashboardSeries series);
    void populate_chart(const std::vector<SkillGainRow>& rows);
    void populate_goal_chart(const std::vector<SkillGainRow>& rows);
    void populate_profession_chart(const std::vector<SkillGainRow>& rows);
    void show_dashboard_custom(const std::vector<SkillGainRow>& rows);
    void show_lines(std::vector<ChartSeries> lines);
    void redraw_view_chart();
    void open_goal_dialog(std::optional<SkillGoal> existing);
    SkillPoints live_values() const;

    SkillsDashboardServices services_;
    Widgets w_;
    QVBoxLayout* goals_layout_ = nullptr;
    QWidget* goal_page_widget_ = nullptr;
    std::vector<GoalProgressCard*> cards_;
    Counters counters_;

    int period_index_ = DEFAULT_PERIOD_INDEX;
    std::optional<DashRange> custom_range_;
    bool loaded_ = false;
    std::string view_mode_{VIEW_GOALS};
    std::string graph_mode_{MODE_SKILLS};
    std::vector<SkillGoal> goals_;
    std::set<std::int64_t> hidden_goal_ids_;
    int goal_page_ = 0;
    std::vector<TopSkillEntry> top_gains_;
    DashboardSeries goal_series_;
    DashboardSeries top_series_;
    DashboardSeries custom_series_;
    std::map<std::int64_t, double> baselines_;
    std::int64_t waiting_gains_ = 0;  // of the last load
    bool list_unreadable_ = false;    // of the last load
    SkillGainSpan span_;              // of the last load
    bool quiet_load_running_ = false;
    std::vector<std::int64_t> custom_ids_;
    std::vector<std::string> custom_names_;
    std::string custom_mode_{MODE_SKILLS};

    // The newest request of each kind: a full load asks for all three, a custom load for the
    // custom series and the chart, a profession chart for the chart.
    std::uint64_t load_request_ = 0;
    std::uint64_t custom_request_ = 0;
    std::uint64_t chart_request_ = 0;
};

}  // namespace quillane
