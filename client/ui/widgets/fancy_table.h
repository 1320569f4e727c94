#pragma once
// FancyTable: the one general-purpose data table. Columns come from ColumnDef records; cell texts
// are computed once into a cell cache (fancy_cache.h), row widgets exist only for the visible rows
// and SCROLL_BUFFER_ROWS above and below them and are drawn from a pool, header clicks cycle sort
// directions or phases (fancy_sort.h), and a filter row under the header takes one filter
// expression per column (column_filter.h). A narrow window shows only the leading columns.
//
// GUI thread only; build_fancy_cache alone may run elsewhere.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QColor>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "core/json.h"
#include "ui/widgets/fancy_cache.h"
#include "ui/widgets/fancy_column.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace quillane {

class FancyHeaderCell;
class FancyTableRow;
class FancyStrip;

// The constructor's options.
struct FancyTableOptions {
    int row_height = 28;  // FancyTable::ROW_HEIGHT_DEFAULT
    bool sortable = true;
    bool searchable = true;
    int compact_threshold = 5;  // FancyTable::COMPACT_COLUMN_COUNT; 99: never compact
    std::optional<std::pair<std::string, std::string>> default_sort;  // (key, "ASC"/"DESC")
    // The class of a row's record, or none; a shown row carries it as its "rowClass" property and
    // is tinted with the class's colour from row_class_backgrounds (drawn over the row's own
    // background, so a colour with alpha tints it).
    std::function<std::optional<std::string>(const Json& record)> row_class;
    std::map<std::string, QColor> row_class_backgrounds;
    QString empty_message = QStringLiteral("No data available");
    std::optional<int> max_visible_rows;
    bool show_toolbar = true;
    bool reorderable = false;
    bool resizable = false;
};

class FancyTable : public QWidget {
    Q_OBJECT

public:
    static constexpr int ROW_HEIGHT_DEFAULT = 28;
    static constexpr int FILTER_HEIGHT = 26;
    static constexpr int FILTER_DEBOUNCE_MS = 200;
    static constexpr int COMPACT_COLUMN_COUNT = 5;
    static constexpr int COMPACT_WIDTH_BREAKPOINT = 1200;
    static constexpr int COMPACT_HYSTERESIS = 20;
    static constexpr int COLUMN_WIDTH_PADDING = 38;
    static constexpr int MIN_COLUMN_WIDTH = 50;
    static constexpr int MIN_MAIN_COLUMN_WIDTH = 150;
    static constexpr int SCROLL_BUFFER_ROWS = 10;
    static constexpr int RESIZE_GRIP_WIDTH = 5;
    static constexpr int DRAG_THRESHOLD = 5;
    static constexpr int MIN_RESIZE_WIDTH = 30;
    static constexpr const char* ROW_HOVER_COLOR = "#263042";

    using Options = FancyTableOptions;

    explicit FancyTable(std::vector<ColumnDef> columns, Options options = {}, QWidget* parent = nullptr);
    ~FancyTable() override;

    // Shows new records. A cache built by build_fancy_cache for the active columns is used as it
    // is; without one (or with one of another width) the table builds it.
    void set_data(std::vector<Json> items, std::optional<FancyCache> cache = std::nullopt);
    void set_loading();
    // Replaces the columns and their cells, keeping the records of the last set_data: a cache
    // with one row per record for the new columns, built off the GUI thread or picked from cells
    // at hand. Ends compact mode as set_columns does.
    void set_cells(std::vector<ColumnDef> columns, FancyCache cache);
    // Sorts by the shown column at that index as header clicks would have left it, without
    // reporting it; none shows the records in their order.
    void set_sort(std::optional<int> column, const std::string& direction = "ASC", int phase = 0);
    // Replaces all columns and ends compact mode; follow it with set_data.
    void set_columns(std::vector<ColumnDef> columns);
    // One footer row per record; the column named label_key is drawn muted. Empty hides it.
    void set_footer(const std::vector<Json>& rows, const std::string& label_key = {});

    std::vector<std::string> get_active_column_keys() const;
    int display_count() const { return static_cast<int>(filtered_.size()); }
    int total_count() const { return static_cast<int>(cache_.rows.size()); }
    QPushButton* config_button() const { return config_button_; }
    QPushButton* new_button() const { return new_button_; }

    // State for pages that restore it and for checks.
    bool compact() const { return compact_; }
    const std::vector<int>& column_widths() const { return widths_; }
    const std::vector<Qt::Alignment>& column_alignments() const { return alignments_; }
    const std::vector<int>& display_order() const { return filtered_; }
    std::optional<int> sort_column() const { return sort_column_; }
    const std::string& sort_direction() const { return direction_; }
    int sort_phase() const { return phase_; }
    std::pair<int, int> rendered_range() const { return rendered_range_; }
    // Display index to the row widget that shows it.
    std::map<int, QWidget*> row_widgets() const;
    std::vector<QWidget*> header_cells() const;
    std::vector<QLineEdit*> filter_inputs() const { return filter_inputs_; }
    QLabel* count_label() const { return count_label_; }
    QLabel* empty_label() const { return empty_label_; }
    QLabel* compact_hint() const { return compact_hint_; }
    QScrollArea* body() const;
    QWidget* footer() const;
    // Work counters since construction: row fills, filter passes and compact checks.
    int rows_filled() const { return rows_filled_; }
    int filter_passes() const { return filter_passes_; }
    int compact_checks() const { return compact_checks_; }

signals:
    void row_clicked(const quillane::Json& record, int data_index);
    void row_activated(const quillane::Json& record, int data_index);
    // The record under the mouse, or a null value when the mouse left a row.
    void row_hover(const quillane::Json& record);
    void sort_changed(const QString& key, const QString& direction);
    void columns_reordered(const QStringList& keys);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class FancyHeaderCell;
    friend class FancyTableRow;

    bool has_viewport_width() const;
    void build_cache_for_active();
    // The rest of set_data once the records are in place: the cells, sort, filters, layout.
    void show_cells(std::optional<FancyCache> cache, std::vector<Json> old_records);
    void apply_sort();
    void apply_filters();
    void measure_columns();
    void rebuild_header();
    void update_header_widths();
    void update_header_arrows();
    void release_all_rows();
    void update_virtual_size();
    void sync_scroll_margins();
    void render_visible();
    void fill_row(FancyTableRow* row, int display_index);
    void update_count_label();
    void deferred_layout(int attempts_left);
    void check_compact();
    void change_active_columns(std::vector<ColumnDef> active);
    void refresh_all();
    int total_width() const;
    void on_filter_timer();
    void release_later(std::vector<Json> records, FancyCache cache);

    // Header cell reports.
    void header_clicked(int index);
    void header_drag_move(int global_x);
    void header_drop(int index, int global_x);
    void header_resize(int index, int global_x);
    int insertion_index(int global_x) const;
    void move_column(int from, int to);

    // Row reports.
    void row_entered(FancyTableRow* row);
    void row_left(FancyTableRow* row);
    void row_pressed(FancyTableRow* row, bool double_click);

    Options options_;
    std::vector<ColumnDef> all_columns_;
    std::vector<ColumnDef> active_;
    std::vector<Json> records_;
    FancyCache cache_;
    std::vector<int> widths_;
    std::vector<Qt::Alignment> alignments_;
    std::optional<int> sort_column_;
    std::string direction_ = "ASC";
    int phase_ = 0;
    std::vector<int> sorted_;
    std::vector<QString> filter_texts_;
    std::vector<int> filtered_;
    bool compact_ = false;
    bool loading_ = false;
    // set_columns was called: the next set_data rebuilds the header even at an equal count.
    bool columns_replaced_ = false;

    std::vector<FancyTableRow*> pool_;
    std::map<int, FancyTableRow*> shown_rows_;
    std::pair<int, int> rendered_range_{-1, -1};

    QWidget* toolbar_ = nullptr;
    QLabel* count_label_ = nullptr;
    QLabel* compact_hint_ = nullptr;
    QPushButton* new_button_ = nullptr;
    QPushButton* config_button_ = nullptr;
    FancyStrip* header_ = nullptr;
    QWidget* header_inner_ = nullptr;
    QWidget* drop_indicator_ = nullptr;
    std::vector<FancyHeaderCell*> header_cells_;
    FancyStrip* filter_row_ = nullptr;
    QWidget* filter_inner_ = nullptr;
    std::vector<QLineEdit*> filter_inputs_;
    QScrollArea* body_ = nullptr;
    QWidget* container_ = nullptr;
    QLabel* empty_label_ = nullptr;
    FancyStrip* footer_ = nullptr;
    QWidget* footer_inner_ = nullptr;

    // Frees the records and cache that a set_data replaced, so a reload does not wait for it.
    // Joined before the next one starts and on destruction.
    std::thread release_thread_;

    QTimer filter_timer_;
    QTimer compact_timer_;
    int rows_filled_ = 0;
    int filter_passes_ = 0;
    int compact_checks_ = 0;
};

}  // namespace quillane
