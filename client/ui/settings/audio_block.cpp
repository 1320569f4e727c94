/*
 * Builds the rows for system audio and the microphone, and runs a live level meter for each while
 * the page is shown. Showing the page lists the devices on a worker; when that ends, well or
 * badly, one timer starts and a second worker opens both meters. Widget values and settings are
 * read before a job is started, so the worker lambdas hold copies and touch no widget. Results
 * come back through adopt_game and adopt_mic, which keep a meter only if its generation is still
 * current. Stopping or changing a device raises the generation, so a late result cannot replace a
 * newer meter.
 */
#include "ui/settings/audio_block.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include "capture/audio_utils.h"
#include "core/config.h"
#include "core/logging.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_services.h"
#include "ui/settings/settings_workers.h"
#include "ui/settings/video_section.h"
#include "ui/widgets/level_bar.h"

namespace quillane {

namespace {

// The reference is looked up on the first call and reused afterwards.
const Logger& audio_block_log() {
    static const Logger& logger = get_logger("Settings");
    return logger;
}

// Carries both results of one start job. Either pointer may be null, when its opener is absent or
// threw, and the adopt methods ignore a null.
struct OpenedMeters {
    std::shared_ptr<LevelSource> game;
    std::shared_ptr<LevelSource> mic;
};

// The first entry stores an empty string, which is how the system default is kept in the settings.
// For the others the device name is both the text shown and the value stored.
std::vector<RowChoice> device_choices(const std::vector<std::string>& names) {
    std::vector<RowChoice> choices{{"System Default", QString()}};
    for (const auto& name : names) choices.push_back({QString::fromStdString(name), QString::fromStdString(name)});
    return choices;
}

// The row starts with the system default as its sole choice, because the real names arrive later
// from refresh_devices. Without keep_unknown a configured device would have no matching entry
// until then.
SettingRow device_row(std::string key, std::string AppConfig::*field, QString label) {
    SettingRow row = choice_row(std::move(key), field, std::move(label), device_choices({}));
    row.keep_unknown = true;
    return row;
}

// The fixed width keeps the row from shifting as the text grows from "0%" to "300%".
QLabel* volume_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedWidth(40);
    return label;
}

QLabel* bold_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet("font-weight: bold;");
    return label;
}

}  // namespace

// Rows appear in the order they are added here. The final update_process_audio call needs
// process_, hint_, device_label_ and output_, so it has to stay after all of them are set.
AudioBlock::AudioBlock(SettingsContext& context, SectionLayout& section, VideoGroups& groups) : context_(context) {
    QWidget* box = section.box();
    section.add_wide(bold_label("System Audio", box));
    SettingBinding* record = section.add(check_row(
        QUILLANE_SETTING(clip_audio_enabled), "Record system audio",
        "Captures audio from your output device via WASAPI loopback.\nThis includes all sounds playing through the "
        "selected device."));
    process_ = section.add(check_row(
        QUILLANE_SETTING(clip_audio_process_capture), "Capture game audio only",
        "Records only audio from the game process instead of all system audio.\nRequires Windows 10 version 2004 or "
        "later.\nWhen disabled, uses the output device below to capture all audio."));
    hint_ = new QLabel(box);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setWordWrap(true);
    hint_->setStyleSheet("color: #888888; font-size: 11px; margin-left: 20px;");
    section.add_wide(hint_);
    output_ = section.add(device_row(QUILLANE_SETTING(clip_audio_device), "Output device:"));
    // last_label refers to the row just added, so this must directly follow the output device row.
    device_label_ = section.last_label();
    QLabel* game_label = volume_label(box);
    SettingBinding* game_gain =
        section.add_with(percent_row(QUILLANE_SETTING(clip_audio_game_gain), "Game volume:", 0, 300), game_label);
    // The cast is unchecked: it relies on percent_row making a QSlider as its control. The
    // microphone volume below depends on the same thing.
    game_volume_ = static_cast<QSlider*>(game_gain->control());
    system_bar_ = new LevelBar(300, box);
    section.add_row("Level:", system_bar_);

    section.add_wide(bold_label("Microphone", box));
    SettingBinding* record_mic = section.add(check_row(QUILLANE_SETTING(clip_mic_enabled), "Record microphone"));
    mic_ = section.add(device_row(QUILLANE_SETTING(clip_mic_device), "Microphone:"));
    QLabel* mic_label = volume_label(box);
    SettingBinding* mic_gain =
        section.add_with(percent_row(QUILLANE_SETTING(clip_audio_mic_gain), "Mic volume:", 0, 300), mic_label);
    mic_volume_ = static_cast<QSlider*>(mic_gain->control());
    mic_bar_ = new LevelBar(300, box);
    section.add_row("Level:", mic_bar_);
    filter_ = new QPushButton("Filter Settings...", box);
    filter_->setToolTip(
        "Configure noise suppression, noise gate, and compressor\nfilters for the microphone track. Includes audio "
        "check.");
    // Without a dialog supplied by the services the button stays visible but cannot be pressed.
    filter_->setEnabled(static_cast<bool>(context.services.dialogs.mic_filter));
    QHBoxLayout* line = section.add_line();
    line->addWidget(filter_);
    line->addStretch(1);

    // A mark every 50 on a range of 0 to 300 gives seven marks, with 100, the unchanged volume, on
    // one of them.
    for (QSlider* slider : {game_volume_, mic_volume_}) {
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setTickInterval(50);
    }
    // The text is set once by hand because valueChanged fires only on a later change. Using the
    // label as the connection's context ends the connection when the label is destroyed.
    const auto follow = [](QSlider* slider, QLabel* label) {
        label->setText(QString("%1%").arg(slider->value()));
        connect(slider, &QSlider::valueChanged, label,
                [label](int value) { label->setText(QString("%1%").arg(value)); });
    };
    follow(game_volume_, game_label);
    follow(mic_volume_, mic_label);

    // These controls are handed over to be enabled as a group. The output device is among them
    // although it also depends on game-only capture, so enabling the whole list must be followed
    // by set_internal_enabled to apply that second condition again.
    const std::vector<QWidget*> internal{record->control(),     process_->control(), output_->control(), game_volume_,
                                         record_mic->control(), mic_->control(),     mic_volume_,        filter_};
    groups.internal.insert(groups.internal.end(), internal.begin(), internal.end());

    connect(process_, &SettingBinding::edited, this, &AudioBlock::update_process_audio);
    connect(output_, &SettingBinding::edited, this, &AudioBlock::restart_game_meter);
    connect(mic_, &SettingBinding::edited, this, &AudioBlock::restart_mic_meter);
    connect(filter_, &QPushButton::clicked, this, &AudioBlock::open_filter_dialog);
    // shown_ is set before the refresh because the refresh's callbacks check it before starting
    // the meters. If the page is hidden while the devices are still being listed, they find it
    // false and no meter starts.
    context.on_show([this] {
        shown_ = true;
        refresh_devices();
    });
    context.on_hide([this] {
        shown_ = false;
        stop_meters();
    });
    update_process_audio();
}

AudioBlock::~AudioBlock() = default;

// The flag is stored rather than applied directly, since update_process_audio combines it with the
// game-only state whenever either one changes.
void AudioBlock::set_internal_enabled(bool enabled) {
    internal_enabled_ = enabled;
    update_process_audio();
}

// Game-only capture counts only when it is both ticked and supported. Ticked on a system without
// support, the output device stays selectable, because it is what gets recorded. The label follows
// game-only capture alone, while the combo box also needs the internal group to be enabled.
void AudioBlock::update_process_audio() {
    const bool ticked = process_->value().toBool();
    bool supported = false;
    try {
        supported = context_.services.media.process_audio_supported();
    } catch (const std::exception&) {
        supported = false;  // a check that fails counts as not supported
    }
    const bool in_effect = ticked && supported;
    device_label_->setEnabled(!in_effect);
    output_->control()->setEnabled(internal_enabled_ && !in_effect);
    if (!ticked) hint_->setText("All audio from the selected output device will be recorded.");
    else if (supported) hint_->setText("Only audio from the game will be recorded — other apps are excluded.");
    else
        hint_->setText(
            "Game-only capture is not available here: it needs Windows 10 version 2004 or later with the Windows "
            "process-loopback audio interfaces. The output device below is recorded instead.");
}

void AudioBlock::refresh_devices() {
    // Showing the page twice quickly can leave two listings under way. If the first took 1 and the
    // second 2, the lists of the first are dropped when they arrive, whichever finishes first.
    const unsigned generation = ++devices_generation_;
    // Both functions are copied so that the worker needs nothing from this object.
    const auto outputs = context_.services.media.output_devices;
    const auto inputs = context_.services.media.input_devices;
    using Lists = std::pair<std::vector<std::string>, std::vector<std::string>>;
    context_.workers.run<Lists>(
        "audio-devices", this,
        [outputs, inputs](std::stop_token) {
            return Lists{outputs(), inputs()};
        },
        [this, generation](Lists lists) {
            if (generation == devices_generation_) {
                output_->set_choices(device_choices(lists.first));
                mic_->set_choices(device_choices(lists.second));
            }
            // This stands outside the generation check on purpose: even an outdated listing may
            // start the meters, and start_meters does nothing if they already run.
            if (shown_) start_meters();
        },
        [this](const QString& error) {
            audio_block_log().debug("Audio devices could not be listed: {}", error.toStdString());
            // A failed listing leaves the choices as they were, and the meters still start with
            // the configured devices.
            if (shown_) start_meters();
        });
}

void AudioBlock::start_meters() {
    // The timer's existence is the running flag, so a second start is ignored.
    if (timer_) return;
    timer_ = new QTimer(this);
    timer_->setInterval(METER_UPDATE_MS);
    connect(timer_, &QTimer::timeout, this, &AudioBlock::update_meters);
    timer_->start();
    // A start reads the generations without raising them. Say the game generation is 4 and the
    // output device is changed while the meter is opening: the restart raises it to 5, so the
    // meter opened for 4 is closed on arrival and the one for 5 is kept.
    const unsigned game = game_generation_;
    const unsigned mic = mic_generation_;
    const std::string device = output_->value().toString().toStdString();
    const AppConfig config = context_.services.config.snapshot();
    const MicMeterRequest request{mic_->value().toString().toStdString(), config.ffmpeg_path,
                                  mic_filter_settings(config)};
    const auto open_system = context_.services.media.open_system_meter;
    const auto open_mic = context_.services.media.open_mic_meter;
    context_.workers.run<OpenedMeters>(
        "meter-start", this,
        [device, request, open_system, open_mic](std::stop_token) {
            OpenedMeters opened;
            // Each meter has its own try block, so a microphone that fails to open does not cost
            // the system audio meter, and the reverse.
            try {
                if (open_system) opened.game = open_system(device);
            } catch (const std::exception& error) {
                audio_block_log().debug("System audio meter failed: {}", error.what());
            }
            try {
                if (open_mic) opened.mic = open_mic(request);
            } catch (const std::exception& error) {
                audio_block_log().debug("Mic filtered meter failed: {}", error.what());
            }
            return opened;
        },
        [this, game, mic](OpenedMeters opened) {
            adopt_game(std::move(opened.game), game);
            adopt_mic(std::move(opened.mic), mic);
        });
}

// Any one generation belongs to at most one opening, because a new start is possible only after a
// stop has raised it. The member is therefore empty when a meter is adopted, and the assignment
// drops no running one.
void AudioBlock::adopt_game(std::shared_ptr<LevelSource> meter, unsigned generation) {
    if (!meter) return;
    if (timer_ && generation == game_generation_) game_meter_ = std::move(meter);
    else close_later({std::move(meter)});  // opened for a start that was stopped or replaced since
}

void AudioBlock::adopt_mic(std::shared_ptr<LevelSource> meter, unsigned generation) {
    if (!meter) return;
    if (timer_ && generation == mic_generation_) mic_meter_ = std::move(meter);
    else close_later({std::move(meter)});
}

// Stopping is done on a worker so that a slow device does not hold up the page. Null entries are
// removed first, and with none left no job is started.
void AudioBlock::close_later(std::vector<std::shared_ptr<LevelSource>> meters) {
    std::erase(meters, nullptr);
    if (meters.empty()) return;
    context_.workers.run<bool>("meter-stop", this,
                               [meters = std::move(meters)](std::stop_token) {
                                   for (const auto& meter : meters) {
                                       // Caught per meter, so a failure in one does not keep the
                                       // next from being stopped.
                                       try {
                                           meter->stop();
                                       } catch (const std::exception&) {
                                           // Closing is all that is left to do with it.
                                       }
                                   }
                                   return true;
                               },
                               {});
}

void AudioBlock::stop_meters() {
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
    // Raised even when no meter is held yet, because one may still be opening on a worker and must
    // not be adopted afterwards.
    ++game_generation_;
    ++mic_generation_;
    close_later({std::exchange(game_meter_, nullptr), std::exchange(mic_meter_, nullptr)});
    // With the timer gone nothing else would bring the bars down from their last level.
    system_bar_->set_level(0.0);
    mic_bar_->set_level(0.0);
}

// While the meters are stopped there is nothing to do, since the next start reads the chosen
// device itself. Otherwise the old meter is taken out of the member at once, so the timer no
// longer reads it while the worker stops it.
void AudioBlock::restart_game_meter() {
    if (!timer_) return;
    auto old = std::exchange(game_meter_, nullptr);
    const unsigned generation = ++game_generation_;
    const std::string device = output_->value().toString().toStdString();
    const auto open_system = context_.services.media.open_system_meter;
    context_.workers.run<std::shared_ptr<LevelSource>>(
        "meter-game-restart", this,
        [old, device, open_system](std::stop_token) -> std::shared_ptr<LevelSource> {
            try {
                // The old meter is stopped in the same job and before the new one is opened, so
                // the two do not run side by side.
                if (old) old->stop();
                return open_system ? open_system(device) : nullptr;
            } catch (const std::exception& error) {
                audio_block_log().debug("Could not restart game meter: {}", error.what());
                return nullptr;
            }
        },
        [this, generation](std::shared_ptr<LevelSource> meter) { adopt_game(std::move(meter), generation); });
}

// Works like restart_game_meter, but the request also carries the filter settings and the ffmpeg
// path from a fresh snapshot. That is how changes made in the filter dialog reach the meter.
void AudioBlock::restart_mic_meter() {
    if (!timer_) return;
    auto old = std::exchange(mic_meter_, nullptr);
    const unsigned generation = ++mic_generation_;
    const AppConfig config = context_.services.config.snapshot();
    const MicMeterRequest request{mic_->value().toString().toStdString(), config.ffmpeg_path,
                                  mic_filter_settings(config)};
    const auto open_mic = context_.services.media.open_mic_meter;
    context_.workers.run<std::shared_ptr<LevelSource>>(
        "meter-mic-restart", this,
        [old, request, open_mic](std::stop_token) -> std::shared_ptr<LevelSource> {
            try {
                if (old) old->stop();
                return open_mic ? open_mic(request) : nullptr;
            } catch (const std::exception& error) {
                audio_block_log().debug("Could not restart mic meter: {}", error.what());
                return nullptr;
            }
        },
        [this, generation](std::shared_ptr<LevelSource> meter) { adopt_mic(std::move(meter), generation); });
}

void AudioBlock::update_meters() {
    // A peak of 0.4 with the slider at 150 shows 0.6; a peak of 0.5 at 300 would give 1.5 and is
    // capped at 1.0. Without a meter the bar is left alone.
    if (game_meter_) system_bar_->set_level(std::min(1.0, game_meter_->peak() * game_volume_->value() / 100.0));
    // The meter measures at unit gain: the slider's gain is applied here, once.
    if (mic_meter_) mic_bar_->set_level(std::min(1.0, mic_meter_->peak() * mic_volume_->value() / 100.0));
}

void AudioBlock::open_filter_dialog() {
    const auto& open = context_.services.dialogs.mic_filter;
    if (!open) return;
    bool accepted = false;
    try {
        accepted = open(context_.page);
    } catch (const std::exception& error) {
        audio_block_log().error("Failed to open mic filter dialog: {}", error.what());
    }
    // The dialog may have saved a new gain, so the slider is brought in line with the settings. A
    // stored 1.5 becomes 150, and rounding keeps a product just under a whole number from losing a
    // step.
    if (accepted) {
        const int gain =
            static_cast<int>(std::lround(context_.services.config.get(&AppConfig::clip_audio_mic_gain) * 100.0));
        if (gain != mic_volume_->value()) mic_volume_->setValue(gain);
    }
    // Runs after a cancelled or failed dialog too, and does nothing when the meters are stopped.
    restart_mic_meter();
}

}  // namespace quillane
