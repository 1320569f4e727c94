#pragma once
// "Video Capture Configuration": the preview canvas beside the settings of the program's own video
// capture (tab "Output": size, rate, quality, capture backend, scaling, background; tab "Webcam";
// tab "Blur"). Non-modal, one at a time. While open it holds a boost and a subscription named
// "video_config_dialog" on the frame distributor at the chosen rate, so the preview stays live
// while the dialog has the focus. Nothing reaches the configuration until Save; every way of
// closing runs the clean-up once, and a frame or a device list that arrives after it is dropped.
#include <memory>
#include <string>

#include <QDialog>
#include <QPointer>

#include "ocr/frames/frame_distributor.h"
#include "ui/capture/preview_background.h"
#include "ui/capture/webcam_tab.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

namespace quillane {

class EventBus;
class MainWindow;
class PlatformBackend;
class PreviewWidget;
class SharedConfig;

inline constexpr const char* VIDEO_CONFIG_ID = "video_config_dialog";
inline constexpr int REGION_COUNT_REFRESH_MS = 500;
inline constexpr int BACKGROUND_VIDEO_FRAME_MS = 33;

// The "Blur" tab's count: "1 region defined", "3 regions defined".
std::string region_count_text(std::size_t count);
// The "WGC Resource Warning" text for a clip rate below the monitor's refresh rate.
std::string wgc_warning_text(int refresh_rate, int fps);

class VideoConfigDialog : public QDialog {
    Q_OBJECT

public:
    // distributor null: the main window's, looked up on first need.
    VideoConfigDialog(SharedConfig& config, std::string config_path, EventBus& bus,
                      FrameDistributor* distributor = nullptr, QWidget* parent = nullptr, WebcamTabOptions webcam = {});
    ~VideoConfigDialog() override;

    PreviewWidget* canvas() const { return canvas_; }
    QTabWidget* tabs() const { return tabs_; }
    QComboBox* resolution_combo() const { return resolution_combo_; }
    QComboBox* fps_combo() const { return fps_combo_; }
    QComboBox* bitrate_combo() const { return bitrate_combo_; }
    QComboBox* capture_combo() const { return capture_combo_; }
    QComboBox* scaling_combo() const { return scaling_combo_; }
    QLabel* background_label() const { return background_label_; }
    QLabel* region_count_label() const { return region_count_label_; }
    WebcamTab* webcam_tab() const { return webcam_tab_; }
    const std::string& background_path() const { return background_path_; }
    bool background_video_open() const { return background_.video_open(); }
    bool boosted() const { return boosted_; }
    bool closed() const { return closed_; }

    QTimer* region_count_timer() const { return count_timer_; }
    // What the count timer runs: the Blur tab's count from the canvas.
    void refresh_region_count();
    // The selected output rate, 30 when none.
    int output_fps() const;
    // The latest frame, else a direct capture of the game window, to the canvas.
    void refresh_preview();
    // A background file as Browse gives it; the configuration is untouched until Save.
    void use_background(const std::string& path);
    void clear_background();
    // Writes every field, saves the file, announces the change and closes as accepted.
    void save();

    void done(int result) override;

private:
    void build_output_tab(QWidget* tab);
    void build_blur_tab(QWidget* tab);
    void choose_background();
    void load_background(const std::string& path);
    void on_background_tick();
    void on_resolution_changed();
    void on_fps_changed();
    void on_capture_backend_changed();
    void take_pending_frame();
    void show_frame(const BgrFrame& frame);
    void apply_aspect();
    bool source_selected() const;
    void cleanup();
    FrameDistributor* distributor();
    MainWindow* main_window() const;
    PlatformBackend* platform() const;

    struct FrameSlot;

    SharedConfig& config_;
    const std::string config_path_;
    EventBus& bus_;
    FrameDistributor* distributor_ = nullptr;  // remembered once found
    bool distributor_looked_up_ = false;

    PreviewWidget* canvas_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QComboBox* resolution_combo_ = nullptr;
    QComboBox* fps_combo_ = nullptr;
    QComboBox* bitrate_combo_ = nullptr;
    QComboBox* capture_combo_ = nullptr;
    QComboBox* scaling_combo_ = nullptr;
    QLabel* background_label_ = nullptr;
    QLabel* region_count_label_ = nullptr;
    WebcamTab* webcam_tab_ = nullptr;
    QTimer* count_timer_ = nullptr;
    QTimer* background_timer_ = nullptr;

    std::string background_path_;
    PreviewBackground background_;
    // Shared with the subscription's callback, which may still run on the capture thread while
    // the dialog goes away.
    std::shared_ptr<FrameSlot> slot_;
    FrameSubscriptionPtr subscription_;
    bool boosted_ = false;
    bool closed_ = false;
};

// Opens the dialog as a non-modal child of parent, or raises and activates the one that is open;
// it is destroyed when it closes. open: where the caller keeps it.
VideoConfigDialog* show_video_config_dialog(QPointer<VideoConfigDialog>& open, SharedConfig& config,
                                            const std::string& config_path, EventBus& bus,
                                            FrameDistributor* distributor, QWidget* parent);

// The main window's video jump (the factories' open_video_config): the window's one dialog, as
// show_video_config_dialog opens it over the window's services and frames; the window's cleanup
// rejects it, so it lets go of the frame distributor while the workers still run.
void open_window_video_config(MainWindow& window);

}  // namespace quillane
