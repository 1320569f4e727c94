/*
 * Lists search hits as rows in a scroll area and keeps one of them highlighted. set_results builds
 * the rows; rows_ and results_ run in parallel, so a row's index also finds its record. Rows
 * report hover and click by index, and the list turns these into signals carrying the record.
 * set_current moves the highlight silently, while select_index, used for the pointer, also reports
 * the move. The records are borrowed, and owner_ keeps them alive while the list holds results.
 */
#include "ui/maps/search_results_list.h"

#include <algorithm>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui_base/theme.h"
#include "maps/mob_area.h"
#include "ui/maps/elided_label.h"

namespace quillane {

namespace {

constexpr int LIST_MARGIN = 4;
// The least height, and the gap kept below the list inside its parent.
constexpr int LIST_MIN_HEIGHT = 28;
constexpr int LIST_BOTTOM_GAP = 16;

}  // namespace

QString thin_scroll_bar_style() {
    return QStringLiteral(
               "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
               "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 20px; }"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(theme::BORDER);
}

QString location_name_color(const MapLocation& location) {
    // Both the mob and its colour are optional, so a mob area without a colour also falls back to
    // the theme's text colour.
    if (location.mob && location.mob->color) {
        const Rgb c = *location.mob->color;
        return QStringLiteral("rgb(%1, %2, %3)").arg(c.r).arg(c.g).arg(c.b);
    }
    return theme::TEXT;
}

QString location_display_name(const MapLocation& location) { return QString::fromStdString(location.display_name()); }

SearchResultRow::SearchResultRow(int index, const QString& name, const QString& kind, const QString& name_color,
                                 QWidget* parent)
    : QWidget(parent), index_(index) {
    setFixedHeight(SEARCH_ROW_HEIGHT);
    setCursor(Qt::PointingHandCursor);
    // A rich-text tooltip of the escaped name, so a name with markup reads as written.
    setToolTip(QStringLiteral("<span>%1</span>").arg(name.toHtmlEscaped()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(6);
    auto* name_label = new ElidedLabel(name, this);
    name_label->setObjectName("searchResultName");
    name_label->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; background: transparent;").arg(name_color));
    // Lets the pointer through to the row, so a press on the text reaches the row's own handler.
    name_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* kind_label = new QLabel(kind, this);
    kind_label->setObjectName("searchResultKind");
    kind_label->setTextFormat(Qt::PlainText);
    kind_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The fixed width lines the kinds up in a column; the name takes the remaining width and is
    // shortened to fit it.
    kind_label->setFixedWidth(80);
    kind_label->setStyleSheet(
        QStringLiteral("font-size: 11px; color: %1; background: transparent;").arg(theme::TEXT_MUTED));
    kind_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(name_label, 1);
    layout->addWidget(kind_label);
}

void SearchResultRow::set_active(bool on) {
    if (active_ == on) return;
    active_ = on;
    update();
}

void SearchResultRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    emit hovered(index_);
}

void SearchResultRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked(index_);
    QWidget::mousePressEvent(event);
}

// Only the highlighted row paints; the others let the list's background show through.
void SearchResultRow::paintEvent(QPaintEvent*) {
    if (!active_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(theme::HOVER));
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
}

SearchResultsList::SearchResultsList(QWidget* parent) : QFrame(parent) {
    setObjectName("searchResultsList");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#searchResultsList { background: rgba(17, 17, 23, 0.88); border: 1px solid %1;"
                                 " border-radius: 6px; }"
                                 "#searchResultsList QWidget { background: transparent; }")
                      .arg(theme::BORDER));
    auto* layout = new QVBoxLayout(this);
    // The frame's 1 px border is the outer pixel of the 4 px margin.
    const int inner = LIST_MARGIN - 1;
    layout->setContentsMargins(inner, inner, inner, inner);
    layout->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }") + thin_scroll_bar_style());
    scroll_->viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    rows_layout_ = new QVBoxLayout(content_);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(0);
    // Takes up the spare height so that a few rows stay together at the top. It has to remain the
    // last item, which is why set_results inserts rows by index instead of appending them.
    rows_layout_->addStretch(1);
    scroll_->setWidget(content_);
    layout->addWidget(scroll_);
    hide();
}

void SearchResultsList::set_results(std::vector<const MapLocation*> results,
                                    std::shared_ptr<const MapLocations> owner) {
    for (SearchResultRow* row : rows_) {
        rows_layout_->removeWidget(row);
        delete row;
    }
    rows_.clear();
    // The old index refers to rows that are gone, so it is cleared before set_current runs again.
    current_ = -1;
    results_ = std::move(results);
    owner_ = std::move(owner);
    if (results_.empty()) {
        // Drops the shared reference at once, so an empty list does not keep a whole planet's
        // records in memory.
        owner_.reset();
        hide();
        return;
    }
    for (std::size_t i = 0; i < results_.size(); ++i) {
        const MapLocation& location = *results_[i];
        auto* row = new SearchResultRow(static_cast<int>(i), location_display_name(location),
                                        QString::fromStdString(format_area_type(location.record)),
                                        location_name_color(location), content_);
        // No scrolling on hover: it would move the rows under a resting pointer, bring another row
        // beneath it and so shift the highlight again.
        connect(row, &SearchResultRow::hovered, this, [this](int index) { select_index(index, false); });
        connect(row, &SearchResultRow::clicked, this, [this](int index) {
            if (index >= 0 && index < static_cast<int>(results_.size())) emit result_clicked(results_[index]);
        });
        rows_layout_->insertWidget(static_cast<int>(i), row);
        rows_.push_back(row);
    }
    // Goes through set_current, not select_index, so new results do not report their first row as
    // hovered.
    set_current(0);
    fit_height();
    show();
    raise();
}

void SearchResultsList::fit_height() {
    if (results_.empty()) return;
    // Three rows need 3 * 28 + 2 * 4 = 92 px; twenty would need 568 and are held to 400, with the
    // rest reached by scrolling.
    int height = std::min(static_cast<int>(rows_.size()) * SEARCH_ROW_HEIGHT + 2 * LIST_MARGIN, SEARCH_LIST_MAX_HEIGHT);
    // In a parent 300 px high with the list at y 60, 300 - 60 - 16 = 224 px are left. The position
    // must therefore be set before this is called.
    if (parentWidget()) height = std::min(height, parentWidget()->height() - y() - LIST_BOTTOM_GAP);
    // The minimum is applied last, so it wins even when the room below is smaller or negative.
    setFixedHeight(std::max(height, LIST_MIN_HEIGHT));
}

// Any index without a row, such as -1, leaves no row highlighted. The old row is switched off
// first, so two are never lit together.
void SearchResultsList::set_current(int index) {
    if (current_ >= 0 && current_ < static_cast<int>(rows_.size())) rows_[current_]->set_active(false);
    current_ = index;
    if (current_ >= 0 && current_ < static_cast<int>(rows_.size())) rows_[current_]->set_active(true);
}

void SearchResultsList::select_index(int index, bool scroll) {
    if (rows_.empty()) return;
    // With five rows, 7 becomes 4 and -1 becomes 0, so arrow keys stop at the ends without
    // wrapping. A step past the end then equals the current index and reports nothing.
    index = std::clamp(index, 0, static_cast<int>(rows_.size()) - 1);
    if (index == current_) return;
    set_current(index);
    if (scroll) scroll_->ensureWidgetVisible(rows_[index], 0, 0);
    emit result_hovered(results_[index]);
}

// An absent id, or one not among the results, clears the highlight. The list does not scroll, so
// the row found may be out of view.
void SearchResultsList::highlight_by_id(std::optional<std::int64_t> id) {
    int found = -1;
    if (id) {
        for (std::size_t i = 0; i < results_.size(); ++i) {
            if (results_[i]->id == id) {
                found = static_cast<int>(i);
                break;
            }
        }
    }
    set_current(found);
}

void SearchResultsList::clear_highlight() { set_current(-1); }

// Null when nothing is highlighted, as after clear_highlight or with no results.
const MapLocation* SearchResultsList::current_result() const {
    if (current_ < 0 || current_ >= static_cast<int>(results_.size())) return nullptr;
    return results_[current_];
}

void SearchResultsList::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    // A null record tells listeners that the pointer is over no hit. The highlight itself stays,
    // so current_result still returns that row's record.
    emit result_hovered(nullptr);
}

}  // namespace quillane
