/*
 * Tests the dialog's webcam tab with a scripted camera opener, and the colour-key preview by
 * itself. The device list is gathered away from the GUI thread and arrives through the event
 * queue; fillings() counts the arrivals, so tests wait on it before looking at the devices. After
 * that the overlay switch and the chosen device decide which camera feeds the canvas. The tab
 * borrows the capture manager's camera when that one already has the device, and otherwise opens
 * its own, which it must also stop.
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
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/app_theme.h"
#include "video_config_fixture.h"

namespace quillane {
namespace {

using testing::quick_webcam_timing;
using testing::run_events_until;
using testing::two_cameras;
using testing::video_solid_frame;
using testing::webcam_item_enabled;

// Adds nothing; it only gives these tests a suite name of their own over the shared fixture.
class WebcamTabTest : public testing::VideoConfigDialogTest {};

TEST_F(WebcamTabTest, WebcamRatesAboveTheOutputRateAreDisabled) {
    config.set(&AppConfig::clip_fps, int64_t{30});
    // The stored 60 is above the output rate of 30, so the tab falls back to Auto, which then
    // means 30.
    config.set(&AppConfig::clip_webcam_fps, int64_t{60});
    auto dialog = open();
    QComboBox* webcam = dialog->webcam_tab()->fps_combo();
    EXPECT_EQ(webcam->currentText(), "Auto");
    EXPECT_FALSE(webcam_item_enabled(webcam, "48"));
    EXPECT_FALSE(webcam_item_enabled(webcam, "60"));
    EXPECT_TRUE(webcam_item_enabled(webcam, "30"));
    EXPECT_EQ(dialog->webcam_tab()->effective_fps(), 30);

    dialog->fps_combo()->setCurrentIndex(dialog->fps_combo()->findData(60));
    EXPECT_TRUE(webcam_item_enabled(webcam, "60"));
    // A rate that is valid at 60 fps output becomes too high when the output drops to 24, so the
    // selection must move to Auto and not stay on a disabled entry.
    webcam->setCurrentIndex(webcam->findData(30));
    dialog->fps_combo()->setCurrentIndex(dialog->fps_combo()->findData(24));
    EXPECT_EQ(webcam->currentText(), "Auto");
    EXPECT_TRUE(webcam_item_enabled(webcam, "15"));
    EXPECT_TRUE(webcam_item_enabled(webcam, "24"));
    EXPECT_FALSE(webcam_item_enabled(webcam, "30"));
    EXPECT_TRUE(webcam_item_enabled(webcam, "Auto"));
    EXPECT_EQ(dialog->webcam_tab()->effective_fps(), 24);
    // Whole milliseconds, cut off: 1000 / 24 gives 41 and 1000 / 60 gives 16. At 100 fps the
    // result would be 10, but the interval does not go below 16.
    EXPECT_EQ(webcam_preview_interval_ms(24), 41);
    EXPECT_EQ(webcam_preview_interval_ms(60), 16);
    EXPECT_EQ(webcam_preview_interval_ms(100), 16);
}

// In the program's look, the device buttons side by side get the room their texts need: none
// is squeezed below its size, so "Camera Settings..." is never cut.
TEST_F(WebcamTabTest, TheDeviceButtonsKeepTheirWholeTexts) {
    // Created before the dialog, so that the buttons are measured with the program's fonts and
    // padding.
    const testing::AppTheme look;
    auto dialog = open();
    dialog->show();
    // Widgets on a tab that is not in front are hidden and have no final width yet.
    dialog->tabs()->setCurrentWidget(dialog->webcam_tab());
    int found = 0;
    for (QPushButton* button : dialog->webcam_tab()->findChildren<QPushButton*>()) {
        if (button->text() != "Camera Settings..." && button->text() != "Refresh Devices") continue;
        ++found;
        ASSERT_TRUE(run_events_until([&] { return button->isVisible(); }));
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
    // Without this count, a renamed button would be skipped above and the test would pass without
    // checking it.
    EXPECT_EQ(found, 2);
}

TEST(ChromaPreview, SmoothingPicksTheKernelAndColoursArePremultiplied) {
    // Left half pure green, right half red: the mask's edge runs down the middle.
    cv::Mat frame(24, 48, CV_8UC3, cv::Scalar(0, 255, 0));
    frame(cv::Rect(24, 0, 24, 24)).setTo(cv::Scalar(0, 0, 200));
    // Its channels differ from pure green by 20, 25 and 20, a distance of about 37.7, which is
    // just inside the threshold of 40.
    frame.at<cv::Vec3b>(0, 0) = {20, 230, 20};  // within 40 of green: keyed out too
    cv::Mat hard(24, 48, CV_8UC1, cv::Scalar(0));
    hard(cv::Rect(24, 0, 24, 24)).setTo(255);
    struct Case {
        int smoothing;
        int kernel;
    };
    // A Gaussian kernel must have an odd size, so even values go up by one: 2 becomes 3 and 4
    // becomes 5. A smoothing of 1 leaves the mask hard.
    for (const Case c : std::vector<Case>{{1, 0}, {2, 3}, {3, 3}, {4, 5}, {5, 5}, {21, 21}}) {
        const cv::Mat out = premultiplied_chroma_preview(frame, "#00ff00", 40, c.smoothing);
        ASSERT_EQ(out.type(), CV_8UC4);
        cv::Mat expected_alpha = hard.clone();
        if (c.kernel > 0) cv::GaussianBlur(hard, expected_alpha, cv::Size(c.kernel, c.kernel), 0);
        std::vector<cv::Mat> planes;
        cv::split(out, planes);
        EXPECT_EQ(cv::countNonZero(planes[3] != expected_alpha), 0) << "smoothing " << c.smoothing;
        // The edge lies between columns 23 and 24. The outer columns are untouched by a small
        // kernel, while those beside the edge get partial alpha.
        for (int x : {0, 22, 23, 24, 25, 47}) {
            const auto pixel = out.at<cv::Vec4b>(12, x);
            const auto source = frame.at<cv::Vec3b>(12, x);
            // Each colour is scaled by its alpha in whole numbers. With kernel 3, column 24 has an
            // alpha of about 191, so its red of 200 becomes 200 * 191 / 255 = 149.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(pixel[k], source[k] * pixel[3] / 255) << "smoothing " << c.smoothing << " x " << x;
        }
    }
    EXPECT_EQ(premultiplied_chroma_preview(frame, "#00ff00", 40, 1).at<cv::Vec4b>(0, 0)[3], 0);
    const cv::Mat unreadable = premultiplied_chroma_preview(frame, "green", 40, 1);
    const cv::Mat green = premultiplied_chroma_preview(frame, "#00ff00", 40, 1);
    // countNonZero() takes a single channel, so the four are laid out side by side first.
    EXPECT_EQ(cv::countNonZero(unreadable.reshape(1) != green.reshape(1)), 0) << "an unreadable key is green";
}

TEST_F(WebcamTabTest, LoadingKeepsTheDeviceAndTheOverlayWaitsForTheList) {
    config.set(&AppConfig::clip_webcam_device, int64_t{1});
    // Keeps the device probe from finishing, so that the "Loading..." state lasts long enough to
    // be examined.
    opener->hold();
    auto dialog = open();
    WebcamTab* tab = dialog->webcam_tab();
    EXPECT_EQ(tab->device_combo()->currentText(), "Loading...");
    EXPECT_FALSE(tab->keep_ready_check()->isEnabled());
    tab->overlay_check()->setChecked(true);
    EXPECT_TRUE(tab->keep_ready_check()->isEnabled());
    EXPECT_TRUE(dialog->canvas()->webcam_enabled());
    EXPECT_EQ(tab->preview_capture(), nullptr) << "no camera to preview yet";
    AppConfig saved = config.snapshot();
    // Differs from the configured device 1, so the check shows that write_to() leaves the field
    // alone and does not merely write the old value again.
    saved.clip_webcam_device = 5;
    tab->write_to(saved);
    EXPECT_EQ(saved.clip_webcam_device, 5) << "\"Loading...\" writes no camera";

    // A second dialog closes before its list arrives: the list is dropped.
    auto closed = open();
    closed->reject();

    opener->release();
    ASSERT_TRUE(run_events_until([&] { return tab->fillings() == 1; }));
    // Lets anything still queued for the closed dialog arrive before checking that it was dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(closed->webcam_tab()->fillings(), 0) << "a list after closing is dropped";
    EXPECT_EQ(tab->device_combo()->currentText(), "Camera 1 (64×48)");
    ASSERT_NE(tab->preview_capture(), nullptr) << "the list starts the preview the overlay asked for";
    EXPECT_EQ(tab->preview_capture()->device(), 1);
    EXPECT_FALSE(tab->borrowed());
    ASSERT_TRUE(run_events_until([&] { return !dialog->canvas()->webcam_picture().isNull(); }));

    // The overlay off stops the preview; "Refresh Devices" probes again.
    const auto own = tab->preview_capture();
    tab->overlay_check()->setChecked(false);
    EXPECT_EQ(tab->preview_capture(), nullptr);
    EXPECT_FALSE(own->running());
    tab->refresh_devices();
    EXPECT_EQ(tab->device_combo()->currentText(), "Loading...");
    ASSERT_TRUE(run_events_until([&] { return tab->fillings() == 2; }));
    EXPECT_EQ(tab->device_combo()->count(), 2);
}

TEST_F(WebcamTabTest, APreviewOfTheManagersCameraBorrowsItAndNeverStopsIt) {
    auto manager_camera = std::make_shared<WebcamCapture>(0, 30, opener, quick_webcam_timing());
    manager_camera->start();
    ASSERT_TRUE(opener->wait_for_frame(0));
    // This is how the tab finds a camera that is already in use and avoids opening the same device
    // twice.
    WebcamCapture::set_active_instance(manager_camera);
    WebcamCapture::set_cached_devices(two_cameras());
    config.set(&AppConfig::clip_webcam_enabled, true);
    config.set(&AppConfig::clip_webcam_device, int64_t{0});

    auto dialog = open();
    WebcamTab* tab = dialog->webcam_tab();
    ASSERT_TRUE(run_events_until([&] { return tab->fillings() == 1; }));
    EXPECT_EQ(tab->preview_capture(), manager_camera);
    EXPECT_TRUE(tab->borrowed());
    EXPECT_EQ(opener->opens(0), 1) << "device 0 is not opened a second time";
    EXPECT_EQ(tab->preview_timer()->interval(), webcam_preview_interval_ms(30));
    ASSERT_TRUE(run_events_until([&] { return !dialog->canvas()->webcam_picture().isNull(); }))
        << "the preview shows the borrowed camera's frames";

    // The manager does not have the second device, so the tab has to open one of its own, and the
    // borrowed camera must keep running.
    tab->device_combo()->setCurrentIndex(1);
    ASSERT_NE(tab->preview_capture(), nullptr);
    EXPECT_FALSE(tab->borrowed());
    const auto own = tab->preview_capture();
    ASSERT_TRUE(opener->wait_for_frame(1));
    EXPECT_EQ(opener->opens(1), 1);
    EXPECT_TRUE(manager_camera->running());

    tab->device_combo()->setCurrentIndex(0);
    EXPECT_TRUE(tab->borrowed());
    EXPECT_FALSE(own->running()) << "the tab's own camera is stopped";
    // The new list fills the combo box again, and that must lead back to borrowing rather than to
    // a second open of device 0.
    tab->refresh_devices();
    ASSERT_TRUE(run_events_until([&] { return tab->fillings() == 2; }));
    EXPECT_TRUE(tab->borrowed());
    dialog->reject();
    EXPECT_EQ(tab->preview_capture(), nullptr);
    EXPECT_TRUE(manager_camera->running()) << "closing lets a borrowed camera go without stopping it";
    // The test started this camera, and since the tab never stops a borrowed one, the test has to.
    manager_camera->stop();
}

}  // namespace
}  // namespace quillane
