/*
 * Checks the capture side of the settings page: which video controls are enabled, how device
 * lists, encoders and the FFmpeg status arrive, and when level meters open and close. Tests script
 * the media layer through the fixture, build a page and work its controls directly; whatever a
 * worker delivers is checked only after workers_settle(). Building a page opens no meter and runs
 * no FFmpeg, showing it does, and encoders are listed when capture is switched on or the list is
 * probed. Two tests swap the scripted FFmpeg functions for the real ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "settings_fixture.h"
#include "ui/settings/audio_block.h"
#include "ui/settings/obs_block.h"
#include "ui/settings/screenshots_section.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_defaults.h"
#include "ui/settings/video_section.h"
#include "ui/widgets/level_bar.h"

namespace quillane::testing {
namespace {

// Gives the shown texts in list order, so comparisons cover order as well as content. The binding
// must belong to a choice box: the cast gives null for another control, and it is not checked
// here.
QStringList combo_items(SettingBinding* binding) {
    auto* combo = qobject_cast<QComboBox*>(binding->control());
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

TEST_F(SettingsTest, TheVideoControlsFollowCaptureObsAndClipping) {
    for (int bits = 0; bits < 8; ++bits) {
        // Each bit is one switch, so 0 to 7 covers every combination. For 6, capture is off with
        // OBS and clipping on: the clip switch and the clip-only controls are enabled, while the
        // OBS and internal groups are not.
        const bool capture = bits & 1, obs = bits & 2, clip = bits & 4;
        config.update([&](AppConfig& c) {
            c.capture_enabled = capture;
            c.obs_enabled = obs;
            c.clip_enabled = clip;
        });
        // A new page for each combination, so this checks the state a page starts with, not the
        // change when a switch is clicked.
        SettingsPage& settings = make_page();
        const VideoGroups& groups = settings.video()->groups();
        SCOPED_TRACE(::testing::Message() << "capture " << capture << " obs " << obs << " clip " << clip);
        EXPECT_EQ(groups.clip_switch->isEnabled(), capture || obs);
        for (QWidget* widget : groups.obs) EXPECT_EQ(widget->isEnabled(), capture);
        for (QWidget* widget : groups.internal) EXPECT_EQ(widget->isEnabled(), capture && !obs);
        for (QWidget* widget : groups.clip_only) EXPECT_EQ(widget->isEnabled(), (capture || obs) && clip);
        // These two stay enabled in every combination; if the capture switch were dimmed with the
        // rest, capture could not be turned on again.
        EXPECT_TRUE(settings.binding("capture_enabled")->control()->isEnabled());
        EXPECT_TRUE(settings.video()->ffmpeg_browse_button()->isEnabled());
        // The loops above pass without checking anything when a group is empty, so the groups
        // themselves are checked too.
        EXPECT_FALSE(groups.internal.empty());
        EXPECT_EQ(groups.obs.size(), 6u);
    }
}

TEST_F(SettingsTest, CancellingTheMediaCheckLeavesCaptureOffAndWritesNothing) {
    media_available = false;
    SettingsPage& settings = make_page();
    auto* capture = qobject_cast<QCheckBox*>(settings.binding("capture_enabled")->control());
    // The tick asks for the media libraries before it returns, and the refusal unticks the box
    // again, so everything below can be checked without running events.
    capture->setChecked(true);
    EXPECT_EQ(opened, std::vector<std::string>{"media"});
    EXPECT_FALSE(capture->isChecked());
    EXPECT_FALSE(settings.save_timer()->isActive());
    EXPECT_FALSE(settings.binding("capture_enabled")->changed());
    EXPECT_FALSE(settings.video()->groups().clip_switch->isEnabled());

    // Granted, it is switched on, and FFmpeg is looked for and its encoders listed off this thread.
    media_available = true;
    encoders = {
        {"h264_nvenc", "NVIDIA NVENC H.264"}, {"libx264", "x264 H.264 (CPU)"}, {"libx265", "x265 H.265 (CPU, slow)"}};
    ffmpeg = "/usr/bin/ffmpeg";
    // The refusal left the box unticked, so this is a real change and asks again; ticking a box
    // that is already ticked would send no signal.
    capture->setChecked(true);
    EXPECT_TRUE(capture->isChecked());
    ASSERT_TRUE(workers_settle());
    // The x264 entry comes first under its own label, and the detected libx264 is not added a
    // second time. The others follow in the order they were detected.
    EXPECT_EQ(combo_items(settings.binding("clip_video_encoder")),
              QStringList({"x264 (CPU)", "NVIDIA NVENC H.264", "x265 H.265 (CPU, slow)"}));
    EXPECT_EQ(settings.video()->ffmpeg_status()->text(), "Found: ffmpeg version 5.1.6");
    settings.save_now();
    EXPECT_TRUE(saved().capture_enabled);
}

TEST_F(SettingsTest, StoredValuesTheControlsLackStayAsConfigured) {
    // Each of these values is one its control does not offer, such as a size of 60 percent or a
    // headset that is not among the outputs.
    config.update([](AppConfig& c) {
        c.screenshot_size_pct = 60;
        c.clip_video_encoder = "hevc_amf";
        c.clip_encode_priority = "realtime";
        c.clip_audio_device = "Headset";
    });
    outputs = {"Speakers", "HDMI"};
    encoders = {{"h264_nvenc", "NVIDIA NVENC H.264"}};
    ffmpeg = "/usr/bin/ffmpeg";
    SettingsPage& settings = make_page();
    EXPECT_EQ(qobject_cast<QComboBox*>(settings.binding("screenshot_size_pct")->control())->currentText(), "100%");
    // Before any encoder is listed, the configured one is already shown, marked as unavailable.
    EXPECT_EQ(qobject_cast<QComboBox*>(settings.binding("clip_video_encoder")->control())->currentText(),
              "(unavailable) hevc_amf");
    settings.show();
    ASSERT_TRUE(workers_settle());
    // The missing device is added after the ones found, so it stays selectable and is not replaced
    // by the default.
    EXPECT_EQ(combo_items(settings.binding("clip_audio_device")),
              QStringList({"System Default", "Speakers", "HDMI", "(unavailable) Headset"}));
    settings.video()->probe_encoders();  // as opening the list does
    ASSERT_TRUE(workers_settle());
    EXPECT_EQ(combo_items(settings.binding("clip_video_encoder")),
              QStringList({"x264 (CPU)", "NVIDIA NVENC H.264", "(unavailable) hevc_amf"}));
    // An unrelated change gives the save something to write. The four values above were not
    // touched by the user and must come back as stored: 60, although the box shows 100%.
    qobject_cast<QCheckBox*>(settings.binding("screenshot_sound_enabled")->control())->setChecked(false);
    settings.save_now();
    const AppConfig stored = saved();
    EXPECT_EQ(stored.screenshot_size_pct, 60);
    EXPECT_EQ(stored.clip_video_encoder, "hevc_amf");
    EXPECT_EQ(stored.clip_encode_priority, "realtime");
    EXPECT_EQ(stored.clip_audio_device, "Headset");
    EXPECT_EQ(system_devices.front(), "Headset");  // the meter still tries the configured device
}

TEST_F(SettingsTest, TheCaptureDialogsOpenFromTheirButtons) {
    config.set(&AppConfig::capture_enabled, true);
    SettingsPage& settings = make_page();
    // With clipping off, the clip conditions button is disabled, and click() on a disabled button
    // does nothing. That is why the first list has no "conditions_1".
    settings.screenshots()->conditions_button()->click();
    settings.video()->clip_conditions_button()->click();
    settings.screenshots()->blur_button()->click();
    settings.video()->video_config_button()->click();
    settings.video()->video_config_button()->click();  // the window raises the one it keeps open
    EXPECT_EQ(opened, (std::vector<std::string>{"conditions_0", "blur", "video", "video"}));
    config.set(&AppConfig::clip_enabled, true);
    // This replaces the page behind settings, so that reference must not be used from here on.
    SettingsPage& clipping = make_page();
    clipping.video()->clip_conditions_button()->click();
    EXPECT_EQ(opened.back(), "conditions_1");
}

TEST_F(SettingsTest, MetersRunWhileThePageShowsAndNeverOutliveAStop) {
    config.update([](AppConfig& c) {
        c.clip_audio_game_gain = 3.0;
        c.clip_audio_mic_gain = 0.29;
    });
    outputs = {"Speakers", "HDMI"};
    SettingsPage& settings = make_page();
    AudioBlock* audio = settings.video()->audio();
    // In double arithmetic 0.29 * 100 comes out just below 29, so cutting off the fraction would
    // show 28; the slider has to round.
    EXPECT_EQ(audio->mic_volume()->value(), 29);
    EXPECT_EQ(system_opens + mic_opens, 0);  // built hidden: nothing opened

    // A show and a hide before the meters open: what opens late is closed at once.
    hold_meters();
    settings.show();
    // The hide must come while a worker stands at the gate, or the late opening is not exercised.
    // No meter has opened before, so a count above 0 means this show's worker has arrived.
    ASSERT_TRUE(run_events_until([this] {
        std::lock_guard lock(mutex);
        return meters_waiting > 0;
    }));
    settings.hide();
    release_meters();
    ASSERT_TRUE(workers_settle());
    EXPECT_EQ(system_opens, system_closes);
    EXPECT_EQ(mic_opens, mic_closes);
    // Shows that the meter did open after the hide; without this, the equal counts above could be
    // 0 and 0.
    EXPECT_EQ(system_opens, 1);
    EXPECT_FALSE(audio->meters_running());

    settings.show();
    ASSERT_TRUE(workers_settle());
    ASSERT_TRUE(audio->meters_running());
    EXPECT_EQ(system_opens, 2);
    EXPECT_EQ(mic_opens, 2);
    audio->update_meters();
    // 0.5 * 3.0 is 1.5, which the bar caps at its full level of 1.0.
    EXPECT_DOUBLE_EQ(audio->system_bar()->level(), 1.0);  // 0.5 at 300 %
    EXPECT_NEAR(audio->mic_bar()->level(), 0.25 * 0.29, 1e-9);

    // Another output device restarts the system meter alone.
    qobject_cast<QComboBox*>(audio->output_device()->control())->setCurrentIndex(2);
    ASSERT_TRUE(workers_settle());
    EXPECT_EQ(system_opens, 3);
    EXPECT_EQ(mic_opens, 2);
    // Index 2 is HDMI because the list starts with the system default, followed by Speakers.
    EXPECT_EQ(system_devices.back(), "HDMI");

    settings.hide();
    ASSERT_TRUE(workers_settle());
    EXPECT_EQ(system_opens, system_closes);
    EXPECT_EQ(mic_opens, mic_closes);
    // Closing the meter also empties the bar, so the last level does not stay on display.
    EXPECT_DOUBLE_EQ(audio->system_bar()->level(), 0.0);
}

TEST_F(SettingsTest, GameOnlyAudioDimsTheOutputDeviceWhereItIsSupported) {
    config.set(&AppConfig::capture_enabled, true);
    for (bool supported : {false, true}) {
        process_audio = supported;
        SettingsPage& settings = make_page();
        AudioBlock* audio = settings.video()->audio();
        EXPECT_EQ(audio->output_device()->control()->isEnabled(), !supported);
        EXPECT_EQ(audio->device_label()->isEnabled(), !supported);
        // Compares two booleans: the game-only hint must be there when supported and absent when
        // not.
        EXPECT_EQ(audio->hint_label()->text().startsWith("Only audio from the game"), supported);
        // With the option unticked, both rounds must end alike: the device can be chosen and the
        // hint speaks of all audio.
        qobject_cast<QCheckBox*>(settings.binding("clip_audio_process_capture")->control())->setChecked(false);
        EXPECT_TRUE(audio->output_device()->control()->isEnabled());
        EXPECT_EQ(audio->hint_label()->text(), "All audio from the selected output device will be recorded.");
    }
}

TEST_F(SettingsTest, TheFilterDialogMovesTheMicrophoneSliderAndRestartsItsMeter) {
    config.set(&AppConfig::capture_enabled, true);
    SettingsPage& settings = make_page();
    settings.show();
    ASSERT_TRUE(workers_settle());
    // The dialog writes the gain to the shared configuration itself, so the page has to read it
    // back after the dialog closes: 1.5 becomes 150 on the slider.
    on_mic_filter = [this] { config.set(&AppConfig::clip_audio_mic_gain, 1.5); };
    settings.video()->audio()->filter_button()->click();
    EXPECT_EQ(settings.video()->audio()->mic_volume()->value(), 150);
    ASSERT_TRUE(workers_settle());
    // One opening from the show and one from the restart; the system meter keeps its single
    // opening.
    EXPECT_EQ(mic_opens, 2);
    EXPECT_EQ(system_opens, 1);
    EXPECT_TRUE(settings.save_timer()->isActive());
}

TEST_F(SettingsTest, BuildingFindsNoFfmpegAndTheFirstShowReadsItsVersion) {
    SettingsPage& settings = make_page();
    EXPECT_EQ(media_calls, 0);
    EXPECT_TRUE(settings.video()->ffmpeg_status()->text().isEmpty());
    settings.show();
    ASSERT_TRUE(workers_settle());
    // The ffmpeg field was left empty, so the lookup that the show starts finds nothing.
    EXPECT_TRUE(settings.video()->ffmpeg_status()->text().startsWith("FFmpeg not found."));
    EXPECT_TRUE(settings.video()->ffmpeg_status()->styleSheet().contains("#ff6b6b"));
    EXPECT_FALSE(settings.video()->encoders_probed());
}

// The real FFmpeg of the machine (Debian's package) for the status line.
TEST_F(SettingsTest, TheStatusLineReadsTheInstalledFfmpeg) {
    if (!std::filesystem::exists("/usr/bin/ffmpeg")) GTEST_SKIP() << "no FFmpeg installed";
    SettingsServices real = services();
    // Emptied so that fill_settings_defaults() puts the real functions in their place.
    real.media.find_ffmpeg = nullptr;
    real.media.ffmpeg_version = nullptr;
    fill_settings_defaults(real);
    page = std::make_unique<SettingsPage>(std::move(real));
    page->show();
    ASSERT_TRUE(workers_settle());
    EXPECT_TRUE(page->video()->ffmpeg_status()->text().startsWith("Found: ffmpeg version"))
        << page->video()->ffmpeg_status()->text().toStdString();
}

// The real FFmpeg functions over a stand-in executable that writes down every start: the page
// starts it only once it is shown, off the window's thread, and lists the encoders only on demand.
TEST_F(SettingsTest, TheRealFfmpegFunctionsRunNothingWhileThePageIsBuilt) {
    const std::string starts = dir.file("starts.log");
    const std::string program = dir.file("ffmpeg");
    {
        // The inner scope closes the script before it is run: its text must be on disk, and Linux
        // refuses to execute a file that is still open for writing.
        std::ofstream script(program);
        // Each start appends its arguments as one line to the log and prints the same version
        // line, whatever it was asked.
        script << "#!/bin/sh\necho \"$*\" >> '" << starts << "'\necho 'ffmpeg version 9.9-stand-in'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // Reads the log anew on each call. The script creates the log, so an empty text means the
    // program has not been started.
    const auto started = [&starts] {
        std::ifstream file(starts);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    config.set(&AppConfig::ffmpeg_path, program);
    SettingsServices real = services();
    real.media.find_ffmpeg = nullptr;
    real.media.ffmpeg_version = nullptr;
    real.media.detect_encoders = nullptr;
    fill_settings_defaults(real);
    page = std::make_unique<SettingsPage>(std::move(real));
    EXPECT_EQ(started(), "");

    page->show();
    ASSERT_TRUE(workers_settle());
    EXPECT_EQ(page->video()->ffmpeg_status()->text(), "Found: ffmpeg version 9.9-stand-in");
    // The status text above shows the program did run, so this tells that the show asked for the
    // version and not for the encoders.
    EXPECT_EQ(started().find("encoders"), std::string::npos) << started();
    page->video()->probe_encoders();
    ASSERT_TRUE(workers_settle());
    EXPECT_NE(started().find("encoders"), std::string::npos) << started();
}

// A quarter, rounded down but at least 1: 7 / 4 gives 1, and 2 / 4 would give 0 and is raised to
// 1. A core count of 0 gives 4 instead.
TEST(SettingsVideoTexts, EncoderThreadsAreAQuarterOfTheCores) {
    EXPECT_EQ(automatic_encoder_threads(0), 4);
    EXPECT_EQ(automatic_encoder_threads(2), 1);
    EXPECT_EQ(automatic_encoder_threads(16), 4);
    EXPECT_EQ(automatic_encoder_threads(7), 1);
}

}  // namespace
}  // namespace quillane::testing
