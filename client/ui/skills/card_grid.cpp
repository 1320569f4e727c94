/*
 * Keeps widgets only for the rows near the viewport of a scroll area. set_rows stores the geometry
 * and the maker, and render_visible, run by the caller, by scrolling or by its own timer, compares
 * the rows in view with created_, drops those that left and makes missing ones. Rows must come in
 * ascending y, and the caller has to start the first pass after set_rows.
 */
#include "ui/skills/card_grid.h"

#include <algorithm>

#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "skills/skill_grid_model.h"

namespace quillane {

CardGrid::CardGrid(QScrollArea* area, QWidget* container, QObject* parent)
    : QObject(parent), area_(area), container_(container) {
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { render_visible(); });
}

void CardGrid::set_rows(std::vector<Row> rows, MakeRow make_row) {
    clear();
    rows_ = std::move(rows);
    make_row_ = std::move(make_row);
}

void CardGrid::clear() {
    for (auto& [row, widgets] : created_)
        for (QPointer<QWidget>& widget : widgets)
            if (widget) widget->deleteLater();
    created_.clear();
    rows_.clear();
    make_row_ = nullptr;
}

void CardGrid::drop_row(std::size_t row) {
    auto found = created_.find(row);
    if (found == created_.end()) return;
    for (QPointer<QWidget>& widget : found->second)
        if (widget) widget->deleteLater();
    created_.erase(found);
}

int CardGrid::render_visible() {
    if (rows_.empty() || !container_ || !make_row_) return 0;
    const int scroll = area_->verticalScrollBar()->value();
    const int top = scroll - CARD_ROW_HEIGHT;
    const int bottom = scroll + area_->viewport()->height() + CARD_ROW_HEIGHT;

    std::vector<std::size_t> visible;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Stopping here relies on ascending y; a row out of order after this one would not be
        // found. The indices collected are ascending too, as binary_search below requires.
        if (rows_[i].y > bottom) break;
        if (rows_[i].y + rows_[i].height >= top) visible.push_back(i);
    }
    for (auto it = created_.begin(); it != created_.end();) {
        const std::size_t row = it->first;
        // Advances before drop_row erases the entry; erasing from a std::map leaves iterators to
        // other entries valid.
        ++it;
        if (!std::binary_search(visible.begin(), visible.end(), row)) drop_row(row);
    }

    int made = 0;
    container_->setUpdatesEnabled(false);
    for (std::size_t row : visible) {
        if (made >= CARD_BATCH_ROWS) break;
        if (created_.count(row)) continue;
        std::vector<QPointer<QWidget>> widgets;
        for (QWidget* widget : make_row_(row, container_)) widgets.emplace_back(widget);
        created_[row] = std::move(widgets);
        ++made;
    }
    container_->setUpdatesEnabled(true);
    // A full batch may have left rows unmade, so another pass follows; if none remain it makes 0
    // and the chain ends. The flag keeps scrolling from queueing a second timer meanwhile.
    if (made >= CARD_BATCH_ROWS && !pass_scheduled_) {
        pass_scheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            pass_scheduled_ = false;
            render_visible();
        });
    }
    return made;
}

}  // namespace quillane
