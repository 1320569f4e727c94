#pragma once
// "Configure Blur Regions": the editor of capture_blur_regions on a picture of the game. Live
// (capture_enabled at opening, fixed for the dialog's life) it pulls the distributor's latest
// frame every 500 ms; otherwise it shows one still frame and offers "Refresh Screenshot". Without
// a frame it shows capture_preview_background, an image or a video that plays. It finds the
// distributor through the main window, pulls frames and never subscribes or boosts. Every way of
// closing stops its timer and releases the video; nothing it receives after that is shown.
#include <memory>
#include <string>

#include <QDialog>

#include "ui/capture/preview_background.h"

class QPushButton;
class QTimer;

namespace quillane {

class BlurRegionCanvas;
class EventBus;
class FrameDistributor;
class MainWindow;
class SharedConfig;

inline constexpr int BLUR_LIVE_REFRESH_MS = 500;
inline constexpr int BLUR_VIDEO_FRAME_MS = 66;

class BlurRegionDialog : public QDialog {
    Q_OBJECT

public:
    BlurRegionDialog(SharedConfig& config, std::string config_path, EventBus& bus, QWidget* parent = nullptr);
    ~BlurRegionDialog() override;

    BlurRegionCanvas* canvas() const { return canvas_; }
    QTimer* refresh_timer() const { return timer_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    bool live_mode() const { return live_; }
    bool video_open() const;
    bool closed() const { return closed_; }

    // Shows the latest frame, or a direct capture when the distributor holds none.
    void refresh_preview();
    // One tick: the refresh in live mode, then the background video's next frame.
    void on_timer_tick();
    // A file picked with "Set Background...": kept in the record at once and loaded.
    void use_background(const std::string& path);
    // Writes the regions, saves, announces the change and closes as accepted.
    void save();

    void done(int result) override;

private:
    void choose_background();
    void load_background(const std::string& path);
    FrameDistributor* distributor();
    MainWindow* main_window() const;
    double opening_aspect() const;

    SharedConfig& config_;
    const std::string config_path_;
    EventBus& bus_;
    BlurRegionCanvas* canvas_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QTimer* timer_ = nullptr;
    FrameDistributor* distributor_ = nullptr;  // remembered once found
    PreviewBackground background_;
    bool live_ = false;
    bool closed_ = false;
};

// What the settings page's "Configure Blur Regions..." runs: the dialog, modally; its result.
int open_blur_region_dialog(SharedConfig& config, const std::string& config_path, EventBus& bus, QWidget* parent);

}  // namespace quillane
