/*
 * Builds the frameless main window and ties its parts together. The page stack starts with blank
 * slots, and ensure_page swaps in the real page on first use. A sidebar click switches the page
 * and records a point in history_; Back and Forward replay such points with applying_nav_ set, so
 * that the replay is not recorded as a visit. Notifications reach on_notification through
 * AppSignals and go on to the badge, the centre, a toast and a sound. The tray and the
 * application-wide event filter wait for the first show, and closing hides the window unless
 * quitting_ is set.
 */
#include "ui/shell/main_window.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "core/assets_dir.h"
#include "core/config.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/paths.h"
#include "exchange/exchange_store.h"
#include "gui_base/entity_routing.h"
#include "gui_base/entity_types.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "notifications/notification.h"
#include "notifications/notification_manager.h"
#include "platform/platform_backend.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/custom_title_bar.h"
#include "ui/shell/icon_sidebar.h"
#include "ui/shell/shell_page.h"
#include "ui/shell/status_bar.h"
#include "ui/shell/tray_notifier.h"
#include "ui/shell/update_flow.h"
#include "ui/shell/update_texts.h"
#include "ui/shell/window_placement.h"
#include "ui/widgets/sound_player.h"
#include "updater/update_events.h"

namespace quillane {

namespace {

const Logger& log() {
    static const Logger& logger = get_logger("MainWindow");
    return logger;
}

// A transparent strip along an edge or a corner that hands a left press to the window system's
// interactive resize; a frameless window has no system border to grab.
class ResizeGrip : public QWidget {
public:
    ResizeGrip(Qt::Edges edges, Qt::CursorShape cursor, QWidget* parent) : QWidget(parent), edges_(edges) {
        setCursor(cursor);
        setStyleSheet("background: transparent;");
        setMouseTracking(true);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        if (QWindow* handle = window()->windowHandle()) handle->startSystemResize(edges_);
        event->accept();
    }

private:
    Qt::Edges edges_;
};

// Sets a flag for the lifetime of a scope, also when a page's operation throws.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    // Sets false rather than the earlier value, so a scope nested on the same flag would end the
    // outer one's effect early.
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

MainWindow::MainWindow(MainWindowServices services, PageFactories factories, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), factories_(std::move(factories)) {
    // Placeholders come in only when no factory at all was given; with a partial set, a page
    // without a factory keeps its blank slot.
    if (!factories_.dashboard && factories_.pages.empty()) factories_ = placeholder_page_factories(services_.dev_build);
    if (!services_.make_tray) services_.make_tray = [] { return std::make_unique<SystemTrayNotifier>(); };
    if (!services_.utc_now) services_.utc_now = [] { return std::chrono::system_clock::now(); };
    if (!services_.make_sound) services_.make_sound = qt_sound_factory();
    if (services_.assets_dir.empty()) services_.assets_dir = assets_dir();
    // The zero timer puts the quit off to the next turn of the event loop, after the menu action
    // that asked for it has returned.
    if (!services_.quit_application) {
        services_.quit_application = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); };
    }

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setWindowTitle("Quillane");
    setWindowIcon(quillane_logo_icon());
    setMinimumSize(960, 640);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    title_bar_ = new CustomTitleBar(this, services_.data_client);
    outer->addWidget(title_bar_);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    std::set<int> hidden_pages;
    // Only the button is left out: the page keeps its slot in the stack, so the indexes after it
    // do not shift.
    if (!services_.dev_build) hidden_pages.insert(PAGE_HUNT);
    sidebar_ = new IconSidebar(&services_.app_signals, &services_.config, hidden_pages, this);
    pages_ = new QStackedWidget(this);
    pages_->setMouseTracking(true);
    row->addWidget(sidebar_);
    row->addWidget(pages_, 1);
    outer->addLayout(row, 1);

    status_bar_ = new StatusBar(&services_.app_signals, this);
    outer->addWidget(status_bar_);
    // The path the chat watcher reads; without the file the dashboard's tickers stay empty.
    status_bar_->watch_chat_log(normalize_path(expand_user(services_.config.get(&AppConfig::chat_log_path))));
    // A path changed in Settings is read at the next start; the bar says so meanwhile.
    connect(&services_.app_signals, &AppSignals::config_changed, status_bar_, [this](const Payload&) {
        status_bar_->set_configured_chat_log(
            normalize_path(expand_user(services_.config.get(&AppConfig::chat_log_path))));
    });
    connect(sidebar_, &IconSidebar::page_changed, this, &MainWindow::on_page_changed);
    connect(sidebar_, &IconSidebar::profile_clicked, this, &MainWindow::open_own_profile);
    connect(title_bar_, &CustomTitleBar::back_clicked, this, &MainWindow::navigate_back);
    connect(title_bar_, &CustomTitleBar::forward_clicked, this, &MainWindow::navigate_forward);
    connect(title_bar_, &CustomTitleBar::search_submitted, this, &MainWindow::on_search_submitted);
    connect(title_bar_, &CustomTitleBar::result_selected, this, &MainWindow::on_search_result_selected);
    connect(title_bar_, &CustomTitleBar::create_requested, this, &MainWindow::open_create);
    update_nav_buttons();

    // Built directly, since ensure_page needs a slot to replace and the stack is still empty. The
    // factory receives a window that is only half made: the update flow, the notification manager
    // and the tray do not exist yet, so it must not use them.
    QWidget* dashboard = factories_.dashboard ? build_page(PAGE_DASHBOARD, factories_.dashboard) : new QWidget();
    pages_->addWidget(dashboard);
    page_created_ = {PAGE_DASHBOARD};
    // A blank widget for each remaining page makes a page's index equal to its position in the
    // stack from the start.
    for (int index = PAGE_DASHBOARD + 1; index < PAGE_COUNT; ++index) pages_->addWidget(new QWidget());

    connect(&services_.app_signals, &AppSignals::api_scope_error, this, &MainWindow::on_api_scope_error);
    connect(&services_.app_signals, &AppSignals::inventory_open_wiki, this, &MainWindow::on_inventory_open_wiki);

    // place_grips pairs these by position with its rectangles, so both lists must keep the same
    // order. SizeFDiagCursor points from top-left to bottom-right, SizeBDiagCursor along the other
    // diagonal.
    grips_ = {
        new ResizeGrip(Qt::TopEdge, Qt::SizeVerCursor, this),
        new ResizeGrip(Qt::BottomEdge, Qt::SizeVerCursor, this),
        new ResizeGrip(Qt::LeftEdge, Qt::SizeHorCursor, this),
        new ResizeGrip(Qt::RightEdge, Qt::SizeHorCursor, this),
        new ResizeGrip(Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor, this),
        new ResizeGrip(Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor, this),
        new ResizeGrip(Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor, this),
        new ResizeGrip(Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor, this),
    };
    place_grips();

    // The tray is passed as a function because tray_ is empty until the first show; the flow gets
    // whatever is there at the time it asks.
    update_flow_ = new UpdateFlow(
        UpdateFlowServices{
            .config = services_.config,
            .bus = services_.event_bus,
            .title_bar = *title_bar_,
            .tray = [this] { return tray_.get(); },
            .utc_now = services_.utc_now,
            .window = this,
        },
        this);

    set_up_notifications();

    // On the screen the user last used.
    setGeometry(
        initial_window_geometry(screen_available_areas(), primary_screen_index(),
                                saved_window_center(services_.config.get(&AppConfig::main_window_screen_center))));
}

MainWindow::~MainWindow() {
    if (shown_once_) qApp->removeEventFilter(this);
    // The poll jobs hold a plain pointer to the manager, so they must have ended before it is
    // destroyed.
    join_polls();
    // The centre refers to the manager, which goes before the window's children.
    delete center_;
    center_ = nullptr;
}

void MainWindow::set_up_notifications() {
    notif_manager_ =
        std::make_unique<NotificationManager>(services_.config, services_.event_bus, services_.quillane_client);
    if (factories_.notification_center) {
        center_ = factories_.notification_center(*this, *notif_manager_);
        center_->hide();
    }
    connect(sidebar_, &IconSidebar::notification_clicked, this, &MainWindow::toggle_notification_center);
    NotificationManager* manager = notif_manager_.get();
    connect(&services_.app_signals, &AppSignals::catchup_complete, this,
            [manager](const Payload& payload) { manager->set_live(payload); });
    EventBus& bus = services_.event_bus;
    // On the producer's thread: only the bus is touched; the bridge brings it to the GUI thread.
    notif_manager_->on_notification(
        [&bus](const Notification& notification) { bus.publish(EVENT_NOTIFICATION.name, notification); });
    connect(&services_.app_signals, &AppSignals::notification, this, &MainWindow::on_notification);
    if (center_ != nullptr) connect(center_, &NotificationPanel::read_state_changed, this, &MainWindow::update_badge);

    recording_ = false;
    // The flag first: a stopped recording is over when the clip sound's rule reads it.
    connect(&services_.app_signals, &AppSignals::recording_started, this,
            [this](const Payload&) { recording_ = true; });
    connect(&services_.app_signals, &AppSignals::recording_stopped, this,
            [this](const Payload&) { recording_ = false; });
    connect(&services_.app_signals, &AppSignals::screenshot_saved, this,
            [this](const Payload&) { on_screenshot_saved(); });
    connect(&services_.app_signals, &AppSignals::clip_saved, this, [this](const Payload&) { on_clip_saved(); });
    // Qt runs a signal's slots in the order of connection, so recording_ is already false here and
    // the end of a recording can give the clip sound.
    connect(&services_.app_signals, &AppSignals::recording_stopped, this, [this](const Payload&) { on_clip_saved(); });

    notification_poll_ =
        std::make_unique<PollRunner>("poll-notifs", [manager] { manager->poll_server_notifications(); });
    stream_poll_ = std::make_unique<PollRunner>("poll-streams", [manager] { manager->poll_streams(); });
    notification_poll_timer_.setInterval(NOTIFICATION_POLL_MS);
    stream_poll_timer_.setInterval(STREAM_POLL_MS);
    connect(&notification_poll_timer_, &QTimer::timeout, this, &MainWindow::poll_notifications_tick);
    connect(&stream_poll_timer_, &QTimer::timeout, this, &MainWindow::poll_streams_tick);
    notification_poll_timer_.start();
    stream_poll_timer_.start();
}

// Sends the current count at once, so that a newly attached overlay does not wait for the next
// change to show it.
void MainWindow::set_notification_overlays(NotificationOverlayHooks hooks) {
    overlay_hooks_ = std::move(hooks);
    update_badge();
}

void MainWindow::connect_exchange_store(ExchangeStore* store) {
    if (store == nullptr || center_ == nullptr) return;
    // An empty or missing list is passed over, so the centre keeps the items it has. The lambda
    // holds the plain store pointer, so the store must outlive the deliveries still queued.
    auto feed = [this, store] {
        std::shared_ptr<const Json> items = store->items();
        if (items && !items->empty()) center_->set_exchange_items(std::move(items));
    };
    // Items may have arrived before the connection exists, so the present ones are handed over
    // now. The queued connection runs later feeds on the window's thread, wherever the store
    // emits.
    feed();
    connect(store, &ExchangeStore::items_changed, this, feed, Qt::QueuedConnection);
}

void MainWindow::update_badge() {
    const int count = static_cast<int>(notif_manager_->get_unread_count());
    sidebar_->set_unread_count(count);
    if (overlay_hooks_.set_search_unread) overlay_hooks_.set_search_unread(count);
}

// Puts the bottom edge on the status bar's top edge. When the centre is taller than the room
// between the bars, max holds its top at the title bar and it reaches down over the status bar
// instead.
void MainWindow::place_notification_center() {
    const int top = std::max(theme::TITLE_BAR_HEIGHT, height() - theme::STATUS_BAR_HEIGHT - center_->height());
    center_->move(theme::SIDEBAR_WIDTH, top);
}

void MainWindow::toggle_notification_center() {
    if (center_ == nullptr) return;
    if (center_->isVisible()) {
        center_->hide();
        return;
    }
    // A hidden centre is not moved by resizeEvent, so its place is worked out anew before each
    // showing. raise puts it above the pages.
    place_notification_center();
    center_->show();
    center_->raise();
}

void MainWindow::show_notification_rules() {
    if (center_ == nullptr) return;
    center_->show_rules_tab();
    // The toggle would close a centre already open, so it is called only for a hidden one.
    if (!center_->isVisible()) toggle_notification_center();
}

bool MainWindow::poll_notifications_tick() { return notification_poll_->tick(); }

bool MainWindow::poll_streams_tick() { return stream_poll_->tick(); }

void MainWindow::join_polls() {
    if (notification_poll_) notification_poll_->join();
    if (stream_poll_) stream_poll_->join();
}

// The badge and the centre are brought up to date whatever has the focus. The taskbar flash, the
// toast and the sound are then decided separately, so a recording silences the sound but not the
// toast.
void MainWindow::on_notification(const Payload& payload) {
    const Notification* notification = payload.get<Notification>();
    if (notification == nullptr) return;
    update_badge();
    if (center_ != nullptr) center_->refresh();
    if (!isActiveWindow()) {
        if (services_.platform != nullptr) services_.platform->flash_taskbar(static_cast<WindowId>(winId()));
        QApplication::alert(this, 0);
    }
    if (services_.config.get(&AppConfig::notification_toast_enabled)) {
        // The hooks may be unset, and calling an empty std::function throws, hence the tests.
        // Without a focused game or an overlay hook the toast goes to the tray, once that exists.
        const bool focused = overlay_hooks_.game_focused && overlay_hooks_.game_focused();
        if (focused && overlay_hooks_.show_toast) {
            overlay_hooks_.show_toast(*notification);
        } else if (tray_) {
            tray_->show_message(QString::fromStdString(notification->title),
                                tray_text(QString::fromStdString(notification->body)),
                                TrayNotifier::MessageIcon::Information, 5000);
        }
    }
    if (services_.config.get(&AppConfig::notification_sound_enabled) && !recording_) play_notification_sound();
}

std::unique_ptr<SoundEffect> MainWindow::load_sound(const char* file) {
    const std::filesystem::path path = std::filesystem::path(services_.assets_dir) / file;
    // The overload with an error code does not throw, so an unreadable path counts as a missing
    // file and the sound stays silent.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    return services_.make_sound(path.string(), 0.5);
}

void MainWindow::play_notification_sound() {
    if (!notification_sound_tried_) {
        // Set before the attempt, so a missing file is looked for once and not again at each
        // notification.
        notification_sound_tried_ = true;
        notification_sound_ = load_sound("notification.wav");
    }
    if (notification_sound_) notification_sound_->play();
}

void MainWindow::ensure_capture_sounds() {
    if (capture_sounds_tried_) return;
    capture_sounds_tried_ = true;
    screenshot_sound_ = load_sound("screenshot.wav");
    clip_sound_ = load_sound("clip_saved.wav");
}

void MainWindow::on_screenshot_saved() {
    // With capture_enabled on and clip_audio_enabled off, for example, the sound still plays
    // outside a recording if screenshot_sound_enabled is set.
    if (recording_) return;
    // Automatic captures with clip audio: the clip carries the moment's sound already.
    if (services_.config.get(&AppConfig::capture_enabled) && services_.config.get(&AppConfig::clip_audio_enabled))
        return;
    if (!services_.config.get(&AppConfig::screenshot_sound_enabled)) return;
    ensure_capture_sounds();
    if (screenshot_sound_) screenshot_sound_->play();
}

void MainWindow::on_clip_saved() {
    if (recording_) return;
    if (!services_.config.get(&AppConfig::clip_sound_enabled)) return;
    ensure_capture_sounds();
    if (clip_sound_) clip_sound_->play();
}

// Turns a failing factory into a blank page, so the window works on without it. The throw for a
// null result lands in the handler below and is logged like any other failure. Callers count the
// blank page as created, so the factory is not tried again.
QWidget* MainWindow::build_page(int index, const PageFactory& factory) {
    try {
        if (QWidget* page = factory(*this)) return page;
        throw std::runtime_error("the factory built no page");
    } catch (const std::exception& error) {
        log().error("Failed to create page {}\n{}", index, error.what());
    } catch (...) {
        log().error("Failed to create page {}\nunknown error", index);
    }
    return new QWidget();
}

// A page with no factory keeps its blank slot and is not marked as created, so cleanup passes it
// over.
QWidget* MainWindow::ensure_page(int index) {
    if (page_created_.contains(index)) return pages_->widget(index);
    const auto entry = std::find_if(factories_.pages.begin(), factories_.pages.end(),
                                    [index](const auto& pair) { return pair.first == index; });
    if (entry == factories_.pages.end()) return pages_->widget(index);

    QWidget* page = build_page(index, entry->second);
    QWidget* slot = pages_->widget(index);
    // Read before the removal, because the stack moves to another page when the current one is
    // taken out.
    const bool was_current = pages_->currentIndex() == index;
    // Removing slot 3 moves page 4 down to 3, and inserting at 3 moves it back to 4, so the other
    // indexes hold. removeWidget does not delete the slot, which is why deleteLater follows.
    pages_->removeWidget(slot);
    slot->deleteLater();
    pages_->insertWidget(index, page);
    if (was_current) pages_->setCurrentIndex(index);
    page_created_.insert(index);
    return page;
}

void MainWindow::prewarm_all_pages() {
    for (const auto& [index, factory] : factories_.pages) {
        if (index == PAGE_PROFILE || index == PAGE_SOCIETY) continue;
        ensure_page(index);
    }
}

// Visits only pages that were built, so no factory runs during the cleanup, and a page that fails
// with a standard exception is logged without keeping the others from their turn.
void MainWindow::cleanup() {
    for (int index : page_created_) {
        ShellPage* page = shell_page(pages_->widget(index));
        if (page == nullptr || !page->offers_cleanup()) continue;
        try {
            page->cleanup();
        } catch (const std::exception& error) {
            log().error("Cleanup of page {} failed: {}", index, error.what());
        }
    }
    notif_manager_->cleanup();
    // Dialogs of the window's features let go of the frame distributor while the workers still run.
    emit cleaning_up();
}

// Runs after a sidebar click, when the highlight has already moved, so only the stack is switched
// here. The window's own jumps use set_active_no_emit and do not come this way, which is why
// open_video_settings keeps its filter.
void MainWindow::on_page_changed(int index) {
    QWidget* page = ensure_page(index);
    pages_->setCurrentIndex(index);
    // A filter left by a settings jump goes when the user comes back through the sidebar.
    if (index == PAGE_SETTINGS) {
        if (auto* settings = page_operations<SettingsOperations>(page)) settings->set_search("");
    }
    record_navigation(index, nullptr);
}

// Ignores reports while applying_nav_ is set, since a page restoring a state may report it as if
// the user had gone there. The sub-state is null for a plain sidebar visit and the identifier for
// a profile or society.
void MainWindow::record_navigation(int page, const Json& sub_state) {
    if (applying_nav_) return;
    if (history_.push(NavState{page, sub_state}, [this](int index) { return capture_scroll_pos(index); }))
        update_nav_buttons();
}

// A page that offers no scroll position, or has none to give, yields 0, which apply_nav_state
// treats as nothing to restore.
int MainWindow::capture_scroll_pos(int page) const {
    // The page of the point, which after a bypassing jump is not the page on screen.
    ShellPage* shell = shell_page(pages_->widget(page));
    if (shell == nullptr || !shell->offers_scroll_position()) return 0;
    return shell->get_scroll_position().value_or(0);
}

void MainWindow::navigate_back() {
    // At the start of the history there is no point to return and the window stays as it is; the
    // mouse's Back button can still arrive here then.
    const auto point = history_.back([this](int index) { return capture_scroll_pos(index); });
    if (!point) return;
    apply_nav_state(*point);
    update_nav_buttons();
}

void MainWindow::navigate_forward() {
    const auto point = history_.forward([this](int index) { return capture_scroll_pos(index); });
    if (!point) return;
    apply_nav_state(*point);
    update_nav_buttons();
}

// The flag is up from building the page to set_sub_state, so what the page reports meanwhile is
// not pushed as a new point. A null sub-state is handed over as well.
void MainWindow::apply_nav_state(const NavState& point) {
    FlagScope applying(applying_nav_);
    QWidget* page = ensure_page(point.page);
    sidebar_->set_active_no_emit(point.page);
    pages_->setCurrentIndex(point.page);
    ShellPage* shell = shell_page(page);
    if (shell == nullptr) return;
    if (shell->offers_sub_state()) shell->set_sub_state(point.sub_state);
    if (point.scroll_pos != 0 && shell->offers_scroll_position()) {
        // On the next loop turn, once the page has laid out the restored content.
        QTimer::singleShot(0, page, [page, offset = point.scroll_pos] {
            if (ShellPage* target = shell_page(page)) target->set_scroll_position(offset);
        });
    }
}

void MainWindow::update_nav_buttons() {
    title_bar_->set_nav_enabled(history_.can_go_back(), history_.can_go_forward());
}

// The flag covers the switch alone. What the caller then asks of the returned page runs with
// recording on, so the page can report the place it went to and have it recorded.
QWidget* MainWindow::switch_without_recording(int index) {
    FlagScope applying(applying_nav_);
    return switch_to(index);
}

// Shows a page without emitting page_changed. An emitted signal would run on_page_changed, which
// records a visit and, for settings, clears the filter.
QWidget* MainWindow::switch_to(int index) {
    QWidget* page = ensure_page(index);
    sidebar_->set_active_no_emit(index);
    pages_->setCurrentIndex(index);
    return page;
}

void MainWindow::on_search_submitted(const QString& query, const Json& results) {
    QWidget* page = switch_without_recording(PAGE_WIKI);
    if (auto* wiki = page_operations<WikiOperations>(page)) wiki->show_search_results(query, results);
}

void MainWindow::on_inventory_open_wiki(qint64, const QString& item_type, const QString& item_name) {
    const auto entry = WIKI_PATHS.find(item_type.toStdString());
    if (entry == WIKI_PATHS.end()) return;
    // A copy, since the item's name is appended and WIKI_PATHS must stay unchanged: a path of two
    // parts becomes three with a name, and stays two without.
    std::vector<std::string> path = entry->second;
    if (!item_name.isEmpty()) path.push_back(item_name.toStdString());
    QWidget* page = switch_without_recording(PAGE_WIKI);
    if (auto* wiki = page_operations<WikiOperations>(page)) wiki->navigate_to(path);
}

// Brings the window forward before looking at the route, so that happens even for a result that
// leads nowhere. A window hidden in the tray needs show, as activateWindow and raise do not make
// it visible.
void MainWindow::on_search_result_selected(const EntityRef& entity) {
    if (isHidden()) show();
    activateWindow();
    raise();
    const EntityRoute route = route_entity(entity);
    switch (route.kind) {
        case EntityRoute::Kind::None: return;
        case EntityRoute::Kind::Profile: navigate_to_profile(route.target); return;
        case EntityRoute::Kind::Society: navigate_to_society(route.target); return;
        case EntityRoute::Kind::Map: {
            QWidget* page = switch_without_recording(PAGE_MAPS);
            if (auto* maps = page_operations<MapsOperations>(page)) {
                maps->navigate_to_planet(route.target);
            } else {
                log().warning("Maps page is not available for map search navigation (slug={})", route.target);
            }
            return;
        }
        case EntityRoute::Kind::Wiki: {
            QWidget* page = switch_without_recording(PAGE_WIKI);
            if (auto* wiki = page_operations<WikiOperations>(page)) wiki->navigate_to(route.path);
            return;
        }
    }
}

// The website is the fallback when the app cannot show the profile itself: show_entity_page
// returns false for an empty identifier and for a page without entity operations.
void MainWindow::navigate_to_profile(const std::string& identifier) {
    if (!show_entity_page(PAGE_PROFILE, identifier)) open_profile_on_website(identifier);
}

void MainWindow::navigate_to_society(const std::string& identifier) {
    if (!show_entity_page(PAGE_SOCIETY, identifier)) open_society_on_website(identifier);
}

void MainWindow::open_profile_on_website(const std::string& identifier) {
    open_in_browser(profile_address(services_.config.get(&AppConfig::quillane_base_url), identifier));
}

void MainWindow::open_society_on_website(const std::string& identifier) {
    open_in_browser(society_address(services_.config.get(&AppConfig::quillane_base_url), identifier));
}

bool MainWindow::show_entity_page(int index, const std::string& identifier) {
    if (identifier.empty()) return false;
    // Looked up before the switch, so a false result leaves the window on the page it was showing.
    auto* entity = page_operations<EntityPageOperations>(ensure_page(index));
    if (entity == nullptr) return false;
    switch_without_recording(index);
    // The page reports a new identifier itself; the same one shown again is still a visit here.
    entity->navigate_to(identifier);
    record_navigation(index, Json(identifier));
    return true;
}

void MainWindow::open_own_profile() {
    if (services_.auth == nullptr) return;
    const std::string name = services_.auth->profile_name();
    if (!name.empty()) navigate_to_profile(name);
}

void MainWindow::open_create(const QString& path) {
    open_in_browser(create_address(services_.config.get(&AppConfig::quillane_base_url), path.toStdString()));
}

void MainWindow::open_in_browser(const std::string& address) {
    if (address.empty()) return;
    // The address is already encoded; parsing it strictly keeps "%2F" as it is.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(address), QUrl::StrictMode);
    // In strict mode a malformed address gives an invalid QUrl, where the default tolerant mode
    // would try to mend it.
    if (!url.isValid()) {
        log().warning("Not opening an invalid address: {}", address);
        return;
    }
    // The system reports nothing useful when it has no browser.
    QDesktopServices::openUrl(url);
}

// Goes through switch_to, which records nothing, so the jump adds no point of its own to the
// history.
void MainWindow::open_dashboard_settings() {
    QWidget* page = switch_to(PAGE_SETTINGS);
    if (auto* settings = page_operations<SettingsOperations>(page)) settings->set_search("Dashboard");
}

void MainWindow::open_video_settings() {
    QWidget* page = switch_to(PAGE_SETTINGS);
    if (auto* settings = page_operations<SettingsOperations>(page)) settings->set_search("Video");
}

// Installed on the application, so it sees presses meant for its other windows too and must let
// those pass. Returning true swallows the press, as happens for the mouse's Back and Forward
// buttons; other presses go on to their widget.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick) return false;
    // Qt also delivers a press to the QWindow behind the widgets; that is no QWidget, so the cast
    // below needs this test.
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // isAncestorOf looks only within one window, so a press in a dialog of this window is passed
    // over too.
    if (widget != this && !isAncestorOf(widget)) return false;
    QLineEdit* field = title_bar_->search_field();
    if (field->hasFocus() && widget != field) field->clearFocus();
    // A press elsewhere closes the centre; one on the bell is left to the bell's own toggle.
    QWidget* bell = sidebar_->bell_button();
    // If the press on the bell hid the centre, the click that follows would find it hidden and
    // open it again.
    if (center_ != nullptr && center_->isVisible() && widget != center_ && !center_->isAncestorOf(widget) &&
        widget != bell && !(bell != nullptr && bell->isAncestorOf(widget)))
        center_->hide();
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    if (button == Qt::BackButton) {
        navigate_back();
        return true;
    }
    if (button == Qt::ForwardButton) {
        navigate_forward();
        return true;
    }
    return false;
}

// The rectangles follow the order of grips_: four edges, then four corners, without overlap. With
// a GRIP of 5, say, and a window 960 wide, the top strip covers x 5 to 954 and the corners 0 to 4
// and 955 to 959.
void MainWindow::place_grips() {
    const int w = width();
    const int h = height();
    const std::array<QRect, 8> areas{
        QRect(GRIP, 0, w - 2 * GRIP, GRIP),
        QRect(GRIP, h - GRIP, w - 2 * GRIP, GRIP),
        QRect(0, GRIP, GRIP, h - 2 * GRIP),
        QRect(w - GRIP, GRIP, GRIP, h - 2 * GRIP),
        QRect(0, 0, GRIP, GRIP),
        QRect(w - GRIP, 0, GRIP, GRIP),
        QRect(0, h - GRIP, GRIP, GRIP),
        QRect(w - GRIP, h - GRIP, GRIP, GRIP),
    };
    const bool maximized = isMaximized();
    // The index runs over grips_, so areas needs an entry for each grip. raise keeps the strips
    // above the widgets that fill the window.
    for (std::size_t i = 0; i < grips_.size(); ++i) {
        grips_[i]->setGeometry(areas[i]);
        grips_[i]->raise();
        grips_[i]->setVisible(!maximized);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_grips();
    if (center_ != nullptr && center_->isVisible()) place_notification_center();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Other changes can arrive before the window is complete: setWindowTitle in the constructor
    // brings one while title_bar_ is not made yet.
    if (event->type() != QEvent::WindowStateChange) return;
    place_grips();
    title_bar_->update_maximize_icon();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window is shown again each time it comes back from the tray; without this flag each
    // return would make the tray anew and connect the signals once more.
    if (shown_once_) return;
    shown_once_ = true;
    // The shadow needs the native window, which exists only once the window is shown.
    if (services_.platform != nullptr) services_.platform->enable_shadow(static_cast<WindowId>(winId()));
    // Presses anywhere in the window, also on children that handle them, pass here first.
    qApp->installEventFilter(this);
    set_up_tray();
}

// Until this has run, tray_ is empty, news and event messages are not shown and the update signals
// are not connected to the flow.
void MainWindow::set_up_tray() {
    tray_ = services_.make_tray();
    tray_menu_ = new QMenu(this);
    tray_menu_->addAction("Show", this, &MainWindow::show_normal_and_activate);
    tray_menu_->addSeparator();
    tray_menu_->addAction("Quit", this, &MainWindow::quit_from_tray);
    connect(tray_.get(), &TrayNotifier::activated, this,
            [this](TrayNotifier::Activation reason) { on_tray_activated(static_cast<int>(reason)); });
    connect(tray_.get(), &TrayNotifier::message_clicked, this, &MainWindow::on_tray_message_clicked);
    tray_->show_icon(quillane_logo_icon(), "Quillane", tray_menu_);

    AppSignals& app_signals = services_.app_signals;
    connect(&app_signals, &AppSignals::new_news_post, this, [this](const QString& title, const QString& summary) {
        show_tray_message(title, tray_text(summary), 5000);
    });
    connect(&app_signals, &AppSignals::new_event, this,
            [this](const QString& title, const QString& detail) { show_tray_message(title, tray_text(detail), 5000); });
    UpdateFlow* flow = update_flow_;
    // flow is the receiver and the only thing captured, so these connections end with it. A
    // payload of another type gives null and is ignored.
    connect(&app_signals, &AppSignals::update_available, flow, [flow](const Payload& payload) {
        if (const auto* info = payload.get<UpdateInfo>()) flow->on_update_available(*info);
    });
    connect(&app_signals, &AppSignals::update_progress, flow, [flow](const Payload& payload) {
        if (const auto* info = payload.get<UpdateProgressInfo>()) flow->on_update_progress(*info);
    });
    connect(&app_signals, &AppSignals::update_ready, flow, [flow](const Payload& payload) {
        if (const auto* info = payload.get<UpdateReadyInfo>()) flow->on_update_ready(*info);
    });
    connect(&app_signals, &AppSignals::update_error, flow, [flow](const Payload& payload) {
        if (const auto* info = payload.get<UpdateErrorInfo>()) flow->on_update_error(*info);
    });
    connect(title_bar_, &CustomTitleBar::update_clicked, flow, &UpdateFlow::on_update_clicked);
    connect(status_bar_, &StatusBar::update_restart_clicked, flow, &UpdateFlow::on_restart_clicked);
    flow->start_pending_reminder();
}

void MainWindow::show_normal_and_activate() {
    // Also restores a minimised window, which show alone would leave minimised.
    showNormal();
    activateWindow();
}

void MainWindow::on_tray_activated(int reason) {
    if (static_cast<TrayNotifier::Activation>(reason) != TrayNotifier::Activation::Trigger) return;
    if (isVisible()) {
        hide();
    } else {
        show_normal_and_activate();
    }
}

void MainWindow::on_tray_message_clicked() {
    show_normal_and_activate();
    switch_without_recording(PAGE_DASHBOARD);
}

void MainWindow::show_tray_message(const QString& title, const QString& text, int duration_ms) {
    // Before the first show there is no tray, and the message is dropped.
    if (tray_) tray_->show_message(title, text, TrayNotifier::MessageIcon::Information, duration_ms);
}

// The constructor reads this value back to choose the screen for the next start.
void MainWindow::save_screen_center() {
    services_.config.set(&AppConfig::main_window_screen_center,
                         std::optional<Json>(window_center_value(geometry().center())));
}

// A close hides the window and the program runs on; the event must be ignored, or Qt would go on
// to close the window. Once quitting_ is set the close is let through.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (quitting_) {
        event->accept();
        return;
    }
    event->ignore();
    save_screen_center();
    hide();
    show_tray_message("Quillane", "Running in background. Right-click tray icon to quit.", 2000);
}

void MainWindow::quit_from_tray() {
    // The quit goes on whatever the record does.
    try {
        save_screen_center();
    } catch (const std::exception& error) {
        log().warning("Failed to keep the window's position on quit: {}", error.what());
    }
    // Set before the quit is asked for: a close event that comes with it is then accepted, while
    // an ignored one would only hide the window and could call off the quit.
    quitting_ = true;
    services_.quit_application();
}

void MainWindow::open_changelog_dialog() { update_flow_->open_dialog(true); }

void MainWindow::on_api_scope_error(const Payload&) {
    if (services_.auth == nullptr) return;
    QMessageBox box(QMessageBox::Warning, "Permissions Update Required",
                    "The app has been updated with new features that require additional permissions.\n\n"
                    "Please log in again to grant the new permissions.",
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    // exec runs its own event loop until the box is answered. Cancelling or closing the box leaves
    // the sign-in as it is.
    if (box.exec() != QMessageBox::Ok) return;
    // Signing out revokes the tokens over the network and the browser login waits for minutes:
    // both run on the sign-in's own thread, which it joins when it goes, so a quit meanwhile
    // leaves nothing running on it. The result comes back through auth_state_changed.
    services_.auth->relogin();
}

}  // namespace quillane
