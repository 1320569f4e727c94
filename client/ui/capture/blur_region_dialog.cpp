/*
 * Lets the user edit the blur regions over a picture of the game and stores them on Save. The
 * constructor builds the widgets, loads the stored settings and asks for a first picture; after
 * that a single timer drives both the live refresh and the playing background video. Game frames
 * and background pictures go to the canvas separately, and the canvas shows the background only
 * while it holds no frame. The regions live in the canvas while being edited and reach the
 * configuration only through save. Closing goes through done, which sets the flag that the other
 * entry points check first.
 */
#include "ui/capture/blur_region_dialog.h"

#include <optional>

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "capture/capture_constants.h"
#include "capture/capture_picture.h"
#include "capture/game_frame.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/logging.h"
#include "gui_base/theme.h"
#include "ocr/frames/frame_distributor.h"
#include "platform/game_window.h"
#include "platform/platform_backend.h"
#include "ui/capture/blur_region_canvas.h"
#include "ui/shell/main_window.h"

namespace quillane {
namespace {

const Logger& blur_dialog_log() { return get_logger("BlurRegionDialog"); }

// Qt splits this string at each double semicolon and starts with the first entry selected.
constexpr const char* BACKGROUND_FILTER =
    "Media files (*.png *.jpg *.jpeg *.bmp *.mp4 *.avi *.mkv *.mov *.webm *.wmv *.flv);;"
    "Images (*.png *.jpg *.jpeg *.bmp);;"
    "Videos (*.mp4 *.avi *.mkv *.mov *.webm *.wmv *.flv);;"
    "All files (*)";

}  // namespace

BlurRegionDialog::BlurRegionDialog(SharedConfig& config, std::string config_path, EventBus& bus, QWidget* parent)
    : QDialog(parent), config_(config), config_path_(std::move(config_path)), bus_(bus) {
    setWindowTitle("Configure Blur Regions");
    setMinimumSize(800, 520);
    resize(900, 600);

    auto* layout = new QVBoxLayout(this);
    auto* description = new QLabel(
        "Draw rectangles on the preview to define regions that will be blurred in both screenshots and video "
        "clips. Right-click a region to delete it.",
        this);
    description->setWordWrap(true);
    description->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    layout->addWidget(description);

    canvas_ = new BlurRegionCanvas(this);
    layout->addWidget(canvas_, 1);

    auto* buttons = new QHBoxLayout();
    auto* clear = new QPushButton("Clear All", this);
    refresh_button_ = new QPushButton("Refresh Screenshot", this);
    refresh_button_->setToolTip("Capture a new screenshot from the game window");
    auto* background = new QPushButton("Set Background...", this);
    background->setToolTip(
        "Choose an image or video file to display when the game\nwindow is not available. The file will be "
        "stretched to fit.");
    auto* cancel = new QPushButton("Cancel", this);
    auto* save_button = new QPushButton("Save", this);
    save_button->setObjectName("accentButton");
    buttons->addWidget(clear);
    buttons->addWidget(refresh_button_);
    buttons->addWidget(background);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save_button);
    layout->addLayout(buttons);

    connect(clear, &QPushButton::clicked, this, [this] { canvas_->set_regions({}); });
    connect(refresh_button_, &QPushButton::clicked, this, [this] { refresh_preview(); });
    connect(background, &QPushButton::clicked, this, [this] { choose_background(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { on_timer_tick(); });

    // Opening, in order: aspect and regions, the mode, the background, one refresh.
    canvas_->set_aspect_ratio(opening_aspect());
    canvas_->set_regions(blur_regions_from_json(config_.get(&AppConfig::capture_blur_regions)));
    // live_ has to be settled before load_background runs, because that method reads it to decide
    // whether a video may start the timer at its own faster pace.
    live_ = config_.get(&AppConfig::capture_enabled);
    refresh_button_->setVisible(!live_);
    if (live_) timer_->start(BLUR_LIVE_REFRESH_MS);
    load_background(config_.get(&AppConfig::capture_preview_background));
    refresh_preview();
}

BlurRegionDialog::~BlurRegionDialog() = default;

bool BlurRegionDialog::video_open() const { return background_.video_open(); }

// Returns the first top-level widget that is a MainWindow, or null when there is none, as when the
// dialog is opened on its own; callers have to handle the null.
MainWindow* BlurRegionDialog::main_window() const {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget)) return window;
    return nullptr;
}

// Only a found distributor is remembered. While the result is null, each call searches again, so a
// distributor that appears later is still picked up.
FrameDistributor* BlurRegionDialog::distributor() {
    if (!distributor_) {
        if (MainWindow* window = main_window()) distributor_ = window->frame_distributor();
    }
    return distributor_;
}

// Tries the game window's own size first, then the preset of the configured clip resolution, then
// the default. A window of 1600 by 1200 gives 1.33. Sizes of zero or less are passed over, which
// also keeps the division valid. The result only matters until a frame arrives, since
// refresh_preview then sets the aspect from the frame itself.
double BlurRegionDialog::opening_aspect() const {
    if (MainWindow* window = main_window(); window && window->services().platform) {
        PlatformBackend& platform = *window->services().platform;
        if (auto game = platform.find_window_by_title_prefix(GAME_TITLE_PREFIX)) {
            if (auto geometry = platform.get_window_geometry(*game);
                geometry && geometry->width > 0 && geometry->height > 0)
                return static_cast<double>(geometry->width) / geometry->height;
        }
    }
    if (auto preset = resolution_preset(config_.get(&AppConfig::clip_resolution)))
        return static_cast<double>(preset->first) / preset->second;
    return DEFAULT_PREVIEW_ASPECT;
}

// Without a distributor it stops at once, because the direct capture needs one too. When no frame
// can be had, the canvas keeps what it showed before, so a failed refresh does not blank the
// preview.
void BlurRegionDialog::refresh_preview() {
    if (closed_) return;
    FrameDistributor* frames = distributor();
    if (!frames) return;
    BgrFrame frame = frames->get_latest_frame();
    if (!frame) {
        MainWindow* window = main_window();
        PlatformBackend* platform = window ? window->services().platform : nullptr;
        try {
            if (platform) frame = grab_game_frame(*frames, *platform);
        } catch (const std::exception& e) {
            // The exception ends here, so a failed capture does not escape into the timer or
            // button handler that asked for the refresh.
            blur_dialog_log().debug("Direct capture failed: {}", e.what());
            frame = nullptr;
        }
    }
    // An empty frame has no rows, and the aspect below divides by them.
    if (!frame || frame->empty()) return;
    canvas_->set_frame(frame);
    canvas_->set_aspect_ratio(static_cast<double>(frame->cols) / frame->rows);
}

// In live mode the timer runs at 500 ms, so a background video advances one frame per half second;
// otherwise it runs at 66 ms, about 15 frames a second. A null picture from the video leaves the
// last one in place.
void BlurRegionDialog::on_timer_tick() {
    if (closed_) return;
    if (live_) refresh_preview();
    if (!background_.video_open()) return;
    if (QImage picture = background_.next_frame(); !picture.isNull()) canvas_->set_background(picture);
}

void BlurRegionDialog::choose_background() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, "Select Background Image or Video",
        QString::fromStdString(config_.get(&AppConfig::capture_preview_background)), BACKGROUND_FILTER);
    if (!chosen.isEmpty()) use_background(chosen.toStdString());
}

// The path goes into the configuration right away, so Cancel does not take it back. The closed_
// check matters because the file chooser runs its own event loop, during which this dialog may be
// closed.
void BlurRegionDialog::use_background(const std::string& path) {
    if (closed_) return;
    config_.set(&AppConfig::capture_preview_background, path);
    load_background(path);
}

void BlurRegionDialog::load_background(const std::string& path) {
    std::optional<QImage> picture = background_.load(path, config_.get(&AppConfig::ffmpeg_path));
    if (picture) canvas_->set_background(*picture);
    // In live mode the timer already runs at the refresh interval and must keep it, so the video
    // shares those ticks.
    if (background_.video_open() && !live_) timer_->start(BLUR_VIDEO_FRAME_MS);
}

// The regions are set before the event is published, because the published record is built from
// the configuration. accept comes last and leads into done, which stops the timer.
void BlurRegionDialog::save() {
    if (closed_) return;
    config_.set(&AppConfig::capture_blur_regions, blur_regions_to_json(canvas_->regions()));
    bus_.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config_));
    accept();
}

// accept, reject and the window's close button all end up here. The flag is set before the base
// class hides the dialog and emits its finished signals, so a handler that calls back into the
// dialog finds it closed.
void BlurRegionDialog::done(int result) {
    closed_ = true;
    timer_->stop();
    background_.release();
    QDialog::done(result);
}

// The dialog lives on this stack frame and exec returns only once it is closed, so config and bus
// need to stay alive just for the duration of the call. The result is QDialog::Accepted after Save
// and QDialog::Rejected after Cancel.
int open_blur_region_dialog(SharedConfig& config, const std::string& config_path, EventBus& bus, QWidget* parent) {
    BlurRegionDialog dialog(config, config_path, bus, parent);
    return dialog.exec();
}

}  // namespace quillane
