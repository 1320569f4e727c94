// The gallery page over capture folders of three months: months and their entries, the month
// kept or given up, the kind filter, one scan for a burst of saves, encoding tiles, a deletion
// leaving the view at once, the preview's notes and the page's clean-up.
#include "ui/gallery/gallery_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "capture/capture_register.h"
#include "support/modal_driver.h"
#include "ui/gallery/encoding_thumbnail_widget.h"
#include "ui/gallery/gallery_dialogs.h"
#include "ui/gallery/gallery_view_fixture.h"
#include "ui/gallery/thumbnail_widget.h"

namespace quillane {
namespace {

using testing::run_events_until;

// Each test builds a gallery page over the fixture's folders for January to March 2025 and changes
// it through the month entries, the kind filter, bus events or a tile. make_page returns after the
// page's first scan, so the month list is ready to read. A filter change scans again and has to be
// waited for, a saved capture arms a timer first, and a deletion is applied within the call.
// Dialogs block their caller, so their handlers are set before the call that opens them.
class GalleryPageTest : public testing::GalleryViewTest {
protected:
    // A null store gives a page without a database. The page starts its first scan by itself, and
    // this waits for it. The wait is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::unique_ptr<GalleryPage> make_page(Database* store) {
        auto page = std::make_unique<GalleryPage>(GalleryPageServices{config, app_signals, store, nullptr, tools()});
        EXPECT_TRUE(scanned(page->state()));
        return page;
    }
    // Keeps the order of the page's list, so comparing the result checks the sorting as well as
    // the texts.
    static std::vector<std::string> entries(const GalleryPage& page) {
        std::vector<std::string> out;
        for (MonthEntry* e : page.month_entries()) out.push_back(e->text().toStdString());
        return out;
    }
    // The search starts at content(), so tiles elsewhere in the window are not counted.
    static std::vector<ThumbnailWidget*> tiles(const GalleryPage& page) {
        // Tiles of a month no longer shown wait for the event loop to delete them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto found = page.content()->findChildren<ThumbnailWidget*>();
        return {found.begin(), found.end()};
    }
};

TEST_F(GalleryPageTest, ListsTheMonthsNewestFirstAndShowsTheNewestByDay) {
    auto page = make_page(&db);
    EXPECT_EQ(entries(*page), (std::vector<std::string>{"Mar 2025  (3)", "Feb 2025  (2)", "Jan 2025  (1)"}));
    EXPECT_EQ(page->month_entries()[0]->toolTip(), "Mar 2025 \u2014 3 captures");
    EXPECT_EQ(page->month_entries()[2]->toolTip(), "Jan 2025 \u2014 1 capture");
    EXPECT_TRUE(page->month_entries()[0]->isChecked());
    EXPECT_EQ(page->status_line()->text(), "3 items in March 2025");
    EXPECT_EQ(tiles(*page).size(), 3u);
    QStringList headings;
    // Day headings are direct children of the content, while a tile's caption sits deeper and is
    // left out. The comma then separates a heading such as "Friday, March 07" from other labels at
    // the same level.
    for (QLabel* label : page->content()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->text().contains(',')) headings << label->text();
    EXPECT_EQ(headings, QStringList{"Friday, March 07"});

    // The counter of built months shows whether a click did any work, which the unchanged texts
    // could not.
    const int built = page->months_built();
    page->month_entries()[0]->click();
    EXPECT_EQ(page->months_built(), built) << "the selected month again rebuilds nothing";
    // A checkable button may switch itself off on a second click, so the entry of the month shown
    // has to be kept checked.
    EXPECT_TRUE(page->month_entries()[0]->isChecked());
    // January also covers the singular: "1 item", not "1 items".
    page->month_entries()[2]->click();
    EXPECT_EQ(page->status_line()->text(), "1 item in January 2025");
    EXPECT_FALSE(page->month_entries()[0]->isChecked());
}

TEST_F(GalleryPageTest, KeepsTheChosenMonthOrFallsBackToTheNewestAndFiltersKinds) {
    auto page = make_page(&db);
    // January is chosen because it holds one screenshot and no clip, so the filter that follows
    // takes the whole month away.
    page->choose_month({2025, 1});
    page->kind_filter()->setCurrentIndex(2);  // Clips
    ASSERT_TRUE(scanned(page->state()));
    // The filter recounts what it keeps: March goes from 3 to 1 and February from 2 to 1, while
    // January, left with nothing, has no entry.
    EXPECT_EQ(entries(*page), (std::vector<std::string>{"Mar 2025  (1)", "Feb 2025  (1)"}))
        << "months of screenshots only are gone";
    EXPECT_EQ(page->selected_month(), (YearMonth{2025, 3})) << "January has no clips: the newest month";
    page->choose_month({2025, 2});
    // Index 0 lifts the filter. The list grows again, but the choice of February survives the scan
    // and does not jump to March.
    page->kind_filter()->setCurrentIndex(0);
    ASSERT_TRUE(scanned(page->state()));
    EXPECT_EQ(page->selected_month(), (YearMonth{2025, 2})) << "February still has items";
}

TEST_F(GalleryPageTest, ABurstOfSavesGivesOneScanHalfASecondAfterTheLast) {
    auto page = make_page(&db);
    const int before = page->state().scans_started();
    publish_save((folders.shots / "new.png").string());
    ASSERT_TRUE(page->capture_refresh_timer().isActive());
    EXPECT_EQ(page->capture_refresh_timer().interval(), 500);
    publish_save((folders.shots / "newer.png").string());
    EXPECT_GT(page->capture_refresh_timer().remainingTime(), 400) << "restarted by the second save";
    EXPECT_EQ(page->state().scans_started(), before);
    // The scan is started by the timer, so the event loop has to run until it fires. The count
    // rises by one although two saves were published.
    ASSERT_TRUE(run_events_until([&] { return page->state().scans_started() == before + 1; }));
    EXPECT_FALSE(page->capture_refresh_timer().isActive()) << "one scan for both";
    // The end of a recording arms the same timer as a saved capture.
    bus.publish(EVENT_RECORDING_STOPPED, Json::object());
    EXPECT_TRUE(page->capture_refresh_timer().isActive());
}

TEST_F(GalleryPageTest, EncodingTilesStandAtTheTopUntilTheirClipIsSaved) {
    auto page = make_page(&db);
    // The OBS encoding is announced without a path, so it cannot be found by path when its clip is
    // saved.
    ClipEncodingInfo obs;
    obs.obs = true;
    bus.publish(EVENT_CLIP_ENCODING_STARTED, obs);
    ClipEncodingInfo clip;
    clip.path = (folders.clips / "c.mp4").string();
    clip.frames = 200;
    bus.publish(EVENT_CLIP_ENCODING_STARTED, clip);
    // The second start for the same path must reuse the tile; otherwise one of the two would stay
    // behind when the clip is saved.
    bus.publish(EVENT_CLIP_ENCODING_STARTED, clip);
    ASSERT_EQ(page->encoding_tiles().size(), 2u) << "one tile per path";
    ClipEncodingInfo progress;
    progress.path = clip.path;
    progress.written = 50;
    progress.total = 200;
    bus.publish(EVENT_CLIP_ENCODING_PROGRESS, progress);
    // 50 of 200 frames written gives 25 percent. The tiles stand in the order their encodings
    // started, so this clip is at index 1 and the OBS tile, at index 0, is untouched.
    EXPECT_EQ(page->encoding_tiles()[1].second->progress(), 25);
    EXPECT_EQ(page->encoding_tiles()[0].second->progress(), 0) << "the OBS tile reads Encoding...";
    // Changing the month replaces the day headings and capture tiles, but running encodings belong
    // to no month and must stay in view.
    page->choose_month({2025, 1});
    for (const auto& [tile_path, tile] : page->encoding_tiles())
        EXPECT_TRUE(tile->isVisibleTo(page->content())) << tile_path;

    // This path was not announced by any start event, so the obs flag alone leads to the right
    // tile. The other clip's tile stays.
    CaptureSavedInfo saved;
    saved.path = "/elsewhere/obs.mp4";
    saved.obs = true;
    bus.publish(EVENT_CLIP_SAVED, saved);
    ASSERT_EQ(page->encoding_tiles().size(), 1u);
    EXPECT_EQ(page->encoding_tiles()[0].first, clip.path);
    // A failed save ends the encoding too: the tile is removed by its path, or it would wait for
    // ever for a clip that does not come.
    CaptureSavedInfo failed;
    failed.path = clip.path;
    failed.error = true;
    bus.publish(EVENT_CLIP_SAVED, failed);
    EXPECT_TRUE(page->encoding_tiles().empty());
    EXPECT_TRUE(page->capture_refresh_timer().isActive());
}

TEST_F(GalleryPageTest, ADeletedCaptureLeavesAtOnceAndAnEmptiedMonthFallsBack) {
    auto page = make_page(&db);
    page->choose_month({2025, 1});
    ASSERT_EQ(tiles(*page).size(), 1u);
    testing::when_modal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    tiles(*page)[0]->delete_capture();
    // The entries are right when the call returns. No scan is waited for, so the page must have
    // dropped the capture from its own list.
    EXPECT_EQ(entries(*page), (std::vector<std::string>{"Mar 2025  (3)", "Feb 2025  (2)"}));
    EXPECT_EQ(page->selected_month(), (YearMonth{2025, 3}));
    EXPECT_EQ(page->status_line()->text(), "3 items in March 2025");

    // A deletion in the month shown recounts it and keeps it.
    testing::when_modal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    ThumbnailWidget* first = tiles(*page)[0];
    // The path is copied because the tile is on its way out once its capture is deleted, and the
    // path is needed after that.
    const std::string gone = first->path();
    first->delete_capture();
    // March goes from 3 to 2 and stays selected, since it still has captures.
    EXPECT_EQ(page->status_line()->text(), "2 items in March 2025");
    EXPECT_FALSE(page->state().find(gone));
}

TEST_F(GalleryPageTest, ThePreviewShowsTheGlobalAndStoresItsNotesHoweverItCloses) {
    const std::string shot = (folders.shots / "SHOT.PNG").string();
    const auto global = add_global("2025-03-07 11:59:58", "Jo Doe", "Atrox Young", 1234.56, "kill");
    // The row ties the screenshot to the global, and it is written before the page is built so
    // that the first scan already finds the link.
    CaptureRegister(db).insert_screenshot(shot, "screenshot", "2025-03-07T12:00:00", global);
    auto page = make_page(&db);
    testing::when_modal<ScreenshotPreviewDialog>([](ScreenshotPreviewDialog* preview) {
        EXPECT_EQ(preview->global_label()->text(), "Global: kill \u2014 Atrox Young (1234.56 PED) [HoF]");
        EXPECT_EQ(preview->windowTitle(), "SHOT.PNG");
        EXPECT_GE(preview->minimumWidth(), 800);
        preview->notes_field()->setPlainText("  a fine one  ");
        preview->reject();  // the window's own close
    });
    // The call opens the preview and returns when it is closed, so the stored notes can be read on
    // the next line.
    page->state().tile_clicked(QString::fromStdString(shot), "screenshot");
    // The notes are stored without their outer spaces, although the dialog was rejected and not
    // accepted.
    EXPECT_EQ(CaptureRegister(db).get_screenshot_by_path(shot)->notes, "a fine one");
    // A value of 0 leaves out the amount in brackets, and with both marks set ATH is written
    // before HoF.
    EXPECT_EQ(preview_global_line("team_kill", "Atrox", 0, true, true), "Global: team_kill \u2014 Atrox [ATH, HoF]");

    // Without a store there is no global to show and nowhere to put notes; the label is hidden and
    // closing must still work.
    auto loose = make_page(nullptr);
    testing::when_modal<ScreenshotPreviewDialog>([](ScreenshotPreviewDialog* preview) {
        EXPECT_TRUE(preview->global_label()->isHidden());
        preview->accept();
    });
    loose->state().tile_clicked(QString::fromStdString((folders.shots / "2025-01-10" / "a1.png").string()),
                                "screenshot");
}

TEST_F(GalleryPageTest, CleanUpRetiresTheScanAndTheVideoWindowSizesToTheVideo) {
    auto page = make_page(&db);
    // The reload starts a scan that nothing waits for, so the clean-up may meet it still running
    // and has to let go of the loader itself.
    page->reload();
    page->cleanup();
    EXPECT_EQ(page->state().loader(), nullptr);
    // A large video is cut to a width of 1200 and keeps its shape: 1200 * 1080 / 1920 = 675, and
    // the 40 passed in makes 715.
    EXPECT_EQ(VideoWindow::size_for(1920, 1080, 40), QSize(1200, 715));
    // A small video is raised to 480 by 300, and a video with no known size still gets a usable
    // window of 480 by 340.
    EXPECT_EQ(VideoWindow::size_for(320, 200, 40), QSize(480, 300));
    EXPECT_EQ(VideoWindow::size_for(0, 0, 40), QSize(480, 340));
}

}  // namespace
}  // namespace quillane
