/*
 * Provides a window's own title bar, with navigation, update and window buttons, a search field,
 * and dragging with edge snapping. Typing restarts a debounce timer; when it fires, start_search
 * numbers the search and posts it to a worker, whose reply is queued back to on_search_results on
 * the GUI thread, where only the newest number counts. The reply fills the popup or, if Enter
 * asked for it, leaves through search_submitted. Event filters on the field and the window show
 * and hide the popup. The mouse handlers share drag_offset_, set by a left press and cleared by
 * the release.
 */
#include "ui/shell/custom_title_bar.h"

#include <algorithm>

#include <fmt/format.h>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>

#include "api/data_client.h"
#include "core/threads.h"
#include "gui_base/icons.h"
#include "gui_base/search_ranking.h"
#include "gui_base/theme.h"
#include "ui/shell/search_results_popup.h"
#include "ui/shell/window_snap.h"

namespace quillane {

namespace {

constexpr int NAV_BUTTON_WIDTH = 28;
constexpr int WINDOW_BUTTON_WIDTH = 46;
constexpr int TITLE_ICON_SIZE = 16;
constexpr int UPDATE_DOT = 8;
// Time after the field loses the focus before the popup hides, so that a click on a row lands.
constexpr int FIELD_FOCUS_OUT_HIDE_MS = 200;

const char* const MAXIMIZE_TEXT = "\u25A1";
const char* const RESTORE_TEXT = "\u2750";

QString bar_style(const std::string& text) { return QString::fromStdString(text); }

QString flat_button_style() {
    // Doubled braces come out of fmt as literal ones; only the single pair takes the colour.
    return bar_style(
        fmt::format("QPushButton {{ background: transparent; border: none; border-radius: 0px; "
                    "padding: 0px; }}"
                    "QPushButton:hover {{ background: {}; }}",
                    theme::HOVER));
}

QString window_button_style(int font_px, const char* hover_background, const char* hover_text) {
    return bar_style(
        fmt::format("QPushButton {{ background: transparent; border: none; border-radius: 0px; "
                    "padding: 0px; color: {}; font-size: {}px; }}"
                    "QPushButton:hover {{ background: {}; color: {}; }}",
                    theme::TEXT_MUTED, font_px, hover_background, hover_text));
}

// The update button paints a small green dot over its icon.
class UpdateButton : public QPushButton {
public:
    explicit UpdateButton(QWidget* parent) : QPushButton(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(theme::SUCCESS));
        // The dot keeps 4 px from the top and right edges: in a button 28 wide its left side is at
        // 28 - 4 - 8 = 16.
        painter.drawEllipse(QRect(width() - 4 - UPDATE_DOT, 4, UPDATE_DOT, UPDATE_DOT));
    }
};

// The button starts disabled, with its icon in the disabled colour; set_nav_enabled changes both
// together.
QPushButton* make_nav_button(std::string_view icon, const char* tip, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFixedSize(NAV_BUTTON_WIDTH, theme::TITLE_BAR_HEIGHT);
    button->setStyleSheet(flat_button_style());
    button->setIcon(svg_icon(icon, theme::DISABLED, TITLE_ICON_SIZE));
    button->setIconSize(QSize(TITLE_ICON_SIZE, TITLE_ICON_SIZE));
    button->setToolTip(tip);
    button->setEnabled(false);
    // Without this, a click would take the focus from the search field and start its focus-out
    // handling.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton* make_window_button(const char* text, int font_px, const char* hover_background, const char* hover_text,
                                QWidget* parent) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setFixedSize(WINDOW_BUTTON_WIDTH, theme::TITLE_BAR_HEIGHT);
    button->setStyleSheet(window_button_style(font_px, hover_background, hover_text));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

CustomTitleBar::CustomTitleBar(QWidget* window, DataClient* data_client)
    : QWidget(window), window_(window), data_client_(data_client) {
    setFixedHeight(theme::TITLE_BAR_HEIGHT);
    // Qt style sheets write the "::" of a namespaced class as "--". The rule names the class so
    // that it does not spread to the child widgets.
    setStyleSheet(bar_style(fmt::format("quillane--CustomTitleBar {{ background: {}; border-bottom: 1px solid {}; }}",
                                        theme::MAIN_DARK, theme::BORDER)));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->setSpacing(0);

    logo_label_ = new QLabel(this);
    logo_label_->setFixedSize(TITLE_ICON_SIZE, TITLE_ICON_SIZE);
    logo_label_->setPixmap(quillane_logo_pixmap(TITLE_ICON_SIZE));
    logo_label_->setStyleSheet("background: transparent;");
    title_label_ = new QLabel("Quillane", this);
    title_label_->setStyleSheet(bar_style(
        fmt::format("color: {}; font-size: 12px; padding-left: 8px; background: transparent;", theme::TEXT_MUTED)));

    update_button_ = new UpdateButton(this);
    update_button_->setFixedSize(NAV_BUTTON_WIDTH, theme::TITLE_BAR_HEIGHT);
    update_button_->setCursor(Qt::PointingHandCursor);
    update_button_->setStyleSheet(flat_button_style());
    update_button_->setIcon(svg_icon(icons::UPDATE, theme::ACCENT, TITLE_ICON_SIZE));
    update_button_->setIconSize(QSize(TITLE_ICON_SIZE, TITLE_ICON_SIZE));
    update_button_->setToolTip("Update available");
    update_button_->setFocusPolicy(Qt::NoFocus);
    update_button_->hide();

    back_button_ = make_nav_button(icons::ARROW_LEFT, "Back", this);
    forward_button_ = make_nav_button(icons::ARROW_RIGHT, "Forward", this);

    search_field_ = new QLineEdit(this);
    search_field_->setPlaceholderText("Search Quillane...");
    search_field_->setFixedHeight(22);
    search_field_->setMinimumWidth(SEARCH_MIN_WIDTH);
    search_field_->setStyleSheet(bar_style(fmt::format(
        "QLineEdit {{ background: {0}; color: {1}; border: 1px solid {2}; border-radius: 3px; padding: 0px 8px; "
        "font-size: 12px; }}"
        "QLineEdit:focus {{ border: 1px solid {3}; }}",
        theme::SECONDARY, theme::TEXT, theme::BORDER, theme::ACCENT)));
    // The field's keys and focus changes now pass through eventFilter before the field sees them.
    search_field_->installEventFilter(this);

    minimize_button_ = make_window_button("\u2014", 13, theme::HOVER, theme::TEXT, this);
    maximize_button_ = make_window_button(MAXIMIZE_TEXT, 16, theme::HOVER, theme::TEXT, this);
    close_button_ = make_window_button("\u2715", 13, theme::TITLE_BAR_CLOSE_HOVER, "#ffffff", this);

    layout->addWidget(logo_label_);
    layout->addWidget(title_label_);
    layout->addWidget(update_button_);
    // This stretch and the one after the search field take up the spare width, which keeps the
    // navigation buttons and the field between the title and the window buttons.
    layout->addStretch();
    layout->addWidget(back_button_);
    layout->addWidget(forward_button_);
    layout->addWidget(search_field_);
    layout->addStretch();
    layout->addWidget(minimize_button_);
    layout->addWidget(maximize_button_);
    layout->addWidget(close_button_);

    connect(update_button_, &QPushButton::clicked, this, &CustomTitleBar::update_clicked);
    connect(back_button_, &QPushButton::clicked, this, &CustomTitleBar::back_clicked);
    connect(forward_button_, &QPushButton::clicked, this, &CustomTitleBar::forward_clicked);
    connect(minimize_button_, &QPushButton::clicked, window_, &QWidget::showMinimized);
    connect(maximize_button_, &QPushButton::clicked, this, &CustomTitleBar::toggle_maximize);
    connect(close_button_, &QPushButton::clicked, window_, &QWidget::close);

    // Each change of the text restarts the timer, so a search starts only once typing has paused
    // for the whole interval.
    debounce_.setSingleShot(true);
    debounce_.setInterval(SEARCH_DEBOUNCE_MS);
    connect(&debounce_, &QTimer::timeout, this, &CustomTitleBar::start_search);
    connect(search_field_, &QLineEdit::textChanged, this, &CustomTitleBar::on_text_changed);
}

CustomTitleBar::~CustomTitleBar() {
    // Destroying the members, the popup among them, can cause focus and activation events; with
    // the filters removed these no longer reach eventFilter while its state is being torn down.
    if (watched_window_) watched_window_->removeEventFilter(this);
    search_field_->removeEventFilter(this);
}

void CustomTitleBar::set_nav_enabled(bool back, bool forward) {
    back_button_->setEnabled(back);
    // The colour is part of the rendered icon, so enabling or disabling a button needs a new icon
    // as well.
    back_button_->setIcon(svg_icon(icons::ARROW_LEFT, back ? theme::TEXT_MUTED : theme::DISABLED, TITLE_ICON_SIZE));
    forward_button_->setEnabled(forward);
    forward_button_->setIcon(
        svg_icon(icons::ARROW_RIGHT, forward ? theme::TEXT_MUTED : theme::DISABLED, TITLE_ICON_SIZE));
}

void CustomTitleBar::show_update_available(const QString& version) {
    update_button_->setToolTip("Update available: v" + version);
    update_button_->show();
}

void CustomTitleBar::hide_update_indicator() { update_button_->hide(); }

void CustomTitleBar::update_maximize_icon() {
    // The label follows the window's actual state, so this has to be called after the state has
    // changed, whatever changed it.
    maximize_button_->setText(QString::fromUtf8(window_->isMaximized() ? RESTORE_TEXT : MAXIMIZE_TEXT));
}

std::size_t CustomTitleBar::workers_alive() const { return searches_.active(); }

// --- Search -------------------------------------------------------------------------------------

void CustomTitleBar::on_text_changed(const QString& text) {
    // Surrounding spaces do not count towards the minimum length. Stopping the timer drops a
    // search that is still pending; one already posted goes on, and on_search_results discards its
    // reply.
    if (text.trimmed().size() < SEARCH_MIN_QUERY) {
        hide_popup();
        debounce_.stop();
        return;
    }
    debounce_.start();
}

void CustomTitleBar::start_search() {
    // The text is read now, not when the timer was started, so the search is for what the field
    // currently holds.
    const QString query = search_field_->text().trimmed();
    if (query.size() < SEARCH_MIN_QUERY || data_client_ == nullptr) {
        hide_popup();
        return;
    }
    // The number is raised before the job is posted, which makes every earlier search out of date
    // from this moment, even while its request is still running.
    const std::uint64_t version = ++search_version_;
    DataClient* client = data_client_;
    // The job works on copies of the query, version and client pointer, and uses the bar only as
    // the target of the queued call, so the worker reads no member that the GUI thread may change.
    // The client must stay alive until the job ends.
    searches_.post("title-search", [this, client, query, version](std::stop_token) {
        SearchReply reply = client->search_reply(query.toStdString());
        // Queued on the GUI thread; the bar waits for this job before it goes, so it is alive here.
        QMetaObject::invokeMethod(
            this,
            [this, version, query, reply = std::move(reply)] {
                on_search_results(version, query, reply.results, reply.error);
            },
            Qt::QueuedConnection);
    });
}

void CustomTitleBar::on_search_results(std::uint64_t version, const QString& query, const Json& results,
                                       const std::optional<std::string>& error) {
    // Counts every reply that arrives, including those discarded below.
    ++replies_received_;
    // Replies may arrive out of order. If searches 4 and 5 are both under way, search_version_ is
    // 5, so the reply to 4 is dropped whether it comes before or after the reply to 5.
    if (version != search_version_) return;
    // The field was emptied below a query meanwhile: nothing is asked for any more.
    if (search_field_->text().trimmed().size() < SEARCH_MIN_QUERY) return;

    last_results_ = rank_search_results(results, query.toStdString());
    last_search_failed_ = error.has_value();
    // Recorded for a failed search too, so that submit can tell that this text has already been
    // asked for.
    results_query_ = query;
    // Enter was pressed for this very search, so its results go out through the signal and the
    // popup stays closed. If a newer search has started since, the submitted one was already
    // dropped above and the newer one opens the popup as usual.
    if (version == submit_version_) {
        submit_version_ = 0;
        hide_popup();
        emit search_submitted(query, last_results_list());
        return;
    }

    ensure_popup();
    if (error) {
        popup_->set_search_failed(query);
    } else {
        popup_->set_results(last_results_, query);
    }
    place_popup();
    watch_window();
}

Json CustomTitleBar::last_results_list() const {
    // A null value stands for a search that failed and left no records, an empty array for one
    // that succeeded and found nothing, so receivers can tell the two apart.
    if (last_search_failed_ && last_results_.empty()) return Json();
    Json list = Json::array();
    for (const Json& record : last_results_) list.push_back(record);
    return list;
}

void CustomTitleBar::ensure_popup() {
    if (popup_) return;
    // Created on the first reply that needs it and kept for later ones. It has no parent widget;
    // the unique_ptr owns it.
    popup_ = std::make_unique<SearchResultsPopup>();
    connect(popup_.get(), &SearchResultsPopup::result_selected, this, [this](const Json& record) {
        // Set before hiding, because the field may get the focus back as the popup closes, and its
        // FocusIn would otherwise open the popup again over the choice just made. The other two
        // handlers do the same.
        suppress_reshow_ = true;
        hide_popup();
        emit result_selected(record);
    });
    connect(popup_.get(), &SearchResultsPopup::search_submitted, this, [this](const QString& query) {
        suppress_reshow_ = true;
        hide_popup();
        submit(query);
    });
    connect(popup_.get(), &SearchResultsPopup::create_requested, this, [this](const QString& path) {
        suppress_reshow_ = true;
        hide_popup();
        emit create_requested(path);
    });
}

void CustomTitleBar::place_popup() {
    // Stored results do not imply a popup: a submitted search fills last_results_ without creating
    // one.
    if (!popup_) return;
    const QRect field(search_field_->mapToGlobal(QPoint(0, 0)), search_field_->size());
    // Stays empty when the field has no screen, and the placement then has to do without screen
    // bounds.
    std::optional<QRect> available;
    if (QScreen* screen = search_field_->screen()) available = screen->availableGeometry();
    const PopupPlacement placement = place_search_popup(field, available, window_->height());
    // Moved before it is shown, so that it does not appear at its old place first.
    popup_->move(placement.top_left);
    popup_->show_popup(placement.max_height, placement.width);
    popup_->raise();
}

void CustomTitleBar::hide_popup() {
    if (popup_) popup_->hide();
}

void CustomTitleBar::watch_window() {
    // This runs after every reply shown in the popup, but the filter needs installing only once
    // per window.
    if (watched_window_ == window_) return;
    if (watched_window_) watched_window_->removeEventFilter(this);
    watched_window_ = window_;
    window_->installEventFilter(this);
}

bool CustomTitleBar::handle_field_key(QKeyEvent* event) {
    const int key = event->key();
    // An open popup gets the key first, and its answer decides whether the field still receives
    // it. With the popup closed, only Return and Enter are handled here.
    if (popup_ && popup_->isVisible()) return popup_->handle_key(key);
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    const QString query = search_field_->text().trimmed();
    if (query.size() < SEARCH_MIN_QUERY) return false;
    hide_popup();
    submit(query);
    return true;
}

// Emits at once when the stored results belong to this text or there is no client to ask.
// Otherwise it starts a search and marks its version, and on_search_results emits the signal when
// that reply arrives.
void CustomTitleBar::submit(const QString& query) {
    // The results page says what the search for this very text found: results of an earlier text
    // (or its failure) would say "No results found." or "not reached" for a search never made.
    if (data_client_ == nullptr || query == results_query_) {
        submit_version_ = 0;
        emit search_submitted(query, last_results_list());
        return;
    }
    // A pending timer would start one more search with a higher version, and the reply to the
    // submitted one would then be dropped as out of date.
    debounce_.stop();
    start_search();
    // Read after start_search, which raises the version: with search_version_ at 4 before the
    // call, the search runs as 5 and 5 is marked as submitted.
    submit_version_ = search_version_;
}

bool CustomTitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_field_) {
        switch (event->type()) {
            case QEvent::KeyPress:
                // Returning true keeps the key from the field, so a key that the popup used does
                // not also edit the text or move the cursor.
                if (handle_field_key(static_cast<QKeyEvent*>(event))) return true;
                break;
            case QEvent::FocusIn:
                // After the press that gave the focus, which would otherwise place the cursor.
                QTimer::singleShot(0, search_field_, [field = search_field_] { field->selectAll(); });
                // The flag holds back one focus change only; the next one may show the popup
                // again.
                if (suppress_reshow_) {
                    suppress_reshow_ = false;
                } else if (!last_results_.empty() && search_field_->text().trimmed().size() >= SEARCH_MIN_QUERY) {
                    // Brings back the stored results without a new search.
                    place_popup();
                }
                break;
            case QEvent::FocusOut:
                // The state is checked when the delay is over, not now: the focus may have come
                // back by then, or the cursor may be over the popup, and in both cases it stays
                // open.
                QTimer::singleShot(FIELD_FOCUS_OUT_HIDE_MS, this, [this] {
                    if (search_field_->hasFocus()) return;
                    if (popup_ && popup_->isVisible() && popup_->geometry().contains(QCursor::pos())) return;
                    hide_popup();
                });
                break;
            default: break;
        }
        return false;
    }
    if (watched == watched_window_) {
        switch (event->type()) {
            // The popup is placed in screen coordinates computed once and does not follow the
            // window, so it would be left behind or have the wrong size.
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange: hide_popup(); break;
            case QEvent::WindowDeactivate:
                // A platform that activates every window it shows hands the activation to the
                // popup itself; that is no reason to close it.
                if (popup_ && QApplication::activeWindow() == popup_.get()) break;
                hide_popup();
                search_field_->clearFocus();
                break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- Window dragging ----------------------------------------------------------------------------

void CustomTitleBar::mousePressEvent(QMouseEvent* event) {
    // Only a press with no child widget under it starts a drag.
    if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr) {
        // Taken from the frame because QWidget::move positions the frame. With the frame at (400,
        // 300) and a press at (500, 310) the offset is (100, 10); moving the cursor to (520, 330)
        // then puts the window at (420, 320).
        drag_offset_ = event->globalPosition().toPoint() - window_->frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CustomTitleBar::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no button of its own, so the held ones are tested. Without an offset
    // the press did not begin on an empty part of the bar.
    if (!(event->buttons() & Qt::LeftButton) || !drag_offset_) return QWidget::mouseMoveEvent(event);
    const QPoint cursor = event->globalPosition().toPoint();
    // Dragging a maximized window first restores it under the cursor, then goes on as a normal
    // drag.
    if (window_->isMaximized()) {
        // The cursor's place on the bar, the bar's width and the normal geometry are read before
        // showNormal, which changes the window's size and with it the bar.
        const int on_bar = static_cast<int>(event->position().x());
        const int bar_width = width();
        const QRect normal = window_->normalGeometry();
        window_->showNormal();
        QSize size = normal.isValid() ? normal.size() : window_->size();
        // The size from before the last snap takes precedence over Qt's normal geometry and is
        // used once; later drags fall back to the normal geometry unless another snap stores a
        // size.
        if (pre_snap_geometry_) {
            size = pre_snap_geometry_->size();
            pre_snap_geometry_.reset();
        }
        window_->resize(size);
        const QPoint top_left = restored_top_left(cursor, on_bar, bar_width, size.width(), drag_offset_->y());
        window_->move(top_left);
        // The old offset was measured on the maximized window and may lie beyond the restored one.
        // With the new offset the move below lands on top_left again, and later moves continue
        // from there without a jump.
        drag_offset_ = cursor - top_left;
    }
    window_->move(cursor - *drag_offset_);
    event->accept();
}

void CustomTitleBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && drag_offset_) {
        // Snapping waits for the release, so passing an edge during the drag changes nothing.
        snap_to_edge(event->globalPosition().toPoint());
        drag_offset_.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CustomTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt delivers the second press of a double click here instead of to mousePressEvent, so no
    // drag offset is set and the release that follows does not snap.
    if (event->button() == Qt::LeftButton && childAt(event->position().toPoint()) == nullptr) {
        toggle_maximize();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void CustomTitleBar::toggle_maximize() {
    if (window_->isMaximized()) {
        window_->showNormal();
    } else {
        window_->showMaximized();
    }
}

void CustomTitleBar::snap_to_edge(QPoint cursor) {
    QScreen* screen = QGuiApplication::screenAt(cursor);
    // A release outside every screen has no edge to snap to, and a window that is already
    // maximized is left as it is.
    if (screen == nullptr || window_->isMaximized()) return;
    const SnapTarget target = edge_snap(cursor, screen->availableGeometry());
    if (target.kind == SnapKind::None) return;
    // Saved before the geometry changes, so that dragging the window out of the maximized state
    // can give it this size back.
    pre_snap_geometry_ = window_->geometry();
    if (target.kind == SnapKind::Maximize) {
        window_->showMaximized();
    } else {
        window_->setGeometry(target.geometry);
    }
}

void CustomTitleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The field has a fixed width that the layout will not change, so it is worked out again from
    // the window's width at every resize.
    search_field_->setFixedWidth(search_field_width(window_->width()));
}

// A plain QWidget subclass does not draw the background and border of its style sheet by itself;
// drawing PE_Widget through the style does that.
void CustomTitleBar::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

}  // namespace quillane
