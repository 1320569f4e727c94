// A host uploads a generated screenshot through the capture upload dialog against a fake service,
// on a real X server; the tile then shows the upload. With QUILLANE_GALLERY_SHOT_UPLOAD naming a
// file, the screen with the finished dialog is grabbed for a person to look at.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "api/quillane_client.h"
#include "capture/capture_register.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/iso_time.h"
#include "gallery/gallery_fixtures.h"
#include "gallery/media_replies.h"
#include "platform/child_process.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/modal_driver.h"
#include "support/store_fixture.h"
#include "support/ui_wait.h"
#include "ui/gallery/gallery_record.h"
#include "ui/gallery/media_upload_dialog.h"
#include "ui/gallery/thumbnail_widget.h"
#include "ui/gallery/tile_badges.h"

namespace quillane::testing {
// Declared in the testing namespace to match its definition; false means the test skips before it
// creates any widget.
extern bool player_display_ok;
}

namespace quillane {
namespace {

// The store fixture supplies the directory, the database and add_global used below.
class UploadOnScreen : public testing::StoreTest {};

TEST_F(UploadOnScreen, AHostUploadsAScreenshotAndItsTileShowsTheLink) {
    if (!testing::player_display_ok) GTEST_SKIP() << "no X server";
    testing::FakeService service;
    SharedConfig config;
    config.set(&AppConfig::quillane_base_url, service.base_url());
    EventBus bus;
    testing::FakeTokenProvider auth;
    QuillaneClient client(config, &auth, &bus);
    // The replies are in place before the dialog opens, since Upload is only pressed once the
    // budget is known.
    service.reply("GET", "/api/globals/media/budget", 200, testing::media_replies::BUDGET_VIDEOS);
    // The service's global and the local one below are built from the same time text and the same
    // value, 1234.56, so they describe one event. The upload then goes to the service's id, 71,
    // not to the local row id.
    const auto unix = *parse_iso_unix_seconds("2025-03-07 12:00:00");
    service.reply(
        "GET", "/api/globals", 200,
        Json{{"globals",
              {{{"id", 71}, {"value", 1234.56}, {"timestamp", format_utc_stamp_z(WallClock::from_time_t(unix))}}}}}
            .dump());
    service.reply("POST", "/api/globals/71/media", 200, testing::media_replies::UPLOAD_WITH_REMAINING);
    const std::string shot = dir.file("2025-03-07_12-00-00_Atrox Young_1234.png");
    testing::write_picture(shot, 1280, 720, {120, 70, 30}, {40, 140, 210});
    // The global is stored before the screenshot because the screenshot's row takes its id as the
    // link.
    const auto global = add_global("2025-03-07 12:00:00", "Jo Doe", "Atrox Young", 1234.56, "kill");
    CaptureRegister captures(db);
    captures.insert_screenshot(shot, "screenshot", "2025-03-07T12:00:01", global);

    QWidget host;
    host.setWindowTitle("Gallery upload");
    host.setStyleSheet("background: #1a1a1a; color: #ffffff;");
    auto* row = new QHBoxLayout(&host);
    // The facts are read back from the register, so the row must be inserted first; the lookup
    // result is dereferenced without a check.
    GalleryRecord record{shot, "screenshot", 1.0, false, {}, capture_facts(*captures.get_screenshot_by_path(shot))};
    auto* tile = new ThumbnailWidget(record, 200, 130, &db, &host);
    // 200 pixels wide at 16:9 is 112.5 high, cut to 112, which fits the tile's 130.
    tile->set_pixmap(QPixmap::fromImage(QImage(QString::fromStdString(shot)).scaled(200, 112)));
    row->addWidget(tile);
    row->addStretch(1);
    host.resize(700, 300);
    host.move(20, 20);
    host.show();

    bool shot_taken = false;
    // Set up before the signal is emitted, because the dialog holds the test inside that emit
    // until it is accepted. The driver therefore has to work from within the dialog's own event
    // loop.
    testing::when_modal<MediaUploadDialog>([&](MediaUploadDialog* dialog) {
        dialog->move(260, 40);
        // The timer belongs to the dialog, so polling ends when the dialog is destroyed.
        auto* tick = new QTimer(dialog);
        // The dialog pointer is captured by value because the outer lambda's parameter is gone by
        // the first tick; the rest lives in the test's frame, which outlasts the dialog.
        QObject::connect(tick, &QTimer::timeout, dialog, [&, dialog] {
            // Budget and hash arrive separately, so a tick that finds either missing does nothing
            // and the next one looks again. Returning after the click lets the upload proceed
            // between ticks.
            if (dialog->upload_button()->text() == "Upload" && dialog->upload_button()->isEnabled() &&
                dialog->budget_known() && dialog->hash_known()) {
                dialog->note_field()->setPlainText("Atrox at the outpost");
                dialog->upload_button()->click();
                return;
            }
            // Any text other than Done means the upload is still under way. The flag is set before
            // the grab, so no second tick can grab or accept again.
            if (dialog->upload_button()->text() != "Done" || shot_taken) return;
            shot_taken = true;
            // An unset variable reads as empty, and the dialog is then accepted without a grab.
            const QByteArray file = qgetenv("QUILLANE_GALLERY_SHOT_UPLOAD");
            if (!file.isEmpty()) {
                run_child({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "1280x1024", "-i",
                           qgetenv("DISPLAY").toStdString(), "-frames:v", "1", "-y", file.toStdString()},
                          std::chrono::seconds(30));
            }
            dialog->accept();
        });
        tick->start(20);
    });
    // The callback gives the tile its new facts, which is how the upload shows without reloading
    // the gallery.
    QObject::connect(tile, &ThumbnailWidget::upload_clicked, &host, [&](const QString& asked) {
        open_media_upload(&host, asked.toStdString(), &db, &client,
                          [tile](const std::string&, std::shared_ptr<ScreenshotInfo> facts, qint64) {
                              tile->update_screenshot_info(std::move(facts));
                          });
    });
    // Stands in for a click on the tile's upload control. Sender and receiver share a thread, so
    // the slot runs inside the emit and the checks below see the finished upload.
    emit tile->upload_clicked(QString::fromStdString(shot));
    EXPECT_TRUE(shot_taken);
    EXPECT_TRUE(tile_uploaded(tile->facts().get()));
    // Comes from the note typed into the dialog; the screenshot was inserted without one.
    EXPECT_TRUE(tile->facts()->has_notes);
    // Waits for the dialog's workers to finish before the client, the event bus and the fake
    // service on this stack are destroyed.
    EXPECT_TRUE(testing::run_events_until([] { return MediaUploadDialog::workers_running() == 0; }));
}

}  // namespace
}  // namespace quillane
