// The capture upload dialog against a fake service on 127.0.0.1 and a real store: what it shows
// from the start and when the budget and digest come, the note, the duplicate hint, the upload and
// the link with their errors, and a dialog closed while the service still holds the upload.
#include "ui/gallery/media_upload_dialog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "api/quillane_client.h"
#include "capture/capture_register.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/file_hash.h"
#include "core/iso_time.h"
#include "gallery/gallery_fixtures.h"
#include "gallery/media_replies.h"
#include "gui_base/theme.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/modal_driver.h"
#include "support/store_fixture.h"
#include "support/ui_wait.h"

namespace quillane {
namespace {

namespace replies = testing::media_replies;
using testing::run_events_until;

// Runs the upload dialog against an HTTP service inside the test process and a real store file.
// The constructor prepares a screenshot, a clip, a local global and the service's default replies;
// a test then registers a file, adjusts the replies and opens the dialog with dialog_for. The
// dialog's work is done on worker threads and its results arrive through the event loop, so tests
// wait with run_events_until. The destructor waits for all workers, because they use the store and
// the client.
class UploadDialogTest : public testing::StoreTest {
protected:
    // The client is pointed at the fake service before it is built. Replies set here are defaults:
    // a test that sets the same route again replaces them, and must do so before it opens a
    // dialog.
    UploadDialogTest() {
        config.set(&AppConfig::quillane_base_url, service.base_url());
        client = std::make_unique<QuillaneClient>(config, &auth, &bus);
        testing::write_picture(dir.path() / "shot.png", 320, 200);
        testing::write_bytes(dir.path() / "clip.mp4", 20'000);
        // The stored global and the one the service lists agree in value, 15.5, and in time. That
        // is how the local row can be matched to the server's id 71, which the upload paths below
        // contain.
        global = add_global("2025-03-07 12:00:00", "Jo Doe", "Atrox Young", 15.5, "team_kill");
        service.reply("GET", "/api/globals/media/budget", 200, replies::BUDGET_USED_ONLY);
        // The service's stamp is worked out from the same text as the stored one, so both name the
        // same moment whatever time zone the test runs in.
        const auto unix = *parse_iso_unix_seconds("2025-03-07 12:00:00");
        service.reply(
            "GET", "/api/globals", 200,
            Json{{"globals",
                  {{{"id", 71}, {"value", 15.5}, {"timestamp", format_utc_stamp_z(WallClock::from_time_t(unix))}}}}}
                .dump());
    }
    ~UploadDialogTest() override {
        // The workers reach the store and the client: none may outlive them.
        EXPECT_TRUE(run_events_until([] { return MediaUploadDialog::workers_running() == 0; }, 30'000));
        // Delivers what the workers posted just before they ended, while the members are still
        // alive.
        QCoreApplication::processEvents();
    }
    std::string file(const char* name) const { return dir.file(name); }
    // The file must have been registered before; an unknown path would dereference an empty
    // optional.
    ScreenshotRecord record(const std::string& file_path) { return *captures.get_screenshot_by_path(file_path); }
    // Waits for both background results, the budget and the digest, so that a test reads a settled
    // dialog. It takes the row as it is now, so changes to the store must come first.
    std::unique_ptr<MediaUploadDialog> dialog_for(const std::string& file_path) {
        auto d = std::make_unique<MediaUploadDialog>(file_path, record(file_path), &db, client.get());
        EXPECT_TRUE(run_events_until([&] { return d->budget_known() && d->hash_known(); }));
        return d;
    }

    // The client is declared after the config, bus and token provider it is built with, so it is
    // destroyed before them; the service stands first and goes after the client.
    testing::FakeService service;
    SharedConfig config;
    EventBus bus;
    testing::FakeTokenProvider auth;
    std::unique_ptr<QuillaneClient> client;
    CaptureRegister captures{db};
    std::int64_t global = 0;
};

TEST_F(UploadDialogTest, ACaptureWithoutAGlobalCannotBeUploadedOrLinked) {
    // No global id is given, which is what blocks both the upload here and the link below.
    captures.insert_screenshot(file("shot.png"), "screenshot", "2025-03-07T12:00:00");
    auto shot = dialog_for(file("shot.png"));
    EXPECT_EQ(shot->windowTitle(), "Upload Screenshot");
    EXPECT_FALSE(shot->upload_button()->isEnabled());
    EXPECT_EQ(shot->status_line()->text(), "Upload requires an associated global event.");
    EXPECT_TRUE(shot->status_line()->styleSheet().contains(theme::ERROR));
    EXPECT_EQ(shot->image_budget_line()->text(), "Images: 97 / 100 remaining");
    EXPECT_EQ(shot->image_bar()->maximum(), 100);
    // The bar shows what is left, 97 of 100, not the 3 already used.
    EXPECT_EQ(shot->image_bar()->value(), 97);

    captures.insert_screenshot(file("clip.mp4"), "clip", "2025-03-07T12:00:00");
    auto clip = dialog_for(file("clip.mp4"));
    EXPECT_EQ(clip->windowTitle(), "Upload Clip");
    EXPECT_FALSE(clip->upload_button()->isVisible()) << "a clip is linked, never uploaded as a picture";
    EXPECT_FALSE(clip->link_button()->isEnabled());
    clip->url_field()->setText("https://www.youtube.com/watch?v=abc");
    // Return in the address field reaches the link step although the button is disabled, so the
    // step has to check for the server's global itself.
    QTest::keyClick(clip->url_field(), Qt::Key_Return);
    EXPECT_EQ(clip->status_line()->text(), "Cannot link: no server global associated.");
    // The refusal came from the dialog; nothing was sent.
    EXPECT_EQ(service.count("POST", "/api/globals/71/media"), 0u);
}

TEST_F(UploadDialogTest, TheBudgetLinesFollowTheReply) {
    captures.insert_screenshot(file("clip.mp4"), "clip", "2025-03-07T12:00:00", global);
    struct Case {
        std::string reply;
        int status;
        const char* images;
        const char* videos;
    };
    // The last case is a failed request. The images line says so and the videos line falls back to
    // a full 30 of 30. The budget must count as known after a failure too, or dialog_for would
    // wait in vain.
    for (const Case& c : std::vector<Case>{
             {replies::BUDGET_VIDEOS, 200, "Images: 90 / 100 remaining", "Videos: 28 / 30 remaining"},
             {replies::BUDGET_YOUTUBE_ONLY, 200, "Images: 49 / 50 remaining", "Videos: 15 / 20 remaining"},
             {"{}", 500, "Budget unavailable \u2014 are you logged in?", "Videos: 30 / 30 remaining"}}) {
        service.reply("GET", "/api/globals/media/budget", c.status, c.reply);
        auto d = dialog_for(file("clip.mp4"));
        EXPECT_EQ(d->image_budget_line()->text().toStdString(), c.images);
        EXPECT_EQ(d->video_budget_line()->text().toStdString(), c.videos);
    }
}

TEST_F(UploadDialogTest, UploadsStoresANoteOnlyWhenGivenAndTellsTheHost) {
    const auto id = *captures.insert_screenshot(file("shot.png"), "screenshot", "2025-03-07T12:00:00", global);
    captures.update_screenshot_notes(id, "keep me");
    service.reply("GET", "/api/globals/media/budget", 200, replies::BUDGET_VIDEOS);
    // The first attempt is refused with a waiting time, which has to reach the status line in
    // seconds.
    service.reply("POST", "/api/globals/71/media", 429, "{}", {{"Retry-After", "42"}});
    auto d = dialog_for(file("shot.png"));
    EXPECT_TRUE(d->upload_button()->isEnabled());
    EXPECT_EQ(d->note_field()->toPlainText(), "keep me");
    EXPECT_EQ(d->file_hash(), compute_file_hash(file("shot.png")));
    QSignalSpy completed(d.get(), &MediaUploadDialog::upload_completed);
    d->note_field()->setPlainText("   ");
    d->upload_button()->click();
    // No events have run since the click, so this is the state set by the click itself. Cancel is
    // off for as long as the upload runs.
    EXPECT_EQ(d->status_line()->text(), "Uploading...");
    EXPECT_FALSE(d->cancel_button()->isEnabled());
    // The button coming back marks the end of the failed attempt and allows a second one from the
    // same dialog.
    ASSERT_TRUE(run_events_until([&] { return d->upload_button()->isEnabled(); }));
    EXPECT_EQ(d->status_line()->text(), "Error: Rate limited, retry after 42s");
    EXPECT_EQ(record(file("shot.png")).notes, "keep me") << "a blank note is not stored";
    EXPECT_EQ(record(file("shot.png")).upload_status, "none");

    // The second attempt goes through the same dialog with a new reply, so the error state must
    // leave nothing behind that blocks it.
    service.reply("POST", "/api/globals/71/media", 200, replies::UPLOAD_WITH_REMAINING);
    d->note_field()->setPlainText(" first light ");
    d->upload_button()->click();
    ASSERT_TRUE(run_events_until([&] { return completed.count() == 1; }));
    // The 89 comes from the upload's own reply; the budget is not asked for again here.
    EXPECT_EQ(d->status_line()->text(), "Upload successful! (89 remaining this month)");
    EXPECT_EQ(d->upload_button()->text(), "Done");
    EXPECT_FALSE(d->upload_button()->isEnabled());
    EXPECT_EQ(d->cancel_button()->text(), "Close");
    // The second argument is the server's id of the global, 71, not the local row's id.
    EXPECT_EQ(completed.at(0).at(1).toLongLong(), 71);
    const ScreenshotRecord stored = record(file("shot.png"));
    // Stored without the outer spaces, and in place of the old note.
    EXPECT_EQ(stored.notes, "first light");
    EXPECT_EQ(stored.upload_status, "uploaded");
    EXPECT_EQ(stored.file_hash, d->file_hash()) << "the digest, known by then, is stored";

    // The same file again: the dialog says when it went before.
    auto again = dialog_for(file("shot.png"));
    EXPECT_EQ(
        again->duplicate_hint()->text().toStdString(),
        "This file appears to have been uploaded before (" + *stored.uploaded_at + "). You can still upload it again.");
    // Only the date is cleared and the upload itself stays on record, so the hint must still
    // appear, with words in place of the date.
    db.execute("UPDATE screenshots SET uploaded_at = NULL", {});
    auto undated = dialog_for(file("shot.png"));
    EXPECT_TRUE(undated->duplicate_hint()->text().contains("(unknown date)"));
}

TEST_F(UploadDialogTest, ALinkMustBeAWebAddressAndIsStoredOnceAccepted) {
    captures.insert_screenshot(file("clip.mp4"), "clip", "2025-03-07T12:00:00", global);
    service.reply("GET", "/api/globals/media/budget", 200, replies::BUDGET_VIDEOS);
    service.reply("POST", "/api/globals/71/media", 200, replies::LINK_SUCCESS);
    auto d = dialog_for(file("clip.mp4"));
    QSignalSpy completed(d.get(), &MediaUploadDialog::upload_completed);
    ASSERT_TRUE(d->link_button()->isEnabled());
    // An address of another kind is refused before anything is sent. The button keeps its text, so
    // the user can correct the address and try again.
    d->url_field()->setText("ftp://files.example/clip.mp4");
    d->link_button()->click();
    EXPECT_EQ(d->status_line()->text(), "Enter a web address (http or https).");
    EXPECT_EQ(d->link_button()->text(), "Link");
    // The outer spaces are dropped: the stored address further down has none.
    d->url_field()->setText("  https://www.youtube.com/watch?v=abc ");
    d->link_button()->click();
    EXPECT_EQ(d->link_button()->text(), "Linking...");
    ASSERT_TRUE(run_events_until([&] { return completed.count() == 1; }));
    EXPECT_EQ(d->status_line()->text(), "Video linked successfully!");
    EXPECT_EQ(d->link_button()->text(), "Linked");
    // Once linked, the field is locked so that the same clip is not linked twice from this dialog.
    EXPECT_FALSE(d->url_field()->isEnabled());
    EXPECT_EQ(record(file("clip.mp4")).video_url, "https://www.youtube.com/watch?v=abc");
    EXPECT_EQ(record(file("clip.mp4")).upload_status, "uploaded");
    EXPECT_EQ(service.count("POST", "/api/globals/71/media"), 1u) << "ftp was never sent";
}

TEST_F(UploadDialogTest, AClosedDialogStillLetsTheRowBeMarkedAndTheTileRefreshed) {
    captures.insert_screenshot(file("shot.png"), "screenshot", "2025-03-07T12:00:00", global);
    service.reply("GET", "/api/globals/media/budget", 200, replies::BUDGET_VIDEOS);
    // The service answers on a thread of its own, so the two flags are read and written under this
    // mutex.
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool release = false;
    // Reports that the upload has arrived and then holds the reply back until the test lets it go.
    // The wait ends after 30 seconds in any case, so a failed test does not hang the service.
    service.on("POST", "/api/globals/71/media", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mutex);
        arrived = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        response.set_content(replies::UPLOAD_PLAIN, "application/json");
    });
    QWidget host;
    std::shared_ptr<ScreenshotInfo> refreshed;
    // Driven from the dialog's own loop, one step a tick: a handler that waited inside it would
    // starve the loop of the results it waits for.
    testing::when_modal<MediaUploadDialog>([&](MediaUploadDialog* d) {
        // The timer is a child of the dialog and ends with it, so no tick can reach a dialog that
        // is gone.
        auto* tick = new QTimer(d);
        QObject::connect(tick, &QTimer::timeout, d, [&, d] {
            // The first ticks wait until the upload is possible, and one of them clicks. After
            // that the button is disabled, so later ticks pass on to the check below.
            if (!d->upload_button()->text().isEmpty() && d->upload_button()->isEnabled() && d->budget_known()) {
                d->upload_button()->click();
                return;
            }
            std::lock_guard lock(mutex);
            // Closing before the request has arrived would test a different case, so this waits
            // for the service's word.
            if (arrived) d->reject();  // the window closed while the service holds the upload
        });
        tick->start(5);
    });
    // Returns when the dialog closes, while the service still holds the reply. The callback
    // therefore has to work without the dialog.
    open_media_upload(&host, file("shot.png"), &db, client.get(),
                      [&](const std::string&, std::shared_ptr<ScreenshotInfo> facts, qint64) { refreshed = facts; });
    {
        std::lock_guard lock(mutex);
        // Set under the lock, so the handler cannot miss the change between its check and its
        // wait.
        release = true;
        changed.notify_all();
    }
    // The result is delivered through the event loop after the dialog was closed. The facts handed
    // over are complete, with the type of the global beside the new status, so a tile can be
    // redrawn from them.
    ASSERT_TRUE(run_events_until([&] { return refreshed != nullptr; }));
    EXPECT_EQ(refreshed->upload_status, "uploaded");
    EXPECT_EQ(refreshed->server_global_id, 71);
    EXPECT_EQ(refreshed->global_type, "team_kill");
    EXPECT_EQ(record(file("shot.png")).upload_status, "uploaded");
}

TEST_F(UploadDialogTest, OpeningRegistersAnUnknownFileAndDoesNothingWithoutStoreOrClient) {
    QWidget host;
    bool opened = false;
    // No handler for a dialog is set yet. These two calls must return without opening one, and
    // also without registering the file, as the check after them shows.
    open_media_upload(&host, file("clip.mp4"), nullptr, client.get(), {});
    open_media_upload(&host, file("clip.mp4"), &db, nullptr, {});
    EXPECT_FALSE(captures.get_screenshot_by_path(file("clip.mp4")));
    testing::when_modal<MediaUploadDialog>([&](MediaUploadDialog* d) {
        // Without this flag the checks inside the handler would pass unnoticed if no dialog came
        // up at all.
        opened = true;
        EXPECT_TRUE(d->is_clip());
        d->reject();
    });
    open_media_upload(&host, file("clip.mp4"), &db, client.get(), {});
    EXPECT_TRUE(opened);
    // The row was made on opening and stays although the dialog was rejected. Its kind is that of
    // the .mp4 file, and it has no global.
    const auto registered = captures.get_screenshot_by_path(file("clip.mp4"));
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->file_type, "clip");
    EXPECT_EQ(registered->global_id, std::nullopt);
}

}  // namespace
}  // namespace quillane
