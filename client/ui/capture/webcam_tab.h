#pragma once
// The "Webcam" tab of the video configuration dialog: the webcam overlay switch, the camera and
// its rate, keeping the camera claimed, the driver's own settings, resetting the overlay on the
// canvas and the chroma key. While the overlay is on it previews the camera on the canvas,
// chroma-keyed with the sliders' current values. It borrows the capture manager's running camera
// of the same device rather than opening it twice, and never stops a borrowed camera. GUI thread
// only; the device probe runs on "wcam-probe-dialog" and hands its list back queued.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>
#include <opencv2/core/mat.hpp>

#include "capture/webcam_capture.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace quillane {

struct AppConfig;
class PreviewWidget;
class SharedConfig;

struct WebcamTabOptions {
    std::shared_ptr<CameraOpener> opener;  // null: default_camera_opener()
    WebcamTiming timing;                   // of the preview's own cameras
    // How long the probe waits for a discovery already under way before probing itself.
    std::chrono::milliseconds discovery_wait{10000};
};

// The preview of the chroma key: the BGR frame keyed by the output's rule (a colour that does not
// read as #rrggbb keys pure green), each colour channel multiplied by alpha / 255 and truncated;
// four bytes a pixel, blue, green, red, alpha.
cv::Mat premultiplied_chroma_preview(const cv::Mat& bgr, const std::string& color, int threshold, int smoothing);

// The preview timer's interval for a webcam rate: max(16, 1000 // rate) ms.
int webcam_preview_interval_ms(int fps);

class WebcamTab : public QWidget {
    Q_OBJECT

public:
    // output_fps: the Output tab's rate (30 when none), asked when needed.
    WebcamTab(SharedConfig& config, PreviewWidget* canvas, std::function<int()> output_fps, QWidget* parent = nullptr,
              WebcamTabOptions options = {});
    ~WebcamTab() override;

    QCheckBox* overlay_check() const { return overlay_check_; }
    QCheckBox* keep_ready_check() const { return keep_ready_check_; }
    QComboBox* device_combo() const { return device_combo_; }
    QComboBox* fps_combo() const { return fps_combo_; }
    QCheckBox* chroma_check() const { return chroma_check_; }
    QPushButton* color_button() const { return color_button_; }
    QSlider* threshold_slider() const { return threshold_slider_; }
    QSlider* smoothing_slider() const { return smoothing_slider_; }
    QLabel* threshold_value() const { return threshold_value_; }
    QLabel* smoothing_value() const { return smoothing_value_; }
    QTimer* preview_timer() const { return preview_timer_; }
    const std::string& chroma_color() const { return chroma_color_; }
    void set_chroma_color(const std::string& color);

    // The camera the preview reads, or null; borrowed: the capture manager's.
    const std::shared_ptr<WebcamCapture>& preview_capture() const { return capture_; }
    bool borrowed() const { return borrowed_; }
    // How many device lists have been put into the combo.
    int fillings() const { return fillings_; }

    // The webcam rate, "Auto" being the output rate.
    int effective_fps() const;
    // Disables the rates above the output's and falls back to "Auto" from one of them.
    void apply_fps_limit(int output_fps);
    void start_preview();
    void stop_preview();
    // One preview step: the newest frame (chroma-keyed when on) to the canvas.
    void preview_tick();
    void refresh_devices();
    void open_camera_settings();
    // The tab's fields into the record being saved.
    void write_to(AppConfig& config) const;
    // The dialog's clean-up: stops the preview; device lists that come later are dropped.
    void shutdown();

private:
    struct DeviceMailbox;

    void start_probe();
    void fill_devices(const std::vector<WebcamDevice>& devices, int generation);
    void on_overlay_toggled(bool on);
    void choose_color();

    SharedConfig& config_;
    PreviewWidget* canvas_;
    std::function<int()> output_fps_;
    WebcamTabOptions options_;
    const int stored_device_;

    QCheckBox* overlay_check_ = nullptr;
    QCheckBox* keep_ready_check_ = nullptr;
    QComboBox* device_combo_ = nullptr;
    QComboBox* fps_combo_ = nullptr;
    QCheckBox* chroma_check_ = nullptr;
    QPushButton* color_button_ = nullptr;
    QSlider* threshold_slider_ = nullptr;
    QSlider* smoothing_slider_ = nullptr;
    QLabel* threshold_value_ = nullptr;
    QLabel* smoothing_value_ = nullptr;
    QTimer* preview_timer_ = nullptr;

    std::string chroma_color_;
    std::shared_ptr<WebcamCapture> capture_;
    bool borrowed_ = false;
    bool device_picked_ = false;  // the user chose a camera in the combo
    bool selection_connected_ = false;
    int fillings_ = 0;
    int probe_generation_ = 0;
    bool closed_ = false;
    // Shared with the probe threads, which may outlive the tab.
    std::shared_ptr<DeviceMailbox> mailbox_;
};

}  // namespace quillane
