/*
 * Lets the user set up clip output, webcam placement and blur regions beside a live preview of the
 * game. The widgets and the canvas hold the edits; save() copies them into the shared
 * configuration in one update and then announces the change, while cancelling drops them. Game
 * frames come in on the capture thread, wait in a shared slot and are drawn by the GUI thread.
 * Closing by any route runs cleanup() once; it sets closed_, which the slots test first, and gives
 * back the subscription, the timers and the background. Opening goes through the two functions at
 * the end, which reuse a dialog that is still there.
 */
#include "ui/capture/video_config_dialog.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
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
#include "ocr/frames/capture_backends.h"
#include "platform/game_window.h"
#include "platform/platform_backend.h"
#include "ui/capture/preview_widget.h"
#include "ui/capture/tab_layout.h"
#include "ui/capture/webcam_tab.h"
#include "ui/shell/main_window.h"

namespace quillane {
namespace {

const Logger& video_dialog_log() { return get_logger("VideoConfigDialog"); }

constexpr const char* VIDEO_BACKGROUND_FILTER =
    "Media files (*.png *.jpg *.jpeg *.bmp *.mp4 *.avi *.mkv *.mov *.webm *.wmv *.flv);;All files (*)";
// Stands in when the FPS combo has no usable number, both for the preview rate and for saving.
constexpr int FALLBACK_FPS = 30;
constexpr int RESOLUTION_MAX_WIDTH = 220;

// A string_view need not end in a null character, so the length is passed along; the QString holds
// its own copy.
QString view_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A preset labelled "Full HD" with 1920 by 1080 would read "Full HD  (1920×1080)".
QString resolution_label(const ResolutionPreset& preset) {
    return QString("%1  (%2×%3)").arg(view_text(preset.label)).arg(preset.width).arg(preset.height);
}

}  // namespace

// Only a count of one is singular: 0 gives "0 regions defined", 1 gives "1 region defined".
std::string region_count_text(std::size_t count) {
    return std::to_string(count) + " region" + (count == 1 ? "" : "s") + " defined";
}

// Expects fps below refresh_rate, which the caller checks, as the difference is shown as the
// number of wasted frames: 144 Hz with 60 FPS reports 84.
std::string wgc_warning_text(int refresh_rate, int fps) {
    return "Your monitor runs at " + std::to_string(refresh_rate) + " Hz but the clip FPS is set to " +
           std::to_string(fps) + ". WGC captures at the display refresh rate, so " +
           std::to_string(refresh_rate - fps) +
           " frames per second will be captured and discarded, wasting GPU resources.\n\nConsider setting the FPS "
           "to " +
           std::to_string(refresh_rate) + " to fully utilise WGC, or switch to BitBlt which only captures on demand.";
}

// The newest frame from the capture thread, waiting for the GUI thread. The callback posts one
// notification per frame it stores; receiver is cleared by the clean-up, under the lock, so no
// notification is posted to a dialog that is going away.
struct VideoConfigDialog::FrameSlot {
    std::mutex mutex;  // guards pending and receiver
    // Null means that no notification is outstanding. The callback relies on this to decide
    // whether to post, so whoever takes the frame must leave null behind.
    BgrFrame pending;
    // Null before the constructor sets it and after the clean-up; frames arriving then are
    // dropped.
    QObject* receiver = nullptr;
};

// The order of the steps matters: the tabs read the canvas and each other's combos, and the frame
// subscription needs the chosen FPS. A null frames pointer is allowed; distributor() then looks
// for one through the main window.
VideoConfigDialog::VideoConfigDialog(SharedConfig& config, std::string config_path, EventBus& bus,
                                     FrameDistributor* frames, QWidget* parent, WebcamTabOptions webcam)
    : QDialog(parent),
      config_(config),
      config_path_(std::move(config_path)),
      bus_(bus),
      distributor_(frames),
      distributor_looked_up_(frames != nullptr),
      slot_(std::make_shared<FrameSlot>()) {
    setWindowTitle("Video Capture Configuration");
    setMinimumSize(1000, 620);
    resize(1100, 680);
    const AppConfig values = config_.snapshot();

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    left->addWidget(muted_label(
        "Left-click to draw blur regions. Right-click to delete. Drag webcam to reposition (Alt disables snap). "
        "Drag edges/corners to resize. Shift+drag on webcam to crop. Right-click webcam to reset crop.",
        11, this));
    canvas_ = new PreviewWidget(this);
    left->addWidget(canvas_, 1);
    auto* canvas_buttons = new QHBoxLayout();
    auto* refresh = new QPushButton("Refresh", this);
    refresh->setToolTip("Capture a new frame from the game window");
    auto* clear_regions = new QPushButton("Clear Blur Regions", this);
    canvas_buttons->addWidget(refresh);
    canvas_buttons->addWidget(clear_regions);
    canvas_buttons->addStretch(1);
    left->addLayout(canvas_buttons);
    layout->addLayout(left, 1);

    auto* right = new QWidget(this);
    right->setFixedWidth(320);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(right);
    right_layout->addWidget(tabs_, 1);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton("Cancel", right);
    auto* save_button = new QPushButton("Save", right);
    save_button->setObjectName("accentButton");
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save_button);
    right_layout->addLayout(buttons);
    layout->addWidget(right);

    // Opening, in order: the canvas, the tabs, boost and subscription, background, count, refresh.
    canvas_->set_regions(blur_regions_from_json(values.capture_blur_regions));
    canvas_->set_webcam_enabled(values.clip_webcam_enabled);
    canvas_->set_webcam_scale(values.clip_webcam_scale);
    canvas_->set_webcam_position(values.clip_webcam_position_x, values.clip_webcam_position_y);
    canvas_->set_webcam_crop(
        {values.clip_webcam_crop_x, values.clip_webcam_crop_y, values.clip_webcam_crop_w, values.clip_webcam_crop_h});

    // Built before the webcam tab, whose callback calls output_fps() and so needs the FPS combo to
    // exist.
    auto* output = new QWidget(tabs_);
    build_output_tab(output);
    tabs_->addTab(output, "Output");
    // The resolution was selected before its change signal was connected, so the first aspect
    // ratio has to be applied by hand.
    apply_aspect();
    webcam_tab_ = new WebcamTab(
        config_, canvas_, [this] { return output_fps(); }, tabs_, std::move(webcam));
    tabs_->addTab(webcam_tab_, "Webcam");
    // Its label starts from the canvas's region count, so the stored regions must already be set.
    auto* blur = new QWidget(tabs_);
    build_blur_tab(blur);
    tabs_->addTab(blur, "Blur");

    connect(refresh, &QPushButton::clicked, this, [this] { refresh_preview(); });
    // Empties the canvas only; the stored regions stay until save().
    connect(clear_regions, &QPushButton::clicked, this, [this] { canvas_->set_regions({}); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });

    // Set before subscribing, so that the first frame already finds a receiver. No lock is needed
    // here because no callback holds the slot yet.
    slot_->receiver = this;
    if (FrameDistributor* source = distributor()) {
        const int rate = output_fps();
        source->boost(VIDEO_CONFIG_ID, rate);
        // The callback holds the slot weakly and does not capture the dialog, so a call that comes
        // after the dialog's end finds no slot and returns.
        std::weak_ptr<FrameSlot> weak_slot = slot_;
        subscription_ = source->subscribe(
            VIDEO_CONFIG_ID,
            [weak_slot](const BgrFrame& frame, double) {
                const auto slot = weak_slot.lock();
                if (!slot) return;
                std::lock_guard lock(slot->mutex);
                if (!slot->receiver) return;
                // Only a frame that fills an empty slot posts a notification; later ones replace
                // it silently. If three frames arrive before the GUI thread gets round to them,
                // one call is queued and it draws the third, so a slow GUI skips frames instead of
                // piling up calls.
                const bool notify = !slot->pending;
                slot->pending = frame;
                // Posted while the lock is held, so the clean-up cannot clear the receiver in
                // between. The queued connection moves the drawing to the receiver's thread, and
                // Qt discards the call if the receiver is destroyed first.
                if (notify)
                    QMetaObject::invokeMethod(
                        slot->receiver,
                        [receiver = slot->receiver] {
                            static_cast<VideoConfigDialog*>(receiver)->take_pending_frame();
                        },
                        Qt::QueuedConnection);
            },
            rate);
        // Records that a distributor was found and that both the boost and the subscription exist.
        // Code that tests this flag may use distributor() and subscription_ without a null check.
        boosted_ = true;
    }

    // Must exist before load_background(), which stops it first.
    background_timer_ = new QTimer(this);
    connect(background_timer_, &QTimer::timeout, this, [this] { on_background_tick(); });
    background_path_ = values.capture_preview_background;
    load_background(background_path_);

    // The label is brought up to date by polling the canvas, so it may trail a drawn or deleted
    // region by up to one interval.
    count_timer_ = new QTimer(this);
    connect(count_timer_, &QTimer::timeout, this, [this] { refresh_region_count(); });
    count_timer_->start(REGION_COUNT_REFRESH_MS);
    // Tries to show a picture at once instead of waiting for the subscription to deliver one.
    refresh_preview();
}

// Covers a dialog destroyed without done(). The child widgets are still alive here, since QObject
// deletes them only after this body, so cleanup() can still use them. After done() the call
// returns at once.
VideoConfigDialog::~VideoConfigDialog() { cleanup(); }

// Each combo keeps the stored key as item data and shows a separate label, so the wording can
// change without touching saved configurations. The widgets are filled from the configuration
// first and connected last.
void VideoConfigDialog::build_output_tab(QWidget* tab) {
    const AppConfig values = config_.snapshot();
    auto* layout = new QVBoxLayout(tab);
    layout->setSpacing(TAB_SPACING);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(TAB_SPACING);
    grid->setVerticalSpacing(TAB_SPACING);

    resolution_combo_ = new QComboBox(tab);
    resolution_combo_->setMaximumWidth(RESOLUTION_MAX_WIDTH);
    resolution_combo_->addItem("Source", QString("source"));
    for (const ResolutionGroup& group : RESOLUTION_GROUPS) {
        resolution_combo_->insertSeparator(resolution_combo_->count());
        // A group header carries no data, which is how the other methods tell it from a
        // resolution.
        resolution_combo_->addItem(QString("── %1 ──").arg(view_text(group.name)));
        // Greys the header out so that it cannot be picked. QComboBox has no call for this, so it
        // goes through the item model; with another kind of model the header would just stay
        // enabled.
        if (auto* model = qobject_cast<QStandardItemModel*>(resolution_combo_->model()))
            model->item(resolution_combo_->count() - 1)->setEnabled(false);
        for (std::size_t i = 0; i < group.count; ++i)
            resolution_combo_->addItem(resolution_label(group.presets[i]), view_text(group.presets[i].key));
    }
    // An older key ("1080p") selects the preset of its size; a key nothing lists is kept as it is.
    const QString stored_resolution = QString::fromStdString(values.clip_resolution);
    int resolution_index = resolution_combo_->findData(stored_resolution);
    if (resolution_index < 0) {
        // If the stored key stands for 1920 by 1080, the key searched for is "1920x1080". The
        // index stays negative when the list has no preset of that size.
        if (const auto size = resolution_preset(values.clip_resolution)) {
            const QString key = QString("%1x%2").arg(size->first).arg(size->second);
            resolution_index = resolution_combo_->findData(key);
        }
    }
    if (resolution_index >= 0) {
        resolution_combo_->setCurrentIndex(resolution_index);
    } else {
        select_or_keep(resolution_combo_, stored_resolution, stored_resolution);
    }

    fps_combo_ = new QComboBox(tab);
    for (int fps : {15, 24, 30, 48, 60}) fps_combo_->addItem(QString::number(fps), fps);
    // The cast gives the data the int type that select_or_keep needs for sorting by number. A
    // stored 50 is not listed, so it goes in at index 4, between 48 and 60.
    select_or_keep(fps_combo_, static_cast<int>(values.clip_fps), QString::number(values.clip_fps));

    bitrate_combo_ = new QComboBox(tab);
    for (const QualityLevel& level : QUALITY_CQP) {
        QString label = view_text(level.key);
        // Only the label is capitalised, so "medium" shows as "Medium" while the data keeps the
        // key. The key must not be empty, as its first character is accessed.
        label[0] = label[0].toUpper();
        bitrate_combo_->addItem(label, view_text(level.key));
    }
    select_or_keep(bitrate_combo_, QString::fromStdString(values.clip_bitrate),
                   QString::fromStdString(values.clip_bitrate));

    capture_combo_ = new QComboBox(tab);
    capture_combo_->addItem("Auto", QString("auto"));
    capture_combo_->addItem("WGC", QString("wgc"));
    capture_combo_->addItem("BitBlt", QString("bitblt"));
    select_or_keep(capture_combo_, QString::fromStdString(values.clip_capture_backend),
                   QString::fromStdString(values.clip_capture_backend));
    capture_combo_->setToolTip(
        "Auto: Uses WGC when clip FPS matches the monitor refresh rate,\n"
        "otherwise BitBlt to avoid unnecessary GPU load.\n"
        "WGC (Windows Graphics Capture): Best quality, HDR-safe.\n"
        "BitBlt: Lower overhead, works everywhere.");

    scaling_combo_ = new QComboBox(tab);
    for (const ScalingAlgorithm& algorithm : SCALING_ALGORITHMS)
        scaling_combo_->addItem(view_text(algorithm.label), view_text(algorithm.key));
    select_or_keep(scaling_combo_, QString::fromStdString(values.clip_scaling),
                   QString::fromStdString(values.clip_scaling));
    scaling_combo_->setToolTip(
        "Interpolation algorithm used when resizing frames.\n"
        "Lanczos: sharpest (OBS default). Bilinear: fast.\n"
        "Area: best for downscaling. Bicubic: balanced.");

    const std::pair<const char*, QComboBox*> rows[] = {{"Resolution:", resolution_combo_},
                                                       {"FPS:", fps_combo_},
                                                       {"Bitrate:", bitrate_combo_},
                                                       {"Capture:", capture_combo_},
                                                       {"Scaling:", scaling_combo_}};
    int row = 0;
    for (const auto& [text, combo] : rows) {
        // The resolution combo already has its own, larger limit, because its labels also hold the
        // size.
        if (combo != resolution_combo_) combo->setMaximumWidth(CONTROL_MAX_WIDTH);
        grid->addWidget(new QLabel(text, tab), row, 0);
        grid->addWidget(combo, row, 1);
        ++row;
    }
    layout->addLayout(grid);

    layout->addWidget(border_rule(tab));
    auto* heading = new QLabel("Background", tab);
    heading->setStyleSheet("font-weight: bold;");
    layout->addWidget(heading);
    layout->addWidget(muted_label(
        "Image or video shown behind the game frame when the output resolution differs from game window.", 11, tab));
    auto* background_buttons = new QHBoxLayout();
    auto* browse = new QPushButton("Browse...", tab);
    auto* clear = new QPushButton("Clear", tab);
    background_buttons->addWidget(browse);
    background_buttons->addWidget(clear);
    background_buttons->addStretch(1);
    layout->addLayout(background_buttons);
    background_label_ = muted_label("None", 10, tab);
    // Shows the file name without its folder; an empty path leaves "None".
    if (!values.capture_preview_background.empty())
        background_label_->setText(
            QString::fromStdString(std::filesystem::path(values.capture_preview_background).filename().string()));
    layout->addWidget(background_label_);
    layout->addStretch(1);

    // Connected after the stored values are selected, because on_fps_changed() uses the webcam
    // tab, which does not exist yet while this tab is being built.
    connect(resolution_combo_, &QComboBox::currentIndexChanged, this, [this] { on_resolution_changed(); });
    connect(fps_combo_, &QComboBox::currentIndexChanged, this, [this] { on_fps_changed(); });
    connect(capture_combo_, &QComboBox::currentIndexChanged, this, [this] { on_capture_backend_changed(); });
    connect(browse, &QPushButton::clicked, this, [this] { choose_background(); });
    connect(clear, &QPushButton::clicked, this, [this] { clear_background(); });
}

void VideoConfigDialog::build_blur_tab(QWidget* tab) {
    auto* layout = new QVBoxLayout(tab);
    layout->setSpacing(TAB_SPACING);
    layout->addWidget(muted_label(
        "Draw rectangles on the preview to blur areas in both screenshots and video clips.\n\n"
        "Left-click to draw a new region.\nRight-click an existing region to delete it.\n\n"
        "Blur regions are clamped to the capture area so they work consistently between screenshots and video "
        "clips.",
        11, tab));
    // The temporary text lives until the end of this statement and is copied into the label's
    // string, so the view on it stays valid long enough.
    region_count_label_ = new QLabel(view_text(region_count_text(canvas_->regions().size())), tab);
    layout->addWidget(region_count_label_);
    layout->addStretch(1);
}

void VideoConfigDialog::refresh_region_count() {
    if (closed_) return;
    region_count_label_->setText(view_text(region_count_text(canvas_->regions().size())));
}

// Searches the application's top-level widgets and not the parent chain, so it works whatever
// parent the dialog was given. Null when no main window exists, and callers must expect that.
MainWindow* VideoConfigDialog::main_window() const {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget)) return window;
    return nullptr;
}

PlatformBackend* VideoConfigDialog::platform() const {
    MainWindow* window = main_window();
    return window ? window->services().platform : nullptr;
}

// Remembers a success but not a failure, so a distributor that appears later is still found by the
// next call. Once found or passed in, the same pointer is returned from then on. A late find
// serves refresh_preview() only; the subscription is attempted just once, in the constructor.
FrameDistributor* VideoConfigDialog::distributor() {
    if (!distributor_looked_up_) {
        if (MainWindow* window = main_window()) distributor_ = window->frame_distributor();
        distributor_looked_up_ = distributor_ != nullptr;
    }
    return distributor_;
}

// A stored rate of zero or below keeps its entry in the combo, but the preview then runs at the
// fallback rate.
int VideoConfigDialog::output_fps() const {
    const QVariant chosen = fps_combo_->currentData();
    return chosen.isValid() && chosen.toInt() > 0 ? chosen.toInt() : FALLBACK_FPS;
}

// Goes by whether the key has a preset size, so an unlisted key kept from the configuration counts
// as source too. A header, without data, does not.
bool VideoConfigDialog::source_selected() const {
    const QVariant chosen = resolution_combo_->currentData();
    return chosen.isValid() && !resolution_preset(chosen.toString().toStdString());
}

// Tries the preset's size, then the game window's, then the default ratio. The casts avoid integer
// division, which would turn 1920 by 1080 into 1 instead of about 1.78.
void VideoConfigDialog::apply_aspect() {
    const QVariant chosen = resolution_combo_->currentData();
    if (!chosen.isValid()) return;  // a group header
    if (const auto size = resolution_preset(chosen.toString().toStdString())) {
        canvas_->set_aspect_ratio(static_cast<double>(size->first) / size->second);
        return;
    }
    if (PlatformBackend* desktop = platform()) {
        if (const auto game = desktop->find_window_by_title_prefix(GAME_TITLE_PREFIX)) {
            // A height of zero would divide by zero and a width of zero would give a ratio of 0,
            // so such a window falls through to the default.
            if (const auto geometry = desktop->get_window_geometry(*game);
                geometry && geometry->width > 0 && geometry->height > 0) {
                canvas_->set_aspect_ratio(static_cast<double>(geometry->width) / geometry->height);
                return;
            }
        }
    }
    canvas_->set_aspect_ratio(DEFAULT_PREVIEW_ASPECT);
}

void VideoConfigDialog::on_resolution_changed() {
    if (closed_) return;
    apply_aspect();
}

void VideoConfigDialog::on_fps_changed() {
    if (closed_) return;
    const int rate = output_fps();
    if (boosted_) {
        FrameDistributor* frames = distributor();
        frames->boost(VIDEO_CONFIG_ID, rate);
        // The rate is fixed when subscribing, so a change means a new subscription. The callback
        // is copied out before the old one is given up, and the copy still refers to the same
        // slot.
        const FrameCallback callback = subscription_->callback;
        frames->unsubscribe(subscription_);
        subscription_ = frames->subscribe(VIDEO_CONFIG_ID, callback, rate);
    }
    // Told even without a distributor, since the webcam limit depends on the chosen FPS alone.
    webcam_tab_->apply_fps_limit(rate);
}

void VideoConfigDialog::on_capture_backend_changed() {
    if (closed_) return;
    const std::string backend = capture_combo_->currentData().toString().toStdString();
    const int rate = output_fps();
    // The preview switches to the new choice at once, before anything is saved.
    if (boosted_) distributor()->boost(VIDEO_CONFIG_ID, rate, resolve_clip_backend(backend, rate));
    const int refresh_rate = get_monitor_refresh_rate();
    // Only WGC below the refresh rate is worth a warning: on a 60 Hz monitor 30 FPS asks the
    // question, 60 FPS does not.
    if (backend != "wgc" || rate >= refresh_rate) return;
    QMessageBox box(QMessageBox::Warning, "WGC Resource Warning", view_text(wgc_warning_text(refresh_rate, rate)),
                    QMessageBox::NoButton, this);
    QPushButton* bitblt = box.addButton("Switch to BitBlt", QMessageBox::AcceptRole);
    box.addButton("Keep WGC", QMessageBox::RejectRole);
    box.setDefaultButton(bitblt);
    box.exec();
    // The message box runs its own event loop, during which this dialog can be closed, so closed_
    // is tested again before the combo is touched.
    if (box.clickedButton() != bitblt || closed_) return;
    {
        // Without the blocker, setting the index would call this slot again from within itself.
        // The boost that the nested call would have made is therefore made below.
        const QSignalBlocker blocker(capture_combo_);
        capture_combo_->setCurrentIndex(capture_combo_->findData(QString("bitblt")));
    }
    if (boosted_) distributor()->boost(VIDEO_CONFIG_ID, rate, std::string("bitblt"));
}

// Runs on the GUI thread for each posted notification. The lock covers only the hand-over, so the
// capture thread does not wait while the frame is drawn.
void VideoConfigDialog::take_pending_frame() {
    BgrFrame frame;
    {
        std::lock_guard lock(slot_->mutex);
        frame = std::move(slot_->pending);
        // The empty slot is what lets the next frame post a notification again.
        slot_->pending = nullptr;
    }
    // The frame is null when the clean-up emptied the slot after this call had been queued.
    if (closed_ || !frame) return;
    show_frame(frame);
}

void VideoConfigDialog::show_frame(const BgrFrame& frame) {
    if (!frame || frame->empty()) return;
    canvas_->set_frame(frame);
    // With no preset size the ratio follows the frame itself and replaces the one taken from the
    // window: 1280 by 960 gives about 1.33. A preset's ratio is left alone.
    if (source_selected()) canvas_->set_aspect_ratio(static_cast<double>(frame->cols) / frame->rows);
}

// Prefers the distributor's latest frame and captures directly only when there is none. Without a
// distributor nothing happens, as the direct capture needs it too.
void VideoConfigDialog::refresh_preview() {
    if (closed_) return;
    FrameDistributor* frames = distributor();
    if (!frames) return;
    BgrFrame frame = frames->get_latest_frame();
    if (!frame) {
        try {
            if (PlatformBackend* desktop = platform()) frame = grab_game_frame(*frames, *desktop);
        } catch (const std::exception& e) {
            // A failed capture is not shown to the user; the canvas just keeps its present
            // picture, because show_frame() ignores null.
            video_dialog_log().debug("Direct capture failed: {}", e.what());
            frame = nullptr;
        }
    }
    show_frame(frame);
}

void VideoConfigDialog::choose_background() {
    const QString chosen = QFileDialog::getOpenFileName(
        this, "Select Background Image or Video", QString::fromStdString(background_path_), VIDEO_BACKGROUND_FILTER);
    // Cancelling the file dialog returns an empty string, which leaves the background as it was.
    if (!chosen.isEmpty()) use_background(chosen.toStdString());
}

// Changes the preview and the remembered path only; the configuration gets the path in save().
void VideoConfigDialog::use_background(const std::string& path) {
    if (closed_) return;
    background_path_ = path;
    background_label_->setText(QString::fromStdString(std::filesystem::path(path).filename().string()));
    load_background(path);
}

void VideoConfigDialog::clear_background() {
    if (closed_) return;
    background_path_.clear();
    background_label_->setText("None");
    load_background({});
}

// The timer is stopped first so that a still image chosen after a video is not left with a running
// timer; it starts again only if the loader has a video open. When the loader returns no picture,
// the canvas is not changed here.
void VideoConfigDialog::load_background(const std::string& path) {
    background_timer_->stop();
    const std::optional<QImage> picture = background_.load(path, config_.get(&AppConfig::ffmpeg_path));
    if (picture) canvas_->set_background(*picture);
    if (background_.video_open()) background_timer_->start(BACKGROUND_VIDEO_FRAME_MS);
}

void VideoConfigDialog::on_background_tick() {
    if (closed_) return;
    // A tick without a picture leaves the last one standing.
    if (QImage picture = background_.next_frame(); !picture.isNull()) canvas_->set_background(picture);
}

void VideoConfigDialog::save() {
    if (closed_) return;
    const QString resolution = resolution_combo_->currentData().toString();
    const QVariant fps = fps_combo_->currentData();
    const QVariant bitrate = bitrate_combo_->currentData();
    const QVariant backend = capture_combo_->currentData();
    const QVariant scaling = scaling_combo_->currentData();
    const auto [position_x, position_y] = canvas_->webcam_position();
    const WebcamCrop crop = canvas_->webcam_crop();
    // All fields change within one update call, and the webcam tab adds its own to the same
    // record. This has to come before accept(), whose clean-up shuts that tab down.
    config_.update([&](AppConfig& c) {
        // An entry without data gives an empty string, which is stored as "source".
        c.clip_resolution = resolution.isEmpty() ? "source" : resolution.toStdString();
        c.clip_fps = fps.isValid() ? fps.toInt() : FALLBACK_FPS;
        c.clip_bitrate = bitrate.isValid() ? bitrate.toString().toStdString() : "medium";
        c.clip_capture_backend = backend.isValid() ? backend.toString().toStdString() : "auto";
        c.clip_scaling = scaling.isValid() ? scaling.toString().toStdString() : "lanczos";
        c.capture_preview_background = background_path_;
        c.capture_blur_regions = blur_regions_to_json(canvas_->regions());
        c.clip_webcam_scale = canvas_->webcam_scale();
        c.clip_webcam_position_x = position_x;
        c.clip_webcam_position_y = position_y;
        c.clip_webcam_crop_x = crop.x;
        c.clip_webcam_crop_y = crop.y;
        c.clip_webcam_crop_w = crop.w;
        c.clip_webcam_crop_h = crop.h;
        webcam_tab_->write_to(c);
    });
    // Published after the update, because the record is built from the configuration as it now
    // stands.
    bus_.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config_));
    accept();
}

// Safe to repeat: the second call returns at once. closed_ is set first so that slots triggered
// during the remaining steps do nothing, and the timers stop before the background they read is
// released.
void VideoConfigDialog::cleanup() {
    if (closed_) return;
    closed_ = true;
    {
        // Waits for a callback that is just storing a frame. A notification already queued can
        // still run afterwards, but finds closed_ set and the slot empty.
        std::lock_guard lock(slot_->mutex);
        slot_->receiver = nullptr;
        slot_->pending = nullptr;
    }
    if (background_timer_) background_timer_->stop();
    if (count_timer_) count_timer_->stop();
    if (webcam_tab_) webcam_tab_->shutdown();
    if (boosted_) {
        FrameDistributor* frames = distributor();
        // Both calls undo what the constructor set up under the same identifier, and boosted_
        // guarantees that the pointer is not null.
        frames->unsubscribe(subscription_);
        subscription_.reset();
        frames->unboost(VIDEO_CONFIG_ID);
        boosted_ = false;
    }
    background_.release();
}

// Qt leads accept(), reject() and closing the window through here. The clean-up comes before the
// base call, which emits finished and so starts the deletion set up by show_video_config_dialog().
void VideoConfigDialog::done(int result) {
    cleanup();
    QDialog::done(result);
}

// Keeps to one dialog per pointer: if open still refers to one, it is only brought to the front
// and the other arguments go unused. The QPointer turns null by itself once the dialog is deleted,
// so the next call creates a new one.
VideoConfigDialog* show_video_config_dialog(QPointer<VideoConfigDialog>& open, SharedConfig& config,
                                            const std::string& config_path, EventBus& bus,
                                            FrameDistributor* distributor, QWidget* parent) {
    if (!open) {
        open = new VideoConfigDialog(config, config_path, bus, distributor, parent);
        QObject::connect(open, &QDialog::finished, open, &QObject::deleteLater);
        open->show();
    }
    open->raise();
    open->activateWindow();
    return open;
}

void open_window_video_config(MainWindow& window) {
    // The dialog is created as a direct child of the window, so the window's own children tell
    // whether one exists and no pointer has to be stored.
    QPointer<VideoConfigDialog> open = window.findChild<VideoConfigDialog*>(QString(), Qt::FindDirectChildrenOnly);
    // Read before the call below, which fills the pointer in.
    const bool opened = open.isNull();
    const MainWindowServices& services = window.services();
    VideoConfigDialog* dialog = show_video_config_dialog(open, services.config, services.config_path,
                                                         services.event_bus, window.frame_distributor(), &window);
    // Connected for a new dialog only, or each further call would add another connection.
    // Rejecting makes the dialog give up its subscription when the window starts cleaning up.
    if (opened) QObject::connect(&window, &MainWindow::cleaning_up, dialog, &QDialog::reject);
}

}  // namespace quillane
