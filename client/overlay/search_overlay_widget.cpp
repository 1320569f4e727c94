/*
 * Draws a bar with a logo button, a text field and a menu button, and below them one area that
 * holds either search results, a message or the menu's entries. Typing restarts a delay; when it
 * runs out, the query goes to a background job, and the reply comes back to the GUI thread, where
 * it is ranked and turned into rows. Rows and their records sit in two parallel lists, so a click
 * or the Enter key picks a record by the row's index. An event filter on the field and the rows
 * drives the highlight, the choice and the showing or hiding on focus changes. Choosing first
 * gives the keyboard back to the game and then emits a signal.
 */
#include "overlay/search_overlay_widget.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "api/data_client.h"
#include "core/config.h"
#include "core/threads.h"
#include "gui_base/entity_types.h"
#include "gui_base/icons.h"
#include "gui_base/search_ranking.h"
#include "overlay/category_picker_dialog.h"
#include "overlay/overlay_actions.h"
#include "overlay/overlay_manager.h"
#include "platform/game_window.h"
#include "platform/key_combination.h"
#include "platform/platform_backend.h"

namespace quillane {
namespace {

constexpr const char* SEARCH_TEXT = "#e0e0e0";
constexpr const char* SEARCH_DIM = "#888888";
constexpr const char* SEARCH_ACCENT = "#00ccff";
constexpr const char* SEARCH_UNREAD_DOT = "#e53935";
constexpr int SEARCH_UNREAD_DOT_SIZE = 8;

// Both row styles have the same padding and a border of 2px, transparent here, so moving the
// highlight changes colours but not sizes. The #searchRow selector keeps the border off the labels
// inside the row.
constexpr const char* SEARCH_ROW_NORMAL =
    "#searchRow { padding: 2px 8px; border: 2px solid transparent; background-color: transparent; }";
constexpr const char* SEARCH_ROW_HIGHLIGHTED =
    "#searchRow { padding: 2px 8px; border: 2px solid #00ccff; background-color: rgba(60, 60, 80, 200); }";

// Three rounded bars.
constexpr std::string_view SEARCH_BURGER =
    R"(<rect x="3" y="5" width="18" height="2.5" rx="1.25"/><rect x="3" y="10.75" width="18" height="2.5" rx="1.25"/>)"
    R"(<rect x="3" y="16.5" width="18" height="2.5" rx="1.25"/>)";

}  // namespace

// Keeps the order of overlay_actions(). An entry is dropped when it is not meant for the menu, or
// when it is for developers and this is not a dev build. The badge is made from the action's
// default hotkey.
std::vector<SearchMenuEntry> search_menu_entries(bool dev_build) {
    std::vector<SearchMenuEntry> entries;
    for (const OverlayAction& action : overlay_actions()) {
        if (!action.in_menu || (action.dev_only && !dev_build)) continue;
        entries.push_back({action.label, key_combination_display(default_hotkey(action)), action.id});
    }
    return entries;
}

SearchLogoButton::SearchLogoButton(QWidget* parent) : QPushButton(parent) {}

// Returns whether the state changed. An unchanged state asks for no repaint, so repeated counts
// such as 3, then 4, cost nothing.
bool SearchLogoButton::set_dot(bool shown) {
    if (dot_ == shown) return false;
    dot_ = shown;
    update();
    return true;
}

// The button paints itself first, so the dot lies on top of the icon.
void SearchLogoButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!dot_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(SEARCH_UNREAD_DOT));
    // One pixel from the top and right edges: on the 26 pixel wide button the dot starts at x = 26
    // - 1 - 8 = 17 and ends at 25.
    painter.drawEllipse(
        QRectF(width() - 1 - SEARCH_UNREAD_DOT_SIZE, 1, SEARCH_UNREAD_DOT_SIZE, SEARCH_UNREAD_DOT_SIZE));
}

// Builds the widgets once; afterwards only the contents of the results area are created and
// removed. The data client may be null, in which case perform_search hides the results instead of
// asking.
SearchOverlayWidget::SearchOverlayWidget(SharedConfig& config, const std::string&, DataClient* data_client,
                                         OverlayManager* manager, bool dev_build)
    : OverlayWidget(config, "search_overlay_position", manager), data_client_(data_client), dev_build_(dev_build) {
    // Ties the window's size to its size hint, so the bar grows when the results area is shown and
    // shrinks again when it is hidden.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    QWidget* bar = container();
    bar->setObjectName("searchBar");
    bar->setFixedWidth(SEARCH_WIDTH);
    bar->setStyleSheet("#searchBar { background-color: rgba(20, 20, 30, 220); border-radius: 8px; padding: 0px; }");
    auto* outer = new QVBoxLayout(bar);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(0);

    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    logo_button_ = new SearchLogoButton(bar);
    logo_button_->setFixedSize(26, 26);
    logo_button_->setIcon(QIcon(quillane_logo_pixmap(18)));
    logo_button_->setIconSize(QSize(18, 18));
    logo_button_->setCursor(Qt::PointingHandCursor);
    logo_button_->setFocusPolicy(Qt::NoFocus);
    logo_button_->setStyleSheet("QPushButton { background: transparent; border: none; border-radius: 4px; }");
    connect(logo_button_, &QPushButton::clicked, this, &SearchOverlayWidget::logo_clicked);

    search_field_ = new QLineEdit(bar);
    search_field_->setPlaceholderText("Search...");
    search_field_->setFixedHeight(26);
    // Doubled braces are fmt's way to write a single literal one; only the two {} take the
    // colours.
    search_field_->setStyleSheet(QString::fromStdString(
        fmt::format("QLineEdit {{ background-color: rgba(40, 40, 55, 230); border: 1px solid rgba(80, 80, 100, 180);"
                    " border-radius: 4px; padding: 0px 8px; color: {}; font-size: 12px; }}"
                    " QLineEdit:focus {{ border: 1px solid {}; }}",
                    SEARCH_TEXT, SEARCH_ACCENT)));

    menu_button_ = new QPushButton(bar);
    menu_button_->setFixedSize(26, 26);
    menu_button_->setIcon(svg_icon(SEARCH_BURGER, SEARCH_DIM, 16));
    menu_button_->setIconSize(QSize(16, 16));
    menu_button_->setCursor(Qt::PointingHandCursor);
    // The field keeps the keyboard while the menu opens, so the arrows reach the menu.
    menu_button_->setFocusPolicy(Qt::NoFocus);
    menu_button_->setStyleSheet("QPushButton { background: transparent; border: none; border-radius: 4px; }");
    connect(menu_button_, &QPushButton::clicked, this, [this] {
        if (menu_open_) {
            close_menu();
        } else {
            show_menu();
        }
    });
    row->addWidget(logo_button_);
    row->addWidget(search_field_, 1);
    row->addWidget(menu_button_);
    outer->addLayout(row);

    results_area_ = new QWidget(bar);
    results_area_->setStyleSheet("background: transparent;");
    results_layout_ = new QVBoxLayout(results_area_);
    results_layout_->setContentsMargins(0, 4, 0, 0);
    results_layout_->setSpacing(0);
    results_area_->hide();
    outer->addWidget(results_area_);

    // Single shot, and start() on a running timer begins the wait anew, so a burst of keystrokes
    // leads to one search, SEARCH_DEBOUNCE_MS after the last of them.
    debounce_.setSingleShot(true);
    debounce_.setInterval(SEARCH_DEBOUNCE_MS);
    connect(&debounce_, &QTimer::timeout, this, &SearchOverlayWidget::perform_search);
    connect(search_field_, &QLineEdit::textChanged, this, &SearchOverlayWidget::on_text_changed);
    search_field_->installEventFilter(this);
    // The hotkey arrives from the hook thread, queued.
    if (manager_)
        connect(manager_, &OverlayManager::hotkey_pressed, this, [this](const QString& id) {
            // The signal carries the id of the pressed hotkey, so ids other than the search
            // action's are ignored here.
            if (id == QLatin1String(overlay_action_ids::SEARCH)) focus_search();
        });

    category_chooser_ = [](const QString& base_url, QWidget* parent) -> std::optional<QString> {
        // exec() blocks in its own event loop until the dialog closes, and the address is read
        // while the dialog still exists. A cancelled dialog gives nullopt, which
        // open_category_picker treats as nothing to open.
        CategoryPickerDialog dialog(base_url, parent);
        dialog.setModal(true);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.chosen_url();
    };
    url_opener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    set_wants_visible(true);
}

// The field is a child widget and is destroyed only after this class's own members, so its last
// events must no longer be routed into field_event, which uses them.
SearchOverlayWidget::~SearchOverlayWidget() { search_field_->removeEventFilter(this); }

// The width is constant whatever the rows contain; only the height follows the content.
QSize SearchOverlayWidget::sizeHint() const { return {SEARCH_WIDTH, OverlayWidget::sizeHint().height()}; }

void SearchOverlayWidget::set_unread_count(int count) {
    unread_count_ = count;
    logo_button_->set_dot(count > 0);
}

// The first direct label of a row is its name, because add_row creates the name before the badge.
// Swapping the two there would make this return badges.
QStringList SearchOverlayWidget::row_texts() const {
    QStringList texts;
    for (QWidget* row : row_widgets_) {
        const auto labels = row->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        texts.append(labels.isEmpty() ? QString() : labels.front()->text());
    }
    return texts;
}

// Gives null for an index out of range. Callers rely on this to pass highlighted_index_ unchecked,
// since it is -1 while nothing is highlighted.
QWidget* SearchOverlayWidget::row_widget(int index) const {
    return index >= 0 && index < static_cast<int>(row_widgets_.size()) ? row_widgets_[static_cast<std::size_t>(index)]
                                                                       : nullptr;
}

// --- Typing and searching -----------------------------------------------------------------------

void SearchOverlayWidget::on_text_changed(const QString& text) {
    // Typing replaces the menu. This does nothing when the menu is closed, so search results
    // already on show stay until the next reply.
    close_menu();
    // Spaces at either end do not count towards the minimum. Below it the waiting search is
    // cancelled too, or it would still fire for text that is gone.
    if (text.trimmed().size() < SEARCH_MIN_CHARS) {
        clear_results();
        debounce_.stop();
        return;
    }
    debounce_.start();
}

void SearchOverlayWidget::perform_search() {
    // The text is read when the timer fires, not when it was started, so the query is the latest
    // one.
    const QString query = search_field_->text().trimmed();
    if (query.size() < SEARCH_MIN_CHARS || data_client_ == nullptr) {
        hide_results();
        return;
    }
    // Numbers the searches so that late replies can be told apart. If search 4 is still running
    // when search 5 is sent, the reply to 4 finds search_version_ at 5 and is dropped, whichever
    // comes back first.
    const std::uint64_t version = ++search_version_;
    DataClient* client = data_client_;
    // The job works on copies of the query, the version and the client pointer and touches no
    // widget; all changes to the bar happen in the queued call. The client must outlive the job.
    searches_.post("overlay-search", [this, client, query, version](std::stop_token) {
        SearchReply reply = client->search_reply(query.toStdString());
        // Queued on the GUI thread; the bar waits for this job before it goes, so it is alive here.
        QMetaObject::invokeMethod(
            this,
            [this, version, query, reply = std::move(reply)] {
                on_search_results(reply.results, reply.error, query, version);
            },
            Qt::QueuedConnection);
    });
}

void SearchOverlayWidget::on_search_results(const Json& results, const std::optional<std::string>& error,
                                            const QString& query, std::uint64_t version) {
    // Counted before the checks below, so dropped replies are included.
    ++replies_received_;
    // The version rises when a search is sent, not on each keystroke. A reply that arrives while
    // the delay is still running for newer text is therefore shown until the next one replaces it.
    if (version != search_version_) return;
    // The text was cut below a query meanwhile (or emptied by Escape): nothing is asked for now.
    if (search_field_->text().trimmed().size() < SEARCH_MIN_CHARS) return;
    if (error) {
        show_search_failed();
        return;
    }
    show_results(rank_search_results(results, query.toStdString()), query);
}

// --- The results area ---------------------------------------------------------------------------

QWidget* SearchOverlayWidget::add_row(const QString& text, const QString& badge) {
    // Adds to row_widgets_ only. The caller must push the matching record to flat_results_ right
    // after, because choose() looks the record up by the row's index.
    auto* row = new QWidget(results_area_);
    row->setObjectName("searchRow");
    // Lets a plain QWidget paint the border and background of its style sheet, which is how the
    // highlight shows.
    row->setAttribute(Qt::WA_StyledBackground);
    row->setStyleSheet(SEARCH_ROW_NORMAL);
    row->setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(6);
    auto* name = new QLabel(text, row);
    name->setTextFormat(Qt::PlainText);  // names and badges as the service wrote them
    name->setWordWrap(true);
    name->setStyleSheet(
        QString::fromStdString(fmt::format("color: {}; font-size: 12px; background: transparent;", SEARCH_TEXT)));
    // The labels let the mouse through, so a press on the text arrives at the row, where the event
    // filter is installed.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(name, 1);
    if (!badge.isEmpty()) {
        auto* type = new QLabel(badge, row);
        type->setTextFormat(Qt::PlainText);
        type->setStyleSheet(QString::fromStdString(
            fmt::format("color: {}; font-size: 11px; background-color: rgba(50, 50, 70, 200); border-radius: 3px;"
                        " padding: 2px 6px;",
                        SEARCH_DIM)));
        type->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(type);
    }
    row->installEventFilter(this);
    results_layout_->addWidget(row);
    row_widgets_.push_back(row);
    return row;
}

void SearchOverlayWidget::show_results(const std::vector<Json>& scored, const QString& query) {
    // Also resets the highlight and the arrow flag, so Enter cannot pick a row of the new list
    // before an arrow key is used.
    clear_results();
    if (scored.empty()) {
        // The message and the link are not rows: row_widgets_ stays empty, the arrow keys find
        // nothing to highlight, and the link is handled by its own branch in eventFilter.
        empty_message_ = new QLabel(QStringLiteral("Can't find \"%1\"?").arg(query), results_area_);
        empty_message_->setTextFormat(Qt::PlainText);  // the query as typed
        empty_message_->setAlignment(Qt::AlignCenter);
        empty_message_->setStyleSheet(
            QString::fromStdString(fmt::format("color: {}; font-size: 11px; padding: 6px 8px 0px 8px;", SEARCH_DIM)));
        add_link_ = new QLabel("Add it to the wiki", results_area_);
        add_link_->setAlignment(Qt::AlignCenter);
        add_link_->setCursor(Qt::PointingHandCursor);
        add_link_->setStyleSheet(QString::fromStdString(
            fmt::format("color: {}; font-size: 11px; padding: 2px 8px 6px 8px;", SEARCH_ACCENT)));
        add_link_->installEventFilter(this);
        results_layout_->addWidget(empty_message_);
        results_layout_->addWidget(add_link_);
    } else {
        // The list arrives ranked, so the cut drops the lowest ranked records.
        const std::size_t shown = std::min<std::size_t>(scored.size(), MAX_VISIBLE_RESULTS);
        for (std::size_t i = 0; i < shown; ++i) {
            const Json& record = scored[i];
            std::string name = entity_text(record, "DisplayName");
            // A record without a display name falls back to its plain name.
            if (name.empty()) name = entity_text(record, "Name");
            add_row(QString::fromStdString(name), QString::fromStdString(get_display_type(record)));
            // The whole record is kept, since result_selected hands it on when the row is chosen.
            flat_results_.push_back(record);
        }
    }
    has_content_ = true;
    results_area_->show();
}

// Separate from the empty result: a failed search does not tell whether the entry exists, so no
// link to add it is offered.
void SearchOverlayWidget::show_search_failed() {
    clear_results();
    empty_message_ = new QLabel(QString::fromUtf8(SEARCH_NEEDS_SERVICE_TEXT), results_area_);
    empty_message_->setTextFormat(Qt::PlainText);
    empty_message_->setAlignment(Qt::AlignCenter);
    empty_message_->setWordWrap(true);
    empty_message_->setStyleSheet(
        QString::fromStdString(fmt::format("color: {}; font-size: 11px; padding: 6px 8px;", SEARCH_DIM)));
    results_layout_->addWidget(empty_message_);
    has_content_ = true;
    results_area_->show();
}

// Hides without discarding: the rows, their records and has_content_ stay, so the list can come
// back when the field regains focus. The highlight is taken off, so Enter does nothing until an
// arrow key or the mouse sets it again.
void SearchOverlayWidget::hide_results() {
    if (QWidget* row = row_widget(highlighted_index_)) row->setStyleSheet(SEARCH_ROW_NORMAL);
    highlighted_index_ = -1;
    results_area_->hide();
}

// Empties the area and each list and pointer that refers to its widgets. The pointers must go
// together with the widgets, because eventFilter compares against them and set_highlight restyles
// through them.
void SearchOverlayWidget::clear_results() {
    results_area_->hide();
    flat_results_.clear();
    row_widgets_.clear();
    highlighted_index_ = -1;
    has_used_arrows_ = false;
    has_content_ = false;
    empty_message_ = nullptr;
    add_link_ = nullptr;
    // Later, not now: the press being handled may belong to one of these widgets.
    while (QLayoutItem* item = results_layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The widget lives on until the event loop deletes it; without the filter and hidden,
            // it can no longer trigger a choice in the meantime.
            widget->removeEventFilter(this);
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item over to the caller, while the widget it held is still owned
        // by its parent and is deleted separately.
        delete item;
    }
}

// Takes the style off the old row before marking the new one, so at most one row is marked. An
// index of -1 just removes the highlight.
void SearchOverlayWidget::set_highlight(int index) {
    if (QWidget* row = row_widget(highlighted_index_)) row->setStyleSheet(SEARCH_ROW_NORMAL);
    highlighted_index_ = index;
    if (QWidget* row = row_widget(highlighted_index_)) row->setStyleSheet(SEARCH_ROW_HIGHLIGHTED);
}

void SearchOverlayWidget::show_menu() {
    close_menu();
    // Removes search results as well, as close_menu only clears when a menu was open.
    clear_results();
    menu_open_ = true;
    for (const SearchMenuEntry& entry : search_menu_entries(dev_build_)) {
        add_row(QString::fromUtf8(entry.label), QString::fromStdString(entry.badge));
        // Menu rows use the same record list as results, with a small object holding just the
        // action's id; choose() reads it back under the same key.
        flat_results_.push_back(Json{{"action", entry.action}});
    }
    has_content_ = true;
    results_area_->show();
}

void SearchOverlayWidget::close_menu() {
    // Without this check each keystroke would wipe the search results, as on_text_changed calls
    // this every time.
    if (!menu_open_) return;
    menu_open_ = false;
    clear_results();
}

void SearchOverlayWidget::choose(int index) {
    if (index < 0 || index >= static_cast<int>(flat_results_.size())) return;
    // A copy, because close_menu below empties flat_results_ and a reference would dangle.
    const Json record = flat_results_[static_cast<std::size_t>(index)];
    if (menu_open_) {
        // Closed before the focus is released. Clearing the focus sends FocusOut to field_event,
        // which then finds neither an open menu nor a visible list and has nothing left to do.
        close_menu();
        release_focus();
        emit menu_action(QString::fromStdString(entity_text(record, "action")));
    } else {
        hide_results();
        release_focus();
        emit result_selected(record);
    }
}

// --- Events -------------------------------------------------------------------------------------

bool SearchOverlayWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_field_) return field_event(event);
    if (add_link_ != nullptr && watched == add_link_) {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // After this press: the picker runs an event loop of its own.
            QTimer::singleShot(0, this, &SearchOverlayWidget::open_category_picker);
            return true;
        }
        return false;
    }
    // The index is found by comparing widgets. Returning at once matters: row_event may lead to
    // choose(), which can empty row_widgets_ while this loop would still be running over it.
    for (std::size_t i = 0; i < row_widgets_.size(); ++i)
        if (watched == row_widgets_[i]) return row_event(static_cast<int>(i), event);
    return OverlayWidget::eventFilter(watched, event);
}

bool SearchOverlayWidget::row_event(int index, QEvent* event) {
    switch (event->type()) {
        // Hovering moves the same highlight as the arrow keys but does not set has_used_arrows_.
        case QEvent::Enter: set_highlight(index); return false;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
            choose(index);
            return true;
        default: return false;
    }
}

bool SearchOverlayWidget::field_event(QEvent* event) {
    switch (event->type()) {
        // Returns false so that the field still gets the press and takes the focus as usual.
        case QEvent::MouseButtonPress: force_activate(); return false;
        case QEvent::FocusIn:
            // After the press that gave the focus, which would place the cursor instead.
            QTimer::singleShot(0, search_field_, [field = search_field_] { field->selectAll(); });
            // Brings back the results that FocusOut hid, without a new search.
            if (!menu_open_ && has_content_ && !results_area_->isVisible()) results_area_->show();
            return false;
        case QEvent::FocusOut:
            // Losing the focus discards the menu but only hides search results, which are shown
            // again on return.
            if (menu_open_) {
                close_menu();
            } else if (results_area_->isVisible()) {
                hide_results();
            }
            return false;
        case QEvent::KeyPress: break;
        default: return false;
    }
    const int count = static_cast<int>(row_widgets_.size());
    switch (static_cast<QKeyEvent*>(event)->key()) {
        // While the list is hidden the arrows are left to the field. Otherwise the highlight goes
        // from -1 to row 0 on the first press and stops at the last row: with 5 rows, index 4
        // stays 4.
        case Qt::Key_Down:
            if (!results_area_->isVisible()) return false;
            has_used_arrows_ = true;
            if (highlighted_index_ < count - 1) set_highlight(highlighted_index_ + 1);
            return true;
        case Qt::Key_Up:
            if (!results_area_->isVisible()) return false;
            has_used_arrows_ = true;
            // Stops at row 0 and does not wrap; from -1 nothing happens either.
            if (highlighted_index_ > 0) set_highlight(highlighted_index_ - 1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter picks a row only once an arrow key has been used on this list, so a pointer
            // that merely rests over a row does not decide the choice. The key is consumed in
            // either case.
            if (has_used_arrows_ && highlighted_index_ >= 0 && highlighted_index_ < count) choose(highlighted_index_);
            return true;
        case Qt::Key_Escape:
            clear_results();
            // Clearing text that was there runs on_text_changed, which closes the menu and stops
            // the delay. With an empty field no change is signalled, and an open menu is then
            // closed by the FocusOut that release_focus causes.
            search_field_->clear();
            release_focus();
            return true;
        default: return false;
    }
}

// --- The keyboard -------------------------------------------------------------------------------

void SearchOverlayWidget::force_activate() {
    // Shown without activation, so typing needs the platform's foreground first; Qt's own
    // activation follows whatever the platform answered.
    platform().bring_to_foreground(static_cast<WindowId>(winId()));
    raise();
    activateWindow();
}

void SearchOverlayWidget::focus_search() {
    if (!isVisible()) return;
    // The window is activated before the field takes the focus, since keystrokes reach the field
    // only in an active window.
    force_activate();
    search_field_->setFocus(Qt::ShortcutFocusReason);
    // Needed when the field already has the focus: no FocusIn arrives then, so the selection made
    // there would not happen.
    search_field_->selectAll();
}

void SearchOverlayWidget::release_focus() {
    // Dropping the field's focus runs the FocusOut branch of field_event, which closes the menu or
    // hides the results, before the game's window is asked for by its title prefix.
    search_field_->clearFocus();
    platform().release_focus_to(GAME_TITLE_PREFIX);
}

void SearchOverlayWidget::open_category_picker() {
    // Read each time the picker opens, so it uses the address configured at that moment.
    const QString base_url = QString::fromStdString(config_.get(&AppConfig::quillane_base_url));
    if (!category_chooser_) return;
    const std::optional<QString> address = category_chooser_(base_url, this);
    // Nothing is opened when the picker was cancelled or returned an empty address.
    if (address && !address->isEmpty() && url_opener_) url_opener_(QUrl(*address));
}

}  // namespace quillane
