/*
 * Drives a real blur region dialog and its canvas against a fake desktop and a fake capturer, and
 * checks what they show, store and announce. Game pictures reach the canvas from the distributor's
 * latest frame or, when it holds none, from a direct capture; backgrounds come from small picture
 * and video files written to a temporary directory. The dialog takes its settings from the shared
 * config as it opens, so a test sets the values first and calls open() afterwards. Timer ticks are
 * called by hand, which keeps the results independent of real time.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "capture/capture_picture.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/json.h"
#include "ocr/frames/frame_distributor.h"
#include "platform/game_window.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/modal_driver.h"
#include "support/temp_dir.h"
#include "ui/capture/blur_region_canvas.h"
#include "ui/capture/blur_region_dialog.h"
#include "ui/shell/app_signals.h"
#include "ui/shell/main_window.h"

namespace quillane {
namespace {

using testing::FakeBackend;
using testing::FakeCapturer;
using testing::TempDir;

constexpr WindowId GAME = 42;

BgrFrame blur_solid_frame(int width, int height, cv::Scalar bgr) {
    // cv::Mat takes rows before columns, hence height first. The scalar is in blue, green, red
    // order, so {0, 0, 200} is a red frame.
    return share_frame(cv::Mat(height, width, CV_8UC3, bgr));
}

// The main window the dialog looks for, holding a distributor over a fake capturer and desktop;
// the test decides whether the game window exists and whether the distributor holds a frame.
class BlurRegionDialogTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, not in the order written here.
    // window_services() reads the config, bus, signals, desktop and directory, so window has to
    // stay the last member.
    BlurRegionDialogTest() : config(AppConfig{}, dir.file("config.json")), window(window_services()) {}

    MainWindowServices window_services() {
        MainWindowServices services{config, dir.file("config.json"), bus, app_signals, nullptr, desktop.get()};
        // The lambda looks the distributor up on each call through the fixture, which outlives the
        // window because window is destroyed first.
        services.frame_distributor = [this] { return distributor.get(); };
        return services;
    }
    // The window sits at the origin, so its geometry is exactly {0, 0, width, height}, the value
    // the direct capture test compares with. A second call replaces the size under the same id.
    void show_game(int width, int height) {
        desktop->set_window(GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit)", {0, 0, width, height}});
        desktop->set_foreground(GAME);
    }
    // One turn of the distributor's loop with a subscriber: the latest frame is then the capturer's.
    void take_latest_frame(BgrFrame frame) {
        capturer->set_frame(std::move(frame));
        // The callback does nothing; the subscription is there to make the tick take a frame. It
        // is removed again below, because a later test expects the distributor to have no
        // subscriptions left.
        auto subscription = distributor->subscribe(
            "test", [](const BgrFrame&, double) {}, 30);
        distributor->run_one_tick();
        distributor->unsubscribe(subscription);
        // A fatal assertion in a helper leaves just the helper, so the calling test still runs on
        // after a failure here.
        ASSERT_NE(distributor->get_latest_frame(), nullptr);
    }
    std::unique_ptr<BlurRegionDialog> open() {
        return std::make_unique<BlurRegionDialog>(config, dir.file("config.json"), bus);
    }
    // Writes one frame per colour, in order, at 64x36. The writer is a local, so the file is
    // finished when the function returns and callers can open it at once. Each call writes to the
    // same name.
    std::string write_video(const std::vector<cv::Scalar>& colours) {
        const std::string path = dir.file("background.mp4");
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('m', 'p', '4', 'v'), 10, cv::Size(64, 36));
        EXPECT_TRUE(writer.isOpened());
        for (const auto& colour : colours) writer.write(cv::Mat(36, 64, CV_8UC3, colour));
        return path;
    }
    static QColor centre_of(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

    TempDir dir;
    SharedConfig config{AppConfig{}, dir.file("config.json")};
    EventBus bus;
    AppSignals app_signals;
    std::shared_ptr<FakeBackend> desktop = std::make_shared<FakeBackend>();
    std::shared_ptr<FakeCapturer> capturer = std::make_shared<FakeCapturer>();
    std::shared_ptr<FrameDistributor> distributor = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = capturer, .platform = desktop});
    MainWindow window;
};

TEST_F(BlurRegionDialogTest, WithoutAFrameItOpensAtThePresetAspectAndTheFirstFrameSetsTheFramesAspect) {
    struct Case {
        std::string resolution;
        double aspect;
    };
    // "source" names no size and falls back to 16:9, while the others give width / height. The
    // minimum height follows from a width of 640: 640 / (16/9) = 360 and 640 / (4/3) = 480.
    const std::vector<Case> cases{{"source", 16.0 / 9.0}, {"1024x768", 4.0 / 3.0}, {"2560x1080", 2560.0 / 1080}};
    for (const auto& c : cases) {
        config.set(&AppConfig::clip_resolution, c.resolution);
        auto dialog = open();
        EXPECT_DOUBLE_EQ(dialog->canvas()->aspect_ratio(), c.aspect) << c.resolution;
        EXPECT_EQ(dialog->canvas()->minimumHeight(), static_cast<int>(640 / c.aspect));
        EXPECT_TRUE(dialog->canvas()->game_picture().isNull());
    }
    EXPECT_EQ(capturer->captures(), 0) << "no game window: no direct capture";

    // The game appears with a 21:9 frame while the preset is 4:3; the distributor holds nothing yet.
    config.set(&AppConfig::clip_resolution, std::string("1024x768"));
    // The dialog is opened before the game window exists, so the picture can only arrive through
    // the refresh button. The distributor has no frame either, which makes the click take one
    // direct capture.
    auto dialog = open();
    show_game(84, 36);
    capturer->set_frame(blur_solid_frame(84, 36, {10, 20, 30}));
    QTest::mouseClick(dialog->refresh_button(), Qt::LeftButton);
    EXPECT_EQ(capturer->captures(), 1);
    ASSERT_EQ(capturer->last_geometry(), (WindowGeometry{0, 0, 84, 36})) << "captured at the window's geometry";
    // 84 / 36 is 2.33, so the frame's own shape has replaced the 4:3 of the preset.
    EXPECT_DOUBLE_EQ(dialog->canvas()->aspect_ratio(), 84.0 / 36);
    EXPECT_EQ(centre_of(dialog->canvas()->game_picture()), QColor(30, 20, 10)) << "blue-green-red turned around";

    // Opened with the game window present: its geometry gives the aspect before any frame.
    capturer->set_frame(nullptr);
    config.set(&AppConfig::clip_resolution, std::string("2560x1080"));
    show_game(64, 48);
    EXPECT_DOUBLE_EQ(open()->canvas()->aspect_ratio(), 4.0 / 3.0);
}

TEST_F(BlurRegionDialogTest, LiveModePullsTheLatestFrameEveryTickAndStillModeOffersARefresh) {
    show_game(160, 90);
    take_latest_frame(blur_solid_frame(160, 90, {0, 0, 200}));
    // The distributor's own tick has already used the capturer, so the count is taken here and
    // compared later. Any increase would be a capture made by the dialog.
    const int grabbed = capturer->captures();

    auto still = open();
    EXPECT_FALSE(still->live_mode());
    // The dialog is not shown in this test, so isVisible() would be false for the button in both
    // modes. isHidden() reads the button's own flag and does tell them apart.
    EXPECT_FALSE(still->refresh_button()->isHidden());
    EXPECT_FALSE(still->refresh_timer()->isActive());
    EXPECT_EQ(centre_of(still->canvas()->game_picture()), QColor(200, 0, 0));
    EXPECT_EQ(capturer->captures(), grabbed) << "the latest frame, no capture of its own";

    config.set(&AppConfig::capture_enabled, true);
    // A second dialog is needed because the mode is settled at opening; the still one from above
    // keeps its mode.
    auto live = open();
    EXPECT_TRUE(live->live_mode());
    EXPECT_TRUE(live->refresh_button()->isHidden());
    EXPECT_TRUE(live->refresh_timer()->isActive());
    EXPECT_EQ(live->refresh_timer()->interval(), BLUR_LIVE_REFRESH_MS);
    // The latest frame changes from red to green after the live dialog has opened, so a green
    // centre proves that the tick fetched it again.
    take_latest_frame(blur_solid_frame(160, 90, {0, 200, 0}));
    live->on_timer_tick();
    EXPECT_EQ(centre_of(live->canvas()->game_picture()), QColor(0, 200, 0));
    config.set(&AppConfig::capture_enabled, false);
    EXPECT_TRUE(live->live_mode()) << "fixed at opening";
    EXPECT_TRUE(distributor->subscriptions().empty()) << "the dialog never subscribes";
    EXPECT_FALSE(distributor->boosted());
}

TEST_F(BlurRegionDialogTest, ABackgroundVideoPlaysEvery66MsWithCaptureOffAndPerRefreshWithItOn) {
    // In blue, green, red order these three frames are red, green and blue.
    const std::string video = write_video({{0, 0, 255}, {0, 255, 0}, {255, 0, 0}});
    config.set(&AppConfig::capture_preview_background, video);
    auto dialog = open();
    ASSERT_TRUE(dialog->video_open());
    EXPECT_TRUE(dialog->refresh_timer()->isActive());
    EXPECT_EQ(dialog->refresh_timer()->interval(), BLUR_VIDEO_FRAME_MS);
    // Video compression shifts the colours a little, so the centre is sorted by thresholds instead
    // of compared exactly. A colour that fits none of them gives '?', which then shows up in the
    // compared string.
    const auto dominant = [&] {
        const QColor c = centre_of(dialog->canvas()->background());
        if (c.red() > 150 && c.green() < 100 && c.blue() < 100) return 'r';
        if (c.green() > 150 && c.red() < 100 && c.blue() < 100) return 'g';
        if (c.blue() > 150 && c.red() < 100 && c.green() < 100) return 'b';
        return '?';
    };
    // The first letter is read before any tick, so it stands for the frame shown at opening. Three
    // ticks then add g, b and, after the rewind, r again.
    std::string seen(1, dominant());
    for (int i = 0; i < 3; ++i) {
        dialog->on_timer_tick();
        seen += dominant();
    }
    EXPECT_EQ(seen, "rgbr") << "red first, then rewound to frame 0 after the last";

    config.set(&AppConfig::capture_enabled, true);
    // With capture on, the video stays open but the timer takes the live interval, so the video
    // advances at the pace of the game picture.
    auto live = open();
    ASSERT_TRUE(live->video_open());
    EXPECT_EQ(live->refresh_timer()->interval(), BLUR_LIVE_REFRESH_MS);
}

TEST_F(BlurRegionDialogTest, BackgroundPicturesAreShownAndMissingOrUnreadableFilesHandled) {
    const std::string png = dir.file("background.png");
    // PNG keeps pixels exactly, so the colour can be compared without tolerance: blue 200, green
    // 100, red 0 becomes QColor(0, 100, 200).
    cv::imwrite(png, cv::Mat(20, 40, CV_8UC3, cv::Scalar(200, 100, 0)));
    const std::string junk = dir.file("junk.png");
    testing::write_file(junk, "not a picture");
    config.set(&AppConfig::capture_preview_background, png);
    auto dialog = open();
    EXPECT_FALSE(dialog->video_open());
    EXPECT_FALSE(dialog->refresh_timer()->isActive());
    EXPECT_EQ(centre_of(dialog->canvas()->background()), QColor(0, 100, 200));
    // The two bad paths end differently. A file that exists but can't be decoded leaves the old
    // picture in place, while a path with no file clears the picture and is still stored in the
    // config.
    dialog->use_background(junk);
    EXPECT_FALSE(dialog->canvas()->background().isNull()) << "an unreadable file changes nothing";
    dialog->use_background(dir.file("missing.png"));
    EXPECT_TRUE(dialog->canvas()->background().isNull());
    EXPECT_EQ(config.get(&AppConfig::capture_preview_background), dir.file("missing.png"));
}

TEST_F(BlurRegionDialogTest, CancelDiscardsRegionsButKeepsTheBackgroundAndSaveWritesAndAnnounces) {
    config.set(&AppConfig::capture_blur_regions, blur_regions_to_json({{0.1, 0.1, 0.2, 0.2}}));
    int announced = 0;
    bus.subscribe(EVENT_CONFIG_CHANGED, [&](const SharedConfig& shared) {
        // Comparing addresses checks that the event carries the shared config itself and not a
        // copy.
        EXPECT_EQ(&shared, &config);
        ++announced;
    });
    const std::string png = dir.file("background.png");
    cv::imwrite(png, cv::Mat(20, 40, CV_8UC3, cv::Scalar(1, 2, 3)));

    auto cancelled = open();
    ASSERT_EQ(cancelled->canvas()->regions().size(), 1u);
    // Regions are edited on the canvas and reach the config on save, so reject() leaves the one
    // stored region alone. The background is written to the config as soon as it is chosen, so it
    // survives the cancel, and no event is sent for it.
    cancelled->canvas()->set_regions({});
    cancelled->use_background(png);
    cancelled->reject();
    EXPECT_EQ(blur_regions_from_json(config.get(&AppConfig::capture_blur_regions)).size(), 1u);
    EXPECT_EQ(config.get(&AppConfig::capture_preview_background), png);
    EXPECT_EQ(announced, 0);

    // The handler has to be registered before the dialog opens, because the opening function
    // returns only after the modal dialog has closed.
    testing::when_modal<BlurRegionDialog>([](BlurRegionDialog* dialog) {
        dialog->canvas()->set_regions({{0.5, 0.5, 0.25, 0.25}, {0.0, 0.0, 0.5, 0.5}});
        dialog->findChild<QPushButton*>("accentButton")->click();
    });
    EXPECT_EQ(open_blur_region_dialog(config, dir.file("config.json"), bus, nullptr), QDialog::Accepted);
    EXPECT_EQ(announced, 1);
    // The file is read directly below, so the config is flushed first to make sure the saved
    // values are in it.
    ASSERT_TRUE(config.flush());
    const Json saved = Json::parse(testing::read_file(dir.file("config.json")));
    const auto regions = blur_regions_from_json(saved.at("capture_blur_regions"));
    ASSERT_EQ(regions.size(), 2u);
    // The second size differs (0.5), so this also checks that the regions keep their order.
    EXPECT_DOUBLE_EQ(regions[0].w, 0.25);
    EXPECT_EQ(saved.at("capture_preview_background"), png) << "the chosen background reaches the file";
}

TEST_F(BlurRegionDialogTest, EveryWayOfClosingStopsTheTimerReleasesTheVideoAndLaterTicksTouchNothing) {
    show_game(160, 90);
    take_latest_frame(blur_solid_frame(160, 90, {0, 0, 200}));
    config.set(&AppConfig::capture_preview_background, write_video({{0, 0, 255}, {0, 255, 0}}));
    struct Way {
        const char* name;
        std::function<void(BlurRegionDialog&)> close;
    };
    // Four ways of closing, run with capture off and on, make eight dialogs. Save and close() are
    // called directly; Cancel and Escape go through real input, with the button found by its text.
    const std::vector<Way> ways{
        {"save", [](BlurRegionDialog& d) { d.save(); }},
        {"cancel",
         [](BlurRegionDialog& d) {
             for (auto* button : d.findChildren<QPushButton*>())
                 if (button->text() == "Cancel") button->click();
         }},
        {"escape", [](BlurRegionDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close button", [](BlurRegionDialog& d) { d.close(); }},
    };
    for (const bool live : {false, true}) {
        config.set(&AppConfig::capture_enabled, live);
        for (const auto& way : ways) {
            auto dialog = open();
            // The dialog must be visible first; otherwise the visibility check after closing would
            // pass without anything having closed.
            dialog->show();
            ASSERT_TRUE(dialog->refresh_timer()->isActive()) << way.name;
            way.close(*dialog);
            EXPECT_FALSE(dialog->isVisible()) << way.name;
            EXPECT_FALSE(dialog->refresh_timer()->isActive()) << way.name;
            EXPECT_FALSE(dialog->video_open()) << way.name;
            // Taken after closing, so it holds whichever video frame was shown last. The tick and
            // the refresh below must leave it as it is.
            const QImage background = dialog->canvas()->background();
            // A green frame is now waiting, so a closed dialog that still pulled pictures would
            // turn green. The centre has to stay at the red shown at opening.
            take_latest_frame(blur_solid_frame(160, 90, {0, 200, 0}));
            dialog->on_timer_tick();
            dialog->refresh_preview();
            EXPECT_EQ(centre_of(dialog->canvas()->game_picture()), QColor(200, 0, 0)) << way.name;
            EXPECT_EQ(dialog->canvas()->background(), background) << way.name;
            // Puts the red frame back, because the dialog opened for the next way shows the latest
            // frame and is checked against red.
            take_latest_frame(blur_solid_frame(160, 90, {0, 0, 200}));
        }
    }
}

TEST(BlurRegionCanvas, DrawsAndDeletesRegionsWithTheCrossCursorOnly) {
    BlurRegionCanvas canvas;
    canvas.resize(640, 360);
    canvas.show();
    EXPECT_EQ(canvas.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(canvas.cursor().shape(), Qt::CrossCursor);
    // Regions are stored as fractions of the canvas. Dragging from (64, 36) to (320, 180) on
    // 640x360 gives x = 64 / 640 = 0.1 and w = (320 - 64) / 640 = 0.4.
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, {64, 36});
    QTest::mouseMove(&canvas, {320, 180});
    EXPECT_TRUE(canvas.drawing());
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, {320, 180});
    QTest::mousePress(&canvas, Qt::LeftButton, Qt::NoModifier, {400, 200});
    QTest::mouseRelease(&canvas, Qt::LeftButton, Qt::NoModifier, {404, 300});  // 4 px wide: none
    ASSERT_EQ(canvas.regions().size(), 1u);
    EXPECT_DOUBLE_EQ(canvas.regions()[0].x, 0.1);
    EXPECT_DOUBLE_EQ(canvas.regions()[0].w, 0.4);
    // The point (100, 100) lies inside the drawn region, which spans 64 to 320 across and 36 to
    // 180 down, so the right click removes it.
    QTest::mouseClick(&canvas, Qt::RightButton, Qt::NoModifier, {100, 100});
    EXPECT_TRUE(canvas.regions().empty());
    // A ratio of 10 is capped at 4, and the minimum height follows the capped value: 640 / 4 =
    // 160.
    canvas.set_aspect_ratio(10);
    EXPECT_EQ(canvas.aspect_ratio(), 4.0);
    EXPECT_EQ(canvas.minimumSize(), QSize(640, 160));
}

}  // namespace
}  // namespace quillane
