#pragma once
// The user's captures over the game: a title bar (a click collapses the overlay to it), a sidebar
// of months with a type filter, the chosen month's tiles by day, and a detail page that shows a
// screenshot fitted to the overlay or plays a clip inline. It scans on every capture event, shown
// or not, and when it becomes wanted on the grid page. The corner grip resizes it and keeps the
// size in "gallery_overlay_size"; a stored size larger than the screen is cut to it.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>

#include "gallery/gallery_grouping.h"
#include "overlay/overlay_widget.h"
#include "overlay/tool_frame.h"
#include "ui/gallery/gallery_view_state.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quillane {

class AppSignals;
class Database;
class OverlayResizeGrip;
class QuillaneClient;
class VideoBackend;
class VideoBackendListener;
class VideoPlayerWidget;

struct GalleryOverlayOptions {
    GalleryScanTools tools;
    // The available area of the screen holding a point; by default the screen's own.
    std::function<QRect(QPoint)> screen_area;
    PlatformBackend* platform = nullptr;
    // The inline player's engine, made with the player at the first clip; by default the module's.
    std::function<std::unique_ptr<VideoBackend>(QWidget*, VideoBackendListener&)> video;
};

class GalleryOverlay : public OverlayWidget {
    Q_OBJECT

public:
    static constexpr int GALLERY_MIN_WIDTH = 350;
    static constexpr int GALLERY_MIN_HEIGHT = 300;
    static constexpr int GALLERY_THUMB_WIDTH = 150;
    static constexpr int GALLERY_THUMB_HEIGHT = 100;
    static constexpr int TITLE_H = 24;
    static constexpr int SIDEBAR_W = 90;
    static constexpr int PAGE_GRID = 0;
    static constexpr int PAGE_DETAIL = 1;
    static constexpr int RELAYOUT_MS = 100;
    static constexpr int CLICK_DISTANCE = ToolFrame::CLICK_DISTANCE;

    GalleryOverlay(SharedConfig& config, const std::string& config_path, AppSignals& app_signals,
                   OverlayManager* manager, Database* db, QuillaneClient* quillane_client,
                   GalleryOverlayOptions options = {});
    ~GalleryOverlay() override;

    void set_wants_visible(bool visible) override;

    // (width − 90 − 30) // 164, at least 1.
    static int columns_for_width(int width);

    void new_scan();
    GalleryViewState& state() { return state_; }
    QStackedWidget* pages() const { return pages_; }
    QStackedWidget* media() const { return media_; }
    QLabel* status_line() const { return status_; }
    QLabel* detail_title() const { return detail_title_; }
    QLabel* detail_image() const { return detail_image_; }
    QPushButton* opaque_button() const { return opaque_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* close_button() const { return close_; }
    QComboBox* kind_filter() const { return filter_; }
    QWidget* title_bar() const { return frame_->title_bar(); }
    QWidget* body() const { return frame_->body(); }
    OverlayResizeGrip* grip() const { return frame_->grip(); }
    VideoPlayerWidget* player() const { return player_; }
    QTimer& relayout_timer() { return relayout_; }
    std::vector<QPushButton*> month_buttons() const;
    std::optional<YearMonth> selected_month() const { return selected_; }
    int shown_columns() const { return columns_; }
    bool collapsed() const { return frame_->minified(); }
    void toggle_collapse() { frame_->toggle_minified(); }
    void open_capture(const QString& path, const QString& type);
    void back_to_grid();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_title_bar();
    QWidget* build_grid_page();
    QWidget* build_detail_page();
    void rebuild_sidebar();
    void show_month();
    void clear_content();
    void take_removed();
    void set_opaque(bool opaque);
    VideoPlayerWidget* ensure_player();
    void save_size(QSize size);

    GalleryOverlayOptions options_;
    GalleryViewState state_;
    std::optional<YearMonth> selected_;
    int columns_ = 1;
    QTimer relayout_;

    ToolFrame* frame_ = nullptr;
    QPushButton* close_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* month_list_ = nullptr;
    QVBoxLayout* month_layout_ = nullptr;
    QComboBox* filter_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* content_layout_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* back_ = nullptr;
    QLabel* detail_title_ = nullptr;
    QPushButton* opaque_ = nullptr;
    QStackedWidget* media_ = nullptr;
    QLabel* detail_image_ = nullptr;
    VideoPlayerWidget* player_ = nullptr;
};

}  // namespace quillane
