/*
 * Runs a search field whose results appear in a separate popup window. Typing drops the current
 * selection and restarts a debounce timer; when it fires, run_search scores the candidates and
 * hands the best records to the popup. A click on a row, or Return on a highlighted one, ends in
 * pick, which stores the record and emits item_selected. A second timer hides the popup shortly
 * after the field loses focus. Changes the code itself makes to the text are made with the edit's
 * signals blocked, so they do not count as typing.
 */
#include "ui/detail/calc_search_input.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "gui_base/fuzzy_score.h"
#include "ui/detail/calc_rules.h"
#include "ui/detail/card_style.h"

namespace quillane::card {

namespace {

QString row_style(const std::optional<std::string>& color, bool highlighted) {
    return QString("QLabel { color: %1; font-size: 13px; padding: 3px 6px; background: %2; border-radius: 3px; }")
        .arg(color ? QString::fromStdString(*color) : QString(TEXT_COLOR),
             highlighted ? "rgba(60, 60, 90, 180)" : "transparent");
}

}  // namespace

// ---- popup ----

ResultPopup::ResultPopup(QWidget* parent) : QWidget(parent) {
    // A top-level tool window, so the list can reach beyond the edges of the window that holds the
    // field.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the popup must not activate it: the line edit keeps the focus and goes on receiving
    // the keys that eventFilter handles.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The window itself is translucent, so this inner panel paints the visible box with its
    // rounded corners.
    panel_ = new QWidget(this);
    panel_->setObjectName("calcPopup");
    panel_->setAttribute(Qt::WA_StyledBackground);
    panel_->setStyleSheet(
        "#calcPopup { background: rgba(20, 20, 30, 240); border: 1px solid #555555; "
        "border-radius: 4px; }");
    outer->addWidget(panel_);
    rows_layout_ = new QVBoxLayout(panel_);
    rows_layout_->setContentsMargins(2, 2, 2, 2);
    rows_layout_->setSpacing(0);
}

// rows_, records_ and colors_ run in parallel: index i means the same result in all three, and
// highlight_ indexes them too. They are therefore replaced together and the highlight goes back to
// -1.
void ResultPopup::set_results(std::vector<Json> records, const ColorFn& color_fn) {
    for (QLabel* row : rows_) delete row;
    rows_.clear();
    colors_.clear();
    highlight_ = -1;
    records_ = std::move(records);
    for (const Json& record : records_) {
        auto* row = new QLabel(QString::fromStdString(item_name(record)), panel_);
        // A name that contains markup is shown literally.
        row->setTextFormat(Qt::PlainText);
        colors_.push_back(color_fn ? color_fn(record) : std::nullopt);
        row->setStyleSheet(row_style(colors_.back(), false));
        row->setCursor(Qt::PointingHandCursor);
        row->installEventFilter(this);
        rows_layout_->addWidget(row);
        rows_.push_back(row);
    }
    adjustSize();
}

// Returns null out of range, which lets style_row be called with -1 when nothing is highlighted.
QLabel* ResultPopup::row(int index) const {
    return index >= 0 && index < result_count() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

void ResultPopup::style_row(int index, bool highlighted) {
    if (QLabel* label = row(index))
        label->setStyleSheet(row_style(colors_[static_cast<std::size_t>(index)], highlighted));
}

void ResultPopup::highlight(int index) {
    style_row(highlight_, false);
    // With 8 rows, index 8 is held at 7. With no rows both bounds are -1, so the result is -1.
    highlight_ = std::clamp(index, -1, result_count() - 1);
    style_row(highlight_, true);
}

// Points into records_, so it is valid only until the next set_results.
const Json* ResultPopup::highlighted_item() const {
    return highlight_ >= 0 ? &records_[static_cast<std::size_t>(highlight_)] : nullptr;
}

bool ResultPopup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // The row's position in rows_ gives the position of its record.
        const auto found = std::find(rows_.begin(), rows_.end(), watched);
        if (found != rows_.end()) {
            // A copy: the click may replace the rows.
            const Json record = records_[static_cast<std::size_t>(found - rows_.begin())];
            emit result_clicked(record);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- field ----

CalcSearchInput::CalcSearchInput(JsonPtr items, const QString& placeholder, QWidget* parent, ColorFn color_fn)
    : QWidget(parent), items_(std::move(items)), color_fn_(std::move(color_fn)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(placeholder);
    edit_->setFixedHeight(22);
    edit_->setStyleSheet(QString("QLineEdit { font-size: 13px; color: %1; background: rgba(40, 40, 55, 200); "
                                 "border: 1px solid #555555; border-radius: 3px; padding: 0px 4px; }"
                                 "QLineEdit:focus { border: 1px solid %2; }")
                             .arg(TEXT_COLOR, ACCENT));
    clear_ = new QLabel(QString::fromUtf8("×"), this);
    clear_->setFixedSize(16, 22);
    clear_->setAlignment(Qt::AlignCenter);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setStyleSheet(QString("QLabel { color: %1; font-size: 12px; background: transparent; }"
                                  "QLabel:hover { color: %2; }")
                              .arg(TEXT_DIM, TEXT_COLOR));
    clear_->hide();
    clear_->installEventFilter(this);
    row->addWidget(edit_, 1);
    row->addWidget(clear_);

    popup_ = new ResultPopup(this);
    popup_->hide();
    connect(popup_, &ResultPopup::result_clicked, this, &CalcSearchInput::pick);

    debounce_.setSingleShot(true);
    debounce_.setInterval(SEARCH_DEBOUNCE_MS);
    connect(&debounce_, &QTimer::timeout, this, &CalcSearchInput::run_search);
    // Hiding waits SEARCH_BLUR_MS, because a click on a result can take the focus first; hiding at
    // once would remove the row before the click reached it.
    blur_.setSingleShot(true);
    blur_.setInterval(SEARCH_BLUR_MS);
    connect(&blur_, &QTimer::timeout, this, [this] { popup_->hide(); });
    // textChanged also fires for setText and clear, which is why pick and clear_selection block
    // the edit's signals.
    connect(edit_, &QLineEdit::textChanged, this, &CalcSearchInput::on_text_edited);
    edit_->installEventFilter(this);
}

CalcSearchInput::~CalcSearchInput() = default;

// Nothing is searched here; the new candidates take effect at the next run_search.
void CalcSearchInput::set_items(JsonPtr items) { items_ = std::move(items); }

void CalcSearchInput::set_color_fn(ColorFn color_fn) { color_fn_ = std::move(color_fn); }

// No value means either no selection or a selected record without a name.
std::optional<std::string> CalcSearchInput::selected_name() const {
    if (!selected_) return std::nullopt;
    std::string name = item_name(*selected_);
    if (name.empty()) return std::nullopt;
    return name;
}

void CalcSearchInput::on_text_edited() {
    // The selection is dropped before the signal goes out, so a listener that asks for it finds
    // none. Further keystrokes do not emit again until there has been another pick.
    if (selected_) {
        selected_.reset();
        clear_->hide();
        emit item_selected(Json::object());
    }
    // Restarts a running timer, so the search runs only after SEARCH_DEBOUNCE_MS without a change.
    debounce_.start();
}

void CalcSearchInput::run_search() {
    // When called directly, this cancels the pending run, which would repeat the same search.
    debounce_.stop();
    const std::string query = edit_->text().trimmed().toStdString();
    if (query.empty() || !items_ || !items_->is_array() || items_->empty()) {
        popup_->hide();
        return;
    }
    // Indices are sorted instead of records, so only the records that will be shown are copied.
    struct Scored {
        int score;
        std::size_t index;
    };
    std::vector<Scored> scored;
    const Json& items = *items_;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int score = fuzzy_score(item_name(items[i]), query);
        if (score > 0) scored.push_back({score, i});
    }
    // Stable, so records with equal scores keep the order of the candidate list. The cut to
    // MAX_RESULTS has to come after the sort, or better matches further down would be lost.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    if (scored.size() > static_cast<std::size_t>(MAX_RESULTS)) scored.resize(MAX_RESULTS);
    if (scored.empty()) {
        popup_->hide();
        return;
    }
    std::vector<Json> records;
    records.reserve(scored.size());
    for (const Scored& s : scored) records.push_back(items[s.index]);
    popup_->set_results(std::move(records), color_fn_);
    place_popup();
    popup_->show();
    popup_->raise();
}

// The popup is a window of its own and needs screen coordinates. The edit is 22 high, so the popup
// starts 24 below its top. This is worked out at each search, as the field may have moved or
// changed width.
void CalcSearchInput::place_popup() {
    popup_->setFixedWidth(edit_->width());
    popup_->move(edit_->mapToGlobal(QPoint(0, edit_->height() + 2)));
}

void CalcSearchInput::pick(const Json& record) {
    // A click on the popup may have started the blur timer.
    blur_.stop();
    selected_ = record;
    {
        // Without the blocker, setText would reach on_text_edited, which would drop the selection
        // just stored and emit an empty record.
        const QSignalBlocker quiet(edit_);
        edit_->setText(QString::fromStdString(item_name(record)));
    }
    // A search still pending from the last keystroke would open the popup again after the pick.
    debounce_.stop();
    clear_->show();
    popup_->hide();
    emit item_selected(record);
}

// Emits the empty record even when nothing was selected.
void CalcSearchInput::clear_selection() {
    selected_.reset();
    {
        const QSignalBlocker quiet(edit_);
        edit_->clear();
    }
    debounce_.stop();
    clear_->hide();
    popup_->hide();
    emit item_selected(Json::object());
}

bool CalcSearchInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == clear_ && event->type() == QEvent::MouseButtonPress) {
        clear_selection();
        return true;
    }
    if (watched == edit_) {
        switch (event->type()) {
            case QEvent::FocusOut: blur_.start(); break;
            case QEvent::FocusIn:
                blur_.stop();
                // Deferred to the next event-loop turn, because the mouse press that brings the
                // focus places the cursor afterwards and would undo the selection. Passing edit_
                // as context cancels the call if the edit is destroyed first.
                if (selected_) QTimer::singleShot(0, edit_, [edit = edit_] { edit->selectAll(); });
                break;
            case QEvent::KeyPress: {
                // With the popup hidden, keys go to the line edit as usual.
                if (!popup_->isVisible()) break;
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->isAutoRepeat()) return true;
                switch (key->key()) {
                    case Qt::Key_Down:
                        // The first Down goes from -1 to row 0. On the last row highlight() clamps
                        // the index, so it stays there.
                        popup_->highlight(popup_->highlight_index() < 0 ? 0 : popup_->highlight_index() + 1);
                        return true;
                    case Qt::Key_Up:
                        // Up stays on the first row, so a following Return still picks it.
                        popup_->highlight(std::max(0, popup_->highlight_index() - 1));
                        return true;
                    case Qt::Key_Return:
                    case Qt::Key_Enter:
                        // The record is copied because the pointer leads into the popup's own
                        // rows, which a listener of item_selected may cause to be replaced. With
                        // no highlight the key is consumed and nothing is picked.
                        if (const Json* record = popup_->highlighted_item()) pick(Json(*record));
                        return true;
                    case Qt::Key_Escape: popup_->hide(); return true;
                    default: break;
                }
                break;
            }
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CalcSearchInput::hideEvent(QHideEvent* event) {
    // Qt does not hide child windows along with their parent widget, so the popup would stay on
    // screen.
    popup_->hide();
    QWidget::hideEvent(event);
}

}  // namespace quillane::card
