/*
 * Edits the microphone filter settings and lets the user hear and see their effect before saving.
 * The widgets hold the edited values until save; a change arms timers that rebuild the level meter
 * and, if there is one, the audio check. Previews are made and started on worker threads and
 * reached through a PreviewSlot, so the GUI thread can cancel one that is not ready yet.
 * Generation counters make the GUI drop signals from a replaced start. Closing stops both
 * previews, and the destructor also joins the threads.
 */
#include "ui/capture/mic_filter_dialog.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "capture/capture_constants.h"
#include "capture/ffmpeg_discovery.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/threads.h"
#include "gui_base/theme.h"

namespace quillane {
namespace {

const Logger& mic_dialog_log() { return get_logger("MicFilterDialog"); }

class QtRestartTimer : public RestartTimer {
public:
    QtRestartTimer(int interval_ms, std::function<void()> fire) {
        // Single-shot and restarted by start: each call begins the interval again, so a dragged
        // slider fires once, after it has rested for interval_ms.
        timer_.setSingleShot(true);
        timer_.setInterval(interval_ms);
        QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

// One row of a filter's grid.
struct SpinRow {
    const char* label;
    double minimum;
    double maximum;
    double step;
    int decimals;
    const char* tip;
};

// The row order is a contract: build fills spins_[0] to spins_[3] from it, and current_settings
// and reset_to_defaults go by those positions. The threshold needs three decimals, since its step
// is 0.005.
constexpr SpinRow GATE_ROWS[] = {
    {"Threshold:", 0.001, 1.0, 0.005, 3,
     "Linear amplitude (0-1) below which the gate reduces signal.\nLower = only gate near-silence. Higher = gate "
     "more aggressively.\nDefault: 0.01 (~-40 dB)"},
    {"Ratio:", 1.0, 20.0, 0.5, 1,
     "How aggressively signal below threshold is reduced.\n2 = gentle, 10+ = hard gate. Default: 10.0"},
    {"Attack (ms):", 0.1, 500.0, 1.0, 1, "How fast the gate opens. Default: 10 ms"},
    {"Release (ms):", 10.0, 5000.0, 10.0, 1, "How fast the gate closes. Default: 100 ms"},
};
// These four become spins_[4] to spins_[7], because build adds this grid after the gate's.
constexpr SpinRow COMPRESSOR_ROWS[] = {
    {"Threshold (dB):", -60.0, 0.0, 1.0, 1, "Level above which compression starts. Default: -20 dB"},
    {"Ratio:", 1.0, 20.0, 0.5, 1, "Compression ratio (e.g. 4:1). Default: 4.0"},
    {"Attack (ms):", 0.1, 500.0, 1.0, 1, "How fast the compressor reacts. Default: 5 ms"},
    {"Release (ms):", 10.0, 5000.0, 10.0, 1, "How fast the compressor releases. Default: 100 ms"},
};

QLabel* mic_section_label(const char* text, int top_margin, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QString("font-weight: bold; margin-top: %1px;").arg(top_margin));
    return label;
}

QLabel* mic_muted_label(const char* text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED));
    return label;
}

QFrame* mic_separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QSlider* mic_slider(int maximum, int value, QWidget* parent) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, maximum);
    slider->setValue(value);
    return slider;
}

QLabel* mic_percent_label(int value, QWidget* parent) {
    auto* label = new QLabel(QString("%1%").arg(value), parent);
    label->setFixedWidth(40);
    return label;
}

std::string missing_model_text() {
    const std::filesystem::path folder = default_ffmpeg_places().user_bin;
    return fmt::format(
        "Not active: the noise model {} is not installed, so clips and recordings are made without noise "
        "suppression. It is downloaded before the first clip or recording from the recording bar, or it can be "
        "placed in {} by hand.",
        RNNOISE_MODEL_NAME, folder.string());
}

// The whole part of a fraction in percent, as the sliders show it.
int mic_percent(double fraction) { return static_cast<int>(std::clamp(fraction * 100.0, -1e6, 1e6)); }

}  // namespace

MicFilterDialog::MicFilterDialog(SharedConfig& config, std::string config_path, EventBus& bus, QWidget* parent,
                                 MicDialogHooks hooks)
    : QDialog(parent), config_(config), config_path_(std::move(config_path)), bus_(bus), hooks_(std::move(hooks)) {
    if (!hooks_.make_check)
        hooks_.make_check = [](const MicPreviewOptions& o) { return std::make_unique<AudioCheck>(o); };
    if (!hooks_.make_meter)
        hooks_.make_meter = [](const MicPreviewOptions& o) { return std::make_unique<FilteredMicMeter>(o); };
    if (!hooks_.find_model) hooks_.find_model = [] { return find_rnnoise_model(); };
    if (!hooks_.make_timer)
        hooks_.make_timer = [](int ms, std::function<void()> fire) {
            return std::make_unique<QtRestartTimer>(ms, std::move(fire));
        };
    build();
    // Rebuilds an existing check with the current values, since options are handed over only when
    // a preview is made. The test of check_ covers a check that failed while the timer was
    // running.
    check_restart_ = hooks_.make_timer(MIC_CHECK_RESTART_MS, [this] {
        if (closed_ || !check_) return;
        stop_check();
        check_button_->setText("Audio Check");
        clear_error();
        start_check();
    });
    meter_restart_ = hooks_.make_timer(MIC_METER_RESTART_MS, [this] {
        if (!closed_) start_meter();
    });
    // The signals are emitted on worker threads; queued connections run the slots on the GUI
    // thread, where widgets may be used.
    connect(this, &MicFilterDialog::check_started, this, &MicFilterDialog::on_check_started, Qt::QueuedConnection);
    connect(this, &MicFilterDialog::check_failed, this, &MicFilterDialog::on_check_failed, Qt::QueuedConnection);
    connect(this, &MicFilterDialog::meter_started, this, &MicFilterDialog::on_meter_started, Qt::QueuedConnection);
    start_meter();
}

MicFilterDialog::~MicFilterDialog() {
    closed_ = true;
    stop_check();
    stop_meter();
    // The thread bodies capture this and emit its signals, so they must end before the object
    // goes. The slots are cancelled first, so a preview still being made is dropped instead of
    // started.
    for (auto& start : threads_)
        if (start.thread.joinable()) start.thread.join();
}

void MicFilterDialog::build() {
    setWindowTitle("Mic Settings");
    setMinimumWidth(460);
    const AppConfig c = config_.snapshot();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        mic_muted_label("These settings are applied to the microphone track during clip encoding. Use "
                        "Audio Check to preview the effect in real time.",
                        this));

    layout->addWidget(mic_section_label("Mic Volume", 6, this));
    auto* volume_row = new QHBoxLayout();
    // A stored gain of 1.5 shows as 150. The slider cuts off outside 0 to 300, so a gain above 3.0
    // shows as 300 percent and is saved as 3.0.
    volume_ = mic_slider(300, mic_percent(c.clip_audio_mic_gain), this);
    volume_->setTickPosition(QSlider::TicksBelow);
    volume_->setTickInterval(50);
    volume_label_ = mic_percent_label(volume_->value(), this);
    volume_row->addWidget(volume_, 1);
    volume_row->addWidget(volume_label_);
    layout->addLayout(volume_row);
    layout->addWidget(mic_separator(this));

    layout->addWidget(mic_section_label("Noise Suppression", 6, this));
    layout->addWidget(mic_muted_label("Neural network voice denoiser (RNNoise).", this));
    ns_box_ = new QCheckBox("Enabled", this);
    ns_box_->setChecked(c.clip_audio_noise_suppression);
    layout->addWidget(ns_box_);
    // Without its model the denoiser is left out of every microphone track: say so here rather
    // than let the box promise what encoding will not do.
    model_note_ = new QLabel(QString::fromStdString(missing_model_text()), this);
    model_note_->setObjectName("noiseModelNote");
    model_note_->setWordWrap(true);
    model_note_->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::WARNING));
    // Decided once, when the dialog is built. It needs hooks_.find_model, so the constructor must
    // fill the hooks before it calls build.
    model_note_->setVisible(!hooks_.find_model());
    layout->addWidget(model_note_);
    auto* strength_row = new QHBoxLayout();
    strength_row->addWidget(new QLabel("Strength:", this));
    strength_ = mic_slider(100, mic_percent(c.clip_audio_ns_mix), this);
    strength_->setToolTip("0% = bypass, 100% = fully denoised. Default: 100%");
    strength_label_ = mic_percent_label(strength_->value(), this);
    strength_row->addWidget(strength_, 1);
    strength_row->addWidget(strength_label_);
    layout->addLayout(strength_row);
    layout->addWidget(mic_separator(this));

    // The array references admit exactly four rows and four values. Each box is appended to
    // spins_, so the order of the two calls fixes the indexes used elsewhere.
    const auto add_grid = [this, layout](const SpinRow(&rows)[4], const double(&values)[4]) {
        auto* grid = new QGridLayout();
        grid->setColumnMinimumWidth(0, 130);
        for (int i = 0; i < 4; ++i) {
            const SpinRow& row = rows[i];
            auto* box = new QDoubleSpinBox(this);
            box->setRange(row.minimum, row.maximum);
            box->setSingleStep(row.step);
            // Set before the value, which is rounded to the decimals in force: with the default of
            // two, 0.012 would become 0.01.
            box->setDecimals(row.decimals);
            box->setValue(values[i]);
            box->setToolTip(row.tip);
            grid->addWidget(new QLabel(row.label, this), i, 0);
            grid->addWidget(box, i, 1);
            spins_.push_back(box);
        }
        layout->addLayout(grid);
    };

    layout->addWidget(mic_section_label("Noise Gate", 2, this));
    layout->addWidget(mic_muted_label("Reduces audio below a threshold (agate).", this));
    gate_box_ = new QCheckBox("Enabled", this);
    gate_box_->setChecked(c.clip_audio_noise_gate);
    layout->addWidget(gate_box_);
    add_grid(GATE_ROWS, {c.clip_audio_gate_threshold, c.clip_audio_gate_ratio, c.clip_audio_gate_attack,
                         c.clip_audio_gate_release});
    layout->addWidget(mic_separator(this));

    layout->addWidget(mic_section_label("Compressor", 2, this));
    layout->addWidget(mic_muted_label("Dynamic range compression (acompressor).", this));
    comp_box_ = new QCheckBox("Enabled", this);
    comp_box_->setChecked(c.clip_audio_compressor);
    layout->addWidget(comp_box_);
    add_grid(COMPRESSOR_ROWS, {c.clip_audio_comp_threshold, c.clip_audio_comp_ratio, c.clip_audio_comp_attack,
                               c.clip_audio_comp_release});
    layout->addWidget(mic_separator(this));

    auto* check_row = new QHBoxLayout();
    check_button_ = new QPushButton("Audio Check", this);
    check_button_->setToolTip(
        "Play back your microphone through the speakers\nwith the current filters and gain "
        "applied.");
    level_bar_ = new LevelBar(250, this);
    error_label_ = new QLabel(this);
    error_label_->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::ERROR));
    error_label_->hide();
    check_row->addWidget(check_button_);
    check_row->addWidget(level_bar_);
    check_row->addWidget(error_label_);
    check_row->addStretch(1);
    layout->addLayout(check_row);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* reset = new QPushButton("Reset All to Defaults", this);
    auto* cancel = new QPushButton("Cancel", this);
    auto* save_button = new QPushButton("Save", this);
    save_button->setObjectName("accentButton");
    buttons->addWidget(reset);
    buttons->addWidget(cancel);
    buttons->addWidget(save_button);
    layout->addLayout(buttons);

    poll_ = new QTimer(this);
    poll_->setInterval(MIC_METER_POLL_MS);
    connect(poll_, &QTimer::timeout, this, [this] { poll_meter(); });

    // Connected only now that the initial values are in place: settings_changed uses the restart
    // timers, which the constructor creates after build returns.
    connect(volume_, &QSlider::valueChanged, this, [this](int value) {
        volume_label_->setText(QString("%1%").arg(value));
        settings_changed();
    });
    connect(strength_, &QSlider::valueChanged, this, [this](int value) {
        strength_label_->setText(QString("%1%").arg(value));
        settings_changed();
    });
    for (QCheckBox* box : {ns_box_, gate_box_, comp_box_})
        connect(box, &QCheckBox::toggled, this, [this] { settings_changed(); });
    for (QDoubleSpinBox* box : spins_)
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { settings_changed(); });
    connect(check_button_, &QPushButton::clicked, this, [this] { toggle_check(); });
    connect(reset, &QPushButton::clicked, this, [this] { reset_to_defaults(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_button, &QPushButton::clicked, this, [this] { save(); });
}

// Reads the widgets, so it belongs on the GUI thread. The indexes follow the two add_grid calls in
// build, and the strength slider's 0 to 100 becomes a mix of 0.0 to 1.0.
MicFilterSettings MicFilterDialog::current_settings() const {
    MicFilterSettings s;
    s.noise_suppression = ns_box_->isChecked();
    s.noise_gate = gate_box_->isChecked();
    s.compressor = comp_box_->isChecked();
    s.ns_mix = strength_->value() / 100.0;
    s.gate_threshold = spins_[0]->value();
    s.gate_ratio = spins_[1]->value();
    s.gate_attack = spins_[2]->value();
    s.gate_release = spins_[3]->value();
    s.comp_threshold = spins_[4]->value();
    s.comp_ratio = spins_[5]->value();
    s.comp_attack = spins_[6]->value();
    s.comp_release = spins_[7]->value();
    return s;
}

double MicFilterDialog::current_gain() const { return volume_->value() / 100.0; }

// True from the request on, also while the preview is still being made on its thread.
bool MicFilterDialog::check_running() const { return check_ != nullptr; }
bool MicFilterDialog::meter_running() const { return meter_ != nullptr; }

// Mixes two sources: device and FFmpeg path come from the shared configuration, gain and filters
// from the unsaved widgets. It is called on the GUI thread and the worker gets the result by
// value, so the worker needs no widget.
MicPreviewOptions MicFilterDialog::preview_options() const {
    MicPreviewOptions options;
    config_.read([&options](const AppConfig& c) {
        options.mic_device = c.clip_mic_device;
        options.ffmpeg_path = c.ffmpeg_path;
    });
    options.mic_gain = current_gain();
    options.filters = current_settings();
    options.find_model = hooks_.find_model;
    return options;
}

// Restarting a timer puts off the rebuild until the changes pause. The check timer is armed only
// for a check that exists, so moving a slider does not start playback by itself.
void MicFilterDialog::settings_changed() {
    if (closed_) return;
    if (check_) check_restart_->start();
    meter_restart_->start();
}

// Runs body on a new thread and first clears away the finished ones, so the list does not keep an
// entry for every settings change. Unfinished threads stay, as joining them here would block the
// GUI; the destructor joins what is left.
void MicFilterDialog::run_on_thread(const char* name, std::function<void()> body) {
    std::erase_if(threads_, [](StartThread& start) {
        if (!start.done->load()) return false;
        start.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({done, start_thread(name, [body = std::move(body), done] {
                            body();
                            done->store(true);
                        })});
}

void MicFilterDialog::toggle_check() {
    if (closed_) return;
    if (check_) {
        stop_check();
        check_button_->setText("Audio Check");
        return;
    }
    clear_error();
    start_check();
}

// Settles the race between a stop and a start in progress. If nothing is adopted yet, the flag
// makes the later adopt fail; otherwise the preview is stopped here. It may be called again, and a
// standard exception from the preview is only logged.
void PreviewSlot::stop() {
    std::shared_ptr<MicPreview> made;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        made = preview_;
    }
    // The lock is released by now, so a slow stop does not hold up preview or adopt.
    if (!made) return;
    try {
        made->stop();
    } catch (const std::exception& e) {
        mic_dialog_log().debug("Preview stop failed: {}", e.what());
    }
}

// False means stop came first: the caller must not start the preview and just drops it. The test
// and the assignment share one lock, so a stop can't slip between them unseen.
bool PreviewSlot::adopt(std::shared_ptr<MicPreview> made) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    preview_ = std::move(made);
    return true;
}

std::shared_ptr<MicPreview> PreviewSlot::preview() const {
    std::lock_guard lock(mutex_);
    return preview_;
}

// check_ is set before the thread exists, so toggle_check and the timer already see a check. The
// button is off until on_check_started, on_check_failed or stop_check enables it again.
void MicFilterDialog::start_check() {
    auto slot = std::make_shared<PreviewSlot>();
    check_ = slot;
    const unsigned generation = ++check_generation_;
    check_button_->setEnabled(false);
    // preview_options is evaluated in the capture list, on the GUI thread; making and starting the
    // preview may take time or throw, and happen on the new thread.
    run_on_thread("audio-check-start", [this, slot, make = hooks_.make_check, options = preview_options(), generation] {
        try {
            std::shared_ptr<MicPreview> check = make(options);
            if (!slot->adopt(check)) return;  // stopped while it was being made
            check->start();
            emit check_started(generation);
        } catch (const std::exception& e) {
            mic_dialog_log().error("Audio check failed: {}", e.what());
            slot->stop();
            emit check_failed(generation, QString::fromStdString(e.what()));
        }
    });
}

void MicFilterDialog::stop_check() {
    if (!check_) return;
    const std::shared_ptr<PreviewSlot> slot = std::move(check_);
    check_.reset();
    // Makes signals already queued stale: if the start took number 5, the counter is now 6 and
    // on_check_started(5) returns early. The button must therefore be enabled here.
    ++check_generation_;
    check_restart_->stop();
    slot->stop();
    check_button_->setEnabled(true);
}

void MicFilterDialog::on_check_started(unsigned generation) {
    if (closed_ || generation != check_generation_) return;
    check_button_->setEnabled(true);
    check_button_->setText("Stop Check");
}

// The worker has stopped the slot already, so resetting the pointer is enough. The button text
// needs no change, since it becomes Stop Check only on success.
void MicFilterDialog::on_check_failed(unsigned generation, const QString& error) {
    if (closed_ || generation != check_generation_) return;
    check_.reset();
    check_button_->setEnabled(true);
    show_error(QString("Error: %1").arg(error));
}

// Replaces a running meter, so the timer can call it without asking first. Unlike in the audio
// check, a failure is only logged: no signal is sent and polling does not begin.
void MicFilterDialog::start_meter() {
    stop_meter();
    auto slot = std::make_shared<PreviewSlot>();
    meter_ = slot;
    const unsigned generation = ++meter_generation_;
    run_on_thread("meter-start", [this, slot, make = hooks_.make_meter, options = preview_options(), generation] {
        try {
            std::shared_ptr<MicPreview> meter = make(options);
            if (!slot->adopt(meter)) return;
            meter->start();
            emit meter_started(generation);
        } catch (const std::exception& e) {
            mic_dialog_log().debug("Could not start filtered meter: {}", e.what());
            slot->stop();
        }
    });
}

void MicFilterDialog::stop_meter() {
    poll_->stop();
    if (!meter_) return;
    const std::shared_ptr<PreviewSlot> slot = std::move(meter_);
    meter_.reset();
    ++meter_generation_;
    slot->stop();
}

void MicFilterDialog::on_meter_started(unsigned generation) {
    if (closed_ || generation != meter_generation_) return;
    poll_->start();
}

void MicFilterDialog::poll_meter() {
    // The slot may be gone or still empty; both give null and leave the bar alone.
    const std::shared_ptr<MicPreview> meter = meter_ ? meter_->preview() : nullptr;
    if (!meter) return;
    const double peak = meter->peak();
    // Peaks are shown at twice their size: 0.3 fills 0.6 of the bar, and 0.5 or more fills it.
    // Zero, a negative value and NaN all fail the test and show 0.
    level_bar_->set_level(peak > 0.0 ? std::min(1.0, peak * 2.0) : 0.0);
}

// The message takes the bar's place in the row; clear_error swaps them back.
void MicFilterDialog::show_error(const QString& text) {
    level_bar_->hide();
    error_label_->setText(text);
    error_label_->show();
}

void MicFilterDialog::clear_error() {
    error_label_->hide();
    error_label_->clear();
    level_bar_->show();
}

// Changes only the widgets; the configuration is untouched until save. Each setter that alters a
// value leads to settings_changed, but the restarted timers fold these calls into one rebuild.
void MicFilterDialog::reset_to_defaults() {
    volume_->setValue(mic_percent(DEFAULT_GAIN));
    for (QCheckBox* box : {ns_box_, gate_box_, comp_box_}) box->setChecked(true);
    strength_->setValue(mic_percent(DEFAULT_NS_MIX));
    const double values[] = {DEFAULT_GATE_THRESHOLD, DEFAULT_GATE_RATIO, DEFAULT_GATE_ATTACK, DEFAULT_GATE_RELEASE,
                             DEFAULT_COMP_THRESHOLD, DEFAULT_COMP_RATIO, DEFAULT_COMP_ATTACK, DEFAULT_COMP_RELEASE};
    for (std::size_t i = 0; i < spins_.size(); ++i) spins_[i]->setValue(values[i]);
}

void MicFilterDialog::save() {
    if (closed_) return;
    stop_check();
    stop_meter();
    const MicFilterSettings s = current_settings();
    const double gain = current_gain();
    config_.update([&](AppConfig& c) {
        c.clip_audio_mic_gain = gain;
        c.clip_audio_noise_suppression = s.noise_suppression;
        c.clip_audio_ns_mix = s.ns_mix;
        c.clip_audio_noise_gate = s.noise_gate;
        c.clip_audio_gate_threshold = s.gate_threshold;
        c.clip_audio_gate_ratio = s.gate_ratio;
        c.clip_audio_gate_attack = s.gate_attack;
        c.clip_audio_gate_release = s.gate_release;
        c.clip_audio_compressor = s.compressor;
        c.clip_audio_comp_threshold = s.comp_threshold;
        c.clip_audio_comp_ratio = s.comp_ratio;
        c.clip_audio_comp_attack = s.comp_attack;
        c.clip_audio_comp_release = s.comp_release;
    });
    // Published after the update, so the record is built from the new values.
    bus_.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config_));
    accept();
}

// accept and reject both arrive here, so each of them cleans up. closed_ is set first so that
// queued slots and timer callbacks return early. The timers are stopped separately, because
// stop_check returns before it reaches its timer when there is no check.
void MicFilterDialog::done(int result) {
    closed_ = true;
    check_restart_->stop();
    meter_restart_->stop();
    stop_check();
    stop_meter();
    QDialog::done(result);
}

int open_mic_filter_dialog(SharedConfig& config, const std::string& config_path, EventBus& bus, QWidget* parent) {
    MicFilterDialog dialog(config, config_path, bus, parent);
    return dialog.exec();
}

}  // namespace quillane
