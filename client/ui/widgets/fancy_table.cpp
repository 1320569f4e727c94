/*
 * Shows records as a table in which only the rows near the viewport exist as widgets, taken from
 * and returned to a pool. Data runs one way: records and active columns give the cell cache,
 * sorting gives sorted_, filtering gives filtered_, and rendering looks up cells through
 * filtered_. After a change of order, cells or widths the rows must be released, the container
 * resized and the visible rows rendered, in that order, because rendering skips a range it has
 * already drawn. Header, filter row and footer are separate strips that take their horizontal
 * position from the body. Work that needs final widget sizes is put off to a later event loop
 * pass.
 */
#include "ui/widgets/fancy_table.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/threads.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ui/widgets/column_filter.h"
#include "ui/widgets/fancy_sort.h"

namespace quillane {

// A scroll area without scroll bars that follows the body: header, filter row and footer.
class FancyStrip : public QScrollArea {
public:
    explicit FancyStrip(QWidget* parent) : QScrollArea(parent) {
        // A bar that is switched off still holds the scroll position, and the table moves the
        // strip by setting that bar's value.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        // The inner widget keeps the width the table gives it; fitted to the strip, it would have
        // nothing to scroll.
        setWidgetResizable(false);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    }
    // Takes the width of the body's vertical bar off the strip's viewport, so both show the same
    // span of columns.
    void set_right_margin(int margin) { setViewportMargins(0, 0, margin, 0); }

protected:
    // An ignored wheel event goes on to the parent. Handled here, it could scroll the strip away
    // from the body.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
};

// One caption with its sort arrow, and the mouse handling for sorting, dragging and resizing. A
// press leads to Pressed or Resizing, and a long enough move turns Pressed into Dragging. The cell
// changes no table data itself but calls the table with its index, which is fixed at construction,
// so the cells must be rebuilt when columns move.
class FancyHeaderCell : public QWidget {
public:
    FancyHeaderCell(FancyTable* table, int index, const ColumnDef& column, bool sortable, QWidget* parent)
        : QWidget(parent), table_(table), index_(index), sortable_(sortable) {
        setObjectName(QStringLiteral("fancyHeaderCell"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(8, 0, 8, 0);
        layout->setSpacing(4);
        caption_ = new QLabel(QString::fromStdString(column.header), this);
        caption_->setTextFormat(Qt::PlainText);
        caption_->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; font-weight: bold; background: transparent;").arg(theme::TEXT));
        indicator_ = new QLabel(this);
        indicator_->setObjectName(QStringLiteral("sortIndicator"));
        indicator_->setFixedWidth(14);
        layout->addWidget(caption_, 1);
        layout->addWidget(indicator_);
        if (sortable_) setCursor(Qt::PointingHandCursor);
        // Move events without a pressed button are needed to change the cursor over the grip.
        setMouseTracking(table->options_.resizable);
    }

    void set_arrow(const QString& arrow, const QString& color) {
        indicator_->setText(arrow);
        indicator_->setStyleSheet(QStringLiteral("color: %1; font-size: 10px; background: transparent;").arg(color));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // The start point for the drag threshold; a release before the pointer has moved that far
        // still counts as a click.
        press_x_ = event->position().x();
        state_ = table_->options_.resizable && on_grip(event->position().x()) ? State::Resizing : State::Pressed;
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        const int global_x = static_cast<int>(event->globalPosition().x());
        // Without the left button a move just picks the cursor shape.
        if (!(event->buttons() & Qt::LeftButton)) {
            if (on_grip(event->position().x()) && table_->options_.resizable) {
                setCursor(Qt::SplitHCursor);
            } else {
                setCursor(sortable_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
            }
            return;
        }
        if (state_ == State::Resizing) {
            table_->header_resize(index_, global_x);
        } else if (state_ == State::Pressed && table_->options_.reorderable &&
                   std::abs(event->position().x() - press_x_) > FancyTable::DRAG_THRESHOLD) {
            state_ = State::Dragging;
        }
        // Checked after the switch above, so the move that starts the drag already shows the drop
        // indicator.
        if (state_ == State::Dragging) table_->header_drag_move(global_x);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // The state is copied and reset before the table is called, since a drop replaces the
        // header cells. A finished resize needs nothing here, as its width was applied during the
        // moves.
        State state = state_;
        state_ = State::Idle;
        if (state == State::Dragging) {
            table_->header_drop(index_, static_cast<int>(event->globalPosition().x()));
        } else if (state == State::Pressed && sortable_) {
            table_->header_clicked(index_);  // may rebuild the header and delete this cell
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(theme::TABLE_HEADER));
    }

private:
    enum class State { Idle, Pressed, Dragging, Resizing };
    // The grip is the strip at the cell's own right edge, so dragging it resizes this column and
    // not its neighbour. With a grip of 6 px, a cell 100 px wide would react from x = 94 on.
    bool on_grip(double x) const { return x >= width() - FancyTable::RESIZE_GRIP_WIDTH; }

    FancyTable* table_;
    // Position among the active columns at the time the header was built.
    int index_;
    bool sortable_;
    QLabel* caption_;
    QLabel* indicator_;
    // Kept between mouse events, and back to Idle with the release of the left button.
    State state_ = State::Idle;
    double press_x_ = 0;
};

// A reusable row of labels. The table fills it for one display position, hides it when it scrolls
// out of range and fills it again for another; the number of labels never changes, so a row fits
// just one number of columns.
class FancyTableRow : public QWidget {
public:
    FancyTableRow(FancyTable* table, int cells, int height, QWidget* parent) : QWidget(parent), table_(table) {
        setFixedHeight(height);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(
            QStringLiteral("QLabel { color: %1; font-size: 12px; padding: 0px 8px; background: transparent; }")
                .arg(theme::TEXT));
        for (int i = 0; i < cells; ++i) {
            auto* label = new QLabel(this);
            label->setTextFormat(Qt::PlainText);  // cells hold the service's names as they are
            // Applies the style sheet now, so that the font read below for the metrics is the 12
            // px one the label draws with.
            label->ensurePolished();
            labels_.push_back(label);
        }
        if (!labels_.empty()) metrics_.emplace(labels_.front()->font());
    }

    int cell_count() const { return static_cast<int>(labels_.size()); }
    const std::vector<QLabel*>& labels() const { return labels_; }
    // Empty for a row without cells, so it may be called just where a label exists; fill_row calls
    // it inside its loop over the labels.
    const QFontMetrics& metrics() const { return *metrics_; }

    // Position in filtered_, while data_index is the position in records_ and the cache rows. Both
    // are -1 while the row waits in the pool.
    int display_index = -1;
    int data_index = -1;
    QColor background;
    QColor tint;  // of the row's class; invalid for none
    bool hovered = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The hover colour replaces the background and the tint; otherwise the tint is painted
        // over the background, which shows through if the tint is translucent.
        painter.fillRect(rect(), hovered ? QColor(FancyTable::ROW_HOVER_COLOR) : background);
        if (!hovered && tint.isValid()) painter.fillRect(rect(), tint);
    }
    void enterEvent(QEnterEvent*) override { table_->row_entered(this); }
    void leaveEvent(QEvent*) override { table_->row_left(this); }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) table_->row_pressed(this, false);
    }
    // Qt delivers a normal press before the double click, so a double click emits row_clicked
    // first and then row_activated.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) table_->row_pressed(this, true);
    }

private:
    FancyTable* table_;
    std::vector<QLabel*> labels_;
    std::optional<QFontMetrics> metrics_;
};

namespace {

QFrame* fancy_table_line(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::BORDER));
    return line;
}

QString fancy_table_button_style() {
    return QStringLiteral(
               "QPushButton { font-size: 16px; padding: 0px; border: 1px solid %1; border-radius: 4px; "
               "background: %2; } QPushButton:hover { background: %3; }")
        .arg(theme::BORDER, theme::SECONDARY, theme::PRIMARY);
}

// "110px" and nothing else: a whole number of pixels.
std::optional<int> fancy_table_fixed_width(const std::optional<std::string>& width) {
    // "110px" gives 110, while "px", "10%", "-5px" and "1.5px" give nothing and leave the column
    // to measuring.
    if (!width || width->size() < 3 || !width->ends_with("px")) return std::nullopt;
    std::string digits = width->substr(0, width->size() - 2);
    // Six digits at most keep std::stoi far inside the range of int, so it cannot throw here.
    if (digits.empty() || digits.size() > 6 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(digits);
}

}  // namespace

// active_ copies the member all_columns_, since the parameter has been moved from; all_columns_
// must therefore be declared before active_.
FancyTable::FancyTable(std::vector<ColumnDef> columns, Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), all_columns_(std::move(columns)), active_(all_columns_) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toolbar_ = new QWidget(this);
    auto* toolbar_layout = new QHBoxLayout(toolbar_);
    toolbar_layout->setContentsMargins(0, 0, 0, 4);
    toolbar_layout->setSpacing(8);
    count_label_ = new QLabel(toolbar_);
    count_label_->setTextFormat(Qt::PlainText);
    count_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    compact_hint_ = new QLabel(QStringLiteral("Widen window to show more columns"), toolbar_);
    compact_hint_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-style: italic;").arg(theme::TEXT_MUTED));
    compact_hint_->setVisible(false);
    new_button_ = new QPushButton(QStringLiteral("+"), toolbar_);
    new_button_->setToolTip(QStringLiteral("Create new entry"));
    new_button_->setFixedSize(28, 28);
    new_button_->setStyleSheet(fancy_table_button_style());
    new_button_->setVisible(false);
    config_button_ = new QPushButton(toolbar_);
    config_button_->setToolTip(QStringLiteral("Configure columns"));
    config_button_->setFixedSize(28, 28);
    config_button_->setIcon(svg_icon(icons::SETTINGS, theme::TEXT_MUTED, 14));
    config_button_->setIconSize(QSize(14, 14));
    config_button_->setStyleSheet(fancy_table_button_style());
    toolbar_layout->addWidget(count_label_);
    toolbar_layout->addStretch(1);
    toolbar_layout->addWidget(compact_hint_);
    toolbar_layout->addWidget(new_button_);
    toolbar_layout->addWidget(config_button_);
    toolbar_->setVisible(options_.show_toolbar);
    layout->addWidget(toolbar_);

    header_ = new FancyStrip(this);
    header_->setFixedHeight(options_.row_height);
    header_inner_ = new QWidget;
    header_inner_->setObjectName(QStringLiteral("fancyHeaderInner"));
    header_inner_->setStyleSheet(QStringLiteral("#fancyHeaderInner { background: %1; }").arg(theme::TABLE_HEADER));
    header_inner_->setFixedHeight(options_.row_height);
    new QHBoxLayout(header_inner_);
    header_inner_->layout()->setContentsMargins(0, 0, 0, 0);
    header_inner_->layout()->setSpacing(0);
    header_->setWidget(header_inner_);
    // A child of the inner widget but not part of its layout, so it can be moved freely and stays
    // when rebuild_header empties the layout.
    drop_indicator_ = new QWidget(header_inner_);
    drop_indicator_->setStyleSheet(QStringLiteral("background: %1;").arg(theme::ACCENT));
    drop_indicator_->setFixedSize(2, options_.row_height);
    drop_indicator_->hide();
    layout->addWidget(header_);
    layout->addWidget(fancy_table_line(this));

    // Without searching, filter_row_ and filter_inner_ are not created, which is why the other
    // methods test them before use.
    if (options_.searchable) {
        filter_row_ = new FancyStrip(this);
        filter_row_->setFixedHeight(FILTER_HEIGHT);
        filter_inner_ = new QWidget;
        filter_inner_->setObjectName(QStringLiteral("fancyFilterInner"));
        filter_inner_->setStyleSheet(QStringLiteral("#fancyFilterInner { background: %1; }").arg(theme::MAIN_DARK));
        filter_inner_->setFixedHeight(FILTER_HEIGHT);
        new QHBoxLayout(filter_inner_);
        filter_inner_->layout()->setContentsMargins(0, 0, 0, 0);
        filter_inner_->layout()->setSpacing(0);
        filter_row_->setWidget(filter_inner_);
        layout->addWidget(filter_row_);
        layout->addWidget(fancy_table_line(this));
    }

    body_ = new QScrollArea(this);
    body_->setFrameShape(QFrame::NoFrame);
    // The container's size is set by update_virtual_size and stands for all rows, including those
    // that have no widget; a resizable area would override it.
    body_->setWidgetResizable(false);
    body_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    container_ = new QWidget;
    container_->setObjectName(QStringLiteral("fancyContainer"));
    container_->setStyleSheet(QStringLiteral("#fancyContainer { background: %1; }").arg(theme::PRIMARY));
    container_->setFixedSize(1, 1);
    body_->setWidget(container_);
    layout->addWidget(body_, 1);

    empty_label_ = new QLabel(options_.empty_message, this);
    empty_label_->setTextFormat(Qt::PlainText);
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_label_->setWordWrap(true);
    empty_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; padding: 32px;").arg(theme::TEXT_MUTED));
    layout->addWidget(empty_label_);

    footer_ = new FancyStrip(this);
    footer_inner_ = new QWidget;
    footer_inner_->setObjectName(QStringLiteral("fancyFooterInner"));
    footer_inner_->setStyleSheet(QStringLiteral("#fancyFooterInner { background: %1; }").arg(theme::TABLE_HEADER));
    new QVBoxLayout(footer_inner_);
    footer_inner_->layout()->setContentsMargins(0, 0, 0, 0);
    footer_inner_->layout()->setSpacing(0);
    footer_->setWidget(footer_inner_);
    footer_->hide();
    layout->addWidget(footer_);

    // Scrolling draws the rows that come into range; no other step is needed, because order and
    // widths stay the same.
    connect(body_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { render_visible(); });
    // The body is the leader for horizontal scrolling, and the three strips copy its value.
    connect(body_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        header_->horizontalScrollBar()->setValue(value);
        if (filter_row_) filter_row_->horizontalScrollBar()->setValue(value);
        footer_->horizontalScrollBar()->setValue(value);
    });
    // A start while the timer runs begins the wait anew, so a filter pass runs once typing has
    // paused.
    filter_timer_.setSingleShot(true);
    filter_timer_.setInterval(FILTER_DEBOUNCE_MS);
    connect(&filter_timer_, &QTimer::timeout, this, [this] { on_filter_timer(); });
    compact_timer_.setSingleShot(true);
    compact_timer_.setInterval(150);
    connect(&compact_timer_, &QTimer::timeout, this, [this] { check_compact(); });

    // No widths are measured yet, so the first header gets MIN_COLUMN_WIDTH for its cells.
    filter_texts_.assign(active_.size(), QString());
    update_count_label();
    rebuild_header();
}

FancyTable::~FancyTable() {
    // Waits for a release still running, so that its thread does not outlive the table.
    if (release_thread_.joinable()) release_thread_.join();
}

// Frees replaced data on another thread, because destroying a long list of JSON records and cells
// would stall the interface. One release runs at a time: a second call waits for the first to end.
void FancyTable::release_later(std::vector<Json> records, FancyCache cache) {
    if (records.empty() && cache.rows.empty()) return;
    if (release_thread_.joinable()) release_thread_.join();
    struct Released {
        std::vector<Json> records;
        FancyCache cache;
    };
    // The lambda takes over this pointer, so no reference stays here and the reset in the thread
    // runs the destructors there.
    auto released = std::make_shared<Released>(Released{std::move(records), std::move(cache)});
    release_thread_ = start_thread("table-release", [released = std::move(released)]() mutable { released.reset(); });
}

QScrollArea* FancyTable::body() const { return body_; }
QWidget* FancyTable::footer() const { return footer_; }

// Holds just the rows that have a widget now, by display position, not the whole table.
std::map<int, QWidget*> FancyTable::row_widgets() const {
    std::map<int, QWidget*> rows;
    for (const auto& [index, row] : shown_rows_) rows.emplace(index, row);
    return rows;
}

std::vector<QWidget*> FancyTable::header_cells() const { return {header_cells_.begin(), header_cells_.end()}; }

std::vector<std::string> FancyTable::get_active_column_keys() const {
    std::vector<std::string> keys;
    for (const auto& column : active_) keys.push_back(column.key);
    return keys;
}

// Before the table is shown the viewport has no dependable width, so measuring and drawing wait
// for this.
bool FancyTable::has_viewport_width() const { return body_->isVisible() && body_->viewport()->width() > 0; }

int FancyTable::total_width() const { return std::accumulate(widths_.begin(), widths_.end(), 0); }

void FancyTable::build_cache_for_active() { cache_ = build_fancy_cache(records_, active_); }

void FancyTable::set_data(std::vector<Json> items, std::optional<FancyCache> cache) {
    loading_ = false;
    // The old records are kept aside until the new ones are on screen, then show_cells hands them
    // to release_later.
    auto old_records = std::exchange(records_, std::move(items));
    show_cells(std::move(cache), std::move(old_records));
}

// Shows new columns over the records already held. The columns go first, because show_cells checks
// the cache against active_; a cache that does not fit them or the number of records is rebuilt.
void FancyTable::set_cells(std::vector<ColumnDef> columns, FancyCache cache) {
    set_columns(std::move(columns));
    loading_ = false;
    show_cells(std::move(cache), {});
}

void FancyTable::set_sort(std::optional<int> column, const std::string& direction, int phase) {
    // An index outside the active columns means no sort, which shows the records in their own
    // order.
    if (column && (*column < 0 || *column >= static_cast<int>(active_.size()))) column.reset();
    sort_column_ = column;
    direction_ = direction;
    phase_ = phase;
    // Filtering takes sorted_ as its input, so it has to follow the sort. Unlike a header click,
    // this emits no sort_changed.
    apply_sort();
    apply_filters();
    refresh_all();
}

// The common path for new cells: settle the cache, the filter texts and the sort column, then
// sort, filter, measure and draw. Measuring comes after filtering because the number of filtered
// rows decides whether room for a scroll bar is kept.
void FancyTable::show_cells(std::optional<FancyCache> cache, std::vector<Json> old_records) {
    auto old_cache = std::move(cache_);
    // A cache of another width than the shown columns (built before a compact switch) is rebuilt,
    // so cells always line up with the columns the flag says are shown.
    if (cache && cache->numeric.size() == active_.size() && cache->rows.size() == records_.size()) {
        cache_ = std::move(*cache);
    } else {
        build_cache_for_active();
    }
    // New columns of the same number still need their own captions and empty filters.
    const bool columns_changed = columns_replaced_ || header_cells_.size() != active_.size();
    columns_replaced_ = false;
    // With unchanged columns the filter texts survive, so new data appears already filtered.
    if (columns_changed || filter_texts_.size() != active_.size()) filter_texts_.assign(active_.size(), QString());

    if (options_.default_sort) {
        // Named, not a structured binding: the search below captures the key, which clang 14
        // refuses for bindings.
        const std::string& key = options_.default_sort->first;
        const std::string& direction = options_.default_sort->second;
        auto found = std::find_if(active_.begin(), active_.end(), [&](const ColumnDef& c) { return c.key == key; });
        if (found != active_.end()) {
            // New data returns to the default sort, even when the user had clicked another column.
            // If the default column is not shown, the current sort stays as long as its index is
            // still in range.
            sort_column_ = static_cast<int>(found - active_.begin());
            direction_ = direction;
            phase_ = 0;
        } else if (sort_column_ && *sort_column_ >= static_cast<int>(active_.size())) {
            sort_column_.reset();
        }
    } else {
        // Without a default sort, new data starts in its given order.
        sort_column_.reset();
    }
    apply_sort();
    apply_filters();
    measure_columns();
    if (has_viewport_width()) {
        if (columns_changed) {
            rebuild_header();
        } else {
            // Rebuilding would replace the filter inputs, including one being typed in, so
            // unchanged columns just get new widths and arrows.
            update_header_widths();
            update_header_arrows();
        }
        // The shown rows still carry texts of the old cells. Releasing them also resets the
        // rendered range, without which render_visible could return early and leave them on
        // screen.
        release_all_rows();
        update_virtual_size();
        render_visible();
    } else {
        update_header_arrows();
        // Checks for a usable width up to four times, with 3, 2, 1 and 0 attempts left, once per
        // event loop pass.
        QTimer::singleShot(0, this, [this] { deferred_layout(3); });
    }
    update_count_label();
    release_later(std::move(old_records), std::move(old_cache));
    // The compact flag stays as it is and still matches the shown columns; the check decides
    // afresh from the window's width.
    QTimer::singleShot(0, this, [this] { check_compact(); });
}

// Empties the table at once and keeps columns, filter texts and sort column. The loading state
// lasts until set_data or set_cells ends it, and until then update_count_label leaves the text
// alone.
void FancyTable::set_loading() {
    loading_ = true;
    records_.clear();
    cache_ = FancyCache{};
    sorted_.clear();
    filtered_.clear();
    release_all_rows();
    update_virtual_size();
    empty_label_->setText(QStringLiteral("Loading..."));
    empty_label_->show();
    count_label_->setText(QStringLiteral("Loading..."));
}

// Swaps the column lists and draws nothing: cells, header and filters still belong to the old
// columns until show_cells runs. The flag set at the end tells it to rebuild the header even if
// the number of columns is the same.
void FancyTable::set_columns(std::vector<ColumnDef> columns) {
    all_columns_ = std::move(columns);
    active_ = all_columns_;
    compact_ = false;
    compact_hint_->setVisible(false);
    columns_replaced_ = true;
}

void FancyTable::apply_sort() {
    if (sort_column_ && *sort_column_ >= static_cast<int>(active_.size())) sort_column_.reset();
    if (!sort_column_) {
        // Without a sort column the order is 0, 1, 2 and so on, with one entry per cache row.
        sorted_.resize(cache_.rows.size());
        std::iota(sorted_.begin(), sorted_.end(), 0);
        return;
    }
    sorted_ = fancy_sorted_order(records_, cache_, active_[static_cast<std::size_t>(*sort_column_)], *sort_column_,
                                 direction_, phase_);
}

// Narrows sorted_ to the matching rows and keeps its order, so it must run again after a sort. Its
// result is what display positions refer to.
void FancyTable::apply_filters() {
    ++filter_passes_;
    filtered_ = fancy_filtered_order(cache_, sorted_, filter_texts_);
}

// Sets one width and one alignment per active column. A measured width is the longest text in
// characters times the width of "x", plus padding: a longest text of 12 characters gets the room
// of 12 "x". The main column then takes what is left of the viewport.
void FancyTable::measure_columns() {
    const QFontMetrics metrics(font());
    // The caption as the header cell draws it (12 px bold), so that no header is cut.
    QFont caption_font = font();
    caption_font.setPixelSize(12);
    caption_font.setBold(true);
    const QFontMetrics caption_metrics(caption_font);
    widths_.assign(active_.size(), 0);
    alignments_.assign(active_.size(), Qt::AlignLeft);
    // Looks at the first 200 records at most, in data order, so a long list costs no more than a
    // short one; a longer text further down is cut with an ellipsis.
    const std::size_t sample = std::min<std::size_t>(cache_.rows.size(), 200);
    for (std::size_t c = 0; c < active_.size(); ++c) {
        const auto& column = active_[c];
        const bool numeric = c < cache_.numeric.size() && cache_.numeric[c];
        // Numeric columns go right unless the column asks for something other than left.
        alignments_[c] = column.alignment != Qt::AlignLeft ? column.alignment
                         : numeric                         ? Qt::Alignment(Qt::AlignRight)
                                                           : Qt::Alignment(Qt::AlignLeft);
        int width = 0;
        if (auto fixed = fancy_table_fixed_width(column.width)) {
            width = *fixed;
        } else {
            // Counts at least 4 characters, so short columns keep a readable width, and at most 40
            // after the cap below.
            qsizetype count = 4;
            const bool header = column.width_basis == "header" || column.width_basis == "both";
            const bool content = column.width_basis == "content" || column.width_basis == "both";
            if (header) count = std::max(count, QString::fromStdString(column.header).size());
            if (content) {
                for (std::size_t r = 0; r < sample; ++r) {
                    const auto& row = cache_.rows[r];
                    if (c < row.size()) count = std::max(count, row[c].text.size());
                }
            }
            count = std::min<qsizetype>(count, 40);
            width = metrics.horizontalAdvance(QString(count, u'x')) + COLUMN_WIDTH_PADDING;
            if (header) {
                const int caption = caption_metrics.horizontalAdvance(QString::fromStdString(column.header));
                // A bold caption can be wider than its count of "x", so it may widen the column,
                // but no further than 40 "x".
                width = std::max(
                    width, std::min(caption, metrics.horizontalAdvance(QString(40, u'x'))) + COLUMN_WIDTH_PADDING);
            }
        }
        // The minimum also holds for a fixed width: a smaller "px" value is raised to it.
        widths_[c] = std::max(width, column.main ? MIN_MAIN_COLUMN_WIDTH : MIN_COLUMN_WIDTH);
    }
    auto main = std::find_if(active_.begin(), active_.end(), [](const ColumnDef& c) { return c.main; });
    // Just the first column marked main is stretched, and not before the viewport has a width;
    // until then it keeps its measured one.
    if (main != active_.end() && has_viewport_width()) {
        const auto main_index = static_cast<std::size_t>(main - active_.begin());
        int others = total_width() - widths_[main_index];
        // Room for the vertical scroll bar that the rows are about to need, so that it does not
        // push the columns into a horizontal scroll.
        // The bar is 10 px under the application style sheet; its own hint counts elsewhere.
        const int bar = body_->verticalScrollBar()->sizeHint().width();
        int reserve = 0;
        // A filter that matches nothing falls back to the count of all records. The 64-bit type
        // keeps the product with the row height below from overflowing.
        const auto rows = static_cast<long long>(filtered_.empty() ? records_.size() : filtered_.size());
        if (options_.max_visible_rows) {
            if (rows > *options_.max_visible_rows) reserve = bar;
        } else if (!body_->verticalScrollBar()->isVisible() &&
                   rows * options_.row_height > body_->viewport()->height()) {
            // A bar that is already visible has narrowed the viewport, so room is kept just for
            // one that is about to appear.
            reserve = bar;
        }
        // With a viewport of 800 px, 300 px for the others and 10 px in reserve, the main column
        // gets 490 px, or its minimum if that is larger.
        widths_[main_index] = std::max(MIN_MAIN_COLUMN_WIDTH, body_->viewport()->width() - others - reserve);
    }
}

// Replaces the header cells and filter inputs to match the active columns. The position in
// header_cells_ and filter_inputs_ is the column index the other methods rely on.
void FancyTable::rebuild_header() {
    // Deleted later, not now, because this can run inside a mouse event of one of these cells, as
    // after a drop. They are hidden at once so they do not show beside the new ones.
    for (auto* cell : header_cells_) cell->deleteLater();
    for (auto* cell : header_cells_) cell->hide();
    header_cells_.clear();
    // Removes the layout's items, including the old stretch; deleting an item does not delete its
    // widget.
    auto* header_layout = static_cast<QHBoxLayout*>(header_inner_->layout());
    while (auto* item = header_layout->takeAt(0)) delete item;
    for (std::size_t c = 0; c < active_.size(); ++c) {
        const bool sortable = options_.sortable && active_[c].sortable;
        auto* cell = new FancyHeaderCell(this, static_cast<int>(c), active_[c], sortable, header_inner_);
        cell->setFixedSize(c < widths_.size() ? widths_[c] : MIN_COLUMN_WIDTH, options_.row_height);
        header_layout->addWidget(cell);
        header_cells_.push_back(cell);
    }
    // The inner widget can be wider than the columns together; the stretch takes the rest, so the
    // cells stay at the left edge above their rows.
    header_layout->addStretch(1);

    if (filter_inner_) {
        for (auto* input : filter_inputs_) input->deleteLater();
        for (auto* input : filter_inputs_) input->hide();
        filter_inputs_.clear();
        auto* filter_layout = static_cast<QHBoxLayout*>(filter_inner_->layout());
        while (auto* item = filter_layout->takeAt(0)) delete item;
        for (std::size_t c = 0; c < active_.size(); ++c) {
            auto* input = new QLineEdit(filter_inner_);
            input->setFixedSize(c < widths_.size() ? widths_[c] : MIN_COLUMN_WIDTH, 24);
            input->setTextMargins(4, 0, 4, 0);
            input->setStyleSheet(QStringLiteral("QLineEdit { font-size: 11px; background: %1; color: %2; border: none; "
                                                "border-right: 1px solid %3; }")
                                     .arg(theme::MAIN_DARK, theme::TEXT, theme::BORDER));
            const bool searchable = active_[c].searchable;
            // A column that cannot be searched still gets a disabled input, so the inputs stay in
            // line with the columns.
            input->setEnabled(searchable);
            if (searchable) input->setPlaceholderText(QStringLiteral("Filter..."));
            if (c < filter_texts_.size()) input->setText(filter_texts_[c]);  // before connecting: no restart
            connect(input, &QLineEdit::textChanged, this, [this] { filter_timer_.start(); });
            filter_layout->addWidget(input);
            filter_inputs_.push_back(input);
        }
        filter_layout->addStretch(1);
    }
    update_header_widths();
    update_header_arrows();
}

void FancyTable::update_header_widths() {
    for (std::size_t c = 0; c < header_cells_.size() && c < widths_.size(); ++c) {
        header_cells_[c]->setFixedWidth(widths_[c]);
    }
    for (std::size_t c = 0; c < filter_inputs_.size() && c < widths_.size(); ++c) {
        filter_inputs_[c]->setFixedWidth(widths_[c]);
    }
    // The same width as the rows' container gets, so that strips and body have the same scroll
    // range.
    const int width = std::max(total_width(), body_->viewport()->width());
    header_inner_->setFixedWidth(width);
    if (filter_inner_) filter_inner_->setFixedWidth(width);
}

void FancyTable::update_header_arrows() {
    for (std::size_t c = 0; c < header_cells_.size(); ++c) {
        // The other columns lose their arrow here, since the sort column may have moved on from
        // one of them.
        if (!sort_column_ || static_cast<int>(c) != *sort_column_) {
            header_cells_[c]->set_arrow({}, theme::ACCENT);
            continue;
        }
        QString color = theme::ACCENT;
        const auto& phases = active_[c].sort_phases;
        // The phase's own colour is used when the phase exists and names one, else the accent
        // colour stays.
        if (phase_ >= 0 && phase_ < static_cast<int>(phases.size()) && phases[static_cast<std::size_t>(phase_)].color) {
            color = QString::fromStdString(*phases[static_cast<std::size_t>(phase_)].color);
        }
        header_cells_[c]->set_arrow(direction_ == "DESC" ? QStringLiteral("▼") : QStringLiteral("▲"), color);
    }
}

// Moves the shown rows to the pool for reuse. The index -1 makes the mouse handlers ignore a
// hidden row, and the reset range makes the next render_visible fill rows again even if the scroll
// position has not changed.
void FancyTable::release_all_rows() {
    for (auto& [index, row] : shown_rows_) {
        row->hide();
        row->display_index = -1;
        row->data_index = -1;
        pool_.push_back(row);
    }
    shown_rows_.clear();
    rendered_range_ = {-1, -1};
}

void FancyTable::update_virtual_size() {
    const int rows = static_cast<int>(filtered_.size());
    // The container is as high as if all filtered rows existed, which gives the scroll bar its
    // true range: 1000 rows of 30 px make 30000 px. Empty tables keep 1 px.
    container_->setFixedSize(std::max(total_width(), body_->viewport()->width()),
                             std::max(1, rows * options_.row_height));
    if (options_.max_visible_rows) {
        // An empty table stays one row high; otherwise the body grows with its rows up to the
        // limit.
        const int shown = rows == 0 ? 1 : std::min(rows, *options_.max_visible_rows);
        body_->setFixedHeight(shown * options_.row_height + 2);
    }
    // The order of the tests matters: while loading, the records are empty too, and without
    // records the filtered list is empty as well.
    if (loading_) {
        empty_label_->setText(QStringLiteral("Loading..."));
        empty_label_->show();
    } else if (records_.empty()) {
        empty_label_->setText(options_.empty_message);
        empty_label_->show();
    } else if (filtered_.empty()) {
        empty_label_->setText(QStringLiteral("No results matching filters"));
        empty_label_->show();
    } else {
        empty_label_->hide();
    }
    sync_scroll_margins();
    // A scroll bar may appear or go away just after the layout has been processed, so the margins
    // are set again on the next event loop pass.
    QTimer::singleShot(0, this, [this] { sync_scroll_margins(); });
}

// Gives the strips the margin the body loses to its vertical bar. Without it their viewports would
// be wider than the body's, and at the far right the captions would no longer stand above their
// columns.
void FancyTable::sync_scroll_margins() {
    // The bar's width: 10 px under the application style sheet.
    const int margin = body_->verticalScrollBar()->isVisible() ? body_->verticalScrollBar()->sizeHint().width() : 0;
    header_->set_right_margin(margin);
    if (filter_row_) filter_row_->set_right_margin(margin);
    footer_->set_right_margin(margin);
    // A vertical bar that just appeared narrowed the viewport: fit the container to it again.
    const int width = std::max(total_width(), body_->viewport()->width());
    if (container_->width() != width) container_->setFixedWidth(width);
}

// Makes the widgets match the rows around the viewport. Rows that left the range go to the pool,
// rows that stay are not touched, and the missing ones are filled from the pool or created.
void FancyTable::render_visible() {
    const int count = static_cast<int>(filtered_.size());
    if (count == 0) {
        release_all_rows();
        return;
    }
    const int viewport_height = body_->viewport()->height();
    // Before the layout has run there is no height to compute a range from.
    if (viewport_height <= 0) return;
    const int position = body_->verticalScrollBar()->value();
    const int first = position / options_.row_height;
    const int last = (position + viewport_height) / options_.row_height;
    // The end is exclusive. With rows of 30 px, a viewport of 300 px, position 600 and a buffer of
    // 5, first is 20, last is 30 and the range is 15 to 36, cut to the number of rows.
    const std::pair<int, int> range{std::max(0, first - SCROLL_BUFFER_ROWS),
                                    std::min(count, last + SCROLL_BUFFER_ROWS + 1)};
    // Small scroll steps often stay in the same range and cost nothing. Whoever changes order,
    // cells or widths must release the rows first, or this return keeps the old content.
    if (range == rendered_range_) return;
    rendered_range_ = range;
    for (auto it = shown_rows_.begin(); it != shown_rows_.end();) {
        if (it->first < range.first || it->first >= range.second) {
            it->second->hide();
            it->second->display_index = -1;
            it->second->data_index = -1;
            pool_.push_back(it->second);
            it = shown_rows_.erase(it);
        } else {
            ++it;
        }
    }
    const int cells = static_cast<int>(active_.size());
    for (int display = range.first; display < range.second; ++display) {
        if (shown_rows_.contains(display)) continue;
        FancyTableRow* row = nullptr;
        while (!pool_.empty() && !row) {
            row = pool_.back();
            pool_.pop_back();
            // Pooled rows from before a column change have the wrong number of labels, so they are
            // dropped until one fits or the pool is empty.
            if (row->cell_count() != cells) {
                row->deleteLater();
                row = nullptr;
            }
        }
        if (!row) row = new FancyTableRow(this, cells, options_.row_height, container_);
        fill_row(row, display);
        shown_rows_.emplace(display, row);
    }
}

// Binds a row widget to a display position: looks up the record, then sets colours, texts and
// geometry anew, because a row from the pool still has those of its last use.
void FancyTable::fill_row(FancyTableRow* row, int display_index) {
    ++rows_filled_;
    const int data_index = filtered_[static_cast<std::size_t>(display_index)];
    row->display_index = display_index;
    row->data_index = data_index;
    // A recycled row may have been under the pointer at its old place.
    row->hovered = false;
    // The stripes follow the display position, not the record, so they alternate regularly after
    // sorting and filtering.
    row->background = QColor(display_index % 2 ? theme::TABLE_ROW_ALT : theme::PRIMARY);
    row->tint = QColor();
    if (options_.row_class) {
        const std::optional<std::string> row_class = options_.row_class(records_[static_cast<std::size_t>(data_index)]);
        // An empty value clears the class a recycled row had before.
        row->setProperty("rowClass", row_class ? QVariant(QString::fromStdString(*row_class)) : QVariant());
        if (row_class) {
            if (const auto tint = options_.row_class_backgrounds.find(*row_class);
                tint != options_.row_class_backgrounds.end())
                row->tint = tint->second;
        }
    }
    const auto& cells = cache_.rows[static_cast<std::size_t>(data_index)];
    int x = 0;
    const auto& labels = row->labels();
    for (std::size_t c = 0; c < labels.size(); ++c) {
        const int width = c < widths_.size() ? widths_[c] : MIN_COLUMN_WIDTH;
        auto* label = labels[c];
        const QString& text = c < cells.size() ? cells[c].text : QString();
        // The 16 px are the label's padding of 8 px on both sides: a cell of 100 px has 84 px for
        // its text. A column of 16 px or less has no room to shorten to and gets the full text.
        label->setText(width > 16 ? row->metrics().elidedText(text, Qt::ElideRight, width - 16) : text);
        label->setAlignment((c < alignments_.size() ? alignments_[c] : Qt::AlignLeft) | Qt::AlignVCenter);
        // Labels are placed by hand from the running x, so the columns line up with the header
        // without a layout per row.
        label->setGeometry(x, 0, width, options_.row_height);
        x += width;
    }
    // At least as wide as the viewport, so the background also fills the space right of the last
    // column.
    row->setGeometry(0, display_index * options_.row_height, std::max(x, body_->viewport()->width()),
                     options_.row_height);
    row->show();
    row->update();
}

void FancyTable::update_count_label() {
    if (loading_) return;
    const int total = total_count();
    // Shows both numbers just when they differ, such as "12 / 340 items". In compact mode the
    // number of columns follows, such as " · 4 of 9 columns".
    QString text = display_count() != total ? QStringLiteral("%1 / %2 items").arg(display_count()).arg(total)
                                            : QStringLiteral("%1 items").arg(total);
    if (compact_) {
        text += QStringLiteral(" · %1 of %2 columns").arg(active_.size()).arg(all_columns_.size());
    }
    count_label_->setText(text);
    compact_hint_->setVisible(compact_);
}

// Measures and draws once the table has a width; until then it tries again on later event loop
// passes. When the attempts run out it gives up, and the next show event starts it afresh.
void FancyTable::deferred_layout(int attempts_left) {
    if (records_.empty()) return;
    if (!has_viewport_width()) {
        if (attempts_left > 0)
            QTimer::singleShot(0, this, [this, attempts_left] { deferred_layout(attempts_left - 1); });
        return;
    }
    measure_columns();
    if (header_cells_.size() != active_.size()) {
        rebuild_header();
    } else {
        update_header_widths();
    }
    release_all_rows();
    update_virtual_size();
    render_visible();
}

void FancyTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!records_.empty()) {
        // Restarts the wait, so the compact check runs once, 150 ms after the last resize, not at
        // every step of dragging a window edge.
        compact_timer_.start();
        measure_columns();
        rebuild_header();
        release_all_rows();
        update_virtual_size();
    }
    // A new height needs a new range of rows. The body's viewport may not have its final size yet,
    // so the rendering waits for the next event loop pass.
    rendered_range_ = {-1, -1};
    QTimer::singleShot(0, this, [this] { render_visible(); });
}

void FancyTable::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Data set before the table was visible was measured without a viewport width, so the main
    // column still has to be stretched.
    if (!records_.empty()) QTimer::singleShot(0, this, [this] { deferred_layout(3); });
}

// Switches between all columns and the first few by the width of the whole window. The gap between
// the two limits stops flicker: with a breakpoint of 1000 and a hysteresis of 50, 990 turns
// compact on, 1020 changes nothing and 1050 turns it off.
void FancyTable::check_compact() {
    ++compact_checks_;
    if (records_.empty() || static_cast<int>(all_columns_.size()) <= options_.compact_threshold) return;
    const int width = window()->width();
    if (compact_ && width >= COMPACT_WIDTH_BREAKPOINT + COMPACT_HYSTERESIS) {
        compact_ = false;
        change_active_columns(all_columns_);
    } else if (!compact_ && width < COMPACT_WIDTH_BREAKPOINT) {
        compact_ = true;
        // The range is valid because the test above returns unless there are more columns than the
        // threshold.
        change_active_columns({all_columns_.begin(), all_columns_.begin() + options_.compact_threshold});
    }
}

// Runs the whole chain for another set of columns, from cells to count label. The cache has to be
// built first, since sorting, filtering and measuring read it by active column index.
void FancyTable::change_active_columns(std::vector<ColumnDef> active) {
    active_ = std::move(active);
    build_cache_for_active();
    if (sort_column_ && *sort_column_ >= static_cast<int>(active_.size())) sort_column_.reset();
    // Filters belong to column positions, so they are cleared; rebuild_header then creates empty
    // inputs.
    filter_texts_.assign(active_.size(), QString());
    apply_sort();
    apply_filters();
    measure_columns();
    rebuild_header();
    release_all_rows();
    update_virtual_size();
    render_visible();
    update_count_label();
}

// Redraws after a change of order or filter. The widths stay as they are, so the header needs new
// arrows but no rebuild.
void FancyTable::refresh_all() {
    update_header_arrows();
    release_all_rows();
    update_virtual_size();
    render_visible();
    update_count_label();
}

void FancyTable::on_filter_timer() {
    for (std::size_t c = 0; c < filter_inputs_.size() && c < filter_texts_.size(); ++c) {
        // Typed texts take effect here, all inputs together. Sorting is not repeated, because the
        // filter works on the order already in sorted_.
        filter_texts_[c] = filter_inputs_[c]->text();
    }
    apply_filters();
    refresh_all();
}

void FancyTable::header_clicked(int index) {
    if (!options_.sortable || index < 0 || index >= static_cast<int>(active_.size())) return;
    const auto& column = active_[static_cast<std::size_t>(index)];
    if (!column.sortable) return;
    const bool same = sort_column_ && *sort_column_ == index;
    if (!column.sort_phases.empty()) {
        // Repeated clicks cycle through the phases, with three of them 0, 1, 2, 0, and the phase
        // sets the direction. Another column starts at phase 0.
        phase_ = same ? (phase_ + 1) % static_cast<int>(column.sort_phases.size()) : 0;
        direction_ = column.sort_phases[static_cast<std::size_t>(phase_)].order;
    } else if (same) {
        // Without phases a second click on the same column reverses the direction, and a new
        // column starts ascending.
        direction_ = direction_ == "ASC" ? "DESC" : "ASC";
    } else {
        direction_ = "ASC";
        phase_ = 0;
    }
    sort_column_ = index;
    apply_sort();
    apply_filters();
    refresh_all();
    // Emitted last, so a listener finds the table already in its new order.
    emit sort_changed(QString::fromStdString(column.key), QString::fromStdString(direction_));
}

// Returns the gap nearest to the pointer, from 0 to the number of columns, by comparing with the
// middle of each column. With two columns of 100 px, x = 40 gives 0, x = 60 gives 1 and x = 160
// gives 2. Mapping through the inner widget takes the horizontal scroll position into account.
int FancyTable::insertion_index(int global_x) const {
    const int x = header_inner_->mapFromGlobal(QPoint(global_x, 0)).x();
    int left = 0;
    for (std::size_t c = 0; c < widths_.size(); ++c) {
        if (left + widths_[c] / 2 > x) return static_cast<int>(c);
        left += widths_[c];
    }
    return static_cast<int>(widths_.size());
}

void FancyTable::header_drag_move(int global_x) {
    const int index = insertion_index(global_x);
    int left = 0;
    for (int c = 0; c < index && c < static_cast<int>(widths_.size()); ++c)
        left += widths_[static_cast<std::size_t>(c)];
    // One pixel to the left puts the 2 px line on the border between two columns.
    drop_indicator_->move(left - 1, 0);
    drop_indicator_->show();
    // Header cells made after the indicator lie above it and would cover it.
    drop_indicator_->raise();
}

void FancyTable::header_drop(int index, int global_x) {
    drop_indicator_->hide();
    const int target = insertion_index(global_x);
    // The gaps on both sides of the dragged column mean that it stays where it is.
    if (target == index || target == index + 1) return;
    // Gaps are counted with the dragged column still in place, so one to its right shifts down by
    // one when the column is taken out: dropping column 0 into gap 2 of A B C D moves it to 1 and
    // gives B A C D.
    move_column(index, target > index ? target - 1 : target);
}

// Moves a column without computing cells, sort or filter again. Lists indexed by column have to
// shift together, or captions, widths and cells would no longer belong to each other. The order of
// the rows does not change.
void FancyTable::move_column(int from, int to) {
    auto move = [from, to](auto& items) {
        // Leaves a list alone that is too short for either index, such as widths that have not
        // been measured yet.
        if (from >= static_cast<int>(items.size()) || to >= static_cast<int>(items.size())) return;
        auto item = std::move(items[static_cast<std::size_t>(from)]);
        items.erase(items.begin() + from);
        items.insert(items.begin() + to, std::move(item));
    };
    move(active_);
    // In compact mode the full list keeps its order, and the switch back to all columns shows that
    // order.
    if (!compact_) move(all_columns_);
    move(widths_);
    move(alignments_);
    std::vector<bool> numeric(cache_.numeric.begin(), cache_.numeric.end());
    move(numeric);
    cache_.numeric = numeric;
    for (auto& row : cache_.rows) move(row);
    // The lower-case texts are kept by column index and would now belong to the wrong columns; the
    // next filter pass fills them again.
    cache_.lower.clear();
    if (filter_texts_.size() == active_.size()) move(filter_texts_);
    if (sort_column_) {
        // The sort stays with its column. Columns between the two places shift by one: moving 0 to
        // 2 turns a sort on 1 into 0, and moving 3 to 1 turns a sort on 2 into 3.
        int& sorted = *sort_column_;
        if (sorted == from) {
            sorted = to;
        } else if (from < to && sorted > from && sorted <= to) {
            --sorted;
        } else if (to < from && sorted >= to && sorted < from) {
            ++sorted;
        }
    }
    rebuild_header();
    release_all_rows();
    update_virtual_size();
    render_visible();
    QStringList keys;
    for (const auto& column : active_) keys << QString::fromStdString(column.key);
    emit columns_reordered(keys);
}

void FancyTable::header_resize(int index, int global_x) {
    if (index < 0 || index >= static_cast<int>(header_cells_.size())) return;
    auto* cell = header_cells_[static_cast<std::size_t>(index)];
    // The new width is the distance from the cell's left edge to the pointer, but not less than
    // the minimum, also when the pointer is left of the cell.
    const int width = std::max(MIN_RESIZE_WIDTH, global_x - cell->mapToGlobal(QPoint(0, 0)).x());
    // Lasts until measure_columns next computes the widths, as after new data or a resize of the
    // table.
    widths_[static_cast<std::size_t>(index)] = width;
    update_header_widths();
    // Label positions are set when a row is filled, so the shown rows must be filled again for the
    // new width.
    release_all_rows();
    update_virtual_size();
    render_visible();
}

void FancyTable::row_entered(FancyTableRow* row) {
    row->hovered = true;
    row->update();
    // A row in the pool has the index -1 and stands for no record.
    if (row->data_index >= 0 && row->data_index < static_cast<int>(records_.size())) {
        emit row_hover(records_[static_cast<std::size_t>(row->data_index)]);
    }
}

void FancyTable::row_left(FancyTableRow* row) {
    row->hovered = false;
    row->update();
    // A null value tells listeners that the pointer has left the row.
    emit row_hover(Json());
}

// The signals carry the record and its index in records_, not its position on screen, so the index
// stays the same however the table is sorted or filtered.
void FancyTable::row_pressed(FancyTableRow* row, bool double_click) {
    if (row->data_index < 0 || row->data_index >= static_cast<int>(records_.size())) return;
    const auto& record = records_[static_cast<std::size_t>(row->data_index)];
    if (double_click) {
        emit row_activated(record, row->data_index);
    } else {
        emit row_clicked(record, row->data_index);
    }
}

// Rebuilds the footer from the given records. The labels take the columns, widths and alignments
// as they are at this call, so it belongs after the data has been set and measured.
void FancyTable::set_footer(const std::vector<Json>& rows, const std::string& label_key) {
    auto* layout = footer_inner_->layout();
    // Taking an item out of the layout leaves its widget alive, so the widget and the item are
    // deleted separately.
    while (auto* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (rows.empty()) {
        footer_->hide();
        return;
    }
    for (const auto& record : rows) {
        auto* row = new QWidget(footer_inner_);
        row->setFixedHeight(options_.row_height);
        auto* row_layout = new QHBoxLayout(row);
        row_layout->setContentsMargins(0, 0, 0, 0);
        row_layout->setSpacing(0);
        for (std::size_t c = 0; c < active_.size(); ++c) {
            // Footer records are not part of the cache, so their cells are computed here, with the
            // same guard against throwing column functions.
            auto cell = fancy_cell(record, active_[c]);
            auto* label = new QLabel(cell.text, row);
            label->setTextFormat(Qt::PlainText);
            label->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: 12px; padding: 0px 8px; "
                                                "background: transparent;")
                                     .arg(active_[c].key == label_key ? theme::TEXT_MUTED : theme::TEXT));
            label->setFixedWidth(c < widths_.size() ? widths_[c] : MIN_COLUMN_WIDTH);
            label->setAlignment((c < alignments_.size() ? alignments_[c] : Qt::AlignLeft) | Qt::AlignVCenter);
            row_layout->addWidget(label);
        }
        // Keeps the cells at the left if the row is wider than its columns.
        row_layout->addStretch(1);
        layout->addWidget(row);
    }
    const int height = static_cast<int>(rows.size()) * options_.row_height;
    // The size is fixed by hand because the strip does not resize its inner widget: two rows of 30
    // px make it 60 px high.
    footer_inner_->setFixedSize(std::max(total_width(), 1), height);
    footer_->setFixedHeight(height);
    footer_->show();
}

}  // namespace quillane
