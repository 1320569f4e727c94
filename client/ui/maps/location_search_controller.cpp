/*
 * Ties a search field, its clear button, a result list and a map canvas together. A change of the
 * text restarts a timer, and when that runs out apply_search() searches the canvas's locations,
 * marks the hits on the canvas and fills the list. Hovering is passed on both ways between list
 * and canvas, while the event filter on the field handles the arrow, Enter and Escape keys, so the
 * focus can stay in the field.
 */
#include "ui/maps/location_search_controller.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "core/text_trim.h"
#include "gui_base/theme.h"
#include "ui/maps/kit/map_canvas.h"
#include "ui/maps/search_results_list.h"

namespace quillane {

namespace {

bool has_text(const QString& text) { return !text.trimmed().isEmpty(); }

}  // namespace

LocationSearchController::LocationSearchController(QLineEdit* field, QToolButton* clear_button, SearchResultsList* list,
                                                   MapCanvas* canvas, LocationSearchOptions options, QObject* parent)
    : QObject(parent), field_(field), clear_button_(clear_button), list_(list), canvas_(canvas), options_(options) {
    debounce_ = new QTimer(this);
    debounce_->setSingleShot(true);
    debounce_->setInterval(SEARCH_DEBOUNCE_MS);
    connect(debounce_, &QTimer::timeout, this, &LocationSearchController::apply_search);
    connect(field_, &QLineEdit::textChanged, this, &LocationSearchController::on_text_changed);
    field_->installEventFilter(this);
    clear_button_->setText(QStringLiteral("✕"));
    clear_button_->setCursor(Qt::PointingHandCursor);
    clear_button_->setToolTip(tr("Clear search"));
    clear_button_->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; color: %2; border: 1px solid %3; border-left: none;"
                       " border-top-right-radius: 4px; border-bottom-right-radius: 4px; padding: 0 %6px; }"
                       "QToolButton:hover { background: %4; color: %5; }")
            .arg(options_.compact ? QStringLiteral("rgba(15, 15, 20, 200)") : QString(theme::MAIN_DARK),
                 theme::TEXT_MUTED, theme::BORDER, theme::HOVER, theme::TEXT, QString(options_.compact ? "4" : "8")));
    connect(clear_button_, &QToolButton::clicked, this, &LocationSearchController::clear_search);
    connect(list_, &SearchResultsList::result_clicked, this, &LocationSearchController::on_result_clicked);
    connect(list_, &SearchResultsList::result_hovered, this, &LocationSearchController::on_result_hovered);
    connect(canvas_, &MapCanvas::location_hovered, this, &LocationSearchController::on_canvas_hovered);
    // Runs once by hand to give the button and the field the look that fits the text already
    // there. This also starts the timer, which is stopped again so that setting up does not
    // trigger a search.
    on_text_changed(field_->text());
    debounce_->stop();
}

bool LocationSearchController::search_pending() const { return debounce_->isActive(); }

bool LocationSearchController::list_open() const { return list_ && !list_->isHidden(); }

void LocationSearchController::style_field(bool joined) {
    // Joined to the clear button, the field's right side gives way to it, so the two read as one.
    const QString corners = joined ? QStringLiteral(
                                         "border-top-left-radius: 4px; border-bottom-left-radius: 4px;"
                                         " border-top-right-radius: 0; border-bottom-right-radius: 0;"
                                         " border-right: none;")
                                   : QStringLiteral("border-radius: 4px;");
    if (options_.compact) {
        field_->setStyleSheet(
            QStringLiteral("QLineEdit { background: rgba(15, 15, 20, 200); color: #e0e0e0; border: 1px solid #555555;"
                           " padding: 3px 6px; font-size: 11px; %1 }")
                .arg(corners));
        return;
    }
    field_->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; padding: 4px 8px;"
                       " font-size: 12px; %4 }")
            .arg(theme::MAIN_DARK, theme::TEXT, theme::BORDER, corners));
}

void LocationSearchController::on_text_changed(const QString& text) {
    const bool joined = has_text(text);
    clear_button_->setVisible(joined);
    style_field(joined);
    // Starting a running timer begins its wait anew, so the search runs once typing pauses and not
    // for each letter.
    debounce_->start();
}

void LocationSearchController::apply_search() {
    // A call that does not come from the timer would otherwise be followed by a second, identical
    // search.
    debounce_->stop();
    if (!canvas_ || !list_ || !field_) return;
    const std::string query(trim_blanks(field_->text().toStdString()));
    // Blank text takes the marks off the canvas and empties the list; results_changed is emitted
    // here too, so listeners hear of both outcomes.
    if (query.empty()) {
        canvas_->set_search_results({});
        list_->set_results({}, nullptr);
        emit results_changed();
        return;
    }
    // The hits point into this list, so the shared pointer is held during the search and handed to
    // the result list together with them.
    const auto locations = canvas_->shared_locations();
    std::vector<const MapLocation*> hits;
    if (locations) hits = search_locations(*locations, query, options_.kind);
    std::unordered_set<std::int64_t> ids;
    for (const MapLocation* hit : hits)
        if (hit->id) ids.insert(*hit->id);
    canvas_->set_search_results(std::move(ids));
    arrow_location_.reset();
    list_->set_results(std::move(hits), locations);
    emit results_changed();
}

void LocationSearchController::clear_search() {
    arrow_location_.reset();
    // Clearing a non-empty field emits textChanged, so the button, the field's style and the
    // delayed search follow through on_text_changed().
    field_->clear();
    field_->setFocus();
}

void LocationSearchController::on_result_clicked(const MapLocation* location) {
    if (!location || !canvas_) return;
    canvas_->set_selected(location->id);
    canvas_->center_on_smart(*location);
    emit result_chosen(location);
    // The press took the user to the list; giving the focus back lets typing and the arrow keys go
    // on.
    if (field_) field_->setFocus();
}

void LocationSearchController::on_result_hovered(const MapLocation* location) {
    if (!canvas_) return;
    if (location) {
        canvas_->set_hovered(location->id);
        canvas_->pan_to(*location);
        return;
    }
    canvas_->set_hovered(std::nullopt);
    if (!options_.pan_back_on_leave) return;
    // When the pointer leaves a result, the view goes back to the place last reached with the
    // arrow keys, and to the selected location if there is none or its id is not found.
    const MapLocation* back = arrow_location_ ? canvas_->find_by_id(*arrow_location_) : nullptr;
    if (!back) back = canvas_->selected();
    if (back) canvas_->pan_to(*back);
}

void LocationSearchController::on_canvas_hovered(const MapLocation* location) {
    if (!list_open()) return;
    // Hovering on the canvas marks the row but does not pan, unlike hovering in the list.
    if (location) list_->highlight_by_id(location->id);
    else list_->clear_highlight();
}

void LocationSearchController::move_highlight(int step) {
    if (!list_open()) return;
    const int current = list_->current_index();
    // With no current row either arrow key goes to index 0; from row 2, Down asks for row 3 and Up
    // for row 1.
    list_->select_index(current < 0 ? 0 : current + step, true);
    const MapLocation* location = list_->current_result();
    if (!location || !canvas_) return;
    if (options_.remember_arrow_location) arrow_location_ = location->id;
    canvas_->set_hovered(location->id);
    canvas_->pan_to(*location);
}

bool LocationSearchController::eventFilter(QObject* watched, QEvent* event) {
    // The keys handled below return true, which keeps them from the field; other keys go on to it
    // as usual.
    if (watched != field_ || event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Down: move_highlight(1); return true;
        case Qt::Key_Up: move_highlight(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (list_open() && list_->current_result()) on_result_clicked(list_->current_result());
            // Enter is consumed even when there is no result to choose.
            return true;
        case Qt::Key_Escape:
            // Escape works in two steps: the first press clears the text, the next hides the list
            // and leaves the field. Text of blanks alone counts as empty and goes straight to the
            // second step.
            if (has_text(field_->text())) {
                field_->clear();
            } else {
                if (list_) list_->hide();
                field_->clearFocus();
            }
            return true;
        default: return QObject::eventFilter(watched, event);
    }
}

}  // namespace quillane
