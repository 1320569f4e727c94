/*
 * Fills and drives the search drop-down. set_results groups the scored records by category, builds
 * a header and rows for each, and falls back to the add-to-wiki picker when nothing is shown;
 * show_popup then sizes and shows the window. Mouse handlers on the rows and handle_key work on
 * the same highlighted position, and choices leave as signals. shown_ and rows_ run in parallel,
 * one entry per result row, and are reset together on each rebuild.
 */
#include "ui/shell/search_results_popup.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "gui_base/entity_types.h"
#include "gui_base/search_ranking.h"
#include "gui_base/theme.h"

namespace quillane {

namespace {

QString popup_style(const std::string& text) { return QString::fromStdString(text); }

QString header_style() {
    return popup_style(
        fmt::format("color: {}; font-size: 10px; font-weight: bold; letter-spacing: 0.5px; padding: 4px 8px; "
                    "background: {}; border: none; border-bottom: 1px solid {};",
                    theme::TEXT_MUTED, theme::MAIN_DARK, theme::BORDER));
}

// The plain state has a transparent border as wide as the highlighted one, so moving the highlight
// does not shift the text.
QString result_row_style(bool highlighted) {
    if (highlighted) {
        return popup_style(fmt::format("#searchResultRow {{ padding: 1px 8px; border: 1px solid {}; background: {}; }}",
                                       theme::ACCENT, theme::HOVER));
    }
    return "#searchResultRow { padding: 1px 8px; border: 1px solid transparent; background: transparent; }";
}

QString category_row_style(bool highlighted) {
    return highlighted ? popup_style(fmt::format("#createCategoryRow {{ padding: 1px 8px; border: 1px solid {}; "
                                                 "background: {}; }}",
                                                 theme::ACCENT, theme::HOVER))
                       : "#createCategoryRow { padding: 1px 8px; border: 1px solid transparent; "
                         "background: transparent; }";
}

// Names, badges and the query are outside text: shown as typed, never as markup.
QLabel* pass_through_label(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    // Hovering and presses pass through the label to the row beneath, which handles them for its
    // whole area.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// One row of the popup: reports the pointer entering it and left-button presses on it.
class PopupRow : public QWidget {
public:
    PopupRow(const char* object_name, QWidget* parent) : QWidget(parent) {
        setObjectName(object_name);
        // Lets the style sheet paint the row's background and border, since the class has no
        // paintEvent of its own.
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> on_enter;
    std::function<void()> on_leave;
    std::function<void()> on_press;

protected:
    void enterEvent(QEnterEvent* event) override {
        QWidget::enterEvent(event);
        if (on_enter) on_enter();
    }
    void leaveEvent(QEvent* event) override {
        QWidget::leaveEvent(event);
        if (on_leave) on_leave();
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Other buttons take the default path; a left press is accepted here and so does not
        // travel on to the parent widget.
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        event->accept();
        if (on_press) on_press();
    }
};

std::string popup_record_text(const Json& record, const char* key) {
    return json_field<std::string>(record, key).value_or("");
}

}  // namespace

SearchResultsPopup::SearchResultsPopup(QWidget* parent) : QWidget(parent) {
    // Qt::Tool makes this a window of its own above its parent without the input grab of
    // Qt::Popup. The flag, the attribute and the focus policy work together: no activation by the
    // window system, none on showing, and no focus within Qt. Dropping one could take the keyboard
    // from the search field.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setObjectName("searchPopup");
    setStyleSheet(
        popup_style(fmt::format("#searchPopup {{ background: {}; border: 1px solid {}; border-radius: 6px; }}",
                                theme::SECONDARY, theme::BORDER)));
    // The content keeps its natural height and is placed by hand, so no row is ever squeezed.
    content_ = new QWidget(this);
    content_->setObjectName("searchPopupContent");
    content_->setStyleSheet("#searchPopupContent { background: transparent; }");
    content_layout_ = new QVBoxLayout(content_);
    content_layout_->setContentsMargins(0, 0, 0, 0);
    content_layout_->setSpacing(0);
    content_layout_->setAlignment(Qt::AlignTop);
}

SearchResultsPopup::~SearchResultsPopup() = default;

QStringList SearchResultsPopup::headers() const {
    QStringList names;
    // Both result categories and the groups of the add-to-wiki picker come through add_header, so
    // either kind is listed here.
    for (const QLabel* label : content_->findChildren<QLabel*>("searchCategoryHeader", Qt::FindDirectChildrenOnly))
        names.append(label->text());
    return names;
}

void SearchResultsPopup::clear_content() {
    // takeAt hands over the layout item only; its widget still belongs to content_ and has to be
    // deleted separately, or old rows would stay behind the new ones.
    while (QLayoutItem* item = content_layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) delete widget;
        delete item;
    }
}

// Resets the selection state, drops the old widgets, groups, orders and caps the results, then
// fits the window. The grouping holds pointers into scored_results, so that vector must not change
// until the rows are built.
void SearchResultsPopup::set_results(std::vector<Json> scored_results, const QString& query) {
    query_ = query;
    highlighted_ = -1;
    arrows_used_ = false;
    shown_.clear();
    rows_.clear();
    // Hidden while it is rebuilt, so no half-filled list is painted; the new children appear
    // together with content_ below.
    content_->hide();
    clear_content();

    // Categories in the order they first occur, each with its results in the incoming order.
    std::vector<std::pair<std::string, std::vector<const Json*>>> categories;
    // Maps a category to its position in categories. try_emplace stores the current size only for
    // a new name, which is exactly the slot the next push_back fills.
    std::map<std::string, std::size_t> category_index;
    for (const Json& result : scored_results) {
        const std::string category = get_type_name(popup_record_text(result, "Type"));
        auto [it, added] = category_index.try_emplace(category, categories.size());
        if (added) categories.push_back({category, {}});
        categories[it->second].second.push_back(&result);
    }
    // The input is sorted by score, so a category's first result is its best. A category exists
    // only once it has a result, which keeps front() valid; a missing score counts as 0.
    const auto best = [](const std::vector<const Json*>& results) {
        return json_field<long long>(*results.front(), "_score", Fraction::Truncate).value_or(0);
    };
    // Stable, so categories with equal best scores stay in the order they first occurred.
    std::stable_sort(categories.begin(), categories.end(),
                     [&best](const auto& a, const auto& b) { return best(a.second) > best(b.second); });

    int shown = 0;
    for (const auto& [category, results] : categories) {
        // With categories of 7, 5, 6, 3 and 4 results, the first four give 5, 5, 5 and 3, which
        // makes 18; room is then 2, so the fifth shows 2 of its 4. Stopping at room 0 comes before
        // add_header, so no header is left without rows.
        const int room = MAX_TOTAL - shown;
        if (room == 0) break;
        const int take = std::min({MAX_PER_CATEGORY, room, static_cast<int>(results.size())});
        add_header(QString::fromStdString(category));
        for (int i = 0; i < take; ++i) add_result_row(*results[static_cast<std::size_t>(i)]);
        shown += take;
    }
    if (shown == 0) build_empty_state();
    content_->show();
    fit_to_content();
}

// Passing no results resets the query, highlight and rows, but also builds the add-to-wiki picker,
// which is cleared again to make way for the message. Enter still submits the query, as there is
// no row to pick.
void SearchResultsPopup::set_search_failed(const QString& query) {
    set_results({}, query);
    clear_content();
    auto* failed = new QLabel(QString::fromUtf8(SEARCH_NEEDS_SERVICE_TEXT), content_);
    failed->setObjectName("searchFailed");
    failed->setTextFormat(Qt::PlainText);
    failed->setAlignment(Qt::AlignCenter);
    failed->setWordWrap(true);
    failed->setStyleSheet(popup_style(
        fmt::format("color: {}; font-size: 12px; padding: 10px; background: transparent;", theme::TEXT_MUTED)));
    content_layout_->addWidget(failed);
    fit_to_content();
}

void SearchResultsPopup::add_header(const QString& name) {
    auto* header = new QLabel(name, content_);
    header->setTextFormat(Qt::PlainText);
    header->setObjectName("searchCategoryHeader");
    header->setStyleSheet(header_style());
    content_layout_->addWidget(header);
}

// The index is taken before the push and equals the row's position in both shown_ and rows_. Each
// call must add exactly one entry to both, since highlight() and handle_key() use one index for
// the two.
void SearchResultsPopup::add_result_row(const Json& record) {
    const int index = static_cast<int>(shown_.size());
    shown_.push_back(record);

    auto* row = new PopupRow("searchResultRow", content_);
    row->setStyleSheet(result_row_style(false));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(6);

    // DisplayName wins; Name is used when it is missing or empty.
    std::string name = popup_record_text(record, "DisplayName");
    if (name.empty()) name = popup_record_text(record, "Name");
    auto* name_label =
        pass_through_label(QString::fromStdString(name),
                           popup_style(fmt::format("color: {}; font-size: 12px; background: transparent; border: none; "
                                                   "text-decoration: none;",
                                                   theme::TEXT)),
                           row);
    name_label->setObjectName("searchResultName");
    name_label->setWordWrap(true);
    name_label->setMinimumWidth(0);
    // Ignoring the text's natural width, with a minimum of 0, keeps a long name from widening the
    // row: the label gets what the badge leaves over.
    name_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* badge = pass_through_label(
        QString::fromStdString(get_display_type(record)),
        popup_style(fmt::format("color: {}; font-size: 11px; background: {}; border-radius: 3px; padding: 2px 6px; "
                                "border: none;",
                                theme::TEXT_MUTED, theme::PRIMARY)),
        row);
    badge->setObjectName("searchResultBadge");
    layout->addWidget(name_label, 1);
    layout->addWidget(badge);

    // There is no on_leave here, so the last row hovered stays highlighted and the arrow keys
    // continue from it.
    row->on_enter = [this, index] { highlight(index); };
    row->on_press = [this, index] {
        if (index < static_cast<int>(shown_.size())) emit result_selected(shown_[static_cast<std::size_t>(index)]);
    };
    rows_.push_back(row);
    content_layout_->addWidget(row);
}

// Offers the creatable categories in place of results. These rows are not added to rows_ or
// shown_, so arrow keys and Enter do not reach them: they are picked with the mouse and restyle
// themselves on enter and leave.
void SearchResultsPopup::build_empty_state() {
    auto* missing = new QLabel(QString("Can't find \"%1\"?").arg(query_), content_);
    missing->setObjectName("searchMissing");
    missing->setTextFormat(Qt::PlainText);
    missing->setAlignment(Qt::AlignCenter);
    missing->setStyleSheet(popup_style(fmt::format(
        "color: {}; font-size: 12px; padding: 10px 10px 2px 10px; background: transparent;", theme::TEXT_MUTED)));
    content_layout_->addWidget(missing);

    auto* invite = new QLabel("Add it to the wiki", content_);
    invite->setAlignment(Qt::AlignCenter);
    invite->setStyleSheet(
        popup_style(fmt::format("color: {}; font-size: 11px; padding: 2px 10px 8px 10px;", theme::ACCENT)));
    content_layout_->addWidget(invite);

    for (const CreatableGroup& group : CREATABLE_CATEGORIES) {
        add_header(QString::fromStdString(group.name));
        for (const CreatableCategory& entry : group.entries) {
            auto* row = new PopupRow("createCategoryRow", content_);
            row->setStyleSheet(category_row_style(false));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(8, 2, 8, 2);
            layout->addWidget(pass_through_label(
                QString::fromStdString(entry.label),
                popup_style(fmt::format("color: {}; font-size: 12px; background: transparent;", theme::TEXT)), row));
            row->on_enter = [row] { row->setStyleSheet(category_row_style(true)); };
            row->on_leave = [row] { row->setStyleSheet(category_row_style(false)); };
            row->on_press = [this, path = QString::fromStdString(entry.path)] { emit create_requested(path); };
            content_layout_->addWidget(row);
        }
    }
}

// The old row is reset before the new one is styled, so highlighting the current row again leaves
// it highlighted. An index out of range changes nothing.
void SearchResultsPopup::highlight(int index) {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return;
    if (highlighted_ >= 0 && highlighted_ < static_cast<int>(rows_.size()))
        rows_[static_cast<std::size_t>(highlighted_)]->setStyleSheet(result_row_style(false));
    highlighted_ = index;
    rows_[static_cast<std::size_t>(index)]->setStyleSheet(result_row_style(true));
}

// The highlight stops at both ends instead of wrapping: with three rows, Down goes from -1 to 0,
// 1, 2 and stays there. Without result rows last is -1, so the arrows move nothing, yet they are
// still consumed.
bool SearchResultsPopup::handle_key(int key) {
    const int last = static_cast<int>(rows_.size()) - 1;
    switch (key) {
        case Qt::Key_Down:
            arrows_used_ = true;
            if (highlighted_ < last) highlight(highlighted_ + 1);
            return true;
        case Qt::Key_Up:
            arrows_used_ = true;
            if (highlighted_ > 0) highlight(highlighted_ - 1);
            return true;
        case Qt::Key_Enter:
        case Qt::Key_Return:
            // Hovering alone must not turn Enter into a pick: a user who types with the pointer
            // resting on a row still submits the query. Once an arrow key was pressed, Enter takes
            // the highlighted row, even one hovered since, until the next set_results.
            if (arrows_used_ && highlighted_ >= 0 && highlighted_ <= last) {
                emit result_selected(shown_[static_cast<std::size_t>(highlighted_)]);
            } else {
                emit search_submitted(query_);
            }
            return true;
        // Only hides the window; the results and the highlight stay for the next show_popup.
        case Qt::Key_Escape: hide(); return true;
        default: return false;
    }
}

// Negative arguments become 0. The size is settled before show(), so the popup first appears at
// its final size. A width of 0 leaves the content's width as it was.
void SearchResultsPopup::show_popup(int max_h, int width) {
    max_height_ = std::max(0, max_h);
    content_width_ = std::max(0, width);
    fit_to_content();
    if (isHidden()) show();
    raise();
}

// The width has to be set first, because wrapped text makes the height depend on it.
void SearchResultsPopup::fit_to_content() {
    if (content_width_ > 0) content_->setFixedWidth(content_width_);
    // Forces the pending layout pass now; otherwise it would wait for the event loop, after the
    // height below is read.
    content_layout_->activate();
    const int natural = content_layout_->hasHeightForWidth() ? content_layout_->totalHeightForWidth(content_->width())
                                                             : content_layout_->totalSizeHint().height();
    content_->setFixedHeight(natural);
    content_->move(0, 0);
    // Taller content than the cap keeps its height: there is no scroll area, and a row or an
    // add-to-wiki category cut off could not be reached at all.
    setFixedSize(content_->width(), natural);
}

// A QWidget subclass with its own meta-object does not paint its style sheet background by itself;
// drawing PE_Widget brings out the popup's background, border and rounded corners.
void SearchResultsPopup::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace quillane
