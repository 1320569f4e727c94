// The gallery overlay: its columns by width, the size cut to the screen, collapsing by a click on
// the title (not by a drag, not by the body) and back to the exact size, the detail page with
// Opaque, scans on capture events while hidden and when it becomes wanted, and a deletion.
#include "ui/gallery/gallery_overlay.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "overlay/overlay_resize_grip.h"
#include "support/app_theme.h"
#include "support/modal_driver.h"
#include "support/title_bar_geometry.h"
#include "ui/gallery/fake_video_backend.h"
#include "ui/gallery/gallery_view_fixture.h"
#include "ui/gallery/thumbnail_widget.h"
#include "ui/gallery/video_player_widget.h"

namespace quillane {
namespace {

using testing::run_events_until;

// Each test builds an overlay over the fixture's capture folders, drives it by clicks, resizes,
// page changes or capture events, and reads its state back through its accessors. The overlay
// takes its size and opacity from the shared config, so a test that cares sets them before
// make_overlay. Scans finish through the event loop, so a test waits with scanned() before it
// reads months or tiles. Tiles that were replaced linger until their deferred deletion is
// delivered.
class GalleryOverlayTest : public testing::GalleryViewTest {
protected:
    // The screen lambda ignores the point it is asked about, so the overlay gets the same
    // rectangle wherever it stands. The factory receives the address of engine rather than a
    // backend, so the pointer can be filled later, when the overlay first needs a player.
    std::unique_ptr<GalleryOverlay> make_overlay(QRect screen = QRect(0, 0, 1920, 1080)) {
        GalleryOverlayOptions options;
        options.tools = tools();
        options.screen_area = [screen](QPoint) { return screen; };
        options.video = testing::fake_video_factory(&engine);
        return std::make_unique<GalleryOverlay>(config, dir.file("config.json"), app_signals, nullptr, &db, nullptr,
                                                std::move(options));
    }
    // Null until the overlay builds its player for the first clip. The pointer is plain and owns
    // nothing, so read it only while the overlay is alive.
    testing::FakeVideoBackend* engine = nullptr;

    // Press and release take separate points with no move event between them, so the overlay has
    // to tell a click from a drag by the distance between the two.
    static void click(QWidget* widget, QPoint at, QPoint release_at) {
        QTest::mousePress(widget, Qt::LeftButton, {}, at);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, release_at);
    }
};

TEST_F(GalleryOverlayTest, ColumnsFollowTheWidth) {
    EXPECT_EQ(GalleryOverlay::columns_for_width(350), 1);
    EXPECT_EQ(GalleryOverlay::columns_for_width(500), 2);
    EXPECT_EQ(GalleryOverlay::columns_for_width(700), 3);
    config.set(&AppConfig::gallery_overlay_size, IntPair{700, 500});
    auto overlay = make_overlay();
    // Becoming wanted starts the first scan; the columns and the status line are read after it has
    // been waited for.
    overlay->set_wants_visible(true);
    ASSERT_TRUE(scanned(overlay->state()));
    EXPECT_EQ(overlay->shown_columns(), 3);
    EXPECT_EQ(overlay->status_line()->text(), "3 items in March 2025");
    // The resize only arms the timer. The timer is checked before the event loop runs again, and
    // the columns change from 3 to 2 once it has fired.
    overlay->resize(500, 500);
    EXPECT_TRUE(overlay->relayout_timer().isActive());
    ASSERT_TRUE(run_events_until([&] { return overlay->shown_columns() == 2; }));
}

TEST_F(GalleryOverlayTest, AStoredSizeIsRaisedToTheMinimumAndCutToTheScreen) {
    config.set(&AppConfig::gallery_overlay_size, IntPair{100, 100});
    // Each side is raised on its own: 100 by 100 becomes 350 by 300.
    EXPECT_EQ(make_overlay()->size(), QSize(350, 300));
    config.set(&AppConfig::gallery_overlay_size, IntPair{5000, 4000});
    auto big = make_overlay(QRect(0, 0, 1280, 1024));
    // The cut overlay fills the whole 1280 by 1024 screen, so the top left corner is the one
    // position that keeps it inside.
    EXPECT_EQ(big->size(), QSize(1280, 1024));
    EXPECT_EQ(big->pos(), QPoint(0, 0));
}

TEST_F(GalleryOverlayTest, ATitleClickCollapsesAndExpandsToTheExactSize) {
    // An uneven size makes a rounded or default size show up when the overlay is expanded again.
    config.set(&AppConfig::gallery_overlay_size, IntPair{523, 411});
    auto overlay = make_overlay();
    overlay->show();
    // The pointer travels 4 px, which still counts as a click; the 5 px further down is the first
    // distance tested as a drag.
    click(overlay.get(), QPoint(200, 10), QPoint(204, 10));
    ASSERT_TRUE(overlay->collapsed());
    // Collapsing changes the height alone; the width of 523 stays.
    EXPECT_EQ(overlay->size(), QSize(523, GalleryOverlay::TITLE_H));
    EXPECT_FALSE(overlay->grip()->isVisible());
    click(overlay.get(), QPoint(200, 10), QPoint(200, 10));
    EXPECT_FALSE(overlay->collapsed());
    EXPECT_EQ(overlay->size(), QSize(523, 411));
    EXPECT_EQ(config.get(&AppConfig::gallery_overlay_size), (IntPair{523, 411})) << "collapsing saves no size";

    click(overlay.get(), QPoint(200, 10), QPoint(205, 10));
    EXPECT_FALSE(overlay->collapsed()) << "a drag of 5 px moves, it does not collapse";
    // With the overlay expanded to 411 px, y = 200 lies well below the title bar.
    click(overlay.get(), QPoint(200, 200), QPoint(200, 200));
    EXPECT_FALSE(overlay->collapsed()) << "the body never collapses";
}

TEST_F(GalleryOverlayTest, TheDetailPageShowsACaptureAndBackRestoresTheOpacity) {
    config.set(&AppConfig::overlay_opacity, 0.6);
    auto overlay = make_overlay();
    const QString shot = QString::fromStdString((folders.shots / "SHOT.PNG").string());
    overlay->open_capture(shot, "screenshot");
    EXPECT_EQ(overlay->pages()->currentIndex(), GalleryOverlay::PAGE_DETAIL);
    EXPECT_EQ(overlay->detail_title()->text(), "SHOT.PNG");
    ASSERT_FALSE(overlay->detail_image()->pixmap().isNull());
    EXPECT_LE(overlay->detail_image()->pixmap().width(), overlay->width() - 20);
    // Opaque overrides the configured 0.6 while it is checked. Back has to undo both parts, the
    // check mark and the window's opacity, or the grid would stay opaque.
    overlay->opaque_button()->setChecked(true);
    EXPECT_DOUBLE_EQ(overlay->windowOpacity(), 1.0);
    overlay->back_button()->click();
    EXPECT_EQ(overlay->pages()->currentIndex(), GalleryOverlay::PAGE_GRID);
    EXPECT_FALSE(overlay->opaque_button()->isChecked());
    // Qt keeps a window's opacity in steps of 1/255, so the value is compared with a tolerance.
    EXPECT_NEAR(overlay->windowOpacity(), 0.6, 0.01);

    // A file that cannot be loaded puts a message into the same label that held the picture, and
    // the detail page stays usable for the next capture.
    overlay->open_capture(QString::fromStdString((folders.shots / "missing.png").string()), "screenshot");
    EXPECT_EQ(overlay->detail_image()->text(), "Failed to load image");

    // A clip plays inline; Back stops it.
    EXPECT_EQ(overlay->player(), nullptr) << "no media engine until the first clip";
    // The first clip makes the overlay build its player, and this is what fills engine.
    overlay->open_capture(QString::fromStdString((folders.clips / "small.mp4").string()), "clip");
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(overlay->media()->currentIndex(), 1);
    EXPECT_TRUE(engine->playing());
    EXPECT_EQ(overlay->detail_title()->text(), "small.mp4");
    overlay->back_button()->click();
    // Back drops the source altogether; a paused clip would still have one.
    EXPECT_FALSE(engine->has_source());
}

TEST_F(GalleryOverlayTest, ScansOnEveryCaptureEventAndWhenItBecomesWantedOnTheGrid) {
    auto overlay = make_overlay();
    EXPECT_EQ(overlay->state().scans_started(), 0) << "no scan until wanted or a capture";
    publish_save((folders.shots / "new.png").string());
    EXPECT_EQ(overlay->state().scans_started(), 1) << "a save while hidden scans";
    // Each scan is waited out before the next trigger, so the rise to 2 comes from the overlay
    // becoming wanted and not from the save.
    ASSERT_TRUE(scanned(overlay->state()));
    overlay->set_wants_visible(true);
    EXPECT_EQ(overlay->state().scans_started(), 2);
    ASSERT_TRUE(scanned(overlay->state()));
    overlay->set_wants_visible(false);
    overlay->open_capture(QString::fromStdString((folders.shots / "SHOT.PNG").string()), "screenshot");
    overlay->set_wants_visible(true);
    EXPECT_EQ(overlay->state().scans_started(), 2) << "wanted on the detail page: the detail as it was";
    overlay->close_button()->click();
    EXPECT_FALSE(overlay->wants_visible());
}

TEST_F(GalleryOverlayTest, ADeletionEmptyingTheMonthFallsBackToTheNewest) {
    auto overlay = make_overlay();
    overlay->set_wants_visible(true);
    ASSERT_TRUE(scanned(overlay->state()));
    ASSERT_EQ(overlay->month_buttons().size(), 3u);
    // The months run from newest to oldest, so index 2 is January, which holds a single capture.
    overlay->month_buttons()[2]->click();
    EXPECT_EQ(overlay->selected_month(), (YearMonth{2025, 1}));
    // The tiles of March are deleted through the event loop. Without this flush findChildren would
    // still count them beside the one of January.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto tiles = overlay->findChildren<ThumbnailWidget*>();
    ASSERT_EQ(tiles.size(), 1u);
    // The tile is its 150 by 100 picture box plus 8 px in width and 32 px in height.
    EXPECT_EQ(tiles[0]->size(), QSize(158, 132));
    // The handler must be in place before the deletion starts, because the question box runs a
    // loop of its own and delete_capture does not return until it is answered.
    testing::when_modal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    tiles[0]->delete_capture();
    // The month is gone as soon as the call returns; no scan is waited for here.
    EXPECT_EQ(overlay->month_buttons().size(), 2u);
    EXPECT_EQ(overlay->selected_month(), (YearMonth{2025, 3}));
    EXPECT_TRUE(overlay->month_buttons()[0]->isChecked());
    EXPECT_EQ(overlay->month_buttons()[0]->text(), "Mar 2025  (3)");
}

TEST_F(GalleryOverlayTest, TheTitleButtonsSitCentredInTheBar) {
    // Declared before the overlay, so the theme is still in place when the overlay is destroyed.
    testing::AppTheme theme;
    auto overlay = make_overlay();
    testing::expect_title_buttons_centred(*overlay, *overlay->title_bar(), QStringLiteral("gallery"));
}

}  // namespace
}  // namespace quillane
