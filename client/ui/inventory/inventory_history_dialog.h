#pragma once
// The import history: a chart of the inventory's value over time, period filters, and the imports
// the service recorded, 20 at a time, each opening onto its per-item changes. Every load runs on a
// worker thread; a filter change starts a new generation, and results of an older one never show.
#include <QDialog>
#include <QFrame>
#include <QWidget>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/inventory/job_count.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QVBoxLayout;

namespace quillane {

class QuillaneClient;

// Imports one request asks for.
inline constexpr int HISTORY_PAGE_SIZE = 20;

struct HistoryFilter {
    const char* label;
    std::optional<std::chrono::hours> period;  // none: no limit
};
inline const std::vector<HistoryFilter>& history_filters() {
    static const std::vector<HistoryFilter> filters{
        {"24h", std::chrono::hours(24)},        {"7d", std::chrono::hours(24 * 7)},
        {"30d", std::chrono::hours(24 * 30)},   {"90d", std::chrono::hours(24 * 90)},
        {"1y", std::chrono::hours(24 * 365)},   {"5y", std::chrono::hours(24 * 1825)},
        {"10y", std::chrono::hours(24 * 3650)}, {"All", std::nullopt},
    };
    return filters;
}

// The value of the inventory at each import, spread evenly by index, with a read-out of the point
// under the pointer.
class ValueChart : public QWidget {
    Q_OBJECT

public:
    explicit ValueChart(QWidget* parent = nullptr);

    // New points clear the hover.
    void set_points(std::vector<Json> points);
    const std::vector<Json>& points() const { return points_; }
    int hovered() const { return hovered_; }

    QRectF plot_area() const;
    QPointF point_position(int index) const;
    // The five grid labels, bottom first.
    std::vector<std::string> grid_labels() const;
    // The lines of a point's read-out, and where the read-out box lies.
    std::vector<std::string> readout_lines(int index) const;
    QRectF readout_rect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::pair<double, double> scale() const;  // min and range

    std::vector<Json> points_;
    int hovered_ = -1;
};

// The clickable card at the top of an import row.
class HistoryRowHeader : public QFrame {
    Q_OBJECT

public:
    using QFrame::QFrame;

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// One recorded import: its card, and below it, once opened, its per-item changes, loaded once.
class ImportRow : public QWidget {
    Q_OBJECT

public:
    ImportRow(Json entry, QuillaneClient* client, JobCount& loads, QWidget* parent = nullptr);

    void toggle_expand();
    bool expanded() const { return expanded_; }
    bool details_loaded() const { return loaded_; }
    bool detail_loading() const { return loading_; }
    HistoryRowHeader* header() const { return header_; }
    QLabel* arrow() const { return arrow_; }
    QLabel* detail_status() const { return detail_status_; }
    QTreeWidget* detail_table() const { return table_; }
    QWidget* detail_area() const { return details_; }
    // The texts of the card, left to right.
    QStringList header_texts() const;

private:
    void load_deltas();
    void on_deltas_loaded(std::optional<Json> deltas, std::string error);

    Json entry_;
    QuillaneClient* client_;
    JobCount& loads_;
    bool expanded_ = false;
    bool loaded_ = false;
    bool loading_ = false;
    HistoryRowHeader* header_ = nullptr;
    QLabel* arrow_ = nullptr;
    QWidget* details_ = nullptr;
    QLabel* detail_status_ = nullptr;
    QTreeWidget* table_ = nullptr;
};

class InventoryHistoryDialog : public QDialog {
    Q_OBJECT

public:
    explicit InventoryHistoryDialog(QuillaneClient& client, QWidget* parent = nullptr);
    ~InventoryHistoryDialog() override;

    // Waits at most 1 s for a list load and 1 s for the rows' detail loads, then closes; loads
    // still running finish on their own and their results are dropped.
    void done(int result) override;

    void select_filter(int index);
    void load_more();

    int active_filter() const { return active_; }
    const std::vector<QPushButton*>& filter_buttons() const { return filter_buttons_; }
    QLabel* status_label() const { return status_; }
    ValueChart* chart() const { return chart_; }
    QPushButton* load_more_button() const { return more_button_; }
    const std::vector<ImportRow*>& rows() const { return rows_; }
    std::size_t entry_count() const { return entries_.size(); }
    // Loads whose result is not posted yet.
    int loads_running() const { return list_loads_.unposted() + detail_loads_.unposted(); }

private:
    struct ListResult {
        std::optional<Json> entries;
        std::optional<Json> points;
        std::string error;
    };

    void load_initial();
    void start_list_load(bool first_page);
    void on_initial_loaded(std::uint64_t generation, ListResult result);
    void on_more_loaded(std::uint64_t generation, ListResult result);
    void add_rows(const Json& entries);
    void style_filters();

    QuillaneClient& client_;
    int active_ = 7;  // "All"
    std::uint64_t generation_ = 0;
    std::vector<Json> entries_;
    bool more_ = false;
    JobCount list_loads_;
    JobCount detail_loads_;

    ValueChart* chart_ = nullptr;
    std::vector<QPushButton*> filter_buttons_;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<ImportRow*> rows_;
    QPushButton* more_button_ = nullptr;
};

// Runs the history dialog modally.
void run_inventory_history_dialog(QuillaneClient& client, QWidget* parent);

}  // namespace quillane
