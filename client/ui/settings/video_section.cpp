/*
 * Lays out the capture, clipping, encoder and FFmpeg rows and ties them together with enable rules
 * and two background jobs. The constructor adds the rows from top to bottom and sorts their
 * controls into the lists of one VideoGroups object, which is also passed to the OBS and audio
 * blocks; the enable rules then walk those lists when one of the three switches is edited. FFmpeg
 * work runs on the page's workers with copies of the path and the media functions, and the answers
 * return to the GUI thread to change the status label or the encoder list. A generation counter
 * picks the status answer that counts, and a flag limits the encoder probe to one run.
 */
#include "ui/settings/video_section.h"

#include <algorithm>
#include <optional>

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "core/config.h"
#include "core/logging.h"
#include "gui_base/theme.h"
#include "ui/settings/audio_block.h"
#include "ui/settings/obs_block.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_services.h"
#include "ui/settings/settings_workers.h"

namespace quillane {

namespace {

const Logger& video_section_log() {
    static const Logger& logger = get_logger("Settings");
    return logger;
}

// Both the list's first entry and the key that the probe's result is filtered by, so x264 appears
// once.
constexpr const char* DEFAULT_ENCODER = "libx264";

// What the status worker answers: the line's text and whether it is the red one.
struct FfmpegStatus {
    QString text;
    // Set when no FFmpeg was found; one that was found but gave no version still counts as
    // present.
    bool missing = false;
};

}  // namespace

// Integer division rounds down: 3 processors give 0, which is raised to 1, 7 give 1 and 16 give 4.
// The check for zero or less comes first, since max would otherwise turn an unknown count into 1
// instead of 4.
int automatic_encoder_threads(int processors) {
    if (processors <= 0) return 4;
    return std::max(1, processors / 4);
}

VideoSection::VideoSection(SettingsContext& context, QWidget* parent) : QObject(parent), context_(context) {
    SettingsServices& services = context.services;
    SectionLayout section(context, "Video", parent);
    box_ = section.box();

    capture_ = section.add(check_row(QUILLANE_SETTING(capture_enabled), "Enable Video Capture"));
    section.note("Requires FFmpeg. Enables internal recording, OBS integration, audio capture, and webcam overlay.");
    clip_ = section.add(check_row(QUILLANE_SETTING(clip_enabled), "Enable Clipping (Replay Buffering)",
                                  "Enables the clip button, clip hotkey, auto-clip on global, and OBS replay buffer "
                                  "management.\nRequires Video Capture to be enabled for internal clipping."));
    // update_enable_groups uses this pointer without a null check, so it has to be set before the
    // constructor's closing call.
    groups_.clip_switch = clip_->control();
    section.note("Continuously buffers game footage so clips can be saved on demand or on global.");

    // Created here and not later because the block shares this section and groups_, and because
    // both the switch connections and update_enable_groups below ask it for its switch.
    obs_ = std::make_unique<ObsBlock>(context, section, groups_);

    clip_conditions_ = small_button("Conditions...", box_);
    clip_conditions_->setToolTip("Configure which globals trigger auto-capture");
    SettingBinding* auto_clip = section.add_with(
        check_row(QUILLANE_SETTING(clip_auto_on_global), "Auto-save clip on own global"), clip_conditions_);
    // The dialog function may be empty, and it is looked up at the click, so the button then does
    // nothing.
    connect(clip_conditions_, &QPushButton::clicked, this, [this] {
        if (context_.services.dialogs.capture_conditions)
            context_.services.dialogs.capture_conditions(1, context_.page);
    });
    SettingBinding* clip_sound =
        section.add(check_row(QUILLANE_SETTING(clip_sound_enabled), "Play sound on clip save"));
    SettingBinding* clip_daily =
        section.add(check_row(QUILLANE_SETTING(clip_daily_subfolder), "Organize in daily subfolders"));
    SettingBinding* buffer =
        section.add(spin_row(QUILLANE_SETTING(clip_buffer_seconds), "Buffer duration (s):", 5, 60));
    SettingBinding* delay = section.add(
        real_spin_row(QUILLANE_SETTING(clip_post_global_seconds), "Save delay after global (s):", 0.0, 15.0, 0.1, 4));
    QPushButton* clip_browse = nullptr;
    // The row hands its browse button back through the last argument; it must be filled in before
    // the connect below uses it.
    SettingBinding* clip_folder = section.add(
        path_row(QUILLANE_SETTING(clip_directory), "Save directory:", "~/Videos/Quillane Clips"), &clip_browse);
    connect(clip_browse, &QPushButton::clicked, this, [this, clip_folder] {
        const QString chosen = context_.services.prompts.open_directory(context_.page, "Select Clip Directory",
                                                                        clip_folder->value().toString());
        // An empty answer means that no directory was chosen, and the saved one stays.
        if (!chosen.isEmpty()) clip_folder->set_value(chosen);
    });
    SettingBinding* priority = section.add(choice_row(
        QUILLANE_SETTING(clip_encode_priority), "Encoding priority:",
        {{"Normal — fastest encoding", "normal"},
         {"Below Normal — yields to game (recommended)", "below_normal"},
         {"Idle — only encodes when CPU is free", "idle"}},
        "Controls how much CPU the encoder is allowed to use while the game is running.\nBelow Normal lets the OS "
        "automatically back off encoding whenever the game\nrequests CPU — no polling needed, the scheduler handles "
        "it.\nIdle only encodes during truly idle moments (slowest but least intrusive)."));
    // With 12 processors the spin box runs from 0 to 12 and the tooltip says 3 threads. When the
    // count is unknown the upper limit becomes 16, the tooltip says "an unknown number of" and the
    // automatic count is 4.
    const int processors = services.platform.logical_processors();
    SettingRow threads_row =
        spin_row(QUILLANE_SETTING(clip_encode_threads), "Encoder threads:", 0, processors > 0 ? processors : 16,
                 QString("Number of CPU threads used by the video encoder.\n0 = Auto: uses ¼ of your CPU cores to "
                         "minimize game lag.\nYour system has %1 cores → auto = %2 threads.")
                     .arg(processors > 0 ? QString::number(processors) : QString("an unknown number of"))
                     .arg(automatic_encoder_threads(processors)));
    threads_row.special_text = "Auto (¼ of cores)";
    SettingBinding* threads = section.add(std::move(threads_row));
    SettingRow encoder_row =
        choice_row(QUILLANE_SETTING(clip_video_encoder), "Video encoder:", {{"x264 (CPU)", DEFAULT_ENCODER}},
                   "Video encoder for clips and recordings.\nGPU encoders (NVENC, AMF, QuickSync) "
                   "have near-zero CPU impact\nbut require compatible hardware. Only available "
                   "encoders are shown.");
    // Until the probe has answered, the list holds x264 alone, so a saved GPU encoder is not among
    // the choices yet.
    encoder_row.keep_unknown = true;
    encoder_ = section.add(std::move(encoder_row));
    // Installed after encoder_ is assigned, because eventFilter dereferences encoder_ for the
    // events it receives.
    encoder_->control()->installEventFilter(this);
    ffmpeg_path_ = section.add(path_row(QUILLANE_SETTING(ffmpeg_path), "FFmpeg path:", "Auto-detected from PATH"),
                               &ffmpeg_browse_);
    connect(ffmpeg_browse_, &QPushButton::clicked, this, [this] {
        const QString chosen =
            context_.services.prompts.open_file(context_.page, "Select FFmpeg Binary", ffmpeg_path_->value().toString(),
                                                "Executable (*.exe);;All Files (*)");
        if (chosen.isEmpty()) return;
        // The row takes the new path first, since refresh_ffmpeg_status reads the path from the
        // row.
        ffmpeg_path_->set_value(chosen);
        refresh_ffmpeg_status();
    });
    ffmpeg_status_ = new QLabel(box_);
    // The label shows version text that comes from outside the page, so it is kept from being read
    // as rich text.
    ffmpeg_status_->setTextFormat(Qt::PlainText);
    ffmpeg_status_->setStyleSheet("font-size: 11px;");
    section.add_wide(ffmpeg_status_);

    audio_ = std::make_unique<AudioBlock>(context, section, groups_);

    video_config_ = new QPushButton("Configure Video Capture...", box_);
    video_config_->setToolTip(
        "Open the video capture configuration dialog with live preview.\nSet resolution, webcam overlay, blur "
        "regions, and background.");
    QHBoxLayout* line = section.add_line();
    line->addWidget(video_config_);
    line->addStretch(1);
    connect(video_config_, &QPushButton::clicked, this, [this] {
        const auto& open = context_.services.dialogs.video_config;
        if (!open) return;
        // Qt does not support exceptions leaving a slot, so a dialog that fails to open is logged
        // here and the settings page carries on.
        try {
            open(context_.page);
        } catch (const std::exception& error) {
            video_section_log().error("Failed to open video config dialog: {}", error.what());
        }
    });

    // These follow the clipping switch and work with either recorder, internal or OBS. The save
    // folder, encoder and FFmpeg controls go into the internal list instead, because they are
    // disabled while OBS is on.
    groups_.clip_only = {auto_clip->control(), clip_conditions_, clip_sound->control(), buffer->control(),
                         delay->control()};
    const std::vector<QWidget*> internal{clip_folder->control(),  clip_browse,        clip_daily->control(),
                                         priority->control(),     threads->control(), encoder_->control(),
                                         ffmpeg_path_->control(), ffmpeg_status_,     video_config_};
    // Inserted in front, after both blocks were built with groups_, so that entries already in the
    // list are kept.
    groups_.internal.insert(groups_.internal.begin(), internal.begin(), internal.end());

    // Switching capture on first makes sure the components and FFmpeg are there: cancelled, the
    // box stays unticked and nothing is saved.
    capture_->set_guard([this](const QVariant& value) -> std::optional<QVariant> {
        // Switching off needs no components and passes straight through.
        if (!value.toBool()) return value;
        const auto& ensure = context_.services.dialogs.ensure_media_libraries;
        if (ensure && !ensure(context_.page)) return std::nullopt;
        // Both calls come after the media check, which may have just put FFmpeg in place; looking
        // earlier could report it as missing. The probe does nothing if it has already run.
        refresh_ffmpeg_status();
        probe_encoders();
        return value;
    });
    for (SettingBinding* master : {capture_, clip_, obs_->switch_binding()})
        connect(master, &SettingBinding::edited, this, &VideoSection::update_enable_groups);
    // The flag also covers a check started by Browse or by the capture switch before the page was
    // shown, so showing the page does not repeat it.
    context.on_show([this] {
        if (!status_checked_) refresh_ffmpeg_status();
    });
    // No switch has been edited yet, so the starting state is set by hand. This must stay last, as
    // it needs the filled lists and both blocks.
    update_enable_groups();
}

// Defined here, where ObsBlock and AudioBlock are complete types; the header only declares them,
// and unique_ptr cannot delete an incomplete type.
VideoSection::~VideoSection() = default;

// With capture, OBS and clipping all on, the OBS and clip_only controls are enabled and the
// internal ones disabled. With capture off and OBS on, the clipping switch stays usable although
// the OBS controls are disabled. Each loop sets the state outright, so a widget placed in two
// lists would end up with what the later loop says.
void VideoSection::update_enable_groups() {
    const bool capture = capture_->value().toBool();
    const bool obs = obs_->switch_binding()->value().toBool();
    const bool clip = clip_->value().toBool();
    groups_.clip_switch->setEnabled(capture || obs);
    for (QWidget* widget : groups_.obs) widget->setEnabled(capture);
    for (QWidget* widget : groups_.internal) widget->setEnabled(capture && !obs);
    for (QWidget* widget : groups_.clip_only) widget->setEnabled((capture || obs) && clip);
    audio_->set_internal_enabled(capture && !obs);
}

void VideoSection::refresh_ffmpeg_status() {
    // Set at the start and not on the answer, so that showing the page during a running check
    // starts no second one.
    status_checked_ = true;
    // Each check takes the next number. If check 1 is slow and check 2 has been started meanwhile,
    // the answer of 1 finds the counter at 2 and is dropped, whichever finishes first.
    const unsigned generation = ++status_generation_;
    // Read here on the GUI thread, because the job runs on a worker and must not touch the row.
    const std::string configured = ffmpeg_path_->value().toString().toStdString();
    const auto find = context_.services.media.find_ffmpeg;
    const auto version = context_.services.media.ffmpeg_version;
    const auto show = [this, generation](const QString& text, const char* colour) {
        if (generation != status_generation_) return;
        ffmpeg_status_->setText(text);
        // This replaces the whole style sheet, so the font size has to be repeated with the
        // colour.
        ffmpeg_status_->setStyleSheet(QString("color: %1; font-size: 11px;").arg(colour));
    };
    context_.workers.run<FfmpegStatus>(
        "ffmpeg-status", this,
        [configured, find, version](std::stop_token) {
            // Runs on the worker thread and uses nothing but its captured copies; the label is
            // changed later by show, on the GUI thread.
            const std::optional<std::string> path = find(configured);
            if (!path)
                return FfmpegStatus{
                    "FFmpeg not found. Video clips require FFmpeg — it will be downloaded "
                    "automatically when needed.",
                    true};
            const std::optional<std::string> text = version(*path);
            return FfmpegStatus{"Found: " + (text ? QString::fromStdString(*text) : QString("unknown version")), false};
        },
        [show](FfmpegStatus status) { show(status.text, status.missing ? theme::ERROR : theme::TEXT_MUTED); },
        [show](const QString&) { show("Could not check FFmpeg status", theme::TEXT_MUTED); });
}

void VideoSection::probe_encoders() {
    if (probed_) return;
    // Set before the job starts, so further clicks or key presses during the probe do not start
    // another.
    probed_ = true;
    const std::string configured = context_.services.config.get(&AppConfig::ffmpeg_path);
    const auto find = context_.services.media.find_ffmpeg;
    const auto detect = context_.services.media.detect_encoders;
    using Encoders = std::vector<std::pair<std::string, std::string>>;
    context_.workers.run<Encoders>(
        "encoder-probe", this,
        [configured, find, detect](std::stop_token) {
            const std::optional<std::string> path = find(configured);
            // Without FFmpeg the result is an empty list, which leaves x264 as the sole choice
            // offered.
            return path ? detect(*path) : Encoders{};
        },
        [this](Encoders found) {
            // The list is rebuilt with x264 in front, under its fixed label. If the probe finds
            // libx264 and h264_nvenc, the first is skipped as already present and the result has
            // two entries.
            std::vector<RowChoice> choices{{"x264 (CPU)", DEFAULT_ENCODER}};
            for (const auto& [key, label] : found)
                if (key != DEFAULT_ENCODER)
                    choices.push_back({QString::fromStdString(label), QString::fromStdString(key)});
            encoder_->set_choices(std::move(choices));
        });
}

bool VideoSection::eventFilter(QObject* watched, QEvent* event) {
    // The encoder list is probed the first time the user opens it.
    if (watched == encoder_->control() && !probed_) {
        // The event type is tested before the cast, as only a key press may be treated as a
        // QKeyEvent. Space, Down and F4 count as opening the list, like a mouse press.
        const bool opens =
            event->type() == QEvent::MouseButtonPress ||
            (event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space ||
                                                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down ||
                                                   static_cast<QKeyEvent*>(event)->key() == Qt::Key_F4));
        if (opens) probe_encoders();
    }
    // The base class lets the event through, so the list reacts at once with its present entries
    // while the probe runs in the background.
    return QObject::eventFilter(watched, event);
}

}  // namespace quillane
