/*
 * Runs the video settings dialog against a real configuration, a scripted capturer and a frame
 * distributor that the fixture supplies. A test sets up the configuration and game window first,
 * then calls open(), because the dialog takes its starting values from them. Delivered frames pass
 * through the GUI thread's event queue, so they reach the canvas only once events run. Edits stay
 * in the dialog until save() writes them and announces the change. However it closes, the dialog
 * has to give back its subscription and its raised rate on the distributor.
 */
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/written_config.h"
#include "video_config_fixture.h"

namespace quillane {
namespace {

using testing::quick_webcam_timing;
using testing::run_events_until;
using testing::two_cameras;
using testing::video_solid_frame;
using testing::VideoConfigDialogTest;
using testing::webcam_item_enabled;

TEST_F(VideoConfigDialogTest, EveryWayOfClosingReleasesTheDistributorAndDropsLateFrames) {
    // Each row closes the dialog by a different route, since Qt handles a key, a button and a
    // window close in different places and all have to end in the same clean-up.
    struct Way {
        const char* name;
        std::function<void(VideoConfigDialog&)> close;
    };
    const std::vector<Way> ways{
        {"save", [](VideoConfigDialog& d) { d.save(); }},
        {"cancel",
         [](VideoConfigDialog& d) {
             // The button has no name of its own to search for, so it is picked out by its text.
             for (auto* button : d.findChildren<QPushButton*>())
                 if (button->text() == "Cancel") button->click();
         }},
        {"escape", [](VideoConfigDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close button", [](VideoConfigDialog& d) { d.close(); }},
    };
    show_game(160, 90);
    for (const auto& way : ways) {
        config.set(&AppConfig::clip_fps, int64_t{48});
        // Removes what the previous row left behind. A frame still held by the capturer or the
        // distributor could fill the canvas and spoil the check for an empty picture below.
        capturer->set_frame(nullptr);
        distributor->invalidate();
        auto dialog = open();
        dialog->show();
        ASSERT_TRUE(dialog->boosted()) << way.name;
        EXPECT_TRUE(distributor->boosted()) << way.name;
        EXPECT_TRUE(holds_dialog_subscription()) << way.name;
        EXPECT_DOUBLE_EQ(distributor->base_hz(), 48) << way.name;

        // A frame is on its way to the GUI thread when the dialog closes.
        deliver(video_solid_frame(160, 90, {0, 0, 200}));
        way.close(*dialog);
        EXPECT_FALSE(dialog->isVisible()) << way.name;
        EXPECT_FALSE(distributor->boosted()) << way.name;
        EXPECT_FALSE(holds_dialog_subscription()) << way.name;
        // Now the queued frame arrives at a dialog that is closed but still exists, and it must be
        // ignored.
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->canvas()->game_picture().isNull()) << way.name << ": a late frame is dropped";
        dialog->done(QDialog::Rejected);  // a second clean-up changes nothing
        EXPECT_FALSE(distributor->boosted()) << way.name;
    }

    // Without a distributor the dialog works without a preview.
    distributor.reset();
    auto alone = open();
    EXPECT_FALSE(alone->boosted());
    alone->refresh_preview();
    EXPECT_TRUE(alone->canvas()->game_picture().isNull());
}

TEST_F(VideoConfigDialogTest, SourceTakesTheGameWindowsAspectThenTheFirstFramesAspect) {
    capturer->set_frame(nullptr);
    // With neither a window nor a frame to measure, the canvas falls back to 16:9.
    EXPECT_DOUBLE_EQ(open()->canvas()->aspect_ratio(), 16.0 / 9.0) << "no game window";

    // 1600 by 1000 gives 1.6, which differs from the fallback and from the frames below, so each
    // check shows where the aspect came from.
    show_game(1600, 1000);
    auto dialog = open();
    EXPECT_DOUBLE_EQ(dialog->canvas()->aspect_ratio(), 1.6);
    EXPECT_TRUE(dialog->canvas()->game_picture().isNull());
    deliver(video_solid_frame(84, 36, {10, 20, 30}));
    // The canvas had no picture before, so the first one to appear must be this frame. With Source
    // selected, its 84 by 36 then replaces the window's 1.6.
    ASSERT_TRUE(run_events_until([&] { return !dialog->canvas()->game_picture().isNull(); }));
    EXPECT_DOUBLE_EQ(dialog->canvas()->aspect_ratio(), 84.0 / 36);

    // A preset keeps its own aspect; the frame is stretched onto it. A group header changes nothing.
    QComboBox* resolution = dialog->resolution_combo();
    resolution->setCurrentIndex(resolution->findData(QString("1024x768")));
    EXPECT_DOUBLE_EQ(dialog->canvas()->aspect_ratio(), 4.0 / 3.0);
    deliver(video_solid_frame(90, 36, {10, 20, 30}));
    // Waits for the width of 90, because the canvas already holds the 84-wide picture and a check
    // for any picture would pass at once. Had the frame set the aspect, it would now be 2.5.
    ASSERT_TRUE(run_events_until([&] { return dialog->canvas()->game_picture().width() == 90; }));
    EXPECT_DOUBLE_EQ(dialog->canvas()->aspect_ratio(), 4.0 / 3.0);
    // The headers are entries in the same list, so code can select one even though it names no
    // resolution; the 4:3 of the last preset has to remain.
    resolution->setCurrentIndex(resolution->findText("── 21:9 ──"));
    EXPECT_DOUBLE_EQ(dialog->canvas()->aspect_ratio(), 4.0 / 3.0);
    // Index 0 is Source. It starts over from the window's 1.6, not from the 2.5 of the last frame.
    resolution->setCurrentIndex(0);
    EXPECT_DOUBLE_EQ(dialog->canvas()->aspect_ratio(), 1.6) << "Source: the game window again";

    // "Refresh" without a latest frame captures the game window directly.
    distributor->invalidate();
    capturer->set_frame(video_solid_frame(50, 40, {1, 2, 3}));
    // Earlier steps may have captured already, so only the difference counts.
    const int captures = capturer->captures();
    dialog->refresh_preview();
    EXPECT_EQ(capturer->captures(), captures + 1);
    // Checked without running events: a direct capture is on the canvas when refresh_preview()
    // returns, giving 50 / 40 = 1.25.
    EXPECT_DOUBLE_EQ(dialog->canvas()->aspect_ratio(), 50.0 / 40);
}

TEST_F(VideoConfigDialogTest, WgcBelowTheRefreshRateWarnsOnceAndSwitchesToBitBlt) {
    // Replaces the monitor query, so the outcome does not depend on the screen of the machine
    // running the test.
    set_monitor_refresh_rate_source([] { return 144.0; });
    config.set(&AppConfig::clip_fps, int64_t{30});
    auto dialog = open();
    // The answer has to be ready before the selection changes, because the warning opens inside
    // setCurrentIndex() and waits there.
    answer_warning("Switch to BitBlt");
    dialog->capture_combo()->setCurrentIndex(dialog->capture_combo()->findData(QString("wgc")));
    ASSERT_EQ(warnings.size(), 1U);
    // The fixture records a warning as its title, a bar and its text. At 144 Hz and 30 fps the
    // text counts 144 - 30 = 114 frames per second.
    EXPECT_EQ(warnings[0], "WGC Resource Warning|" + QString::fromStdString(wgc_warning_text(144, 30)));
    EXPECT_NE(warnings[0].indexOf("runs at 144 Hz but the clip FPS is set to 30. "), -1);
    EXPECT_NE(warnings[0].indexOf(", so 114 frames per second"), -1);
    EXPECT_NE(warnings[0].indexOf("\n\nConsider setting the FPS to 144 to fully utilise WGC"), -1);
    // Gives a second warning that might have been queued the chance to appear before it is ruled
    // out.
    QCoreApplication::processEvents();
    EXPECT_EQ(warnings.size(), 1U) << "switching to BitBlt does not warn again";
    EXPECT_EQ(dialog->capture_combo()->currentData().toString(), "bitblt");
    // Both choices reached the capturer, in order and without a save: the capture method takes
    // effect while the dialog is open.
    EXPECT_EQ(capturer->backend_calls(), (std::vector<std::string>{"wgc", "bitblt"}));

    // "Keep WGC" keeps it; 60 fps on a 60 Hz monitor does not warn.
    answer_warning("Keep WGC");
    dialog->capture_combo()->setCurrentIndex(dialog->capture_combo()->findData(QString("wgc")));
    EXPECT_EQ(warnings.size(), 2U);
    EXPECT_EQ(dialog->capture_combo()->currentData().toString(), "wgc");
    set_monitor_refresh_rate_source([] { return 60.0; });
    // Moves away from WGC first, since selecting the entry that is already current sends no change
    // and would test nothing.
    dialog->capture_combo()->setCurrentIndex(dialog->capture_combo()->findData(QString("auto")));
    dialog->fps_combo()->setCurrentIndex(dialog->fps_combo()->findData(60));
    // No warning is expected, but with an answer ready an unwanted one would be counted and fail
    // the test rather than block it.
    answer_warning("Keep WGC");
    dialog->capture_combo()->setCurrentIndex(dialog->capture_combo()->findData(QString("wgc")));
    QCoreApplication::processEvents();
    EXPECT_EQ(warnings.size(), 2U);
    EXPECT_DOUBLE_EQ(distributor->base_hz(), 60) << "the rate change boosts and subscribes again";
}

TEST_F(VideoConfigDialogTest, SavingWritesBackWhatTheUserDidNotTouch) {
    // Short names are rewritten as sizes, such as "720p" to "1280x720", while everything else,
    // including values like "3000x2000" and "sinc", has to come back as it was stored.
    struct Case {
        std::string resolution;
        int64_t fps;
        std::string bitrate;
        std::string scaling;
        std::string saved_resolution;
        QString shown_fps;
    };
    const std::vector<Case> cases{
        {"1080p", 25, "high", "area", "1920x1080", "25"},
        {"720p", 60, "ultra", "cubic", "1280x720", "60"},
        {"480p", 15, "low", "nearest", "854x480", "15"},
        {"3000x2000", 24, "extreme", "sinc", "3000x2000", "24"},
    };
    for (const auto& c : cases) {
        config.update([&](AppConfig& v) {
            v.clip_resolution = c.resolution;
            v.clip_fps = c.fps;
            v.clip_bitrate = c.bitrate;
            v.clip_scaling = c.scaling;
            // From here on the values describe things the dialog may not find, such as camera 7 or
            // a picture that does not exist. Opening and saving must not swap them for something
            // available.
            v.clip_webcam_device = 7;
            v.clip_webcam_fps = 15;
            v.clip_webcam_chroma_color = "#123456";
            v.clip_webcam_chroma_threshold = 90;
            v.capture_preview_background = "/no/such/picture.png";
            v.capture_blur_regions = Json::array({Json{{"x", 0.1}, {"y", 0.2}, {"w", 0.3}, {"h", 0.4}}});
        });
        // The whole configuration is the expectation, with just the resolution's spelling
        // replaced, so a field changed by accident shows up as well.
        AppConfig expected = config.snapshot();
        expected.clip_resolution = c.saved_resolution;
        auto dialog = open();
        EXPECT_EQ(dialog->fps_combo()->currentText(), c.shown_fps) << c.resolution;
        // A save has to announce all its fields together, once, rather than once for each.
        int announced = 0;
        const auto id = bus.subscribe(EVENT_CONFIG_CHANGED, [&] { ++announced; });
        dialog->save();
        bus.unsubscribe(EVENT_CONFIG_CHANGED.name, id);
        EXPECT_EQ(announced, 1);
        EXPECT_EQ(config_to_json(config.snapshot()), config_to_json(expected)) << c.resolution;
        // Read back from the file, because the comparison above covers only the values in memory.
        const AppConfig written = testing::written_config(config);
        EXPECT_EQ(written.clip_resolution, c.saved_resolution);
        EXPECT_EQ(written.clip_fps, c.fps);
        EXPECT_EQ(written.clip_webcam_device, 7);
    }
}

TEST_F(VideoConfigDialogTest, BackgroundChangesReachTheConfigurationOnlyOnSave) {
    const std::string picture = dir.file("back.png");
    // A real 64 by 36 image, so that the dialog has something it can load.
    cv::imwrite(picture, cv::Mat(36, 64, CV_8UC3, cv::Scalar(0, 0, 255)));
    config.set(&AppConfig::capture_preview_background, std::string("/old/backdrop.png"));
    // Forgets the write made by the line above, so that a file found later can only come from the
    // dialog.
    testing::forget_config_file(config);

    auto cancelled = open();
    EXPECT_EQ(cancelled->background_label()->text(), "backdrop.png");
    // The label follows at once, although the configuration still holds the old path.
    cancelled->use_background(picture);
    EXPECT_EQ(cancelled->background_label()->text(), "back.png");
    cancelled->reject();
    EXPECT_EQ(config.get(&AppConfig::capture_preview_background), "/old/backdrop.png");
    EXPECT_FALSE(testing::config_file_written(config)) << "Cancel writes nothing";

    auto cleared = open();
    cleared->clear_background();
    EXPECT_EQ(cleared->background_label()->text(), "None");
    cleared->save();
    EXPECT_EQ(config.get(&AppConfig::capture_preview_background), "");

    // A freshly opened dialog shows what was really stored, not what the previous one had in its
    // widgets.
    auto saved = open();
    EXPECT_EQ(saved->background_label()->text(), "None");
    saved->use_background(picture);
    saved->save();
    EXPECT_EQ(config.get(&AppConfig::capture_preview_background), picture);
}

TEST_F(VideoConfigDialogTest, TheBlurTabCountsTheCanvasRegions) {
    EXPECT_EQ(region_count_text(0), "0 regions defined");
    EXPECT_EQ(region_count_text(1), "1 region defined");
    EXPECT_EQ(region_count_text(2), "2 regions defined");
    auto dialog = open();
    // Changing the canvas does not touch the label; the count is picked up by a timer, which is
    // why the old text is still there on the next line.
    dialog->canvas()->set_regions({{0.1, 0.1, 0.2, 0.2}});
    EXPECT_EQ(dialog->region_count_label()->text(), "0 regions defined");
    EXPECT_TRUE(dialog->region_count_timer()->isActive());
    EXPECT_EQ(dialog->region_count_timer()->interval(), REGION_COUNT_REFRESH_MS);
    // Stands in for one firing of the timer.
    dialog->refresh_region_count();
    EXPECT_EQ(dialog->region_count_label()->text(), "1 region defined");
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "Clear Blur Regions") button->click();
    EXPECT_TRUE(dialog->canvas()->regions().empty());
    // Closing has to stop the timer as well, or it would go on counting for a dialog that is gone
    // from view.
    dialog->reject();
    EXPECT_FALSE(dialog->region_count_timer()->isActive());
}

TEST_F(VideoConfigDialogTest, TheMainWindowOpensOneDialogAndRaisesItAgain) {
    // With the cameras already known, opening the dialog does not have to probe for any.
    WebcamCapture::set_cached_devices(two_cameras());
    // Turns null by itself when the dialog is destroyed, which is how the opener knows whether to
    // raise the old dialog or build a new one.
    QPointer<VideoConfigDialog> slot;
    VideoConfigDialog* first =
        show_video_config_dialog(slot, config, dir.file("config.json"), bus, distributor.get(), &window);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(first->windowTitle(), "Video Capture Configuration");
    EXPECT_EQ(show_video_config_dialog(slot, config, dir.file("config.json"), bus, distributor.get(), &window), first);
    first->reject();
    // Deleting a dialog on close is deferred to the event loop, and no loop is running here, so
    // the pending deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(slot.isNull()) << "destroyed when it closes";
    EXPECT_FALSE(distributor->boosted());

    // The window's opener (the settings page's button) opens it too, and the window's clean-up at
    // shutdown closes it while the distributor still runs.
    open_window_video_config(window);
    open_window_video_config(window);  // raises the one that is open
    EXPECT_EQ(window.findChildren<VideoConfigDialog*>().size(), 1);
    auto* opened = window.findChild<VideoConfigDialog*>();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_TRUE(distributor->boosted());
    // The dialog is closed here but its deferred deletion has not been delivered, so the pointer
    // can still be asked for its state below.
    window.cleanup();
    EXPECT_TRUE(opened->closed());
    EXPECT_FALSE(distributor->boosted());
}

}  // namespace
}  // namespace quillane
