/*
 * Builds the webcam settings controls and feeds a live camera picture to the preview canvas. A
 * camera list comes from the cache or from a probe on a work queue and is handed back to the tab's
 * thread to fill the device box; a timer then polls the capture, optionally keys out a colour and
 * passes each frame on. The capture is either the tab's own or one already running elsewhere, and
 * that difference decides who may stop it. Settings stay in the widgets until write_to copies them
 * into a configuration. Shutdown has to run before the widgets go, and later lists and ticks are
 * then ignored.
 */
#include "ui/capture/webcam_tab.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>
#include <opencv2/imgproc.hpp>

#include "capture/capture_constants.h"
#include "capture/frame_effects.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/work_queue.h"
#include "core/work_queues.h"
#include "gui_base/theme.h"
#include "ui/capture/preview_widget.h"
#include "ui/capture/tab_layout.h"

namespace quillane {
namespace {

const Logger& webcam_tab_log() { return get_logger("VideoConfigDialog"); }

// Item data of the placeholder entries "Loading..." and "No cameras found". Starting a preview,
// opening the camera settings and writing the device all treat it as no selection, so a new
// placeholder needs the same value.
constexpr int NO_DEVICE = -1;
constexpr const char* COMPACT_BUTTON_STYLE = "padding: 3px 6px; font-size: 11px;";
constexpr const char* DEVICE_BUTTON_STYLE = "padding: 6px 8px;";
constexpr const char* DEFAULT_KEY_COLOR = "#00ff00";

// A stored value outside the range is clamped before the label is made, so the label starts with
// what the slider really holds: 300 on a 5 to 255 slider shows 255, and write_to would then store
// 255. The label is also the connection's context object, so the lambda cannot run after the label
// is destroyed.
QSlider* value_slider(int low, int high, int value, int step, QLabel*& shown, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(low, high);
    slider->setSingleStep(step);
    slider->setValue(std::clamp(value, low, high));
    slider->setMaximumWidth(CONTROL_MAX_WIDTH);
    shown = new QLabel(QString::number(slider->value()), parent);
    shown->setFixedWidth(30);
    QObject::connect(slider, &QSlider::valueChanged, shown,
                     [label = shown](int now) { label->setText(QString::number(now)); });
    return slider;
}

// Greys out a single entry, which a combo box offers only through its model. The default model is
// a QStandardItemModel; with another kind of model, or an index without an item, nothing happens.
void set_item_enabled(QComboBox* combo, int index, bool enabled) {
    if (auto* model = qobject_cast<QStandardItemModel*>(combo->model()))
        if (QStandardItem* item = model->item(index)) item->setEnabled(enabled);
}

}  // namespace

// Turns a three-channel 8-bit BGR picture into BGRA with the colours already multiplied by alpha.
// The alpha plane from apply_chroma_key is read at the same rows and columns as the picture, so
// both must have the same size.
cv::Mat premultiplied_chroma_preview(const cv::Mat& bgr, const std::string& color, int threshold, int smoothing) {
    ChromaKey key;
    key.enabled = true;
    // A colour text that does not parse falls back to green, so a bad stored value still gives a
    // usable key.
    key.color = parse_key_color(color) ? color : DEFAULT_KEY_COLOR;
    key.threshold = threshold;
    key.smoothing = smoothing;
    const cv::Mat alpha = apply_chroma_key(bgr, key);
    cv::Mat out(bgr.rows, bgr.cols, CV_8UC4);
    for (int y = 0; y < bgr.rows; ++y) {
        const auto* src = bgr.ptr<cv::Vec3b>(y);
        const auto* a = alpha.ptr<std::uint8_t>(y);
        auto* dst = out.ptr<cv::Vec4b>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            const int av = a[x];
            // Integer division rounds down: a channel of 200 at alpha 128 becomes 25600 / 255 =
            // 100. Alpha 255 leaves the colour as it was and alpha 0 makes it black, as
            // premultiplied data requires.
            for (int c = 0; c < 3; ++c) dst[x][c] = static_cast<std::uint8_t>(src[x][c] * av / 255);
            dst[x][3] = static_cast<std::uint8_t>(av);
        }
    }
    return out;
}

// The inner limit prevents a division by zero, the outer one keeps the timer from firing more
// often than every 16 ms. 30 fps gives 33 ms, 120 fps would give 8 and is raised to 16, and 0 fps
// counts as 1 and gives 1000 ms.
int webcam_preview_interval_ms(int fps) { return std::max(16, 1000 / std::max(1, fps)); }

// Where a probe thread hands its list: the tab while it is open, nothing after its clean-up
// (cleared under the lock, so no list is posted to a tab that is going away).
struct WebcamTab::DeviceMailbox {
    std::mutex mutex;  // guards receiver
    WebcamTab* receiver = nullptr;
};

// The output_fps callback is already called during construction, for the rate limit near the end,
// so whatever it reads must exist before the tab is created.
WebcamTab::WebcamTab(SharedConfig& config, PreviewWidget* canvas, std::function<int()> output_fps, QWidget* parent,
                     WebcamTabOptions options)
    : QWidget(parent),
      config_(config),
      canvas_(canvas),
      output_fps_(std::move(output_fps)),
      options_(std::move(options)),
      stored_device_(static_cast<int>(config.get(&AppConfig::clip_webcam_device))),
      mailbox_(std::make_shared<DeviceMailbox>()) {
    const AppConfig values = config_.snapshot();
    // Set before any probe is started, as a probe that finds no receiver throws its list away. No
    // lock is needed yet because no other thread knows the mailbox.
    mailbox_->receiver = this;
    if (!options_.opener) options_.opener = default_camera_opener();

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(TAB_SPACING);

    overlay_check_ = new QCheckBox("Show webcam overlay", this);
    overlay_check_->setChecked(values.clip_webcam_enabled);
    layout->addWidget(overlay_check_);
    keep_ready_check_ = new QCheckBox("Keep webcam ready", this);
    keep_ready_check_->setChecked(values.clip_webcam_keep_ready);
    // The toggle handler keeps this in step later, but it is not connected yet, so the initial
    // state has to be set by hand.
    keep_ready_check_->setEnabled(values.clip_webcam_enabled);
    keep_ready_check_->setToolTip(
        "Keep the webcam claimed when not recording, so it's\n"
        "instantly available. Other programs won't be able\n"
        "to use the webcam while this is enabled.");
    layout->addWidget(keep_ready_check_);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(TAB_SPACING);
    grid->setVerticalSpacing(TAB_SPACING);
    device_combo_ = new QComboBox(this);
    device_combo_->setMaximumWidth(CONTROL_MAX_WIDTH);
    device_combo_->addItem("Loading...", NO_DEVICE);
    fps_combo_ = new QComboBox(this);
    fps_combo_->setMaximumWidth(CONTROL_MAX_WIDTH);
    // The value 0 stands for following the output rate; effective_fps resolves it when a preview
    // starts.
    fps_combo_->addItem("Auto", 0);
    for (int fps : {15, 24, 30, 48, 60}) fps_combo_->addItem(QString::number(fps), fps);
    select_or_keep(fps_combo_, static_cast<int>(values.clip_webcam_fps), QString::number(values.clip_webcam_fps));
    grid->addWidget(new QLabel("Device:", this), 0, 0);
    grid->addWidget(device_combo_, 0, 1);
    grid->addWidget(new QLabel("FPS:", this), 1, 0);
    grid->addWidget(fps_combo_, 1, 1);
    layout->addLayout(grid);

    auto* device_buttons = new QHBoxLayout();
    auto* settings = new QPushButton("Camera Settings...", this);
    settings->setToolTip("Open the native webcam properties dialog");
    auto* refresh = new QPushButton("Refresh Devices", this);
    refresh->setToolTip("Re-scan for connected webcam devices");
    // The dialog's 320 px column holds both side by side only with less than the application's
    // 16 px side padding; with it "Camera Settings..." was cut.
    for (QPushButton* button : {settings, refresh}) button->setStyleSheet(DEVICE_BUTTON_STYLE);
    device_buttons->addWidget(settings);
    device_buttons->addWidget(refresh);
    device_buttons->addStretch(1);
    layout->addLayout(device_buttons);

    auto* resets = new QHBoxLayout();
    resets->setSpacing(4);
    auto* reset_position = new QPushButton("Reset Position", this);
    auto* reset_size = new QPushButton("Reset Size", this);
    auto* reset_crop = new QPushButton("Reset Crop", this);
    for (QPushButton* button : {reset_position, reset_size, reset_crop}) {
        button->setStyleSheet(COMPACT_BUTTON_STYLE);
        resets->addWidget(button);
    }
    resets->addStretch(1);
    layout->addLayout(resets);

    layout->addWidget(border_rule(this));
    auto* heading = new QLabel("Chroma Key", this);
    heading->setStyleSheet("font-weight: bold;");
    layout->addWidget(heading);
    chroma_check_ = new QCheckBox("Enable green screen removal", this);
    chroma_check_->setChecked(values.clip_webcam_chroma_enabled);
    layout->addWidget(chroma_check_);
    auto* chroma_grid = new QGridLayout();
    chroma_grid->setHorizontalSpacing(TAB_SPACING);
    chroma_grid->setVerticalSpacing(TAB_SPACING);
    color_button_ = new QPushButton(this);
    color_button_->setFixedSize(32, 24);
    // Has to come after the button is created, because set_chroma_color styles it.
    set_chroma_color(values.clip_webcam_chroma_color);
    threshold_slider_ =
        value_slider(5, 255, static_cast<int>(values.clip_webcam_chroma_threshold), 1, threshold_value_, this);
    smoothing_slider_ =
        value_slider(1, 21, static_cast<int>(values.clip_webcam_chroma_smoothing), 2, smoothing_value_, this);
    chroma_grid->addWidget(new QLabel("Key color:", this), 0, 0);
    chroma_grid->addWidget(color_button_, 0, 1);
    chroma_grid->addWidget(new QLabel("Threshold:", this), 1, 0);
    chroma_grid->addWidget(threshold_slider_, 1, 1);
    chroma_grid->addWidget(threshold_value_, 1, 2);
    chroma_grid->addWidget(new QLabel("Smoothing:", this), 2, 0);
    chroma_grid->addWidget(smoothing_slider_, 2, 1);
    chroma_grid->addWidget(smoothing_value_, 2, 2);
    layout->addLayout(chroma_grid);
    layout->addStretch(1);

    // The timer and the connections come after the stored values are in place, so loading those
    // values does not run the handlers, and the handlers find the timer they use.
    preview_timer_ = new QTimer(this);
    connect(preview_timer_, &QTimer::timeout, this, [this] { preview_tick(); });
    connect(overlay_check_, &QCheckBox::toggled, this, [this](bool on) { on_overlay_toggled(on); });
    connect(fps_combo_, &QComboBox::currentIndexChanged, this, [this] {
        // Only a running preview is restarted. The tab's own capture is reopened at the new rate;
        // for a borrowed one only the polling interval changes.
        if (capture_) {
            stop_preview();
            start_preview();
        }
    });
    // The activated signal comes from the user's choice alone, not from filling the list in code,
    // which is how write_to can tell a picked camera from one that was merely shown.
    connect(device_combo_, &QComboBox::activated, this, [this] { device_picked_ = true; });
    connect(settings, &QPushButton::clicked, this, [this] { open_camera_settings(); });
    connect(refresh, &QPushButton::clicked, this, [this] { refresh_devices(); });
    connect(reset_position, &QPushButton::clicked, this,
            [this] { canvas_->set_webcam_position(WEBCAM_DEFAULT_POS_X, WEBCAM_DEFAULT_POS_Y); });
    connect(reset_size, &QPushButton::clicked, this, [this] { canvas_->set_webcam_scale(WEBCAM_OVERLAY_SCALE); });
    connect(reset_crop, &QPushButton::clicked, this, [this] { canvas_->set_webcam_crop(WebcamCrop{}); });
    connect(color_button_, &QPushButton::clicked, this, [this] { choose_color(); });

    apply_fps_limit(output_fps_());
    // A cached list is still delivered through the event loop, so it arrives after construction
    // has finished. It carries the current generation: if Refresh starts a probe first, the number
    // no longer matches and the cached list is dropped.
    if (auto cached = WebcamCapture::get_cached_devices()) {
        const int generation = probe_generation_;
        QTimer::singleShot(0, this,
                           [this, devices = std::move(*cached), generation] { fill_devices(devices, generation); });
    } else {
        start_probe();
    }
}

WebcamTab::~WebcamTab() { shutdown(); }

void WebcamTab::set_chroma_color(const std::string& color) {
    chroma_color_ = color;
    color_button_->setStyleSheet(
        QString("background-color: %1; border: 1px solid %2;").arg(QString::fromStdString(color), theme::BORDER));
}

// Looks for cameras off the tab's thread. Each call raises the generation, so of two overlapping
// probes numbered 1 and 2 only the list of the second is accepted, whichever finishes first. The
// job captures copies and a weak pointer rather than the tab, since the tab may be gone while it
// runs.
void WebcamTab::start_probe() {
    const int generation = ++probe_generation_;
    std::weak_ptr<DeviceMailbox> weak_mailbox = mailbox_;
    work_queue(WorkKind::Long)
        ->post("wcam-probe-dialog",
               [weak_mailbox, opener = options_.opener, wait = options_.discovery_wait, generation](std::stop_token) {
                   std::vector<WebcamDevice> devices;
                   try {
                       // The cache is asked again here, now with the discovery wait, which is
                       // acceptable on the worker but would hold up the interface. Only without a
                       // cached list are the devices enumerated.
                       if (auto cached = WebcamCapture::get_cached_devices(wait)) {
                           devices = std::move(*cached);
                       } else {
                           try {
                               devices = WebcamCapture::list_devices(3, opener);
                           } catch (const std::exception& e) {
                               // A failed enumeration continues with an empty list, so the box
                               // ends up at "No cameras found" instead of staying at "Loading...".
                               webcam_tab_log().debug("Webcam probe failed: {}", e.what());
                           }
                           // An empty list is stored as none, so that the next request probes again.
                           WebcamCapture::set_cached_devices(
                               devices.empty() ? std::nullopt : std::optional<std::vector<WebcamDevice>>(devices));
                       }
                   } catch (const std::exception& e) {
                       webcam_tab_log().debug("Webcam probe failed: {}", e.what());
                   }
                   const auto mailbox = weak_mailbox.lock();
                   if (!mailbox) return;
                   std::lock_guard lock(mailbox->mutex);
                   if (!mailbox->receiver) return;
                   // Widgets may only be touched on their own thread, so the call is queued there.
                   // Posting under the lock means shutdown cannot clear the receiver between the
                   // check and the post; a call already queued by then is stopped by closed_ in
                   // fill_devices, or discarded by Qt when the tab is destroyed.
                   QMetaObject::invokeMethod(
                       mailbox->receiver,
                       [receiver = mailbox->receiver, devices = std::move(devices), generation] {
                           receiver->fill_devices(devices, generation);
                       },
                       Qt::QueuedConnection);
               });
}

// Runs on the tab's thread for cached and probed lists alike, and ignores a list that is outdated
// or arrives after shutdown.
void WebcamTab::fill_devices(const std::vector<WebcamDevice>& devices, int generation) {
    if (closed_ || generation != probe_generation_) return;
    {
        // Clearing and refilling changes the current index several times; unblocked, each change
        // after the first filling would stop and restart the preview.
        const QSignalBlocker blocker(device_combo_);
        device_combo_->clear();
        if (devices.empty()) {
            device_combo_->addItem("No cameras found", NO_DEVICE);
        } else {
            for (const WebcamDevice& device : devices)
                device_combo_->addItem(QString::fromStdString(device.label), device.index);
            // Looks up the entry by camera index, not by position: with cameras 0 and 2 listed and
            // 2 stored, entry 1 is selected. If the stored camera is missing, the first entry is
            // shown while stored_device_ keeps its value for write_to.
            const int stored = device_combo_->findData(stored_device_);
            device_combo_->setCurrentIndex(stored >= 0 ? stored : 0);
        }
    }
    ++fillings_;
    // Connected once, at the first filling; repeating it at every refresh would restart the
    // preview several times for one selection.
    if (!selection_connected_) {
        selection_connected_ = true;
        connect(device_combo_, &QComboBox::currentIndexChanged, this, [this] {
            stop_preview();
            if (overlay_check_->isChecked()) start_preview();
        });
    }
    // The signals were blocked during the filling, so the preview for the new selection has to be
    // started explicitly.
    if (overlay_check_->isChecked() && !devices.empty()) start_preview();
}

// Switching the overlay off only disables the keep-ready box; its tick stays and is still written
// by write_to.
void WebcamTab::on_overlay_toggled(bool on) {
    if (closed_) return;
    canvas_->set_webcam_enabled(on);
    keep_ready_check_->setEnabled(on);
    if (on) {
        start_preview();
    } else {
        stop_preview();
    }
}

int WebcamTab::effective_fps() const {
    const int chosen = fps_combo_->currentData().toInt();
    return chosen > 0 ? chosen : output_fps_();
}

// With an output rate of 30, the entries 48 and 60 are disabled while Auto and the rates up to 30
// stay available.
void WebcamTab::apply_fps_limit(int output_fps) {
    for (int i = 0; i < fps_combo_->count(); ++i) {
        const int rate = fps_combo_->itemData(i).toInt();
        set_item_enabled(fps_combo_, i, rate == 0 || rate <= output_fps);
    }
    // A selected rate above the limit falls back to Auto at entry 0. The index change also runs
    // the rate handler, which restarts a running preview.
    if (fps_combo_->currentData().toInt() > output_fps) fps_combo_->setCurrentIndex(0);
}

// Stops the previous preview first, so the tab holds at most one capture, then borrows or opens
// one. A placeholder entry leaves the preview stopped.
void WebcamTab::start_preview() {
    if (closed_) return;
    stop_preview();
    const QVariant chosen = device_combo_->currentData();
    if (!chosen.isValid() || chosen.toInt() == NO_DEVICE) return;
    const int device = chosen.toInt();
    const int rate = effective_fps();
    // A running capture of the same camera is shared instead of opening the device a second time.
    // Its own rate stays as it is; the chosen rate sets only how often the tab polls it.
    if (auto active = WebcamCapture::active_instance(); active && active->device() == device && active->running()) {
        capture_ = std::move(active);
        borrowed_ = true;
        preview_timer_->start(webcam_preview_interval_ms(rate));
        webcam_tab_log().debug("Webcam preview borrowing active capture (device={})", device);
        return;
    }
    try {
        auto own = std::make_shared<WebcamCapture>(device, rate, options_.opener, options_.timing);
        own->start();
        // Assigned only after start() has returned, so a camera that fails to open leaves no
        // half-started capture behind.
        capture_ = std::move(own);
        borrowed_ = false;
        preview_timer_->start(webcam_preview_interval_ms(rate));
        webcam_tab_log().debug("Webcam preview started (device={}, fps={})", device, rate);
    } catch (const std::exception& e) {
        webcam_tab_log().warning("Failed to start webcam preview: {}", e.what());
        capture_.reset();
        borrowed_ = false;
        // The cached list offered a camera that could not be started, so it is dropped and a later
        // probe does not reuse it.
        WebcamCapture::invalidate_cache();
    }
}

// Can be called with no preview running. A borrowed capture is only released, since stopping it
// would cut off its other user; the tab's own is stopped before the reference goes.
void WebcamTab::stop_preview() {
    preview_timer_->stop();
    if (capture_ && !borrowed_) capture_->stop();
    capture_.reset();
    borrowed_ = false;
}

void WebcamTab::preview_tick() {
    if (closed_ || !capture_) return;
    std::optional<cv::Mat> frame = capture_->get_latest_frame();
    // Without a new picture the canvas is not touched.
    if (!frame || frame->empty()) return;
    cv::Mat picture = std::move(*frame);
    // Keying is limited to three-channel 8-bit frames; others go to the canvas unchanged, even
    // with the box ticked.
    if (chroma_check_->isChecked() && picture.type() == CV_8UC3) {
        const int width = std::max(1, static_cast<int>(canvas_->webcam_display_rect().width()));
        // Large frames are shrunk to the displayed width before keying, because the key costs work
        // for each pixel. For a 320 pixel wide overlay, a 1280 by 720 frame that exceeds the limit
        // becomes 320 by 180. The lower bounds of 1 keep the target size from reaching zero.
        if (picture.cols > WEBCAM_FRAME_REDUCE_FACTOR * width) {
            cv::Mat reduced;
            const int rows = std::max(1, static_cast<int>(static_cast<double>(picture.rows) * width / picture.cols));
            cv::resize(picture, reduced, cv::Size(width, rows), 0, 0, cv::INTER_CUBIC);
            picture = reduced;
        }
        picture = premultiplied_chroma_preview(picture, chroma_color_, threshold_slider_->value(),
                                               smoothing_slider_->value());
    }
    canvas_->set_webcam_frame(picture);
}

// The cache has to be dropped before the probe starts, or the probe would simply return the old
// list. The preview is stopped by hand because the box's signals are blocked below; fill_devices
// starts it again when the overlay is on.
void WebcamTab::refresh_devices() {
    if (closed_) return;
    WebcamCapture::invalidate_cache();
    stop_preview();
    {
        const QSignalBlocker blocker(device_combo_);
        device_combo_->clear();
        device_combo_->addItem("Loading...", NO_DEVICE);
    }
    start_probe();
}

void WebcamTab::open_camera_settings() {
    const QVariant chosen = device_combo_->currentData();
    if (!chosen.isValid() || chosen.toInt() == NO_DEVICE) return;
    // A running capture already has the camera, so it gets the request first; only if there is
    // none, or it declines, is the dialog opened through the opener.
    if (capture_ && capture_->request_settings_dialog()) return;
    try {
        WebcamCapture::open_settings_dialog(chosen.toInt(), options_.opener);
    } catch (const std::exception& e) {
        webcam_tab_log().warning("Failed to open webcam settings: {}", e.what());
    }
}

void WebcamTab::choose_color() {
    const QColor chosen =
        QColorDialog::getColor(QColor(QString::fromStdString(chroma_color_)), this, "Select Chroma Key Color");
    // Cancelling the colour dialog returns an invalid colour, which leaves the current key
    // unchanged. Otherwise the text is kept in lower-case #rrggbb form, like the default.
    if (chosen.isValid()) set_chroma_color(chosen.name(QColor::HexRgb).toLower().toStdString());
}

// Copies the controls into the given configuration and saves nothing itself. Overlay position,
// size and crop are not included, as the tab only resets them on the canvas.
void WebcamTab::write_to(AppConfig& config) const {
    config.clip_webcam_enabled = overlay_check_->isChecked();
    config.clip_webcam_keep_ready = keep_ready_check_->isChecked();
    // While no camera shows, and while the stored camera is missing from the list and the user
    // chose none, the stored camera stays.
    const int device = device_combo_->currentData().toInt();
    // With camera 2 stored and only 0 and 1 listed, the box shows 0 but 2 is kept; once the user
    // picks 1, 1 is written.
    if (device != NO_DEVICE && (device_picked_ || device_combo_->findData(stored_device_) >= 0))
        config.clip_webcam_device = device;
    config.clip_webcam_fps = fps_combo_->currentData().toInt();
    config.clip_webcam_chroma_enabled = chroma_check_->isChecked();
    config.clip_webcam_chroma_color = chroma_color_;
    config.clip_webcam_chroma_threshold = threshold_slider_->value();
    config.clip_webcam_chroma_smoothing = smoothing_slider_->value();
}

// Safe to repeat, as the destructor calls it too. The flag comes first so that queued lists and
// ticks do nothing. Taking the lock waits at most for a probe that is just posting its list, not
// for the camera scan, which runs without it.
void WebcamTab::shutdown() {
    if (closed_) return;
    closed_ = true;
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->receiver = nullptr;
    }
    stop_preview();
}

}  // namespace quillane
