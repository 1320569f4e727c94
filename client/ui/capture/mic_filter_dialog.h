#pragma once
// "Mic Settings": the microphone gain and the three microphone filters that encoding applies to
// the microphone track, with a live level meter of the filtered microphone from the moment it
// opens and an "Audio Check" that plays it through the speakers. Both previews restart shortly
// after every change (the check 300 ms, the meter 500 ms after the last one); the settings reach
// the configuration only with "Save". Every way of closing stops both previews at once.
//
// Threads: the check and the meter are made and started (which opens the audio library, looks for
// FFmpeg and opens streams) on "audio-check-start" and "meter-start", which report back through
// queued signals; the dialog joins them when it goes. Stale reports of a replaced preview are
// dropped by a generation count.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QDialog>
#include <QWidget>

#include "capture/audio_check.h"
#include "ui/widgets/level_bar.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace quillane {

class EventBus;
class SharedConfig;

inline constexpr int MIC_METER_POLL_MS = 50;
inline constexpr int MIC_CHECK_RESTART_MS = 300;
inline constexpr int MIC_METER_RESTART_MS = 500;

// A single-shot timer the dialog restarts; tests give one driven by a clock of their own.
class RestartTimer {
public:
    virtual ~RestartTimer() = default;
    virtual void start() = 0;  // (re)starts the interval
    virtual void stop() = 0;
    virtual bool active() const = 0;
};
using RestartTimerFactory = std::function<std::unique_ptr<RestartTimer>(int interval_ms, std::function<void()> fire)>;
using MicPreviewFactory = std::function<std::unique_ptr<MicPreview>(const MicPreviewOptions&)>;

// What the dialog makes its previews and restart timers with; empty members take the real ones
// (AudioCheck, FilteredMicMeter, QTimer).
struct MicDialogHooks {
    MicPreviewFactory make_check;
    MicPreviewFactory make_meter;
    RestartTimerFactory make_timer;
    // Where the noise model is (the previews' denoiser and the note under "Noise Suppression");
    // empty: find_rnnoise_model.
    ModelFinder find_model;
};

// A preview that a start thread makes and starts: the dialog stops it through here, before or
// after it exists (a preview made after the stop is dropped unstarted).
class PreviewSlot {
public:
    void stop();
    // Keeps made unless the slot was stopped; false then.
    bool adopt(std::shared_ptr<MicPreview> made);
    std::shared_ptr<MicPreview> preview() const;

private:
    mutable std::mutex mutex_;  // guards preview_ and cancelled_
    std::shared_ptr<MicPreview> preview_;
    bool cancelled_ = false;
};

class MicFilterDialog : public QDialog {
    Q_OBJECT

public:
    MicFilterDialog(SharedConfig& config, std::string config_path, EventBus& bus, QWidget* parent = nullptr,
                    MicDialogHooks hooks = {});
    ~MicFilterDialog() override;

    // The settings as the controls show them.
    MicFilterSettings current_settings() const;
    double current_gain() const;

    QSlider* volume_slider() const { return volume_; }
    QLabel* volume_label() const { return volume_label_; }
    QSlider* strength_slider() const { return strength_; }
    QCheckBox* noise_suppression_box() const { return ns_box_; }
    QCheckBox* noise_gate_box() const { return gate_box_; }
    QCheckBox* compressor_box() const { return comp_box_; }
    // The eight spin boxes: gate threshold, ratio, attack, release, then the compressor's.
    const std::vector<QDoubleSpinBox*>& spin_boxes() const { return spins_; }
    QPushButton* check_button() const { return check_button_; }
    QLabel* error_label() const { return error_label_; }
    // Shown while the noise model is missing: noise suppression is then skipped.
    QLabel* model_note() const { return model_note_; }
    LevelBar* level_bar() const { return level_bar_; }
    QTimer* meter_poll() const { return poll_; }
    bool check_running() const;
    bool meter_running() const;

    // "Audio Check": starts a check, or stops the running one.
    void toggle_check();
    // One 50 ms tick: the meter's peak onto the level bar.
    void poll_meter();
    // "Reset All to Defaults": the dialog's reset values; nothing is saved.
    void reset_to_defaults();
    // Stops both previews, writes the 13 keys, saves, announces the change and closes as accepted.
    void save();

    void done(int result) override;

signals:
    void check_started(unsigned generation);
    void check_failed(unsigned generation, QString error);
    void meter_started(unsigned generation);

private:
    void build();
    void settings_changed();
    MicPreviewOptions preview_options() const;
    void start_check();
    void stop_check();
    void start_meter();
    void stop_meter();
    void on_check_started(unsigned generation);
    void on_check_failed(unsigned generation, const QString& error);
    void on_meter_started(unsigned generation);
    void show_error(const QString& text);
    void clear_error();
    // Runs body on a thread of this dialog's, joined when the dialog goes.
    void run_on_thread(const char* name, std::function<void()> body);

    SharedConfig& config_;
    const std::string config_path_;
    EventBus& bus_;
    MicDialogHooks hooks_;
    bool closed_ = false;

    QSlider* volume_ = nullptr;
    QLabel* volume_label_ = nullptr;
    QCheckBox* ns_box_ = nullptr;
    QSlider* strength_ = nullptr;
    QLabel* strength_label_ = nullptr;
    QCheckBox* gate_box_ = nullptr;
    QCheckBox* comp_box_ = nullptr;
    std::vector<QDoubleSpinBox*> spins_;
    QPushButton* check_button_ = nullptr;
    LevelBar* level_bar_ = nullptr;
    QLabel* error_label_ = nullptr;
    QLabel* model_note_ = nullptr;
    QTimer* poll_ = nullptr;
    std::unique_ptr<RestartTimer> check_restart_;
    std::unique_ptr<RestartTimer> meter_restart_;

    // Shared with the start threads, which make the previews there (opening the audio library
    // may take a while) and may still hold them after the dialog let go.
    std::shared_ptr<PreviewSlot> check_;
    std::shared_ptr<PreviewSlot> meter_;
    unsigned check_generation_ = 0;
    unsigned meter_generation_ = 0;

    struct StartThread {
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };
    std::vector<StartThread> threads_;  // GUI thread only; joined in the destructor
};

// What the settings page's microphone button runs: the dialog, modally; its result.
int open_mic_filter_dialog(SharedConfig& config, const std::string& config_path, EventBus& bus, QWidget* parent);

}  // namespace quillane
