// The video player over Qt Multimedia on a real X server: clips made by Debian's FFmpeg at 30 and
// 60 frames a second, played to the end (the last frame held), frame steps from the metadata's
// rate, the native size reported once per load (a clip without a rate is the hand-driven engine's
// case: FFmpeg infers a rate for every file it writes); and the window of tiles
// of every badge kind beside the player, grabbed for a person to look at when
// QUILLANE_GALLERY_SHOT names a file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include "gallery/gallery_fixtures.h"
#include "gui_base/icons.h"
#include "platform/child_process.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/gallery/encoding_thumbnail_widget.h"
#include "ui/gallery/gallery_record.h"
#include "ui/gallery/thumbnail_widget.h"
#include "ui/gallery/video_player_widget.h"

namespace quillane::testing {
// Checked in SetUp, so it covers every test of this suite.
extern bool player_display_ok;
}

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::run_events_until;
using testing::TempDir;

class RealPlayer : public ::testing::Test {
protected:
    // The clips are encoded once and shared by the tests, which only read them. This runs before
    // the skip in SetUp, so the clips are made even when no X server is there.
    static void SetUpTestSuite() {
        clips_ = new TempDir();
        // Two seconds each. The differing rates give different frame steps, and the second clip's
        // explicit size is what the native size check expects.
        testing::make_clip(clips_->path() / "thirty.mp4", 2, 30);
        testing::make_clip(clips_->path() / "sixty.mp4", 2, 60, "640x360");
    }
    // Deleting the TempDir here, after the last test, keeps the files available to the whole
    // suite.
    static void TearDownTestSuite() {
        delete clips_;
        clips_ = nullptr;
    }
    void SetUp() override {
        // A missing display is a matter of the machine and skips the test; a missing video library
        // is a broken build and fails it. Either way the test body does not run.
        if (!testing::player_display_ok) GTEST_SKIP() << "no X server for the video surface";
        ASSERT_TRUE(has_multimedia()) << "libquillane_video.so is built beside the tests";
    }
    static QString clip(const char* name) { return QString::fromStdString((clips_->path() / name).string()); }

    // A pointer, so that the directory is created in SetUpTestSuite and not during static
    // initialisation.
    static TempDir* clips_;
};

TempDir* RealPlayer::clips_ = nullptr;

IconHelper icon_helper() {
    return [](std::string_view fragment, int size) { return svg_icon(fragment, "#e0e0e0", size); };
}

TEST_F(RealPlayer, PlaysToTheEndHoldsTheLastFrameAndStepsByTheFrameRate) {
    VideoPlayerWidget player(nullptr, icon_helper());
    player.resize(640, 420);
    player.show();
    // Attached before the load so that the first report cannot be missed.
    QSignalSpy sizes(&player, &VideoPlayerWidget::video_resolution_changed);
    ASSERT_TRUE(player.load(clip("sixty.mp4")));
    player.play();
    // A real engine learns the size on its own time, so the test runs events until the report
    // comes instead of checking right after load().
    ASSERT_TRUE(run_events_until([&] { return sizes.count() == 1; }));
    EXPECT_EQ(player.native_size(), QSize(640, 360));
    EXPECT_NEAR(player.frame_rate(), 60.0, 0.01);
    // The clip lasts two seconds; the limit of 20 leaves room for a slow machine.
    ASSERT_TRUE(run_events_until([&] { return player.ended(); }, 20'000));
    // A little under 2'000, as the engine's length for a two-second file need not be exact.
    EXPECT_GT(player.duration(), 1'900);
    // Seeking to the held frame also finishes later, so the position is waited for. With a length
    // of 2'000 it would be 1'950.
    ASSERT_TRUE(run_events_until([&] { return player.position() == player.duration() - 50; }));
    const qint64 held = player.position();
    QTest::keyClick(&player, Qt::Key_Comma);
    // One frame at 60 a second is 16 ms, so a held position of 1'950 would become 1'934.
    EXPECT_TRUE(run_events_until([&] { return player.position() == held - 16; })) << player.position();
    EXPECT_FALSE(player.ended());

    // Loaded into the same player without a stop in between. The rate must be that of the new
    // clip: 1000 / 30 gives 33 ms, where the old one gave 16.
    ASSERT_TRUE(player.load(clip("thirty.mp4")));
    ASSERT_TRUE(run_events_until([&] { return sizes.count() == 2; })) << "a second load reports its size again";
    EXPECT_EQ(frame_step_ms(player.frame_rate()), 33);
    player.stop();
}

TEST_F(RealPlayer, TilesOfEveryBadgeKindBesideThePlayer) {
    TempDir dir;
    QWidget window;
    window.setStyleSheet("background: #1a1a1a;");
    window.setWindowTitle("Gallery tiles and player");
    auto* row = new QHBoxLayout(&window);
    auto* grid = new QGridLayout();
    grid->setSpacing(8);
    // Without info the record gets no facts at all, which is different from facts whose flags are
    // all off.
    struct Kind {
        const char* name;
        std::optional<ScreenshotInfo> info;
        bool clip = false;
    };
    // Varies only what the badges depend on; the name and value stay the same on each tile that
    // has facts.
    const auto info = [](std::optional<std::string> type, bool hof, bool ath, const char* status, bool notes) {
        ScreenshotInfo i;
        i.global_type = std::move(type);
        i.is_hof = hof;
        i.is_ath = ath;
        i.upload_status = status;
        i.has_notes = notes;
        i.target_name = "Atrox Young";
        i.value = 1234.56;
        return i;
    };
    // The two flags appear together and then one alone, so a person can compare a tile with both
    // badges to one with a single badge. The notes case has no global type, so its notes stand by
    // themselves.
    const std::vector<Kind> kinds{
        {"plain.png", std::nullopt},
        {"uploaded.png", info("kill", false, false, "uploaded", false)},
        {"global.png", info("kill", false, false, "none", false)},
        {"hof_ath.png", info("kill", true, true, "none", false)},
        {"hof.png", info("kill", true, false, "none", false)},
        {"notes.png", info(std::nullopt, false, false, "none", true)},
        {"clip.mp4", std::nullopt, true},
    };
    int at = 0;
    for (const Kind& k : kinds) {
        const fs::path file = dir.path() / k.name;
        // The clip's tile needs a picture but no playable file, so its image goes to frame.png and
        // clip.mp4 is only a name in the record. The colours shift with the index to keep the
        // tiles apart.
        testing::write_picture(file.extension() == ".png" ? file : dir.path() / "frame.png", 320, 200,
                               {60.0 + at * 20, 90, 160}, {30, 120.0 + at * 15, 200});
        GalleryRecord record{file.string(), k.clip ? "clip" : "screenshot", 1.0, false, {}, nullptr};
        if (k.info) record.facts = std::make_shared<ScreenshotInfo>(*k.info);
        // Created without a parent; the window takes ownership when the grid is added to its
        // layout below.
        auto* tile = new ThumbnailWidget(record, 200, 130);
        QImage picture(QString::fromStdString((k.clip ? dir.path() / "frame.png" : file).string()));
        // 320 x 200 scaled to a width of 200 is 125 high, so the proportions are kept.
        tile->set_pixmap(QPixmap::fromImage(picture.scaled(200, 125)));
        // Two columns, filled row by row: index 5 goes to row 2, column 1. The seven kinds end at
        // row 3, column 0, and the encoding tile takes the free place beside the last one.
        grid->addWidget(tile, at / 2, at % 2);
        ++at;
    }
    auto* encoding = new EncodingThumbnailWidget("", 200, 130);
    grid->addWidget(encoding, at / 2, at % 2);
    row->addLayout(grid);
    auto* player = new VideoPlayerWidget(&window, icon_helper());
    player->setMinimumSize(660, 420);
    // The stretch of 1 gives the player the width the tiles do not need.
    row->addWidget(player, 1);
    window.resize(1180, 760);
    // In the top left corner, 1180 x 760 lies wholly inside the 1280 x 1024 area that is grabbed.
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(player->load(clip("sixty.mp4")));
    player->play();
    // By 700 ms playback is well under way, so the grab shows a video frame and not an empty
    // surface, and the clip still has over a second to run.
    ASSERT_TRUE(run_events_until([&] { return player->position() > 700; }, 20'000));
    const QByteArray shot = qgetenv("QUILLANE_GALLERY_SHOT");
    if (!shot.isEmpty()) {
        const ChildResult grab =
            run_child({"ffmpeg", "-loglevel", "error", "-f", "x11grab", "-video_size", "1280x1024", "-i",
                       qgetenv("DISPLAY").toStdString(), "-frames:v", "1", "-y", shot.toStdString()},
                      std::chrono::seconds(30));
        // Checked only when a grab was asked for, with FFmpeg's own message to explain a failure.
        EXPECT_TRUE(grab.ok()) << grab.error_output;
    }
    player->stop();
}

}  // namespace
}  // namespace quillane
