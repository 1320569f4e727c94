#pragma once
// The one top-level window of the windowed application: frameless and dark, the title bar on
// top, the icon sidebar on the left, the page stack filling the rest and the status bar at the
// bottom. It owns the page registry (one slot per PAGE_* index, a factory per page, each page
// built once on first use, a page that fails to build left blank). It hands out no other area's
// objects: the page factories bring the pages what they need. Everything here runs on the GUI
// thread.
#include <array>
#include <set>
#include <vector>

#include <QWidget>

#include "ui/page_registry.h"
#include "ui/shell_services.h"

class QStackedWidget;

namespace quillane {

class CustomTitleBar;
class IconSidebar;
class Payload;
class StatusBar;

// Thickness of the resize grips along the window's edges and corners.
inline constexpr int GRIP = 6;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // Without factories the window uses default_page_factories of its build channel.
    explicit MainWindow(MainWindowServices services, PageFactories factories = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    const MainWindowServices& services() const { return services_; }

    // The page stack; its index always equals the page constant.
    QStackedWidget* pages() const { return pages_; }
    // Indices whose real page exists (or whose factory failed and left it blank).
    const std::set<int>& page_created() const { return page_created_; }
    // The page at an index, built on first use; the blank slot for an index without a factory.
    QWidget* ensure_page(int index);
    // Builds every reachable page in table order (profile and society excepted).
    void prewarm_all_pages();
    // Stops the built pages that offer it. Called once at shutdown.
    void cleanup();

    IconSidebar* sidebar() const { return sidebar_; }
    StatusBar* status_bar() const { return status_bar_; }
    CustomTitleBar* title_bar() const { return title_bar_; }
    // The resize grips: top, bottom, left, right, top-left, top-right, bottom-left, bottom-right.
    const std::array<QWidget*, 8>& resize_grips() const { return grips_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* build_page(int index, const PageFactory& factory);
    void show_page(int index);
    void place_grips();
    void on_api_scope_error(const Payload& payload);

    MainWindowServices services_;
    PageFactories factories_;
    CustomTitleBar* title_bar_ = nullptr;
    IconSidebar* sidebar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    StatusBar* status_bar_ = nullptr;
    std::array<QWidget*, 8> grips_{};
    std::set<int> page_created_;
    bool shown_once_ = false;
};

}  // namespace quillane
