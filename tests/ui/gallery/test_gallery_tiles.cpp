// The gallery tiles: the badge rules as a table, the caption and its cut, presses on and beside
// the upload badge, the context menu, notes, deletion against a real store file, the encoding
// tile's progress, and the desktop opener's commands.
#include "ui/gallery/thumbnail_widget.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "capture/capture_register.h"
#include "core/store/database.h"
#include "gallery/gallery_fixtures.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "support/log_capture.h"
#include "support/modal_driver.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/gallery/capture_notes_dialog.h"
#include "ui/gallery/encoding_thumbnail_widget.h"
#include "ui/gallery/gallery_record.h"
#include "ui/gallery/tile_badges.h"
#include "ui/widgets/desktop_opener.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Checks the pieces a gallery tile is made of, from plain functions for badges, captions and
// commands up to whole tiles with dialogs and a store. facts() builds the data that badges and
// tiles read. The GalleryTiles fixture puts a picture, a clip with its preview and an empty store
// into a temporary folder, and record() turns a path into what a tile is built from. Handlers for
// modal dialogs are set before the call that opens them, since that call blocks until the dialog
// closes.
ScreenshotInfo facts(std::optional<std::string> type, bool hof = false, bool ath = false, std::string status = "none",
                     bool notes = false) {
    ScreenshotInfo info;
    info.global_type = std::move(type);
    info.is_hof = hof;
    info.is_ath = ath;
    info.upload_status = std::move(status);
    info.has_notes = notes;
    return info;
}

TEST(TileBadges, FollowTheFactsTable) {
    using P = BadgePlace;
    // Every screenshot row of the table starts with this badge, whatever its facts say.
    const TileBadge kind_shot{P::bottom_left, icons::IMAGE, "#ffffff"};
    // The muted upload mark stands for a capture with no global, whether facts are absent or
    // merely hold no global type.
    const TileBadge grey{P::top_right, icons::UPLOAD, theme::TEXT_MUTED};
    // An absent info is passed on as a null pointer, which is different from facts whose fields
    // are all at their defaults.
    struct Case {
        const char* name;
        std::optional<ScreenshotInfo> info;
        std::vector<TileBadge> badges;
    };
    // The rows fix which fact wins. Uploaded turns the upload mark into a link; a star takes the
    // place of the globe; with hall of fame and all-time high both set, the star has the all-time
    // high colour. The lists are compared in order, so the place of a badge in its list counts
    // too.
    const std::vector<Case> cases{
        {"none", std::nullopt, {kind_shot, grey}},
        {"uploaded",
         facts("kill", false, false, "uploaded"),
         {kind_shot,
          {P::top_right, icons::LINK, theme::BADGE_UPLOADED},
          {P::bottom_right, icons::GLOBE, theme::BADGE_GLOBAL}}},
        {"global not uploaded",
         facts("kill"),
         {kind_shot,
          {P::top_right, icons::UPLOAD, theme::BADGE_UPLOAD_PENDING},
          {P::bottom_right, icons::GLOBE, theme::BADGE_GLOBAL}}},
        {"hall of fame and all-time high",
         facts("kill", true, true),
         {kind_shot,
          {P::top_right, icons::UPLOAD, theme::BADGE_UPLOAD_PENDING},
          {P::bottom_right, icons::STAR, theme::BADGE_ATH}}},
        {"hall of fame",
         facts("kill", true),
         {kind_shot,
          {P::top_right, icons::UPLOAD, theme::BADGE_UPLOAD_PENDING},
          {P::bottom_right, icons::STAR, theme::BADGE_HOF}}},
        {"notes without a global",
         facts(std::nullopt, false, false, "none", true),
         {kind_shot, grey, {P::top_left, icons::NOTES, theme::BADGE_NOTES}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tile_badges("screenshot", false, c.info ? &*c.info : nullptr), c.badges) << c.name;
    // A clip without facts has its kind mark, the play mark in the middle and one more; while it
    // is pending the play mark is dropped and two remain.
    const auto clip = tile_badges("clip", false, nullptr);
    ASSERT_EQ(clip.size(), 3u);
    EXPECT_EQ(clip[0].icon, icons::CLIP);
    EXPECT_EQ(clip[1], (TileBadge{P::middle, icons::PLAY, "#ffffff"}));
    EXPECT_EQ(tile_badges("clip", true, nullptr).size(), 2u) << "a pending clip has no play mark";
    // A badge's centre lies 15 px in from both edges of its corner: x = 200 - 15 = 185 at the
    // right, and y = 100 - 15 = 85 at the bottom in the next line.
    EXPECT_EQ(badge_centre(P::top_right, 200, 130), QPoint(185, 15));
    EXPECT_EQ(badge_centre(P::bottom_left, 150, 100), QPoint(15, 85));
}

TEST(TileBadges, CaptionReadsTheGlobalAndIsCutByCharacters) {
    ScreenshotInfo info = facts("kill");
    info.target_name = "Atrox Young";
    info.value = 1234.56;
    // The value loses its fraction and is not rounded: 1234.56 reads 1234, not 1235.
    EXPECT_EQ(tile_caption(&info, "shot.png", 200), "1234 PED - Atrox Young");
    // At a width of 150 the 22 characters no longer fit: 18 are kept and three dots make it 21.
    // The file name below is cut at the same place.
    EXPECT_EQ(tile_caption(&info, "shot.png", 150), "1234 PED - Atrox Y...");
    EXPECT_EQ(tile_caption(nullptr, "2025-03-07_12-00-00.png", 200), "2025-03-07_12-00-00.png");
    EXPECT_EQ(tile_caption(nullptr, "2025-03-07_12-00-00.png", 150), "2025-03-07_12-00-0...");
    // Each of these letters takes two bytes in UTF-8. Nine letters and three dots make twelve
    // characters, while a cut after nine bytes would split the fifth letter.
    EXPECT_EQ(cut_caption("\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", 50),
              "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4...")
        << "limit 12 for a narrow box, cut at whole characters";
}

class GalleryTiles : public ::testing::Test {
protected:
    // The members are ready when this body runs, so the paths can be used. The clip is just 20,000
    // bytes of filler; what a tile could show for it comes from the separate preview picture.
    GalleryTiles() {
        testing::write_picture(shot, 320, 200);
        testing::write_bytes(clip, 20'000);
        testing::write_picture(clip_preview_path(clip.string()), 32, 20);
    }

    // The kind follows from the extension: .mp4 is a clip and anything else a screenshot. The file
    // need not exist, which the failed deletion below makes use of.
    GalleryRecord record(const fs::path& path, std::optional<ScreenshotInfo> info = std::nullopt) {
        GalleryItem item{path.string(), path.extension() == ".mp4" ? "clip" : "screenshot", 1.0, false, info};
        return GalleryRecord::from_item(item);
    }

    // The order of these members matters. The paths and the store are made inside dir, and
    // captures refers to db, so each needs the ones above it; destruction runs the other way and
    // closes the store before the folder goes.
    TempDir dir;
    // The name holds markup on purpose: a label that read it as rich text would swallow the tag.
    fs::path shot = dir.path() / "2025-03-07 <b>Atrox.png";
    fs::path clip = dir.path() / "clip.mp4";
    Database db{dir.file("store.db")};
    CaptureRegister captures{db};
};

TEST_F(GalleryTiles, APressOnTheUploadBadgeAsksForAnUploadAndElsewhereOpens) {
    ThumbnailWidget tile(record(shot), 200, 130);
    EXPECT_EQ(tile.size(), QSize(208, 162));
    QSignalSpy uploads(&tile, &ThumbnailWidget::upload_clicked);
    QSignalSpy clicks(&tile, &ThumbnailWidget::clicked);
    // The picture starts 4 px inside the tile, so the badge centre of (185, 15) becomes (189, 19).
    // The area reaches 11 px each way, x from 178 to 200 and y from 8 to 30, and its corners still
    // count.
    for (const QPoint at : {QPoint(189, 19), QPoint(178, 8), QPoint(200, 30), QPoint(178, 30)})
        QTest::mousePress(&tile, Qt::LeftButton, {}, at);
    EXPECT_EQ(uploads.count(), 4);
    EXPECT_EQ(clicks.count(), 0);
    // One pixel to the left of the area, one pixel below it, and a point well inside the picture:
    // all three open the capture.
    for (const QPoint at : {QPoint(177, 19), QPoint(189, 31), QPoint(60, 60)})
        QTest::mousePress(&tile, Qt::LeftButton, {}, at);
    EXPECT_EQ(uploads.count(), 4);
    ASSERT_EQ(clicks.count(), 3);
    // The signal carries the path first and the kind second.
    EXPECT_EQ(clicks.at(0).at(1).toString(), "screenshot");

    ThumbnailWidget uploaded(record(shot, facts("kill", false, false, "uploaded")), 150, 100);
    QSignalSpy uploaded_clicks(&uploaded, &ThumbnailWidget::clicked);
    // This picture is 150 wide, so the badge centre is at 150 - 15 + 4 = 139.
    QTest::mousePress(&uploaded, Qt::LeftButton, {}, QPoint(139, 19));
    EXPECT_EQ(uploaded_clicks.count(), 1) << "an uploaded capture's badge opens it";
    QMenu* menu = uploaded.build_context_menu();
    QStringList entries;
    for (QAction* action : menu->actions()) entries << action->text();
    // An uploaded capture has no upload entry. The other tile's menu has it at index 2.
    EXPECT_EQ(entries, (QStringList{"Open in Folder", "Edit Notes", "Delete"}));
    QMenu* full = tile.build_context_menu();
    EXPECT_EQ(full->actions().size(), 4);
    EXPECT_EQ(full->actions().at(2)->text(), "Upload to Quillane");
    // The entry sends the same signal as the badge, so the count goes from 4 to 5.
    full->actions().at(2)->trigger();
    EXPECT_EQ(uploads.count(), 5);
}

TEST_F(GalleryTiles, ShowsTheNameAsPlainTextAndMovesFromLoadingToAPictureOrNoPreview) {
    ThumbnailWidget tile(record(clip), 150, 100);
    EXPECT_EQ(tile.image_area()->text(), "Loading...");
    EXPECT_EQ(tile.caption()->textFormat(), Qt::PlainText);
    ThumbnailWidget named(record(shot), 200, 130);
    EXPECT_EQ(named.caption()->text().toStdString(), "2025-03-07 <b>Atrox.png");
    // No Preview is not final: a picture that arrives later still replaces the text.
    tile.set_no_preview();
    EXPECT_EQ(tile.image_area()->text(), "No Preview");
    QPixmap picture(150, 93);
    picture.fill(Qt::green);
    tile.set_pixmap(picture);
    EXPECT_TRUE(tile.image_area()->text().isEmpty());
    EXPECT_FALSE(tile.pending());
}

TEST_F(GalleryTiles, SavedNotesReachTheStoreAndTheBadgeAndWithoutAStoreSaveOnlyCloses) {
    // The row has to exist before notes can be updated by path.
    captures.insert_screenshot(shot.string(), "screenshot", "2025-03-07T12:00:00");
    captures.update_screenshot_notes_by_path(shot.string(), "old note");
    // The test keeps its own copy of the record. The copy and the tile's share one facts object,
    // so a change made by the tile is seen here without a new scan.
    GalleryRecord r = record(shot, facts(std::nullopt, false, false, "none", true));
    ThumbnailWidget tile(r, 200, 130, &db);
    testing::when_modal<CaptureNotesDialog>([](CaptureNotesDialog* dialog) {
        EXPECT_EQ(dialog->editor()->toPlainText(), "old note");
        EXPECT_EQ(dialog->windowTitle(), "Edit Notes");
        // Spaces alone count as no notes: the stored text becomes empty and the flag behind the
        // badge is cleared.
        dialog->editor()->setPlainText("   ");
        dialog->save_button()->click();
    });
    tile.edit_notes();
    EXPECT_EQ(captures.get_screenshot_by_path(shot.string())->notes, "");
    EXPECT_FALSE(r.facts->has_notes) << "the view's record shares the facts";

    testing::when_modal<CaptureNotesDialog>([](CaptureNotesDialog* dialog) {
        // Cancel throws the edited text away, so the store still holds the empty notes from the
        // save before.
        dialog->editor()->setPlainText("  kept  ");
        dialog->cancel_button()->click();
    });
    tile.edit_notes();
    EXPECT_EQ(captures.get_screenshot_by_path(shot.string())->notes, "");

    // With no store the save has nowhere to write. The facts must not claim notes that were not
    // kept, or the badge would show them.
    ThumbnailWidget loose(record(clip, facts(std::nullopt)), 200, 130, nullptr);
    testing::when_modal<CaptureNotesDialog>([](CaptureNotesDialog* dialog) {
        dialog->editor()->setPlainText("nowhere to go");
        dialog->save_button()->click();
    });
    loose.edit_notes();
    EXPECT_FALSE(loose.facts()->has_notes);
}

TEST_F(GalleryTiles, DeletingAsksFirstThenRemovesFilePreviewAndRowAndSaysSo) {
    captures.insert_screenshot(clip.string(), "clip", "2025-03-07T12:00:00");
    // Made with new because the tile deletes itself once its capture is gone; a tile on the stack
    // would then be destroyed twice. The QPointer turns null when that happens.
    auto* tile = new ThumbnailWidget(record(clip), 200, 130, &db);
    QPointer<ThumbnailWidget> watch(tile);
    QSignalSpy deleted(tile, &ThumbnailWidget::deleted);
    testing::when_modal<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Delete Capture");
        EXPECT_EQ(box->text(), "Are you sure you want to delete 'clip.mp4'?");
        // No is the default button, so pressing Enter without thinking keeps the capture.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::No)->click();
    });
    tile->delete_capture();
    // After No all three parts are still there: the file, its preview and its row. After Yes all
    // three must go together.
    EXPECT_TRUE(fs::exists(clip));
    EXPECT_TRUE(fs::exists(clip_preview_path(clip.string())));
    EXPECT_TRUE(captures.get_screenshot_by_path(clip.string()));
    EXPECT_EQ(deleted.count(), 0);

    testing::when_modal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    tile->delete_capture();
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_FALSE(fs::exists(clip_preview_path(clip.string())));
    EXPECT_FALSE(captures.get_screenshot_by_path(clip.string()));
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString().toStdString(), clip.string());
    // The tile removes itself through a deferred deletion, which has to be delivered here before
    // the pointer can be seen to turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());

    // A file that cannot be removed changes nothing.
    ThumbnailWidget gone(record(dir.path() / "gone.png"), 200, 130, &db);
    // Shown first, because a tile that was never visible could not prove that it stayed so.
    gone.show();
    QSignalSpy none(&gone, &ThumbnailWidget::deleted);
    testing::LogCapture log;
    testing::when_modal<QMessageBox>([](QMessageBox* box) {
        // The question contains the file name, so the box must not read markup in it.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->button(QMessageBox::Yes)->click();
    });
    gone.delete_capture();
    EXPECT_EQ(none.count(), 0);
    EXPECT_TRUE(gone.isVisible());
    EXPECT_TRUE(log.contains("Failed to delete"));
}

TEST(EncodingTile, ProgressFollowsWrittenOverTotal) {
    EncodingThumbnailWidget tile("", 200, 130);
    EXPECT_EQ(tile.size(), QSize(208, 162));
    // A total of 0 must not be divided by; the progress stays where it is.
    tile.set_progress(0, 0);
    EXPECT_EQ(tile.progress(), 0);
    // 150 of 100 would be 150 percent and is held at 100.
    tile.set_progress(150, 100);
    EXPECT_EQ(tile.progress(), 100);
    // 50 of 200 is 25. The value may fall again, from 100 here, because each report is taken as it
    // comes.
    tile.set_progress(50, 200);
    EXPECT_EQ(tile.progress(), 25);
    tile.set_progress(70, 0);
    EXPECT_EQ(tile.progress(), 25) << "no total, no change";
}

TEST(DesktopOpener, StartsArgumentVectorsAndLogsAFailedStart) {
    // On Linux the folder itself is opened, so the file name is dropped; on macOS the full path is
    // passed behind a flag.
    EXPECT_EQ(show_in_folder_command("/home/u/Pictures/a b.png", "linux").arguments,
              std::vector<std::string>{"/home/u/Pictures"});
    EXPECT_EQ(show_in_folder_command("/home/u/a.png", "macos").arguments,
              (std::vector<std::string>{"-R", "/home/u/a.png"}));
    const auto windows = show_in_folder_command("C:/caps/a.png", "windows");
    EXPECT_EQ(windows.program, "explorer");
    ASSERT_EQ(windows.arguments.size(), 2u) << "the path is an argument of its own";
    EXPECT_EQ(windows.arguments[0], "/select,");
    // The path reaches the program as one argument, unchanged. The spaces and the shell characters
    // in it mean nothing, because no command line is put together.
    EXPECT_EQ(open_with_default_command("/c/$(rm -rf x).mp4", "linux").arguments,
              std::vector<std::string>{"/c/$(rm -rf x).mp4"});

    std::vector<std::string> started;
    // Stands in for starting a real process: it records the program with its first argument and
    // reports a failure for /nowhere.
    set_detached_starter([&](const std::string& program, const std::vector<std::string>& args) {
        started.push_back(program + " " + args.front());
        return args.front() != "/nowhere";
    });
    EXPECT_TRUE(open_with_default_program("/c/clip.mp4"));
    testing::LogCapture log;
    EXPECT_FALSE(open_with_default_program("/nowhere"));
    // The starter refers to a local variable of this test, so it is taken out before that variable
    // goes away.
    set_detached_starter({});
    EXPECT_EQ(started, (std::vector<std::string>{"xdg-open /c/clip.mp4", "xdg-open /nowhere"}));
    // The failure is both returned to the caller and logged with the name of the program.
    EXPECT_TRUE(log.contains("Failed to start xdg-open"));
}

}  // namespace
}  // namespace quillane
