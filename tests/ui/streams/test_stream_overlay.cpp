// The stream overlay: the list from the service and the player's own channels, adding and
// removing channels, the player page's sizes and minifying, the hand-over when libmpv or the
// resolver is missing, and a local clip played with its controls.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include "stream_overlay_fixture.h"
#include "support/app_theme.h"
#include "support/held_reply.h"
#include "support/label_text.h"
#include "support/title_bar_geometry.h"
#include "ui/streams/stream_chat_panel.h"

namespace quillane {
namespace {

using testing::run_events_until;

// TEST_F pastes the fixture's name into a generated class name, so it needs a plain identifier.
// This empty subclass gives the shared fixture such a name here.
class StreamOverlayTest : public testing::StreamOverlayTest {};

// The reply order is beta, aardvark, Alpha. Both live channels must come ahead of the offline
// aardvark, although it would sort first by name. The custom channels keep their stored order, zed
// before beta, and beta is listed twice because the two sections are not merged.
TEST_F(StreamOverlayTest, ListsLiveStreamersFirstThenTheCustomChannels) {
    service.reply("GET", "/avatars/alpha.png", 200, testing::png_bytes(64, 48, Qt::red));
    serve_streams(Json::array({
        {{"name", "beta"}, {"is_live", true}, {"viewer_count", 999}, {"avatar_url", ""}},
        {{"name", "aardvark"}, {"is_live", false}, {"viewer_count", 0}},
        {{"name", "Alpha"},
         {"is_live", true},
         {"viewer_count", 1250},
         {"game_name", "Entropia Universe"},
         {"avatar_url", service.base_url() + "/avatars/alpha.png"}},
    }));
    config.set(&AppConfig::stream_custom_streamers, std::vector<std::string>{"zed", "beta"});
    auto& view = make_overlay();
    view.set_wants_visible(true);
    // Three rows from the service plus two custom ones. The assertion also protects the indexing
    // below.
    ASSERT_TRUE(run_events_until([&] { return view.rows().size() == 5; }));
    EXPECT_EQ(row_names(), (std::vector<std::string>{"Alpha", "beta", "aardvark", "zed", "beta"}));
    EXPECT_EQ(view.section_titles(), (std::vector<QString>{"Quillane Streamers", "Custom Streamers"}));
    const auto& rows = view.rows();
    // 1250 is 1.25 thousand and shows as 1.2K, not 1.3K. 999 is below a thousand and stays a plain
    // number.
    EXPECT_EQ(rows[0]->status_label()->text(), "1.2K");
    EXPECT_EQ(rows[0]->game_label()->text(), "Entropia Universe");
    EXPECT_EQ(rows[1]->status_label()->text(), "999");
    EXPECT_EQ(rows[2]->status_label()->text(), "Offline");
    // zed is absent from the service's reply, and a channel the service does not know shows as
    // offline too.
    EXPECT_EQ(rows[3]->status_label()->text(), "Offline");
    // beta came with an empty avatar address, so its avatar label holds the capital first letter
    // instead of a picture.
    EXPECT_EQ(rows[1]->avatar_label()->text(), "B");
    // Only the player's own channels can be removed; a row from the service has no button at all.
    EXPECT_EQ(rows[0]->remove_button(), nullptr);
    EXPECT_NE(rows[3]->remove_button(), nullptr);
    ASSERT_TRUE(run_events_until([&] { return !rows[0]->avatar_label()->pixmap().isNull(); }));
    EXPECT_EQ(rows[0]->avatar_label()->text(), "");
    EXPECT_EQ(view.size(), QSize(320, 400));
}

// A failed request must not hold back the stored channels, and the service's section heading is
// left out rather than shown over nothing.
TEST_F(StreamOverlayTest, TheServiceUnreachableListsOnlyTheCustomChannels) {
    service.reply("GET", "/api/streams", 503, "{}");
    config.set(&AppConfig::stream_custom_streamers, std::vector<std::string>{"mine"});
    auto& view = make_overlay();
    view.set_wants_visible(true);
    ASSERT_TRUE(run_events_until([&] { return view.rows().size() == 1; }));
    EXPECT_EQ(view.section_titles(), std::vector<QString>{"Custom Streamers"});
}

TEST_F(StreamOverlayTest, AnEmptyListSaysHowToFillItUntilAChannelIsAdded) {
    auto& view = make_overlay(false);
    view.set_wants_visible(true);
    // Finds the note by object name at any depth and skips hidden labels. isVisibleTo ignores
    // whether the overlay itself is on screen. A null result means no note is showing, which the
    // last check relies on.
    auto empty_note = [&] {
        for (auto* label : view.findChildren<QLabel*>(QStringLiteral("streamListEmpty")))
            if (label->isVisibleTo(&view)) return label;
        // A lambda's return statements must agree on one type, so the null is cast to match the
        // QLabel pointer returned above.
        return static_cast<QLabel*>(nullptr);
    };
    ASSERT_TRUE(run_events_until([&] { return empty_note() != nullptr; }));
    EXPECT_EQ(empty_note()->text(), "No streamers to show. Add a Twitch channel below.");
    view.add_field()->setText("foo");
    view.add_button()->click();
    ASSERT_TRUE(run_events_until([&] { return view.rows().size() == 1; }));
    EXPECT_EQ(empty_note(), nullptr);
}

// The cases run in order on one overlay and build on each other: FOO is a duplicate only because
// the first case stored foo.
TEST_F(StreamOverlayTest, AddsOnlyChannelNamesAndSavesThem) {
    auto& view = make_overlay(false);
    struct Case {
        const char* typed;
        std::vector<std::string> stored;
        const char* left;   // the field's text after
        const char* error;  // the line beside the field, if any
    };
    // Names are trimmed and lower-cased, and an address is cut to its first path part, so
    // SomeOne/videos?filter=all becomes someone. Accepted input empties the field; refused input
    // stays there to be corrected and leaves the stored list as it was.
    const std::vector<Case> cases{
        {" Foo ", {"foo"}, "", nullptr},
        {"https://www.twitch.tv/SomeOne/videos?filter=all", {"foo", "someone"}, "", nullptr},
        {"FOO", {"foo", "someone"}, "FOO", "Already in the list"},
        {"foo bar", {"foo", "someone"}, "foo bar", "Not a Twitch channel name"},
    };
    for (const auto& c : cases) {
        view.add_field()->setText(c.typed);
        view.add_button()->click();
        EXPECT_EQ(config.get(&AppConfig::stream_custom_streamers), c.stored) << c.typed;
        EXPECT_EQ(view.add_field()->text(), c.left);
        EXPECT_EQ(view.add_error()->isVisibleTo(&view), c.error != nullptr) << c.typed;
        if (c.error) {
            EXPECT_EQ(view.add_error()->text(), c.error);
        }
    }
    // The checks above read the setting in memory. The file can be relied on only after a flush,
    // so each read of config.json follows one.
    ASSERT_TRUE(config.flush());
    EXPECT_NE(testing::read_file(dir.path() / "config.json").find("\"someone\""), std::string::npos);
    ASSERT_EQ(row_names(), (std::vector<std::string>{"foo", "someone"}));
    // Removing a row changes both the setting and the visible rows before click() returns, so no
    // wait is needed.
    view.rows()[0]->remove_button()->click();
    EXPECT_EQ(config.get(&AppConfig::stream_custom_streamers), std::vector<std::string>{"someone"});
    EXPECT_EQ(row_names(), std::vector<std::string>{"someone"});
    ASSERT_TRUE(config.flush());
    EXPECT_EQ(testing::read_file(dir.path() / "config.json").find("\"foo\""), std::string::npos);
}

// An open chat adds 250 to the width and nothing to the height: 640 + 250 = 890 here, 854 + 250 =
// 1104 and 1280 + 250 = 1530 further down.
TEST_F(StreamOverlayTest, PlayerSizesFollowThePresetAndTheChat) {
    auto& view = make_overlay(false);
    view.show();
    view.start_playback("somebody");
    EXPECT_EQ(view.pages()->currentIndex(), StreamOverlay::PAGE_PLAYER);
    EXPECT_EQ(view.title_label()->text(), "somebody");
    EXPECT_TRUE(view.size_button(0)->isVisible());
    EXPECT_EQ(view.size(), QSize(890, 420));
    view.chat_button()->click();
    EXPECT_EQ(view.size(), QSize(640, 420));
    EXPECT_FALSE(config.get(&AppConfig::stream_overlay_chat_visible));
    // The chat is opened again first, so the width expected for preset 3 includes its 250.
    view.chat_button()->click();
    view.size_button(3)->click();
    EXPECT_EQ(view.size(), QSize(1530, 780));
    EXPECT_EQ(config.get(&AppConfig::stream_overlay_size_preset), 3);

    view.size_button(2)->click();
    // A press and release on one point of the title bar toggles the minified state.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 10));
    ASSERT_TRUE(view.minified());
    // Only a strip 24 high remains, with the preset's width without the chat: 1104 - 250 = 854.
    // The chat button is disabled meanwhile, so the state to restore cannot change.
    EXPECT_EQ(view.size(), QSize(854, 24));
    EXPECT_FALSE(view.chat_button()->isEnabled());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_FALSE(view.minified());
    EXPECT_EQ(view.size(), QSize(1104, 540));
    EXPECT_TRUE(view.chat_panel()->isVisible());
    // A chat hidden before minifying stays hidden after.
    view.chat_button()->click();
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 10));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_FALSE(view.chat_panel()->isVisible());
    EXPECT_EQ(view.size(), QSize(854, 540));
    // A drag of the title moves the overlay and does not minify it.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(300, 10));
    // The release is 40 to the right of and 20 below the press, which is enough to count as a drag
    // instead of a click.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(340, 30));
    EXPECT_FALSE(view.minified());

    // Leaving the player page brings back the list's title and fixed size whatever preset was in
    // use, and the size buttons go away with the player.
    view.back_button()->click();
    EXPECT_EQ(view.pages()->currentIndex(), StreamOverlay::PAGE_LIST);
    EXPECT_EQ(view.title_label()->text(), "Streams");
    EXPECT_FALSE(view.size_button(0)->isVisible());
    EXPECT_EQ(view.size(), QSize(320, 400));
}

// The presets used here run from 0 to 3. A stored 7 has to give the size of preset 3 with the chat
// open, 1280 + 250 by 780.
TEST_F(StreamOverlayTest, AStoredPresetOutOfRangePlaysAsTheLargest) {
    config.set(&AppConfig::stream_overlay_size_preset, std::int64_t{7});
    auto& view = make_overlay(false);
    view.start_playback("somebody");
    EXPECT_EQ(view.size(), QSize(1530, 780));
}

TEST_F(StreamOverlayTest, MissingPiecesAreNamedOrOffered) {
    // Windows without the library: the download is offered; declining goes back to the list.
    testing::use_probe(true, {dir.path() / "mpv-2.dll"}, true);
    auto& view = make_overlay(false);
    view.show();
    view.start_playback("somebody");
    // No download result has been set yet, which plays the part of a declined offer. The declined
    // attempt leaves neither a message nor a player behind.
    EXPECT_EQ(downloads_offered, 1);
    EXPECT_EQ(view.pages()->currentIndex(), StreamOverlay::PAGE_LIST);
    EXPECT_EQ(view.video_message()->text(), "");
    EXPECT_EQ(view.player(), nullptr);
    // A download that gives a file that does not load says so.
    download_result = dir.path() / "mpv-2.dll";
    // The file exists but its content cannot be loaded as a library, so the failure comes at
    // loading, after the download step has handed over a path.
    testing::write_file(download_result, "not a library");
    view.start_playback("somebody");
    EXPECT_EQ(view.video_message()->text(), "mpv-2.dll download failed");
    EXPECT_EQ(view.player(), nullptr);

    // No resolver: named, nothing offered.
    testing::use_probe(false);
    view.start_playback("somebody");
    // The count reached 2 with the second attempt. Staying there shows that the missing resolver
    // led to no further offer.
    EXPECT_EQ(downloads_offered, 2);
    EXPECT_TRUE(view.video_message()->text().startsWith("Missing components:\nstreamlink (live-stream resolver)"))
        << view.video_message()->text().toStdString();
    EXPECT_EQ(view.player(), nullptr);
    EXPECT_TRUE(view.back_button()->isEnabled());
}

TEST_F(StreamOverlayTest, PlaysAClipWithItsControlsAndTheViewerCount) {
    testing::TempDir clips;
    const auto clip = clips.path() / "clip.mp4";
    // Needs ffmpeg on the machine. The generated test picture lasts 30 seconds, which leaves time
    // to work the controls while it is still playing.
    ASSERT_TRUE(run_child({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=320x180:rate=25:duration=30", "-pix_fmt", "yuv420p", clip.string()},
                          std::chrono::seconds(120))
                    .ok());
    // The service says Alpha and playback is started with alpha, so the viewer count must be
    // matched without regard to case.
    serve_streams(Json::array({{{"name", "Alpha"}, {"is_live", true}, {"viewer_count", 15000}}}));
    // Stored before the overlay is made, so the new player has to start at 35 and not at a
    // default.
    config.set(&AppConfig::stream_overlay_volume, std::int64_t{35});
    // The player takes web addresses only: the clip comes from the fake service.
    service.script("GET", "/clip.mp4", {{200, testing::read_file(clip), "video/mp4"}});
    auto& view = make_overlay(true, {{"best", service.base_url() + "/clip.mp4"}});
    view.show();
    view.start_playback("alpha");
    ASSERT_NE(view.player(), nullptr);
    EXPECT_EQ(view.player()->volume(), 35);
    // Starting takes resolving, fetching and decoding, hence the longer limit of 30 seconds.
    ASSERT_TRUE(run_events_until([&] { return view.player()->is_playing(); }, 30000));
    ASSERT_TRUE(run_events_until([&] { return view.viewer_label()->text() == "15.0K"; }));
    EXPECT_TRUE(view.viewer_timer().isActive());

    view.play_button()->click();
    EXPECT_TRUE(view.player()->is_paused());
    // The tooltip names what the next click will do, not the present state: a paused player offers
    // Play, and a muted one offers Unmute.
    EXPECT_EQ(view.play_button()->toolTip(), "Play");
    view.play_button()->click();
    EXPECT_EQ(view.play_button()->toolTip(), "Pause");
    view.mute_button()->click();
    EXPECT_TRUE(view.player()->is_muted());
    EXPECT_EQ(view.mute_button()->toolTip(), "Unmute");
    // Moving the slider reaches the player and the stored setting at once.
    view.volume_slider()->setValue(60);
    EXPECT_EQ(view.player()->volume(), 60);
    EXPECT_EQ(config.get(&AppConfig::stream_overlay_volume), 60);
    EXPECT_EQ(view.chat_panel()->channel(), "alpha");

    // Going back ends everything tied to the stream: the player, the chat channel and the viewer
    // timer. The count and the mute tooltip also return to their starting values, although the
    // player was muted when it went.
    view.back_button()->click();
    EXPECT_EQ(view.player(), nullptr);
    EXPECT_EQ(view.chat_panel()->channel(), "");
    EXPECT_FALSE(view.viewer_timer().isActive());
    EXPECT_EQ(view.viewer_label()->text(), "0");
    EXPECT_EQ(view.mute_button()->toolTip(), "Mute");
}

TEST_F(StreamOverlayTest, APlayerErrorShowsInTheVideoArea) {
    // The empty stream map leaves the resolver with nothing to offer for the channel. The error
    // arrives through the event loop, so the test waits for the message.
    auto& view = make_overlay(false, {});
    view.show();
    view.start_playback("quiet");
    ASSERT_TRUE(run_events_until([&] { return !view.video_message()->text().isEmpty(); }));
    EXPECT_EQ(view.video_message()->text(), "No streams found for quiet");
    // Closing does more than hide the overlay: it also returns to the list and clears the error,
    // so neither is left for the next opening.
    view.close_button()->click();
    EXPECT_FALSE(view.wants_visible());
    EXPECT_EQ(view.pages()->currentIndex(), StreamOverlay::PAGE_LIST);
    EXPECT_EQ(view.video_message()->text(), "");
}

TEST_F(StreamOverlayTest, ALateAvatarForAnOverlayThatWentIsDropped) {
    testing::HeldReply held;
    service.on("GET", "/avatars/slow.png", held.handler(testing::png_bytes(8, 8, Qt::blue), ""));
    serve_streams(
        Json::array({{{"name", "slow"}, {"is_live", true}, {"avatar_url", service.base_url() + "/avatars/slow.png"}}}));
    auto& view = make_overlay();
    view.set_wants_visible(true);
    ASSERT_TRUE(run_events_until([&] { return view.rows().size() == 1; }));
    // The request must have reached the service before the list is refilled. Otherwise the row
    // could go before its avatar was asked for, and nothing would arrive late.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    // The list is filled again meanwhile: the row the avatar was for has gone.
    view.fill_list({});
    held.release();
    // The worker has to finish first, and then one pass of the event loop delivers whatever it
    // queued for the GUI thread. Checking sooner could miss a delivery to the deleted row.
    ASSERT_TRUE(run_events_until([&] { return view.workers_running() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.rows().empty());
}

TEST_F(StreamOverlayTest, TheTitleButtonsSitCentredInTheBar) {
    testing::AppTheme theme;
    auto& view = make_overlay(false);
    view.show();
    // Playback adds the size buttons to the title bar, so they are measured along with the ones
    // the list page shows.
    view.start_playback("somebody");
    testing::expect_title_buttons_centred(view, *view.title_bar(), QStringLiteral("stream"));
}

}  // namespace
}  // namespace quillane
