/*
 * Builds, fills and empties the widgets of a month-by-month gallery. The make and add functions
 * return plain structs of pointers whose widgets belong to their Qt parents, so a host keeps the
 * structs only to reach them. To change month, a host clears the content layout and then adds
 * either the day groups or the empty text; both end with a stretch that pushes the rest to the
 * top. The tiles come from the view state, which the day groups refer to by index.
 */
#include "ui/gallery/gallery_month_view.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/gallery/gallery_view_state.h"
#include "ui/gallery/thumbnail_widget.h"

namespace quillane {

MonthList add_month_list(QVBoxLayout* column, QWidget* sidebar, const QString& heading_style,
                         const QString& scroll_style, const QString& list_style) {
    auto* heading = new QLabel("Months", sidebar);
    heading->setStyleSheet(heading_style);
    column->addWidget(heading);
    auto* scroll = new QScrollArea(sidebar);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(scroll_style);
    MonthList months;
    months.list = new QWidget(scroll);
    if (!list_style.isEmpty()) months.list->setStyleSheet(list_style);
    months.layout = new QVBoxLayout(months.list);
    months.layout->setContentsMargins(0, 0, 0, 0);
    months.layout->setSpacing(0);
    // The stretch keeps a short list at the top, so entries have to be inserted before it.
    months.layout->addStretch(1);
    scroll->setWidget(months.list);
    column->addWidget(scroll, 1);
    return months;
}

// The closing stretch goes too, so whoever refills the list has to add it again.
void clear_month_list(QVBoxLayout* layout) {
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        // Deleting a layout item does not delete its widget. deleteLater lets an entry finish
        // handling its own event if that is what led to the clearing.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

QComboBox* make_capture_filter(QWidget* parent) {
    auto* filter = new QComboBox(parent);
    filter->addItem("All", "all");
    filter->addItem("Screenshots", "screenshots");
    filter->addItem("Clips", "clips");
    return filter;
}

void start_filtered_scan(GalleryViewState& state, const GalleryFolders& folders, const QComboBox& filter) {
    // A filter with nothing selected has no data and gives an empty string, which counts as "all".
    const QString kinds = filter.currentData().toString();
    state.start_scan(folders, gallery_filter(kinds.isEmpty() ? "all" : kinds.toStdString()));
}

MonthContent make_month_content(QWidget* parent, const QMargins& margins, const QString& scroll_style) {
    MonthContent month;
    month.scroll = new QScrollArea(parent);
    month.scroll->setWidgetResizable(true);
    month.scroll->setFrameShape(QFrame::NoFrame);
    if (!scroll_style.isEmpty()) month.scroll->setStyleSheet(scroll_style);
    month.content = new QWidget(month.scroll);
    month.layout = new QVBoxLayout(month.content);
    month.layout->setContentsMargins(margins);
    month.layout->setSpacing(0);
    month.layout->addStretch(1);
    month.scroll->setWidget(month.content);
    return month;
}

void clear_month_content(QVBoxLayout* layout, const std::function<bool(QWidget*)>& keep) {
    while (layout->count() > 0) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* w = item->widget()) {
            // A kept widget leaves the layout but stays a visible child of its parent, so the host
            // has to place it again. Without a keep function every widget goes.
            if (!keep || !keep(w)) {
                // Deletion waits for the event loop; until then an unhidden widget would still be
                // painted at its old place over the new content.
                w->hide();
                w->deleteLater();
            }
        } else if (QLayout* inner = item->layout()) {
            // A nested layout is its own layout item, so inner and item are one object; the
            // continue prevents a second delete.
            delete inner;
            continue;
        }
        delete item;
    }
}

// The widget must outlive this guard. The destructor turns updates on whatever their earlier
// state, so of two nested guards on one widget the inner would end the pause early.
PausedUpdates::PausedUpdates(QWidget* widget) : widget_(widget) { widget_->setUpdatesEnabled(false); }

PausedUpdates::~PausedUpdates() { widget_->setUpdatesEnabled(true); }

int day_group_items(const std::vector<DayGroup>& days) {
    int count = 0;
    for (const auto& day : days) count += static_cast<int>(day.items.size());
    return count;
}

// Needs columns of at least 1, as it divides by it, and days grouped from the state's present
// records.
void add_day_groups(QVBoxLayout* layout, QWidget* content, GalleryViewState& state, const std::vector<DayGroup>& days,
                    int columns, const DayGroupLook& look) {
    for (const DayGroup& day : days) {
        auto* heading = new QLabel(QString::fromStdString(day.heading), content);
        heading->setStyleSheet(look.heading_style);
        layout->addWidget(heading);
        auto* rule = new QFrame(content);
        rule->setFrameShape(QFrame::HLine);
        rule->setStyleSheet(look.rule_style);
        layout->addWidget(rule);
        auto* holder = new QWidget(content);
        auto* grid = new QGridLayout(holder);
        grid->setContentsMargins(0, look.grid_top, 0, 0);
        grid->setSpacing(look.spacing);
        // Keeps the tiles packed in the top left corner; otherwise a short row would spread over
        // the full width.
        grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        int at = 0;
        // These are positions in the state's record list, not the records themselves, so a list
        // changed since the grouping would give wrong tiles.
        for (std::size_t index : day.items) {
            ThumbnailWidget* tile = state.make_tile(state.records()[index], holder);
            // Fills row by row: with 4 columns the sixth tile, at 5, lands in row 1, column 1.
            grid->addWidget(tile, at / columns, at % columns);
            ++at;
        }
        layout->addWidget(holder);
    }
    layout->addStretch(1);
}

void add_empty_month(QVBoxLayout* layout, QWidget* content, const char* colour) {
    auto* empty = new QLabel("No captures for this month.", content);
    empty->setStyleSheet(QStringLiteral("color: %1; padding: 20px;").arg(colour));
    layout->addWidget(empty);
    layout->addStretch(1);
}

}  // namespace quillane
