// The receiver against a fake web service on 127.0.0.1 through the real web client, with a
// hand-driven clock: what it publishes, which cursor it sends, and its bounded memory.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/json_field.h"
#include "ingestion/ingestion_events.h"
#include "ingestion/ingestion_receiver.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::FakeService;
using Reply = FakeService::Reply;

constexpr const char* GLOBALS = "/api/ingestion/globals";
constexpr const char* TRADES = "/api/ingestion/trade";

// The tests vary the id and the confirmed flag, on which the receiver's decision rests; the other
// fields only have to come through unchanged.
Json global(std::int64_t id, bool confirmed, const std::string& player = "Ann") {
    return Json{{"id", id},
                {"confirmed", confirmed},
                {"type", "kill"},
                {"timestamp", "2026-01-01T10:00:00"},
                {"player", player},
                {"target", "Atrox"},
                {"value", 57.5},
                {"unit", "PED"},
                {"location", nullptr},
                {"hof", false},
                {"ath", false}};
}

// Without a cursor the key is left out altogether, which is a different reply from one with an
// empty cursor; both have to leave the receiver's cursor alone.
Reply globals_page(Json items, std::optional<std::string> cursor) {
    Json body{{"globals", std::move(items)}};
    if (cursor) body["cursor"] = *cursor;
    return Reply{200, body.dump()};
}

Reply trades_page(Json items, std::optional<std::string> cursor) {
    Json body{{"trades", std::move(items)}};
    if (cursor) body["cursor"] = *cursor;
    return Reply{200, body.dump()};
}

Json trade(const std::string& channel, const std::string& user, const std::string& message) {
    return Json{{"timestamp", "2026-01-01T10:00:00"}, {"channel", channel}, {"username", user}, {"message", message}};
}

// The receiver runs against real HTTP replies, while its time comes from the fixture. Most tests
// call poll() themselves and so publish on the test's own thread; the thread test is the one that
// needs the mutex and the condition variable.
class Receiver : public ::testing::Test {
protected:
    Receiver() {
        config.set(&AppConfig::quillane_base_url, web.base_url());
        QuillaneClient::Options options;
        // The client's waits return at once, so a failed request costs no real time.
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
        bus.subscribe(EVENT_INGESTED_GLOBAL, [this](const IngestedGlobal& g) {
            std::lock_guard lock(mutex);
            globals.push_back(g.item);
            changed.notify_all();
        });
        bus.subscribe(EVENT_INGESTED_TRADE, [this](const IngestedTrade& t) {
            std::lock_guard lock(mutex);
            trades.push_back(t.item);
        });
        // Both paths start with an empty page and no cursor, so a test that scripts one of them
        // sees no change from the other.
        web.script("GET", TRADES, {trades_page(Json::array(), std::nullopt)});
        web.script("GET", GLOBALS, {globals_page(Json::array(), std::nullopt)});
    }

    // The monotonic clock reads the fixture's "now" at each call, so a test ages what the receiver
    // remembers by adding to that field. The wall clock stands still and supplies the first
    // cursor.
    std::unique_ptr<IngestionReceiver> make() {
        IngestionReceiver::Options options;
        options.monotonic = [this] { return now; };
        options.wall = [] {
            // These microseconds are 2026-01-01 10:00:00 UTC plus one. The odd microsecond shows
            // that the cursor keeps all six decimals, as START has them.
            return std::chrono::system_clock::time_point(std::chrono::microseconds(1'767'261'600'000'001));
        };
        return std::make_unique<IngestionReceiver>(bus, client.get(), config, options);
    }

    std::vector<std::int64_t> published_ids() {
        std::lock_guard lock(mutex);
        std::vector<std::int64_t> ids;
        for (const auto& g : globals) ids.push_back(g.at("id").get<std::int64_t>());
        return ids;
    }

    FakeService web;
    SharedConfig config;
    EventBus bus;
    testing::FakeTokenProvider auth;
    // The client is given pointers to auth and bus, so it is declared after them and destroyed
    // before them.
    std::unique_ptr<QuillaneClient> client;
    IngestionReceiver::MonotonicClock::time_point now{std::chrono::hours(1000)};
    std::mutex mutex;  // guards globals and trades (the thread test publishes on the receive thread)
    std::condition_variable changed;
    std::vector<Json> globals;
    std::vector<Json> trades;
};

constexpr const char* START = "2026-01-01T10:00:00.000001+00:00";

// While a global waits for its confirmation the cursor must stand still, since the service would
// otherwise not be asked for that global again and the confirmation would be missed.
TEST_F(Receiver, ConfirmedGlobalIsPublishedOnceAndThePendingOneHoldsTheCursor) {
    auto receiver = make();
    EXPECT_EQ(receiver->global_cursor(), START);
    web.script("GET", GLOBALS,
               {globals_page(Json::array({global(1, false)}), "c1"),
                globals_page(Json::array({global(1, true), global(2, true)}), "c2"),
                globals_page(Json::array({global(1, true), global(2, true)}), "c3")});

    receiver->poll();  // 1 unconfirmed: watched, not published, cursor held
    EXPECT_TRUE(published_ids().empty());
    EXPECT_EQ(receiver->pending_count(), 1u);
    now += std::chrono::seconds(299);
    receiver->poll();  // confirmed within 300 s: published once, with 2; the cursor moves
    EXPECT_EQ(published_ids(), (std::vector<std::int64_t>{1, 2}));
    receiver->poll();  // the same globals again: nothing more
    EXPECT_EQ(published_ids(), (std::vector<std::int64_t>{1, 2}));
    // The second request repeats START because global 1 was pending, so "c1" is never sent. The
    // third carries "c2", taken over once nothing was pending.
    EXPECT_EQ(web.params_sent("GET", GLOBALS, "since"), (std::vector<std::string>{START, START, "c2"}));
    EXPECT_EQ(web.params_sent("GET", GLOBALS, "limit"), (std::vector<std::string>{"200", "200", "200"}));
    // The item goes on as it came, every field kept.
    std::lock_guard lock(mutex);
    EXPECT_EQ(globals[0], global(1, true));
}

// The watch lasts 300 s. After that the global is given up, so that one that is never confirmed
// cannot hold the cursor for good.
TEST_F(Receiver, GlobalUnconfirmedBeyondTheWatchIsNeverPublishedAndTheCursorMovesOn) {
    auto receiver = make();
    web.script(
        "GET", GLOBALS,
        {globals_page(Json::array({global(5, false)}), "c1"), globals_page(Json::array({global(5, false)}), "c2"),
         globals_page(Json::array({global(5, true)}), "c3")});
    receiver->poll();
    // One second past the watch. The second reply still shows global 5 unconfirmed, but the cursor
    // now moves to "c2".
    now += std::chrono::seconds(301);
    receiver->poll();  // given up: the same reply does not start watching it again
    EXPECT_EQ(receiver->pending_count(), 0u);
    EXPECT_EQ(receiver->global_cursor(), "c2");
    receiver->poll();  // a late confirmation is not published
    EXPECT_TRUE(published_ids().empty());
    EXPECT_EQ(web.params_sent("GET", GLOBALS, "since"), (std::vector<std::string>{START, START, "c2"}));
}

// A reply without a usable cursor keeps the old one, but its globals still count: the first case
// publishes 9. When the reply's shape is wrong nothing of it is used, so the "x" beside a globals
// field that is no list is not taken over.
TEST_F(Receiver, RepliesThatCarryNothingLeaveTheCursors) {
    struct Case {
        const char* name;
        Reply reply;
        bool logged;  // "Global poll failed" at debug level
    };
    const std::vector<Case> cases{
        {"no cursor", globals_page(Json::array({global(9, true)}), std::nullopt), false},
        {"empty cursor", globals_page(Json::array(), ""), false},
        {"empty object", Reply{200, "{}"}, false},
        {"server error", Reply{500, R"({"error": "down"})"}, false},
        {"list instead of object", Reply{200, "[1, 2]"}, true},
        {"globals not a list", Reply{200, R"({"globals": 3, "cursor": "x"})"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture logs;
        // A new receiver for each case starts again from START with no ids seen.
        auto receiver = make();
        web.script("GET", GLOBALS, {c.reply});
        receiver->poll();
        EXPECT_EQ(receiver->global_cursor(), START);
        EXPECT_EQ(receiver->trade_cursor(), START);
        EXPECT_EQ(logs.contains("Global poll failed"), c.logged);
    }
    // The list in the fixture runs on over all cases, and just the first of them carried a global.
    EXPECT_EQ(published_ids(), (std::vector<std::int64_t>{9}));
}

TEST_F(Receiver, SignedOutMakesNoRequest) {
    auth.signed_in = false;
    auto receiver = make();
    receiver->poll();
    EXPECT_TRUE(web.requests().empty());
    EXPECT_EQ(receiver->global_cursor(), START);
    // A receiver may be built without a client; poll() then has nothing to ask and returns without
    // a request.
    IngestionReceiver without_client(bus, nullptr, config);
    without_client.poll();
    EXPECT_TRUE(web.requests().empty());
}

// Within one reply the last item of an id stands. Global 3 comes first unconfirmed and then
// confirmed, so it is published once with the later player's name.
TEST_F(Receiver, LaterItemOfTheSameIdReplacesTheEarlierAndItemsWithoutIdAreIgnored) {
    auto receiver = make();
    Json no_id = global(0, true);
    // This item is confirmed, so the missing id is the one reason it is not published.
    no_id.erase("id");
    web.script("GET", GLOBALS,
               {globals_page(Json::array({global(3, false, "Old"), no_id, global(3, true, "New")}), "c1")});
    receiver->poll();
    std::lock_guard lock(mutex);
    ASSERT_EQ(globals.size(), 1u);
    EXPECT_EQ(globals[0]["player"], "New");
    // Had the earlier, unconfirmed item counted, global 3 would be pending and the cursor would
    // still be START.
    EXPECT_EQ(receiver->global_cursor(), "c1");
}

TEST_F(Receiver, SeenIdsArePrunedToTheLargest) {
    auto receiver = make();
    Json many = Json::array();
    // The page is far larger than the 200 items a request asks for; the receiver takes in whatever
    // the reply holds.
    for (std::int64_t id = 1; id <= 10'001; ++id) many.push_back(global(id, true));
    web.script("GET", GLOBALS,
               {globals_page(many, "c1"), globals_page(Json::array({global(1, true), global(10'001, true)}), "c2")});
    receiver->poll();
    // The ids are pruned within the same poll that brought them, so the set does not grow until
    // the next one.
    EXPECT_EQ(receiver->seen_global_count(), 10'001u - IngestionReceiver::PRUNE_KEEP);
    receiver->poll();  // 1 was among the forgotten smallest; 10001 is still known
    const auto ids = published_ids();
    // The first poll published 10,001. In the second, global 1 is unknown again and goes out once
    // more, while 10,001 is recognised, which makes 10,002 with 1 as the last.
    ASSERT_EQ(ids.size(), 10'002u);
    EXPECT_EQ(ids.back(), 1);
}

TEST_F(Receiver, TradeLinesAreDedupedByContentUntilTheyAgeOutOrAreCrowdedOut) {
    EXPECT_EQ(IngestionReceiver::trade_hash(trade("#calypso-trade", "Ann", "WTS [Nanocube]")),
              "7eacad2eeff89dc8f05b802ec659e718f6340f40babcaafd55ed84eb0f335d05");
    // A missing or non-text field counts as empty.
    EXPECT_EQ(IngestionReceiver::trade_hash(Json{{"channel", "c"}, {"username", 4}}),
              IngestionReceiver::trade_hash(Json{{"channel", "c"}, {"message", ""}}));

    auto receiver = make();
    const Json line = trade("#calypso-trade", "Ann", "WTS [Nanocube]");
    Json crowd = Json::array();
    // The index as message makes each line different, so together they fill the whole set of
    // remembered hashes.
    for (std::size_t i = 0; i < IngestionReceiver::MAX_TRADE_HASHES; ++i)
        crowd.push_back(trade("#t", "U", std::to_string(i)));
    web.script("GET", TRADES,
               {trades_page(Json::array({line, line, trade("#arkadia-trade", "Ann", "WTS [Nanocube]")}), "t1"),
                trades_page(Json::array({line}), std::nullopt),  // the same line from another uploader
                trades_page(Json::array({line}), "t3"),          // a day later
                trades_page(crowd, "t4"), trades_page(Json::array({line}), "t5")});
    // Of three lines two are the same, and the third differs in its channel alone, which is enough
    // to count as new.
    receiver->poll();
    EXPECT_EQ(trades.size(), 2u);
    now += std::chrono::hours(23);
    receiver->poll();
    EXPECT_EQ(trades.size(), 2u);
    EXPECT_EQ(receiver->trade_cursor(), "t1");
    // The line is now 24 h and 1 s from its first sighting but just over an hour from its second.
    // It goes out again, so a repeat does not renew its age.
    now += std::chrono::hours(1) + std::chrono::seconds(1);
    receiver->poll();  // aged out: published again
    EXPECT_EQ(trades.size(), 3u);
    receiver->poll();  // a full set of other lines pushes it out
    EXPECT_EQ(receiver->seen_trade_count(), IngestionReceiver::MAX_TRADE_HASHES);
    receiver->poll();
    // Two from the first poll, one after the day, the whole crowd, and the line once more after
    // the crowd pushed it out.
    EXPECT_EQ(trades.size(), 4u + IngestionReceiver::MAX_TRADE_HASHES);
    // The second reply had no cursor, so "t1" is sent twice.
    EXPECT_EQ(web.params_sent("GET", TRADES, "since"), (std::vector<std::string>{START, "t1", "t1", "t3", "t4"}));
}

TEST_F(Receiver, ThreadPollsAtTheIntervalAndStopsPromptly) {
    testing::LogCapture logs;
    config.set(&AppConfig::ingestion_receive_interval_seconds, std::int64_t{1});
    web.script("GET", GLOBALS, {globals_page(Json::array({global(4, true)}), "c1")});
    auto receiver = make();
    receiver->start();
    // A second thread would show below as a second "Receiver stopped".
    receiver->start();  // already running: one thread
    EXPECT_TRUE(receiver->running());
    {
        std::unique_lock lock(mutex);
        // The wait gives up the mutex while it sleeps, which lets the handler on the receive
        // thread add the global.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [this] { return !globals.empty(); }));
    }
    // Two threads stop the receiver at once. Both calls have to return, and the stop is logged a
    // single time.
    std::thread other([&] { receiver->stop(); });
    receiver->stop();
    other.join();
    EXPECT_FALSE(receiver->running());
    EXPECT_TRUE(logs.contains("Receiver started (interval=1s)"));
    EXPECT_EQ(logs.count("Receiver stopped"), 1u);
}

}  // namespace
}  // namespace quillane
