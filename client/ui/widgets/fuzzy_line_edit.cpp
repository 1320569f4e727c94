/*
 * Typing leads from on_text_edited, which scores, sorts and cuts the candidates, to
 * show_suggestions, which fills the pop-up; a click or Enter on an entry ends in pick. Text set by
 * the program raises the same change signal, so programmatic_ marks it to keep the search from
 * running. Keyboard focus stays in the edit, and keyPressEvent moves the highlight in the list.
 * The pop-up is a window of its own, so focus loss, hiding the edit and moving its window each
 * hide it explicitly.
 */
#include "ui/widgets/fuzzy_line_edit.h"

#include <algorithm>

#include <fmt/format.h>
#include <QCursor>
#include <QKeyEvent>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>

#include "gui_base/fuzzy_score.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

constexpr int FUZZY_ROW_HEIGHT = 28;
constexpr int FUZZY_POPUP_MIN_WIDTH = 300;
constexpr int FUZZY_POPUP_MAX_HEIGHT = 400;
// Time after a focus loss before the pop-up hides, so that a click on an entry still lands.
constexpr int FOCUS_OUT_HIDE_MS = 150;

bool fuzzy_is_enter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

}  // namespace

FuzzyLineEdit::FuzzyLineEdit(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(placeholder);
    connect(this, &QLineEdit::textChanged, this, &FuzzyLineEdit::on_text_edited);
}

FuzzyLineEdit::~FuzzyLineEdit() = default;

void FuzzyLineEdit::set_items(const QStringList& items) {
    candidates_.clear();
    candidates_.reserve(static_cast<std::size_t>(items.size()));
    for (const QString& item : items) {
        // toUcs4 counts code points, so a character that takes two QString units adds one to the
        // length.
        candidates_.push_back({item, item.toStdString(), static_cast<int>(item.toUcs4().size())});
    }
}

void FuzzyLineEdit::set_value(const QString& text) {
    // setText emits textChanged before it returns, so the flag must already be set. An open pop-up
    // stays open here; callers hide it themselves.
    programmatic_ = true;
    setText(text.isNull() ? QString() : text);
    programmatic_ = false;
}

void FuzzyLineEdit::clear_selection() {
    programmatic_ = true;
    clear();
    programmatic_ = false;
    hide_popup();
}

QString FuzzyLineEdit::current_value() const { return text().trimmed(); }

void FuzzyLineEdit::on_text_edited(const QString& text) {
    if (programmatic_) return;
    const QString query = text.trimmed();
    if (query.isEmpty()) return hide_popup();

    struct Scored {
        // Points into candidates_, so it holds only while that vector is unchanged.
        const Candidate* candidate;
        int score;
    };
    const SearchQuery prepared(query.toStdString());
    std::vector<Scored> scored;
    for (const Candidate& candidate : candidates_) {
        const int score = score_search(candidate.utf8, prepared);
        if (score > 0) scored.push_back({&candidate, score});
    }
    // Higher scores come first and the shorter text wins a tie: scores 700, 700 and 860 with
    // lengths 9, 6 and 12 give 860, then length 6, then length 9. Full ties keep the order of
    // set_items.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.candidate->length < b.candidate->length;
    });
    if (scored.empty()) return hide_popup();
    if (scored.size() > static_cast<std::size_t>(MAX_SUGGESTIONS)) scored.resize(MAX_SUGGESTIONS);

    QStringList names;
    for (const Scored& entry : scored) names.append(entry.candidate->text);
    show_suggestions(names);
}

void FuzzyLineEdit::show_suggestions(const QStringList& names) {
    if (popup_ == nullptr) {
        popup_ = new QListWidget(this);
        // As a tool tip window the list can reach beyond the parent's edges, and it takes no
        // focus, so typing goes on.
        popup_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        popup_->setAttribute(Qt::WA_ShowWithoutActivating);
        popup_->setFocusPolicy(Qt::NoFocus);
        popup_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        popup_->setSelectionMode(QAbstractItemView::SingleSelection);
        popup_->setMouseTracking(true);
        popup_->setStyleSheet(QString::fromStdString(
            fmt::format("QListWidget {{ background: {0}; color: {1}; border: 1px solid {2}; font-size: 13px; "
                        "padding: 2px; }}"
                        "QListWidget::item {{ padding: 4px 8px; }}"
                        "QListWidget::item:hover {{ background: {3}; }}"
                        "QListWidget::item:selected {{ background: {4}; color: {5}; }}",
                        theme::SECONDARY, theme::TEXT, theme::BORDER, theme::HOVER, theme::ACCENT, theme::MAIN_DARK)));
        connect(popup_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            if (item != nullptr) pick(item->text());
        });
    }
    {
        const QSignalBlocker blocker(popup_);
        popup_->clear();
        popup_->addItems(names);
        // No entry starts highlighted, so Enter picks nothing until an arrow key or the mouse has
        // chosen a row.
        popup_->setCurrentRow(-1);
        popup_->clearSelection();
    }
    const QPoint corner = mapToGlobal(QPoint(0, height()));
    // Three names give 28 * 3 + 6 = 90 pixels; fifteen would give 426 and are held to 400, so the
    // list scrolls.
    const int popup_height = std::min(FUZZY_ROW_HEIGHT * static_cast<int>(names.size()) + 6, FUZZY_POPUP_MAX_HEIGHT);
    popup_->setGeometry(corner.x(), corner.y(), std::max(width(), FUZZY_POPUP_MIN_WIDTH), popup_height);
    popup_->show();
    popup_->raise();
    watch_window();
}

void FuzzyLineEdit::watch_window() {
    QWidget* top = window();
    // Looked up at every show, because the edit may have moved to another window; the filter then
    // moves along with it.
    if (top == watched_window_) return;
    if (watched_window_) watched_window_->removeEventFilter(this);
    watched_window_ = top;
    if (top != nullptr && top != this) top->installEventFilter(this);
}

void FuzzyLineEdit::pick(const QString& text) {
    // Text and pop-up are settled before the signal, so a receiver already reads the new value.
    set_value(text);
    hide_popup();
    emit item_selected(text);
}

void FuzzyLineEdit::hide_popup() {
    if (popup_ != nullptr) popup_->hide();
}

void FuzzyLineEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (popup_ != nullptr && popup_->isVisible()) {
        const int row = popup_->currentRow();
        const int last = popup_->count() - 1;
        if (key == Qt::Key_Down) {
            // From no highlight (-1) Down goes to row 0; on the last row it stays, and the key is
            // still consumed.
            if (row < last) popup_->setCurrentRow(row < 0 ? 0 : row + 1);
            return event->accept();
        }
        if (key == Qt::Key_Up) {
            if (row > 0) popup_->setCurrentRow(row - 1);
            return event->accept();
        }
        if (key == Qt::Key_Escape) {
            hide_popup();
            return event->accept();
        }
        if (fuzzy_is_enter(key) && row >= 0) {
            pick(popup_->item(row)->text());
            return event->accept();
        }
        return QLineEdit::keyPressEvent(event);
    }
    if (fuzzy_is_enter(key)) {
        const QString value = current_value();
        // The comparison is exact, including case, and uses the trimmed text.
        const bool known = std::any_of(candidates_.begin(), candidates_.end(),
                                       [&value](const Candidate& candidate) { return candidate.text == value; });
        if (known) emit item_selected(value);
        // Accepted even for an unknown text, and without the base class, so returnPressed is not
        // emitted here.
        return event->accept();
    }
    QLineEdit::keyPressEvent(event);
}

void FuzzyLineEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // With this as context the timer is dropped if the edit dies first. A cursor over the pop-up
    // keeps it open.
    QTimer::singleShot(FOCUS_OUT_HIDE_MS, this, [this] {
        if (popup_ != nullptr && !popup_->geometry().contains(QCursor::pos())) hide_popup();
    });
}

void FuzzyLineEdit::hideEvent(QHideEvent* event) {
    QLineEdit::hideEvent(event);
    hide_popup();
}

bool FuzzyLineEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_window_) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange) hide_popup();
    }
    return QLineEdit::eventFilter(watched, event);
}

}  // namespace quillane
