// The stream player's wanted states, its resolution worker and Debian's libmpv playing a local
// clip with its video and sound outputs off.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include <QSignalSpy>

#include "streaming/stream_player.h"
#include "streaming/stream_resolver.h"
#include "streaming_fixtures.h"
#include "support/fake_service.h"

namespace quillane {
namespace {

using testing::spin_until;
using testing::TempDir;

// Answers from a table, optionally holding each answer until released.
class FakeResolver : public StreamResolver {
public:
    // With hold set, every resolve() blocks until release() is called, so a test that holds must
    // release or the resolving thread never finishes.
    explicit FakeResolver(StreamAddresses streams, bool hold = false) : streams_(std::move(streams)), hold_(hold) {}
    // The page is recorded before the wait, so calls() already counts a request that is still
    // held. The wait gives up the mutex, which is what lets calls() and release() in meanwhile;
    // without a hold it returns at once.
    StreamAddresses resolve(const std::string& page) override {
        std::unique_lock lock(mutex_);
        pages_.push_back(page);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_; });
        return streams_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    // Takes the lock because the test thread reads the list while the worker may be adding to it.
    std::size_t calls() {
        std::lock_guard lock(mutex_);
        return pages_.size();
    }

private:
    std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    StreamAddresses streams_;
    bool hold_;
    std::vector<std::string> pages_;
};

// mpv's "null" outputs let a clip play through with no display and no sound device.
StreamPlayerOptions with_resolver(std::shared_ptr<StreamResolver> resolver) {
    return {.resolver = std::move(resolver), .extra_options = {{"vo", "null"}, {"ao", "null"}}};
}

// A window id that libmpv never draws into (its video output is off).
std::uint64_t no_window() { return 1; }

// A spy sees only what is emitted after it is connected, so this is built before play_channel().
// It is declared after the player, and so is destroyed before it.
struct Signals {
    explicit Signals(StreamPlayer& player)
        : started(&player, &StreamPlayer::stream_started),
          error(&player, &StreamPlayer::stream_error),
          ended(&player, &StreamPlayer::stream_ended) {}
    QSignalSpy started;
    QSignalSpy error;
    QSignalSpy ended;
};

// The probe setup is shared by the whole process: each test starts from the fixtures' one and
// TearDown restores the default, so that no case leaks into later tests.
class StreamPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { testing::probe_with(); }
    void TearDown() override { set_playback_probe_setup(default_playback_probe_setup()); }
};

// No stream is started here, so the player itself has to remember these values. Volume is clamped
// to 0 through 100, and both toggles return the new state.
TEST_F(StreamPlayerTest, WantedStatesBeforeAnyInstance) {
    StreamPlayer player(no_window, nullptr);
    player.set_volume(150);
    EXPECT_EQ(player.volume(), 100);
    player.set_volume(-5);
    EXPECT_EQ(player.volume(), 0);
    EXPECT_TRUE(player.toggle_mute());
    EXPECT_TRUE(player.toggle_pause());
    EXPECT_TRUE(player.is_paused());
    EXPECT_FALSE(player.is_playing());
}

TEST_F(StreamPlayerTest, PlaysAClipToItsEndAndTheStartClearsPause) {
    TempDir dir;
    const auto clip = testing::make_clip(dir);
    testing::FakeService service;
    service.script("GET", "/clip.mp4", {{200, testing::read_file(clip), "video/mp4"}});
    auto resolver = std::make_shared<FakeResolver>(StreamAddresses{{"best", service.base_url() + "/clip.mp4"}});
    StreamPlayer player(no_window, nullptr, with_resolver(resolver));
    Signals spy(player);
    // Paused before the start on purpose: if play_channel() did not clear this, the clip would
    // never reach its end and the wait below would fail.
    player.toggle_pause();
    // No 720p on offer: "best" plays.
    player.play_channel("some_channel", "720p");
    ASSERT_TRUE(spin_until([&] { return spy.ended.count() > 0; }));
    EXPECT_EQ(spy.started.count(), 1);
    EXPECT_EQ(spy.error.count(), 0);
    EXPECT_FALSE(player.is_paused());
    // The libmpv instance outlives both the end of a stream and stop(); only cleanup() gives it
    // up.
    EXPECT_TRUE(player.has_instance());
    player.stop();
    EXPECT_FALSE(player.is_playing());
    EXPECT_TRUE(player.has_instance());
    player.cleanup();
    EXPECT_FALSE(player.has_instance());
}

TEST_F(StreamPlayerTest, AnEndWithAnErrorSaysSoBeforeTheEnd) {
    testing::FakeService service;  // answers 404
    auto resolver = std::make_shared<FakeResolver>(StreamAddresses{{"720p", service.base_url() + "/gone.mp4"}});
    StreamPlayer player(no_window, nullptr, with_resolver(resolver));
    // Both signals write to one list, because two separate spies would give counts but not show
    // which came first.
    std::vector<std::string> order;
    QObject::connect(&player, &StreamPlayer::stream_error,
                     [&](const QString& text) { order.push_back(text.toStdString()); });
    QObject::connect(&player, &StreamPlayer::stream_ended, [&] { order.push_back("ended"); });
    player.play_channel("some_channel", "720p");
    ASSERT_TRUE(spin_until([&] { return !order.empty() && order.back() == "ended"; }));
    EXPECT_EQ(order, (std::vector<std::string>{"Stream playback error", "ended"}));
}

TEST_F(StreamPlayerTest, ASecondPlayWhileResolvingIsIgnoredAndAStopStartsNothing) {
    // The answer is held, which keeps the first request resolving while the second play and the
    // stop arrive.
    auto resolver = std::make_shared<FakeResolver>(StreamAddresses{{"best", "/nowhere"}}, true);
    StreamPlayer player(no_window, nullptr, with_resolver(resolver));
    Signals spy(player);
    player.play_channel("first");
    player.play_channel("second");
    EXPECT_EQ(player.current_channel(), "first");
    // Waits until the worker is inside resolve(), so that stop() hits a request under way and not
    // one that has yet to begin.
    ASSERT_TRUE(spin_until([&] { return resolver->calls() == 1; }));
    player.stop();
    resolver->release();
    ASSERT_TRUE(spin_until([&] { return !player.is_resolving(); }));
    // The resolved address has been delivered (or dropped) by the next turns of the loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // One call in all shows that "second" was dropped, not queued for later.
    EXPECT_EQ(resolver->calls(), 1u);
    EXPECT_EQ(spy.started.count(), 0);
    EXPECT_FALSE(player.has_instance());
}

// An empty answer means no streams. A lone "480p" matches neither the wanted "720p" nor the "best"
// fallback. In the last case the resolver does offer "best", so that error can only come from the
// channel name.
TEST_F(StreamPlayerTest, ResolverAnswersBecomeErrors) {
    struct Case {
        StreamAddresses streams;
        std::string channel;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{{}, "quiet", "No streams found for quiet"},
                                           {{{"480p", "/x"}}, "small", "Quality '720p' not available"},
                                           {{{"best", "/x"}}, "Not_A_Name", "Not a Twitch channel name: Not_A_Name"}}) {
        StreamPlayer player(no_window, nullptr, with_resolver(std::make_shared<FakeResolver>(c.streams)));
        Signals spy(player);
        player.play_channel(c.channel, "720p");
        ASSERT_TRUE(spin_until([&] { return spy.error.count() > 0; })) << c.expected;
        // The first index picks the emission, the second its argument.
        EXPECT_EQ(spy.error.at(0).at(0).toString().toStdString(), c.expected);
        EXPECT_FALSE(player.is_resolving());
    }
}

TEST_F(StreamPlayerTest, OnlyAWebAddressIsPlayed) {
    TempDir dir;
    const auto clip = testing::make_clip(dir);
    // The clip exists and can be played, so its path and file address are refused for their form
    // alone. "https:" has the right scheme but nothing after it.
    for (const std::string& address :
         {clip.string(), "file://" + clip.string(), std::string("av://lavfi:sine"), std::string("https:")}) {
        StreamPlayer player(no_window, nullptr,
                            with_resolver(std::make_shared<FakeResolver>(StreamAddresses{{"best", address}})));
        Signals spy(player);
        player.play_channel("some_channel");
        ASSERT_TRUE(spin_until([&] { return spy.error.count() > 0; })) << address;
        EXPECT_EQ(spy.error.at(0).at(0).toString(), "Stream address not supported") << address;
        EXPECT_EQ(spy.started.count(), 0);
        // The address is checked before libmpv is set up, so a refused one leaves no instance
        // behind.
        EXPECT_FALSE(player.has_instance());
    }
}

TEST_F(StreamPlayerTest, NoWindowMakesNoInstance) {
    auto resolver = std::make_shared<FakeResolver>(StreamAddresses{{"best", "http://127.0.0.1:9/x"}});
    // A window id of 0 means there is no window yet. The address is a proper web address, so it
    // passes that check and the window is what stops playback.
    StreamPlayer player([] { return std::uint64_t{0}; }, nullptr, with_resolver(resolver));
    Signals spy(player);
    player.play_channel("some_channel");
    ASSERT_TRUE(spin_until([&] { return spy.error.count() > 0; }));
    EXPECT_EQ(spy.error.at(0).at(0).toString(), "Video widget not ready");
    EXPECT_FALSE(player.has_instance());
}

// The resolver and library flags describe what the probe will find. missing_starts lists, in
// order, how each entry of missing_components() must begin.
struct AvailabilityCase {
    const char* name;
    bool windows;
    bool resolver;
    bool library;
    bool available;
    bool dll_missing;
    std::vector<std::string> missing_starts;
};

TEST_F(StreamPlayerTest, AvailabilityAndWhatIsMissing) {
    TempDir dir;
    // Playback needs both the resolver and the library. A missing library on Windows is reported
    // through is_mpv_dll_missing() and left out of missing_components(); elsewhere it is the other
    // way round.
    const std::vector<AvailabilityCase> cases{
        {"all there", false, true, true, true, false, {}},
        {"no resolver", false, false, true, false, false, {"streamlink"}},
        {"no libmpv here", false, true, false, false, false, {"libmpv"}},
        {"nothing here", false, false, false, false, false, {"streamlink", "libmpv"}},
        {"Windows without the file", true, true, false, false, true, {}},
        {"Windows without either", true, false, false, false, true, {"streamlink"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::filesystem::path> libraries{c.library ? LINUX_LIBMPV_NAME : "libmpv-nowhere.so.9"};
        // The temporary folder stays empty, so the Windows file is never found.
        if (c.windows) libraries = {dir.path() / MPV_DLL_NAME};
        testing::probe_with(c.resolver, libraries, c.windows);
        EXPECT_EQ(is_available(), c.available);
        EXPECT_EQ(is_mpv_dll_missing(), c.dll_missing);
        const auto missing = missing_components();
        // Equal sizes are required before the loop, which indexes missing by the positions of
        // missing_starts.
        ASSERT_EQ(missing.size(), c.missing_starts.size());
        for (std::size_t i = 0; i < missing.size(); ++i) EXPECT_TRUE(missing[i].starts_with(c.missing_starts[i]));
    }
    // A fresh probe after a download finds the file it is handed.
    testing::probe_with(true, {"libmpv-nowhere.so.9"}, false);
    EXPECT_FALSE(_try_import_mpv());
    // The path passed in is tried even though the configured name has just failed, and the success
    // is remembered: is_available() then reports true.
    EXPECT_TRUE(_try_import_mpv("/usr/lib/x86_64-linux-gnu/libmpv.so.2"));
    EXPECT_TRUE(is_available());
}

TEST_F(StreamPlayerTest, UnavailablePlaybackNamesWhatIsMissing) {
    testing::probe_with(false);
    StreamPlayer player(no_window, nullptr);
    Signals spy(player);
    player.play_channel("some_channel");
    // Checked without running the event loop, so the error has to be emitted within play_channel()
    // itself, before any resolving begins.
    ASSERT_EQ(spy.error.count(), 1);
    EXPECT_TRUE(spy.error.at(0).at(0).toString().startsWith("Missing: streamlink"));
}

}  // namespace
}  // namespace quillane
