/*
 * Assembles the frameless window and builds its pages on demand. The constructor fills the stack
 * with one widget per page index; show_page and prewarm_all_pages then go through ensure_page,
 * which swaps a blank widget for the real page at the same index. build_page turns a failed
 * factory into a blank page, so one broken page does not stop the others. Resize grips lie over
 * the content by hand-set geometry and are placed again when the window's size or state changes.
 * cleanup() later visits the pages recorded as created.
 */
#include "ui/main_window.h"

#include <exception>

#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "core/logging.h"
#include "core/threads.h"
#include "platform/platform_backend.h"
#include "ui/app_signals.h"
#include "ui/custom_title_bar.h"
#include "ui/icon_sidebar.h"
#include "ui/icons.h"
#include "ui/shell_page.h"
#include "ui/status_bar.h"
#include "ui/theme.h"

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
        // The grip is a child without a window of its own, so the handle comes from the top-level
        // window and is null until that is native. From here the window system runs the drag,
        // which is why no move or release is handled.
        if (QWindow* handle = window()->windowHandle()) handle->startSystemResize(edges_);
        event->accept();
    }

private:
    Qt::Edges edges_;
};

}  // namespace

MainWindow::MainWindow(MainWindowServices services, PageFactories factories, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), factories_(std::move(factories)) {
    // The defaults step in only when the caller gave neither a dashboard nor any page; a partial
    // set is kept as it is. The test reads the members because the parameters have been moved
    // from.
    if (!factories_.dashboard && factories_.pages.empty()) factories_ = default_page_factories(services_.dev_build);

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
    // This hides only the sidebar entry. The stack keeps its slot for the page, so the later
    // indices do not shift.
    if (!services_.dev_build) hidden_pages.insert(PAGE_HUNT);
    sidebar_ = new IconSidebar(&services_.app_signals, &services_.config, hidden_pages, this);
    pages_ = new QStackedWidget(this);
    pages_->setMouseTracking(true);
    row->addWidget(sidebar_);
    row->addWidget(pages_, 1);
    outer->addLayout(row, 1);

    status_bar_ = new StatusBar(&services_.app_signals, this);
    outer->addWidget(status_bar_);
    connect(sidebar_, &IconSidebar::page_changed, this, &MainWindow::show_page);

    // The dashboard factory gets a window whose bars exist but whose stack is still empty, so it
    // must not ask the window for other pages.
    QWidget* dashboard = factories_.dashboard ? build_page(PAGE_DASHBOARD, factories_.dashboard) : new QWidget();
    pages_->addWidget(dashboard);
    // The dashboard counts as created even when it is blank, so ensure_page will not try to build
    // it again.
    page_created_ = {PAGE_DASHBOARD};
    // Stack and page indices agree only while PAGE_DASHBOARD is 0 and the page constants run up to
    // PAGE_COUNT without gaps.
    for (int index = PAGE_DASHBOARD + 1; index < PAGE_COUNT; ++index) pages_->addWidget(new QWidget());

    connect(&services_.app_signals, &AppSignals::api_scope_error, this, &MainWindow::on_api_scope_error);

    // The order must match the rectangles in place_grips, which pairs the two arrays by position.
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
}

MainWindow::~MainWindow() = default;

// Never returns null. A factory that returns null is made to throw inside the try, so it takes the
// same logged path as one that fails by itself. The page has no parent to rely on until the stack
// takes it.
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

QWidget* MainWindow::ensure_page(int index) {
    if (page_created_.contains(index)) return pages_->widget(index);
    const auto entry = std::find_if(factories_.pages.begin(), factories_.pages.end(),
                                    [index](const auto& pair) { return pair.first == index; });
    // An index without a factory keeps its blank slot and is not recorded as created, so cleanup()
    // passes it by.
    if (entry == factories_.pages.end()) return pages_->widget(index);

    // The index is recorded only after the swap, so a factory that called ensure_page for its own
    // index would recurse without end.
    QWidget* page = build_page(index, entry->second);
    QWidget* slot = pages_->widget(index);
    // This must be read before the removal, because taking out the current widget makes the stack
    // move to another one. With page 3 showing, slot 3 goes, the real page enters at 3, and 3 is
    // made current again.
    const bool was_current = pages_->currentIndex() == index;
    pages_->removeWidget(slot);
    // removeWidget does not delete the widget. deleteLater waits for the event loop, so the blank
    // is not destroyed in the middle of an event it may be handling.
    slot->deleteLater();
    pages_->insertWidget(index, page);
    if (was_current) pages_->setCurrentIndex(index);
    page_created_.insert(index);
    return page;
}

void MainWindow::prewarm_all_pages() {
    for (const auto& [index, factory] : factories_.pages) {
        // These two are built on their first visit, through show_page.
        if (index == PAGE_PROFILE || index == PAGE_SOCIETY) continue;
        ensure_page(index);
    }
}

void MainWindow::cleanup() {
    for (int index : page_created_) {
        ShellPage* page = shell_page(pages_->widget(index));
        // A blank page gives no ShellPage to stop, so null is an ordinary case here.
        if (page == nullptr || !page->offers_cleanup()) continue;
        try {
            page->cleanup();
        } catch (const std::exception& error) {
            log().error("Cleanup of page {} failed: {}", index, error.what());
        }
    }
}

void MainWindow::show_page(int index) {
    // Building comes before the switch, so the stack goes straight to the real page and does not
    // show the blank first.
    ensure_page(index);
    pages_->setCurrentIndex(index);
}

// The edge strips stop GRIP short of both ends to leave room for the corners. At a width of 960
// and a GRIP of 6, the top strip starts at x 6 and is 948 wide, and the right corner starts at
// 954.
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
    for (std::size_t i = 0; i < grips_.size(); ++i) {
        grips_[i]->setGeometry(areas[i]);
        // Pages and bars share the window with the grips, so the grips must be raised to receive
        // the press. A maximized window hides them, as it has no edge to drag.
        grips_[i]->raise();
        grips_[i]->setVisible(!maximized);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_grips();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // Visibility depends on the maximized state as well as on the size, so the resize handler
    // alone does not cover this change.
    place_grips();
    title_bar_->update_maximize_icon();
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window gets a show event each time it is shown again, but the shadow is asked for only
    // once.
    if (shown_once_) return;
    shown_once_ = true;
    // The shadow needs the native window, which exists only once the window is shown.
    if (services_.platform != nullptr) services_.platform->enable_shadow(static_cast<WindowId>(winId()));
}

void MainWindow::on_api_scope_error(const Payload&) {
    if (services_.auth == nullptr) return;
    QMessageBox box(QMessageBox::Warning, "Permissions Update Required",
                    "The app has been updated with new features that require additional permissions.\n\n"
                    "Please log in again to grant the new permissions.",
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    // Any answer but Ok, closing the box included, leaves the current sign-in untouched.
    if (box.exec() != QMessageBox::Ok) return;
    // The thread gets the bare pointer and not the window, so it may outlast the window, but the
    // auth object must live until login() returns. A logout that throws a std::exception is logged
    // and the login still starts.
    ShellAuth* auth = services_.auth;
    try {
        auth->logout();
    } catch (const std::exception& error) {
        log().error("Sign-out failed: {}", error.what());
    }
    // The browser login blocks for minutes; the result comes back through auth_state_changed.
    start_daemon_thread("oauth-login", [auth] { auth->login(); });
}

}  // namespace quillane
