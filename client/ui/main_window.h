#pragma once
// The one top-level window of the windowed application: frameless and dark, the title bar on
// top, the icon sidebar on the left, the page stack filling the rest and the status bar at the
// bottom. It owns the page registry (one slot per PAGE_* index, a factory per page, each page
// built once on first use, a page that fails to build left blank) and holds the references
// start-up attaches after construction for the other subsystems. Everything here runs on the
// GUI thread.
#include <array>
#include <set>
#include <vector>

#include <QWidget>

#include "ui/page_registry.h"
#include "ui/shell_services.h"

class QStackedWidget;

namespace quillane {

class ExchangeStore;
class FavouritesStore;
class FrameDistributor;
class HuntTracker;
class IconSidebar;
class OverlayManager;
class Payload;
class SearchOverlayWidget;
class StatusBar;
class ToastManager;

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
    QWidget* title_bar() const { return title_bar_; }
    // The resize grips: top, bottom, left, right, top-left, top-right, bottom-left, bottom-right.
    const std::array<QWidget*, 8>& resize_grips() const { return grips_; }

    // References start-up attaches after construction; each null until set.
    ExchangeStore* exchange_store() const { return exchange_store_; }
    void set_exchange_store(ExchangeStore* store) { exchange_store_ = store; }
    FavouritesStore* favourites_store() const { return favourites_store_; }
    void set_favourites_store(FavouritesStore* store) { favourites_store_ = store; }
    FrameDistributor* frame_distributor() const { return frame_distributor_; }
    void set_frame_distributor(FrameDistributor* distributor) { frame_distributor_ = distributor; }
    HuntTracker* hunt_tracker() const { return hunt_tracker_; }
    void set_hunt_tracker(HuntTracker* tracker) { hunt_tracker_ = tracker; }
    OverlayManager* overlay_manager() const { return overlay_manager_; }
    void set_overlay_manager(OverlayManager* manager) { overlay_manager_ = manager; }
    ToastManager* toast_manager() const { return toast_manager_; }
    void set_toast_manager(ToastManager* manager) { toast_manager_ = manager; }
    SearchOverlayWidget* search_overlay() const { return search_overlay_; }
    void set_search_overlay(SearchOverlayWidget* overlay) { search_overlay_ = overlay; }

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
    QWidget* title_bar_ = nullptr;
    IconSidebar* sidebar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    StatusBar* status_bar_ = nullptr;
    std::array<QWidget*, 8> grips_{};
    std::set<int> page_created_;
    bool shown_once_ = false;

    ExchangeStore* exchange_store_ = nullptr;
    FavouritesStore* favourites_store_ = nullptr;
    FrameDistributor* frame_distributor_ = nullptr;
    HuntTracker* hunt_tracker_ = nullptr;
    OverlayManager* overlay_manager_ = nullptr;
    ToastManager* toast_manager_ = nullptr;
    SearchOverlayWidget* search_overlay_ = nullptr;
};

}  // namespace quillane
