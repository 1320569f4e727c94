// The video player's rules over a hand-driven engine: time texts, frame steps, seeking, the held
// last frame and what play, Space and Left do after the end, the native size once per load, the
// faces without icons, and the widget without an engine.
#include "ui/gallery/video_player_widget.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "support/ui_wait.h"
#include "ui/gallery/fake_video_backend.h"

namespace quillane {
namespace {

using testing::FakeVideoBackend;

TEST(VideoPlayer, TimeTextsAndFrameSteps) {
    struct Time {
        qint64 ms;
        const char* text;
    };
    // Milliseconds are cut, not rounded: 59'999 still reads 00:59. Hours appear once there is a
    // full one, and a negative time reads as zero.
    for (const Time& t :
         std::vector<Time>{{0, "00:00"}, {59'999, "00:59"}, {61'000, "01:01"}, {3'600'000, "01:00:00"}, {-5, "00:00"}})
        EXPECT_EQ(format_play_time(t.ms).toStdString(), t.text) << t.ms;
    struct Step {
        double rate;
        int ms;
    };
    // A step is 1000 divided by the rate, cut to whole milliseconds: 1000 / 60 = 16.67 gives 16. A
    // rate of zero or less falls back to 33, and 5000 frames a second, 0.2 ms, is raised to 1 so
    // that a step always moves.
    for (const Step& s : std::vector<Step>{{60, 16}, {29.97, 33}, {0.5, 2000}, {0, 33}, {-1, 33}, {5000, 1}})
        EXPECT_EQ(frame_step_ms(s.rate), s.ms) << s.rate;
}

class VideoPlayerTest : public ::testing::Test {
protected:
    // The factory writes the engine pointer while the player is being constructed. The pointer is
    // declared before the player for that reason: initialised later, it would be reset to null.
    VideoPlayerTest() : player(nullptr, {}, testing::fake_video_factory(&engine)) {
        player.load("clip.mp4");
        // Plays the engine's part after a load and reports a length of 10 seconds.
        engine->load_media(10'000);
    }
    void key(Qt::Key k) { QTest::keyClick(&player, k); }

    FakeVideoBackend* engine = nullptr;
    VideoPlayerWidget player;
};

TEST_F(VideoPlayerTest, AfterTheEndTheLastFrameIsHeldAndSpaceOrLeftPlayAgain) {
    EXPECT_FLOAT_EQ(engine->volume, 0.8F);
    EXPECT_TRUE(engine->source.endsWith("/clip.mp4")) << "the absolute path";
    EXPECT_EQ(player.seek_bar()->maximum(), 10'000);
    key(Qt::Key_Space);
    EXPECT_TRUE(engine->playing());
    EXPECT_EQ(player.play_button()->text(), "||");
    engine->reach_end();
    EXPECT_TRUE(player.ended());
    EXPECT_EQ(engine->position(), 9'950) << "held 50 ms before the end";
    EXPECT_EQ(player.play_button()->text(), ">");
    engine->play();  // the engine shows the frame by playing until the pause comes
    // The pause after the held frame comes through the event loop, so events have to run before
    // the engine stops.
    ASSERT_TRUE(testing::run_events_until([&] { return !engine->playing(); }));

    key(Qt::Key_Space);
    EXPECT_EQ(engine->position(), 0) << "Space after the end plays from the start";
    EXPECT_TRUE(engine->playing());
    EXPECT_FALSE(player.ended());

    // Back near the end, so that Left is tried from the same held frame as Space was: 9'950 -
    // 5'000 = 4'950.
    engine->set_position(9'950);
    engine->reach_end();
    key(Qt::Key_Left);
    EXPECT_EQ(engine->position(), 4'950) << "Left resumes 5 s before the held frame";
    EXPECT_TRUE(engine->playing());
}

TEST_F(VideoPlayerTest, StepsFramesAndSeeksWithinTheVideo) {
    // At 60 frames a second a step is 16 ms, so Period goes from 0 to 16 and the first Comma back
    // to 0. The second would give -16 and is held at 0.
    engine->rate = 60;
    engine->play();
    key(Qt::Key_Period);
    EXPECT_FALSE(engine->playing()) << "a frame step pauses";
    EXPECT_EQ(engine->position(), 16);
    key(Qt::Key_Comma);
    key(Qt::Key_Comma);
    EXPECT_EQ(engine->position(), 0) << "a step back at the start stays there";
    engine->set_position(8'000);
    // 8'000 + 5'000 would be 13'000, past the video's length of 10'000.
    key(Qt::Key_Right);
    EXPECT_EQ(engine->position(), 10'000) << "Right 2 s before the end goes to the end";
    engine->reach_end();
    // The step starts from the held frame: 9'950 - 16 = 9'934, which the time text shows as 00:09.
    key(Qt::Key_Comma);
    EXPECT_FALSE(player.ended()) << "a step back leaves the end without playing";
    EXPECT_FALSE(engine->playing());
    EXPECT_EQ(player.time_text(), "00:09 / 00:10");
    // A click on the seek bar jumps there.
    player.resize(400, 300);
    player.show();
    // The middle of the bar stands for half of 10'000. The tolerance of 200 ms allows for the
    // bar's margins and for one pixel covering many milliseconds.
    QTest::mouseClick(player.seek_bar(), Qt::LeftButton, {}, QPoint(player.seek_bar()->width() / 2, 3));
    EXPECT_NEAR(static_cast<double>(engine->position()), 5'000, 200);
}

TEST_F(VideoPlayerTest, ReportsTheNativeSizeOncePerLoadAndStopResetsTheControls) {
    QSignalSpy sizes(&player, &VideoPlayerWidget::video_resolution_changed);
    // The fixture's load_media ran before this size was set, so the current load still has its one
    // report to give.
    engine->resolution = QSize(1280, 720);
    engine->load_media(10'000);
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(player.native_size(), QSize(1280, 720));
    engine->load_media(10'000);
    EXPECT_EQ(sizes.count(), 1) << "at most once per load";
    // A new load allows one more report. The 1280 x 720 resolution is still set, so 640 can only
    // come from the frames.
    player.load("other.mp4");
    engine->frames = QSize(640, 360);
    engine->load_media(4'000);
    ASSERT_EQ(sizes.count(), 2) << "a second load reports its size again";
    EXPECT_EQ(sizes.at(1).at(0).toInt(), 640) << "the frames' size comes first";

    engine->set_position(1'500);
    // Stop unloads the clip rather than just pausing it, so the position of 1'500 and the length
    // of 4'000 both go back to zero.
    player.stop();
    EXPECT_FALSE(player.is_loaded());
    EXPECT_EQ(player.time_text(), "00:00 / 00:00");
    EXPECT_EQ(player.seek_bar()->maximum(), 0);
    EXPECT_EQ(player.duration(), 0);
}

TEST(VideoPlayer, WithoutAnEngineItShowsANoticeAndLoadsNothing) {
    // A factory that returns null is how the player learns that there is no engine; the widget
    // itself must still be usable.
    VideoPlayerWidget player(nullptr, {}, [](QWidget*, VideoBackendListener&) { return nullptr; });
    EXPECT_FALSE(player.has_engine());
    EXPECT_FALSE(player.load("clip.mp4"));
    EXPECT_FALSE(player.is_loaded());
    // The notice takes the place of the video surface, so callers that lay out the surface need no
    // special case.
    auto* notice = qobject_cast<QLabel*>(player.surface());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->text().startsWith("Video playback not available"));
    // With no engine behind them, play and Space must be harmless and leave the button on its play
    // face.
    player.play();
    QTest::keyClick(&player, Qt::Key_Space);
    EXPECT_EQ(player.play_button()->text(), ">");
    EXPECT_EQ(player.stop_button()->text(), "[]");
    EXPECT_GT(player.controls_height(), 20);
}

}  // namespace
}  // namespace quillane
