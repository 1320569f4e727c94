#pragma once
// The gallery views the page and the overlay share, each host giving them its own looks: the
// column of months (the "Months" heading over a scrolling list of month entries), the scrolling
// content of one month, and that month's day groups (a heading and a rule over a grid of tiles)
// or the text of an empty month; the filter of capture kinds and the scan it starts. GUI thread only.
#include <functional>
#include <vector>

#include <QLayout>
#include <QMargins>
#include <QString>

#include "gallery/gallery_grouping.h"
#include "gallery/gallery_item.h"

class QComboBox;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace quillane {

class GalleryViewState;

// The list the month entries go in, top to bottom above a stretch.
struct MonthList {
    QWidget* list = nullptr;
    QVBoxLayout* layout = nullptr;
};
// Adds the heading (styled heading_style) and the scrolling list (the scroll area styled
// scroll_style, the list list_style unless empty) to the sidebar's column, the list taking the
// height left.
MonthList add_month_list(QVBoxLayout* column, QWidget* sidebar, const QString& heading_style,
                         const QString& scroll_style, const QString& list_style);
// Takes every entry out of the list, deleted once control returns to the event loop.
void clear_month_list(QVBoxLayout* layout);
// The list's entries of the type, top to bottom.
template <class Entry>
std::vector<Entry*> month_entries_of(const QVBoxLayout* layout) {
    std::vector<Entry*> out;
    for (int i = 0; i < layout->count(); ++i)
        if (auto* entry = dynamic_cast<Entry*>(layout->itemAt(i)->widget())) out.push_back(entry);
    return out;
}

// The choice of capture kinds: "All", "Screenshots", "Clips".
QComboBox* make_capture_filter(QWidget* parent);
// Starts the state's scan of the folders for the kinds the filter shows.
void start_filtered_scan(GalleryViewState& state, const GalleryFolders& folders, const QComboBox& filter);

// A scrolling column for one month's groups, its content inside margins, above a stretch.
struct MonthContent {
    QScrollArea* scroll = nullptr;
    QWidget* content = nullptr;
    QVBoxLayout* layout = nullptr;
};
MonthContent make_month_content(QWidget* parent, const QMargins& margins, const QString& scroll_style);
// Takes everything out of the content but the widgets keep holds, hiding and deleting the rest.
void clear_month_content(QVBoxLayout* layout, const std::function<bool(QWidget*)>& keep = {});

// Holds a widget's painting off while it lives: hundreds of tiles are laid out once, not after each.
class PausedUpdates {
public:
    explicit PausedUpdates(QWidget* widget);
    ~PausedUpdates();
    PausedUpdates(const PausedUpdates&) = delete;
    PausedUpdates& operator=(const PausedUpdates&) = delete;

private:
    QWidget* widget_;
};

int day_group_items(const std::vector<DayGroup>& days);

// How a host draws its day groups.
struct DayGroupLook {
    QString heading_style;
    QString rule_style;
    int grid_top = 0;
    int spacing = 0;
};
// Adds each day's heading, rule and grid of the state's tiles, columns wide, then a stretch.
void add_day_groups(QVBoxLayout* layout, QWidget* content, GalleryViewState& state, const std::vector<DayGroup>& days,
                    int columns, const DayGroupLook& look);
// Adds "No captures for this month." in the colour, then a stretch.
void add_empty_month(QVBoxLayout* layout, QWidget* content, const char* colour);

}  // namespace quillane
