#pragma once
// The comparison table under the loadout editor: the library's loadouts side by side, or the
// combinations of the current loadout's gear sets in the ticked sections (at most 500), in plain
// values or as differences to the anchor row (the current loadout, or its active sets).
//
// Evaluations run on one "compare-eval" thread per widget, which lives across comparisons. Each
// comparison raises a generation (an atomic the worker reads before every evaluation), so a newer
// one stops the running job at its next loadout and drops its result; waiting jobs are dropped
// before each new one is queued, and a finished result waits in a one-result slot for the GUI
// thread. A job holds its own copies of the loadouts. GUI thread only, but for the worker, which
// the widget stops and joins when it goes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "core/json.h"
#include "loadout/entity_catalog.h"
#include "loadout/loadout_record.h"
#include "loadout/loadout_stats.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableWidget;

namespace quillane {

struct CompareRow {
    std::string name;
    std::string loadout_id;
    bool is_anchor = false;
    std::map<std::string, int> set_indices;
    std::optional<loadout::LoadoutStats> stats;
};

class LoadoutCompareWidget : public QWidget {
    Q_OBJECT

public:
    // Evaluates one loadout on the worker; the shared calculator when empty.
    using Evaluate = std::function<loadout::LoadoutStats(const loadout::LoadoutRecord&, const loadout::EntityCatalog&)>;

    explicit LoadoutCompareWidget(QWidget* parent = nullptr, Evaluate evaluate = {});
    ~LoadoutCompareWidget() override;

    void set_js_path(const std::optional<std::string>& path);
    void set_entity_data(std::shared_ptr<const loadout::EntityCatalog> catalog);
    // Rebuilds the section check boxes from the loadout's Sets (null: none).
    void update_set_options(const Json& loadout);
    // Starts a comparison of the library; current is the edited loadout (its index in the list,
    // when it has one, tells it apart from others without an Id).
    void update_comparison(const Json& loadouts, const Json& current, const Json& active_set_indices,
                           int current_index = -1);
    // Stops the running evaluation and the worker.
    void cleanup();

    // For tests.
    const std::vector<CompareRow>& rows() const { return rows_; }
    QTableWidget* table() const { return table_; }
    QLabel* status_label() const { return status_; }
    QLabel* notice() const { return notice_; }
    QComboBox* type_box() const { return type_box_; }
    QComboBox* mode_box() const { return mode_box_; }
    QPushButton* sets_button() const { return sets_button_; }
    QCheckBox* section_box(const std::string& section) const;
    bool set_mode() const { return !ticked_.empty(); }
    bool limited() const { return cut_; }
    bool evaluating() const { return evaluating_; }
    int comparisons() const { return comparisons_; }
    int jobs_queued() const { return jobs_queued_; }
    int jobs_shown() const { return jobs_shown_; }
    // Shows or hides a column of the current type, as the Columns menu does.
    void set_column_visible(const std::string& header, bool visible);

signals:
    // The user asked for a set combination: {section: set index}.
    void set_switch_requested(const quillane::Json& indices);
    void set_sections_changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct WorkItem {
        Json loadout;
        std::string label;
        bool anchor = false;
        std::map<std::string, int> set_indices;
    };
    struct Job {
        bool stop = false;
        std::uint64_t generation = 0;
        std::vector<WorkItem> items;
        std::shared_ptr<const loadout::EntityCatalog> catalog;
        std::optional<std::string> js_path;
        bool cut = false;
    };
    struct Result {
        std::uint64_t generation = 0;
        std::vector<CompareRow> rows;
        std::optional<loadout::LoadoutStats> anchor;
        bool cut = false;
    };

    void work(std::stop_token stop, QPointer<LoadoutCompareWidget> self);
    void pick_up_result();
    void redraw();
    void place_notice();
    void open_columns_menu();
    std::vector<std::string> visible_columns() const;

    Evaluate evaluate_;
    std::shared_ptr<const loadout::EntityCatalog> catalog_;
    std::optional<std::string> js_path_;
    std::vector<CompareRow> rows_;
    std::optional<loadout::LoadoutStats> anchor_stats_;
    bool cut_ = false;
    bool armor_ = false;
    bool delta_ = false;
    std::map<bool, std::set<std::string>> visible_;  // by type (armor or not), the shown headers
    std::set<std::string> ticked_;
    bool evaluating_ = false;
    int comparisons_ = 0;
    int jobs_queued_ = 0;
    int jobs_shown_ = 0;

    QComboBox* type_box_ = nullptr;
    QComboBox* mode_box_ = nullptr;
    QPushButton* columns_button_ = nullptr;
    QPushButton* sets_button_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* section_panel_ = nullptr;
    QHBoxLayout* section_layout_ = nullptr;
    std::map<std::string, QCheckBox*> section_boxes_;
    QTableWidget* table_ = nullptr;
    QLabel* notice_ = nullptr;

    std::atomic<std::uint64_t> generation_{0};  // written by the GUI thread, read by the worker
    std::mutex queue_mutex_;                    // guards queue_
    std::condition_variable_any queue_changed_;
    std::deque<Job> queue_;
    std::mutex result_mutex_;  // guards result_
    std::optional<Result> result_;
    std::atomic<bool> worker_alive_{false};  // cleared by the worker as it ends
    std::jthread worker_;                    // "compare-eval"; last, so it is stopped and joined before the rest goes
};

}  // namespace quillane
