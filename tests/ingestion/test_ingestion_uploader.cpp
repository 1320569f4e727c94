// The uploader against a fake service on 127.0.0.1, with a real store file and a clock moved by
// hand: intake, batches and their outcomes, the request budget, the drain of the stored rows, the
// crash-safe copy of the buffers and the upload thread's timing.
#include "ingestion/ingestion_uploader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/quillane_client.h"
#include "api/token_provider.h"
#include "app/client_process.h"
#include "chat_parser/chat_events.h"
#include "chat_parser/chat_tables.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "ingestion/ingestion_events.h"
#include "ingestion/manual_upload_clock.h"
#include "ocr/detectors/detector_events.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using Kind = IngestionUploader::Kind;
using testing::FakeService;

constexpr const char* GLOBALS_PATH = "/api/ingestion/globals";
constexpr const char* TRADES_PATH = "/api/ingestion/trade";
constexpr const char* PRICES_PATH = "/api/ingestion/market-prices";
// Carries the store's path to the child process of the crash test. Where it is not set, the
// child's test skips itself.
constexpr const char* CRASH_STORE_ENV = "QUILLANE_TEST_UPLOAD_CRASH_STORE";

// Two switches, because being signed in and having a token can part: with authenticated true and
// has_token false the uploader tries to send and the client makes no call. Both are atomic since
// the upload thread may read them while a test sets them.
class FakeAuth : public TokenProvider {
public:
    bool is_authenticated() const override { return authenticated; }
    std::optional<std::string> get_access_token() override {
        if (!has_token) return std::nullopt;
        return std::string("token");
    }
    std::atomic<bool> authenticated{true};
    std::atomic<bool> has_token{true};
};

// Waits until the condition holds, within a bound that only a fault reaches.
bool eventually(const std::function<bool()>& done) {
    // The limit is in real time, as the uploader's clock stands still until a test moves it.
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The value is what tells the tests' globals apart: two with the same value and player are the
// same content and get rising occurrence numbers. The location stays unset.
GlobalEvent make_global(double value, ChatTime at, std::string player = "Jo Doe") {
    GlobalEvent g;
    g.timestamp = at;
    g.global_type = GlobalType::KILL;
    g.player_name = std::move(player);
    g.target_name = "Atrox Young";
    g.value = value;
    g.value_unit = "PED";
    return g;
}

TradeChatMessage make_trade(std::string message, ChatTime at) {
    return TradeChatMessage{at, "#calytrade", "Jo Doe", std::move(message)};
}

// Carries a private key and ocr_confidence, so each scan also goes through the renaming that makes
// it an item.
Json market_scan(const std::string& name, double confidence) {
    return Json{{"item_name", name}, {"markup", 101.5}, {"ocr_confidence", confidence}, {"_frame", 7}};
}

std::string accepted(std::size_t n) { return fmt::format(R"({{"accepted": {}, "duplicates": 0}})", n); }

// Events go in over the bus, flush() or the upload thread sends them, and the tests look at four
// places: the requests the service got, the buffers, the chat tables and the stored copy of the
// buffers. Time passes only when a test advances the manual clock.
class UploaderTest : public ::testing::Test {
protected:
    UploaderTest() {
        config.set(&AppConfig::quillane_base_url, service.base_url());
        QuillaneClient::Options options;
        options.transport.wait = [](std::chrono::milliseconds) {};
        // The body as it leaves the client (the fake service unpacks Content-Encoding itself).
        options.transport.on_send = [this](const HttpRequest& r) {
            // Gzip data starts with the bytes 0x1f 0x8b. The casts matter where char is signed, as
            // 0x8b would then compare as a negative number, and the size test keeps a short body
            // from being read past its end. batches() expects the count of unpacked bodies to be
            // zero.
            const bool packed = r.body.size() >= 2 && static_cast<unsigned char>(r.body[0]) == 0x1f &&
                                static_cast<unsigned char>(r.body[1]) == 0x8b;
            if (!packed) unpacked_bodies++;
        };
        client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
        // The default answer says one was accepted whatever the batch holds. Larger batches still
        // leave the buffer on it, so the tests do not rest on the number.
        service.reply("POST", GLOBALS_PATH, 200, accepted(1));
        service.reply("POST", TRADES_PATH, 200, accepted(1));
        service.reply("POST", PRICES_PATH, 200, accepted(1));
        bus.subscribe(EVENT_INGESTION_STATUS, [this](const IngestionStatus& s) {
            // A status may be published on the upload thread while the test reads the list.
            std::lock_guard lock(status_mutex);
            statuses.push_back(s.pending);
            last_waiting = s.waiting;
        });
    }

    // The new uploader is built before the assignment destroys the old one. A test that calls this
    // twice therefore resets the old one first, or both would be there for a moment on the same
    // bus and store.
    IngestionUploader& make() {
        uploader =
            std::make_unique<IngestionUploader>(bus, client.get(), config, db.get(), IngestionUploader::Options{clock});
        return *uploader;
    }

    ChatTime now() { return clock->local_now(); }

    // The items of every request to the path, in order: each body gunzipped and read.
    std::vector<Json> batches(const std::string& path, const std::string& key) {
        std::vector<Json> out;
        for (const auto& r : service.requests()) {
            if (r.path != path) continue;
            EXPECT_EQ(r.header("Content-Encoding"), "gzip");
            EXPECT_EQ(r.header("Content-Type"), "application/json");
            EXPECT_EQ(r.header("Authorization"), "Bearer token");
            // A body without the expected key throws here and fails the test.
            out.push_back(Json::parse(r.body).at(key));
        }
        EXPECT_EQ(unpacked_bodies.load(), 0);
        return out;
    }
    std::vector<std::size_t> batch_sizes(const std::string& path, const std::string& key) {
        std::vector<std::size_t> sizes;
        for (const auto& b : batches(path, key)) sizes.push_back(b.size());
        return sizes;
    }

    // The rows differ by value, counting up from first_value, and are an hour old. Tests publish
    // events with the same values and time, so that an item and its row describe the same global.
    void store_globals(int n, double first_value = 1.0) {
        ChatTables tables(*db);
        for (int i = 0; i < n; ++i) tables.insert_global(make_global(first_value + i, now() - 1h));
    }
    void store_trade(const std::string& message, ChatTime at) {
        ChatTables(*db).insert_trade_message(format_chat_time(at), "#calytrade", "Jo Doe", message);
    }
    std::int64_t stored_globals() { return ChatTables(*db).count_globals(); }
    std::int64_t stored_trades() { return ChatTables(*db).count_trades(); }
    // These rows are the copy of a buffer kept for a restart, apart from the chat tables that
    // stored_globals() and stored_trades() count.
    std::size_t pending_rows(const std::string& kind) {
        return quillane::UploadQueue(*db).load_pending_ingestion(kind).size();
    }

    testing::LogCapture logs;
    FakeService service;
    testing::TempDir dir;
    // Declared after the directory, so the store is closed before its directory goes.
    std::unique_ptr<Database> db = std::make_unique<Database>(dir.file("store.db"));
    SharedConfig config;
    FakeAuth auth;
    EventBus bus;
    std::unique_ptr<QuillaneClient> client;
    std::shared_ptr<testing::ManualUploadClock> clock = std::make_shared<testing::ManualUploadClock>();
    std::atomic<int> unpacked_bodies{0};
    std::mutex status_mutex;  // guards statuses
    std::vector<std::int64_t> statuses;
    std::string last_waiting;  // what the last status said the items wait for
    // Declared last and so destroyed first, while the client, bus, store and clock it works with
    // are still there.
    std::unique_ptr<IngestionUploader> uploader;
};

TEST_F(UploaderTest, IntakeKeepsWhatIsWorthSending) {
    auto& up = make();
    // One character over the limit: a name of 201 drops the global, the name of 200 below passes.
    // A location of 250 is cut to 200 instead, and its global stays.
    const std::string long_player(201, 'p');
    bus.publish(EVENT_GLOBAL, make_global(1, now(), long_player));
    bus.publish(EVENT_GLOBAL, make_global(2, now(), std::string(200, 'p')));
    GlobalEvent far = make_global(3, now());
    far.location = std::string(250, 'l');
    bus.publish(EVENT_GLOBAL, far);
    const auto globals = up.buffered_items(Kind::Global);
    ASSERT_EQ(globals.size(), 2u);
    EXPECT_EQ(globals[1]["location"], std::string(200, 'l'));
    EXPECT_TRUE(logs.contains("Dropping global: player name too long (201 chars)"));
    EXPECT_TRUE(logs.contains("Dropping global: location too long (250 chars), truncating"));

    struct TradeCase {
        std::string message;
        std::chrono::hours age;
        bool queued;
    };
    // Beside the keyword and link test there is an age limit of a day: 23 h passes and 25 h does
    // not, though both messages have a keyword.
    const std::vector<TradeCase> trades{
        {"WTS Opalo", 0h, true},         {"looking   for ammo", 1h, true}, {"have [ab]", 2h, true},
        {"have [x]", 0h, false},         {"upselling", 0h, false},         {"WTS old stuff", 25h, false},
        {"WTB recent stuff", 23h, true},
    };
    for (const auto& t : trades) bus.publish(EVENT_TRADE_CHAT, make_trade(t.message, now() - t.age));
    std::vector<std::string> queued;
    for (const auto& item : up.buffered_items(Kind::Trade)) queued.push_back(item["message"]);
    std::vector<std::string> expected;
    for (const auto& t : trades)
        if (t.queued) expected.push_back(t.message);
    EXPECT_EQ(queued, expected);

    struct PriceCase {
        std::string name;
        double confidence;
        std::chrono::minutes after;  // clock moved before the scan
        bool queued;
    };
    // 0.59 is under the floor, while 0.60 and up may pass. For an item already queued, a new scan
    // must be clearly better: against 0.69, 0.70 gains too little and 0.72 is enough. 61 minutes
    // later the earlier scan no longer counts and even 0.60 goes. "Hide" has no earlier scan, so
    // 0.61 is judged by the floor alone.
    const std::vector<PriceCase> prices{
        {"Opalo", 0.59, 0min, false}, {"Opalo", 0.69, 0min, true},  {"Opalo", 0.70, 10min, false},
        {"Opalo", 0.72, 10min, true}, {"Opalo", 0.60, 61min, true}, {"Hide", 0.61, 0min, true},
    };
    std::size_t expected_prices = 0;
    for (const auto& p : prices) {
        // The advances add up, so each row's minutes count from the row before it.
        clock->advance(p.after);
        bus.publish(EVENT_MARKET_PRICE_SCAN, market_scan(p.name, p.confidence));
        expected_prices += p.queued ? 1 : 0;
        EXPECT_EQ(up.buffered_items(Kind::MarketPrice).size(), expected_prices) << p.name << " " << p.confidence;
    }
    // A reviewed scan passes whatever its confidence; a scan without a name is ignored.
    bus.publish(EVENT_MARKET_PRICE_SCAN, Json{{"item_name", "Hide"}, {"confidence", 0.1}, {"manually_reviewed", true}});
    bus.publish(EVENT_MARKET_PRICE_SCAN, Json{{"confidence", 0.9}});
    const auto queued_prices = up.buffered_items(Kind::MarketPrice);
    ASSERT_EQ(queued_prices.size(), expected_prices + 1);
    // The item is stored in the form it goes out in: "_frame" is gone and the confidence has its
    // outgoing name.
    EXPECT_EQ(queued_prices[0], (Json{{"item_name", "Opalo"}, {"markup", 101.5}, {"confidence", 0.69}}));
    EXPECT_TRUE(logs.contains("Resending 'Opalo' — confidence improved 0.69 → 0.72"));
    // Two globals, the trades that passed, and the prices with the reviewed one added.
    EXPECT_EQ(up.pending(), 2 + static_cast<std::int64_t>(expected.size() + expected_prices + 1));
}

TEST_F(UploaderTest, IdenticalGlobalsGetTheirOccurrenceAtIntake) {
    auto& up = make();
    const ChatTime t0 = now();
    // The numbers follow the events' own timestamps; the clock does not move in this test. At 3
    // min there would be a fourth, capped at 3, and 8 min is a full five minutes after the last,
    // so it starts again at 1.
    for (auto at : {0min, 1min, 2min, 3min, 8min}) bus.publish(EVENT_GLOBAL, make_global(52.0, t0 + at));
    std::vector<int> occurrences;
    for (const auto& item : up.buffered_items(Kind::Global)) occurrences.push_back(item["occurrence"]);
    EXPECT_EQ(occurrences, (std::vector<int>{1, 2, 3, 3, 1}));
    EXPECT_TRUE(logs.contains("Occurrence overflow (4 > 3) for kill [Jo Doe] Atrox Young 52.00 PED — capping at 3"));
}

TEST_F(UploaderTest, A1234ItemFlushGoesOutIn500sAndAServerErrorPutsTheRestBackInOrder) {
    // Each event published below has its row here, so the test can see which rows leave with which
    // batch.
    store_globals(1234);
    auto& up = make();
    ChatTables tables(*db);
    for (int i = 0; i < 1234; ++i) bus.publish(EVENT_GLOBAL, make_global(1.0 + i, now() - 1h));
    service.script("POST", GLOBALS_PATH,
                   {FakeService::Reply{200, accepted(500)}, FakeService::Reply{503, "{}"},
                    FakeService::Reply{200, accepted(500)}});
    // Batch one is accepted and batch two gets the 503. The flush stops there: the last 234 are
    // not tried, and go back together with the failed 500, which makes 734.
    up.flush();
    EXPECT_EQ(batch_sizes(GLOBALS_PATH, "globals"), (std::vector<std::size_t>{500, 500}));
    const auto left = up.buffered_items(Kind::Global);
    ASSERT_EQ(left.size(), 734u);
    // Values 1 to 500 were accepted, so the first one left must be 501 and the rest must follow
    // without a gap.
    for (std::size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i]["value"], 501.0 + static_cast<double>(i)) << i;
    EXPECT_EQ(stored_globals(), 734);  // only the answered batch's rows left the store
    EXPECT_TRUE(logs.contains("Global server error, re-queued 734 items"));
    EXPECT_EQ(pending_rows("global"), 734u);  // the crash-safe copy follows the buffer
    EXPECT_EQ(last_waiting, INGESTION_WAITING_SERVICE);

    up.flush();
    // The list covers both flushes: the 500 that failed are sent again, followed by the 234 that
    // had not been tried.
    EXPECT_EQ(batch_sizes(GLOBALS_PATH, "globals"), (std::vector<std::size_t>{500, 500, 500, 234}));
    EXPECT_EQ(batches(GLOBALS_PATH, "globals")[2][0]["value"], 501.0);
    EXPECT_TRUE(up.buffered_items(Kind::Global).empty());
    EXPECT_EQ(stored_globals(), 0);
    EXPECT_EQ(pending_rows("global"), 0u);
}

// Three kinds of outcome. An answer that deals with the items, even by calling one invalid,
// removes item and row. A throttle or server error keeps both for another try. A refusal or an
// empty answer drops the item from the buffer and logs it, but leaves its row in the store.
TEST_F(UploaderTest, OutcomesOfOneBatch) {
    struct Case {
        std::string name;
        FakeService::Reply reply;
        bool requeued;    // the items are back in the buffer
        bool rows_kept;   // the stored row is still there
        std::string log;  // a line that says what happened
    };
    const std::vector<Case> cases{
        {"accepted", {200, accepted(1)}, false, false, "Global flush complete: 1 accepted"},
        {"invalid",
         {200, R"({"accepted": 0, "invalid": 1, "errors": [{"index": 0, "error": "bad value"}]})"},
         false,
         false,
         "Global validation error at index 0: bad value"},
        {"throttled",
         {429, R"({"retryAfter": 30})"},
         true,
         true,
         "Global rate-limited, re-queued 1 items (retry in 30s)"},
        {"server error", {500, "{}"}, true, true, "Global server error, re-queued 1 items"},
        {"refused", {400, R"({"error": "bad"})"}, false, true, "  [global] kill | Jo Doe → Atrox Young | 7.00 PED"},
        {"empty answer", {200, "{}"}, false, true, "  [global] kill | Jo Doe → Atrox Young | 7.00 PED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a store file of its own, so neither rows nor copied buffers reach the next
        // case.
        db = std::make_unique<Database>(dir.file(c.name + ".db"));
        // The same value and time as the event published below, which makes this the row of that
        // item.
        store_globals(1, 7.0);
        auto& up = make();
        bus.publish(EVENT_GLOBAL, make_global(7.0, now() - 1h));
        service.script("POST", GLOBALS_PATH, {c.reply});
        up.flush();
        EXPECT_EQ(up.buffered_items(Kind::Global).size(), c.requeued ? 1u : 0u);
        EXPECT_EQ(stored_globals(), c.rows_kept ? 1 : 0);
        EXPECT_TRUE(logs.contains(c.log));
        // The uploader holds a pointer to the store, and the next round replaces the store, so the
        // uploader has to go first.
        uploader.reset();
    }
}

TEST_F(UploaderTest, NotSentKeepsTheItemsAndTheirRows) {
    store_globals(1, 7.0);
    auto& up = make();
    bus.publish(EVENT_GLOBAL, make_global(7.0, now() - 1h));
    // Signed in, but no token can be had: the client skips the call.
    auth.has_token = false;
    up.flush();
    EXPECT_EQ(up.buffered_items(Kind::Global).size(), 1u);
    EXPECT_EQ(stored_globals(), 1);
    EXPECT_TRUE(logs.contains("Global not sent, re-queued 1 items"));
    // Signed out: nothing is tried at all.
    auth.authenticated = false;
    up.flush();
    EXPECT_EQ(up.buffered_items(Kind::Global).size(), 1u);
    // Neither flush reached the service: the first failed for want of a token, the second ended
    // before trying.
    EXPECT_TRUE(service.requests().empty());
    auth.authenticated = true;
    auth.has_token = true;
    // With both switches back the item that was held goes out once, and its row leaves with it.
    up.flush();
    EXPECT_EQ(batch_sizes(GLOBALS_PATH, "globals"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(stored_globals(), 0);
}

TEST_F(UploaderTest, TheTwentyFirstRequestOfAKindInAMinuteIsNotMade) {
    auto& up = make();
    // Each round brings one new item of each kind, so a flush costs one request per kind. Rounds 0
    // to 19 use up the twenty, and round 20 finds none left.
    for (int i = 0; i < 21; ++i) {
        bus.publish(EVENT_GLOBAL, make_global(1.0 + i, now()));
        bus.publish(EVENT_TRADE_CHAT, make_trade("WTS " + std::to_string(i), now()));
        up.flush();
        clock->advance(1s);
    }
    // Both kinds reach twenty, so each has a budget of its own; a shared one would have run out
    // after ten rounds.
    EXPECT_EQ(service.count("POST", GLOBALS_PATH), 20u);
    EXPECT_EQ(service.count("POST", TRADES_PATH), 20u);
    // The oldest request (at 0 s) leaves the window at 60 s; the 21st came at 20 s.
    EXPECT_TRUE(logs.contains("Global pre-emptive throttle, re-queued 1 items (retry in 40s)"));
    EXPECT_EQ(up.buffered_items(Kind::Global).size(), 1u);
    // The loop ended at 21 s, so this is 61 s, and the requests made at 0 s and 1 s have both left
    // the window.
    clock->advance(40s);
    up.flush();
    EXPECT_EQ(service.count("POST", GLOBALS_PATH), 21u);
}

TEST_F(UploaderTest, A429OnTradesPausesOnlyTrades) {
    auto& up = make();
    service.script("POST", TRADES_PATH,
                   {FakeService::Reply{429, R"({"retryAfter": 120})"}, FakeService::Reply{200, accepted(1)}});
    // One new item of each kind, different for each i, so a repeat check cannot be the reason for
    // a missing request.
    auto intake = [&](int i) {
        bus.publish(EVENT_GLOBAL, make_global(1.0 + i, now()));
        bus.publish(EVENT_TRADE_CHAT, make_trade("WTS hide " + std::to_string(i), now()));
        bus.publish(EVENT_MARKET_PRICE_SCAN, market_scan("Item " + std::to_string(i), 0.9));
    };
    intake(0);
    up.flush();
    clock->advance(30s);
    intake(1);
    up.flush();
    EXPECT_EQ(service.count("POST", GLOBALS_PATH), 2u);
    EXPECT_EQ(service.count("POST", PRICES_PATH), 2u);
    EXPECT_EQ(service.count("POST", TRADES_PATH), 1u);
    // The trade that got the 429 is back in the buffer, and the second was added behind it without
    // a request.
    EXPECT_EQ(up.buffered_items(Kind::Trade).size(), 2u);
    clock->advance(89s);  // one second short of the 120 s asked for
    up.flush();
    EXPECT_EQ(service.count("POST", TRADES_PATH), 1u);
    // 30 s, 89 s and 1 s make the 120 s the service asked for, and the pause is over at exactly
    // that moment.
    clock->advance(1s);
    up.flush();
    const auto trades = batches(TRADES_PATH, "trades");
    // The first batch is the one that was turned away with a single trade; the second carries
    // both.
    ASSERT_EQ(trades.size(), 2u);
    EXPECT_EQ(trades[1].size(), 2u);
    EXPECT_EQ(trades[1][0]["message"], "WTS hide 0");  // kept in order
}

TEST_F(UploaderTest, StoredGlobalsDrainInChunksOf500AndLeaveTheStore) {
    store_globals(1200);
    auto& up = make();
    // The event only asks for the drain; rows are sent by the flushes that follow. Until then the
    // stored rows already count as pending.
    bus.publish(EVENT_CATCHUP_COMPLETE);
    EXPECT_TRUE(up.drain_pending());
    EXPECT_EQ(up.pending(), 1200);
    EXPECT_TRUE(logs.contains("DB drain requested: 1200 globals, 0 trades to upload"));
    int steps = 0;
    // The limit of ten keeps a drain that never ends from hanging the test.
    while (up.drain_pending() && steps < 10) {
        up.flush();
        ++steps;
    }
    // Three steps send 500, 500 and 200. The fourth finds no rows left, and that is what ends the
    // drain.
    EXPECT_EQ(steps, 4);
    const auto sent = batches(GLOBALS_PATH, "globals");
    EXPECT_EQ(batch_sizes(GLOBALS_PATH, "globals"), (std::vector<std::size_t>{500, 500, 200}));
    EXPECT_EQ(sent[0][0]["value"], 1.0);  // oldest first
    EXPECT_EQ(sent[0][0]["occurrence"], 1);
    EXPECT_EQ(stored_globals(), 0);
    EXPECT_TRUE(logs.contains("DB drain complete"));
    EXPECT_EQ(up.pending(), 0);
    std::lock_guard lock(status_mutex);
    // The first status already counts the stored rows, and the last one says that none are left.
    EXPECT_EQ(statuses.front(), 1200);
    EXPECT_EQ(statuses.back(), 0);
}

TEST_F(UploaderTest, SignedOutADrainDeletesNothingAndRunsAfterSignIn) {
    store_globals(3);
    store_trade("WTS hide", now() - 1h);
    auth.authenticated = false;
    auto& up = make();
    bus.publish(EVENT_CATCHUP_COMPLETE);
    // Flushing twice while signed out must neither send nor delete, nor use up the request for the
    // drain.
    up.flush();
    up.flush();
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(stored_globals(), 3);
    EXPECT_EQ(stored_trades(), 1);
    EXPECT_TRUE(up.drain_pending());
    EXPECT_EQ(last_waiting, INGESTION_WAITING_SIGN_IN);  // the status bar says what the items wait for
    auth.authenticated = true;
    while (up.drain_pending() && service.requests().size() < 10) up.flush();
    // Once the drain has gone through, the status no longer names anything to wait for.
    EXPECT_EQ(last_waiting, "");
    EXPECT_EQ(batch_sizes(GLOBALS_PATH, "globals"), (std::vector<std::size_t>{3}));
    EXPECT_EQ(batch_sizes(TRADES_PATH, "trades"), (std::vector<std::size_t>{1}));
    EXPECT_EQ(stored_globals(), 0);
    EXPECT_EQ(stored_trades(), 0);
}

TEST_F(UploaderTest, DrainedTradesAreFilteredAndOutcomesDecideTheRows) {
    // 500 rows of which none looks like trading: deleted without a request.
    for (int i = 0; i < 500; ++i) store_trade("hello " + std::to_string(i), now() - 1h);
    store_trade("WTS old", now() - 30h);  // older than a day: neither sent nor deleted
    auto& up = make();
    // A finished reparse asks for a drain as the end of catch-up does; further down a finished
    // import does the same.
    bus.publish(EVENT_REPARSE_COMPLETE, ReparseResult{});
    while (up.drain_pending() && service.requests().size() < 10) up.flush();
    EXPECT_EQ(service.count("POST", TRADES_PATH), 0u);
    // The 500 rows without trade words are gone, and the one left is the message from 30 hours
    // ago.
    EXPECT_EQ(stored_trades(), 1);

    // A refused chunk of drained globals leaves the store; a server error keeps it.
    store_globals(2);
    // The 503 comes first and leaves the two rows and the drain in place for the next flush. The
    // 400 then removes them, unlike a refused batch from the buffer, whose rows stay: the drain
    // reads its chunks from the table and would meet the same rows again.
    service.script("POST", GLOBALS_PATH, {FakeService::Reply{503, "{}"}, FakeService::Reply{400, "{}"}});
    bus.publish(EVENT_HISTORICAL_IMPORT_COMPLETE, ImportResult{});
    up.flush();
    EXPECT_EQ(stored_globals(), 2);
    EXPECT_TRUE(logs.contains("DB drain globals server error"));
    EXPECT_TRUE(up.drain_pending());
    up.flush();
    EXPECT_EQ(stored_globals(), 0);
    EXPECT_EQ(service.count("POST", GLOBALS_PATH), 2u);
}

// When a drain starts, buffered items that have a row in the store leave the buffer, because the
// drain will send that row. Without this they would go out twice. Items without a row have to
// stay, as the buffer is the one place that holds them.
TEST_F(UploaderTest, ADrainLeavesOnlyStoredRowsToTheTables) {
    auth.authenticated = false;
    auto& up = make();
    bus.publish(EVENT_GLOBAL, make_global(1.0, now()));  // seen while signed out: no row
    auth.authenticated = true;
    bus.publish(EVENT_GLOBAL, make_global(2.0, now()));  // signed in: the chat engine stores it too
    // There is no chat engine in this fixture, so the test writes the row itself.
    ChatTables(*db).insert_global(make_global(2.0, now()));
    bus.publish(EVENT_CATCHUP_COMPLETE);
    const auto kept = up.buffered_items(Kind::Global);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["value"], 1.0);
    while (up.drain_pending() && service.requests().size() < 10) up.flush();
    std::vector<double> sent;
    for (const auto& batch : batches(GLOBALS_PATH, "globals"))
        for (const auto& g : batch) sent.push_back(g["value"]);
    // The item without a row goes out from the buffer before the drained one.
    EXPECT_EQ(sent, (std::vector<double>{1.0, 2.0}));  // each once
    EXPECT_EQ(stored_globals(), 0);
}

TEST_F(UploaderTest, BuffersAreReadBackAtTheNextStart) {
    auth.authenticated = false;
    {
        auto& up = make();
        for (int i = 0; i < 30; ++i) bus.publish(EVENT_GLOBAL, make_global(1.0 + i, now()));
        for (int i = 0; i < 5; ++i) bus.publish(EVENT_TRADE_CHAT, make_trade("WTS " + std::to_string(i), now()));
        bus.publish(EVENT_MARKET_PRICE_SCAN, market_scan("Opalo", 0.9));
        up.flush();  // signed out: nothing goes, but the buffers are mirrored
        EXPECT_EQ(pending_rows("global"), 30u);
        EXPECT_EQ(pending_rows("trade"), 5u);
        // No stop() is called, so nothing is sent or tidied at the end; what the next uploader
        // knows comes from the copy in the store.
        uploader.reset();  // gone without a stop, as in a crash
    }
    auth.authenticated = true;
    auto& up = make();
    EXPECT_TRUE(logs.contains("Recovered 30 pending globals from previous session"));
    EXPECT_TRUE(logs.contains("Recovered 5 pending trades from previous session"));
    const auto globals = up.buffered_items(Kind::Global);
    ASSERT_EQ(globals.size(), 30u);
    // Thirty values from 1 to 30, so the last one at index 29 shows that the order survived.
    EXPECT_EQ(globals[29]["value"], 30.0);
    EXPECT_EQ(up.buffered_items(Kind::Trade)[4]["message"], "WTS 4");
    EXPECT_TRUE(up.buffered_items(Kind::MarketPrice).empty());  // never mirrored
    // Read back, they are no known rows: a drain keeps them.
    bus.publish(EVENT_CATCHUP_COMPLETE);
    EXPECT_EQ(up.buffered_items(Kind::Global).size(), 30u);
    // stop() sends what is still buffered. The recovered globals go out here in one batch, as no
    // flush was called since the restart.
    up.stop();
    EXPECT_EQ(batch_sizes(GLOBALS_PATH, "globals"), (std::vector<std::size_t>{30}));
    EXPECT_EQ(pending_rows("global"), 0u);  // a stop with empty buffers leaves no rows
    EXPECT_EQ(pending_rows("trade"), 0u);
}

// wait_for_sleeper() holds the test until the upload thread sleeps for the given length, and
// advance() then lets that time pass. Each move of the clock has to follow such a wait, or it
// could come before the thread has begun to sleep.
TEST_F(UploaderTest, BeforeCatchUpTheIntervalFlushesAfterItALiveGlobalGoesOutAboutFiveSecondsLater) {
    auto& up = make();
    up.start();
    ASSERT_TRUE(clock->wait_for_sleeper(30s));  // the upload interval
    bus.publish(EVENT_GLOBAL, make_global(1.0, now()));
    ASSERT_TRUE(clock->wait_for_sleeper(30s));  // not live: the intake requests no flush
    clock->advance(30s);
    ASSERT_TRUE(eventually([&] { return service.count("POST", GLOBALS_PATH) == 1; }));

    // The thread has to be back in its interval wait first, so that the next events do not fall
    // into the flush that is still ending.
    ASSERT_TRUE(clock->wait_for_sleeper(30s));
    // From here on the uploader is live: the next global cuts the 30 s wait short and starts one
    // of 5 s, which gathers whatever comes with it.
    bus.publish(EVENT_CATCHUP_COMPLETE);
    bus.publish(EVENT_GLOBAL, make_global(2.0, now()));
    ASSERT_TRUE(clock->wait_for_sleeper(5s));
    bus.publish(EVENT_GLOBAL, make_global(3.0, now()));
    bus.publish(EVENT_GLOBAL, make_global(4.0, now()));
    EXPECT_TRUE(clock->wait_for_sleeper(5s));  // the coalescing wait goes on
    // Three globals are waiting, but without a move of the clock none of them may go.
    EXPECT_EQ(service.count("POST", GLOBALS_PATH), 1u);
    clock->advance(5s);
    ASSERT_TRUE(eventually([&] { return service.count("POST", GLOBALS_PATH) == 2; }));
    // The burst went out in one request; the intake during the wait asked for one more cycle,
    // which finds nothing to send.
    EXPECT_EQ(batch_sizes(GLOBALS_PATH, "globals"), (std::vector<std::size_t>{1, 3}));
    ASSERT_TRUE(clock->wait_for_sleeper(5s));
    clock->advance(5s);
    ASSERT_TRUE(clock->wait_for_sleeper(30s));
    // The extra cycle had empty buffers and so made no request.
    EXPECT_EQ(service.count("POST", GLOBALS_PATH), 2u);
    up.stop();
    // A second stop must return without harm.
    up.stop();
    EXPECT_FALSE(up.running());
}

// A changed interval takes effect at the next wait. The thread is already asleep for 10 s when 0
// is set, so it finishes those and then sleeps for 1 s, the least allowed.
TEST_F(UploaderTest, TheIntervalIsReadAgainEveryCycle) {
    config.set(&AppConfig::ingestion_upload_interval_seconds, std::int64_t{10});
    auto& up = make();
    up.start();
    ASSERT_TRUE(clock->wait_for_sleeper(10s));
    config.set(&AppConfig::ingestion_upload_interval_seconds, std::int64_t{0});  // at least a second
    clock->advance(10s);
    ASSERT_TRUE(clock->wait_for_sleeper(1s));
    // 2^60 seconds would not fit in 64-bit nanoseconds, so the limit of a day also keeps such a
    // value from overflowing a duration.
    config.set(&AppConfig::ingestion_upload_interval_seconds, std::int64_t{1} << 60);  // at most a day
    clock->advance(1s);
    ASSERT_TRUE(clock->wait_for_sleeper(24h));
    up.stop();
}

// If the uploader held the lock of its buffers while a request is out, the publish calls below
// would block until the reply, which comes only after them, and the test would hang.
TEST_F(UploaderTest, IntakeNeverWaitsForARequestInFlight) {
    std::mutex gate_mutex;  // guards entered and released
    std::condition_variable gate;
    bool entered = false;
    bool released = false;
    // Runs on a thread of the fake service. It reports that the request has arrived and then holds
    // the reply until the test releases it.
    service.on("POST", GLOBALS_PATH, [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(gate_mutex);
        entered = true;
        gate.notify_all();
        gate.wait(lock, [&] { return released; });
        response.set_content(accepted(1), "application/json");
    });
    auto& up = make();
    bus.publish(EVENT_GLOBAL, make_global(1.0, now()));
    // flush() returns only once the reply is in, so it needs a thread of its own.
    std::thread flusher([&] { up.flush(); });
    {
        std::unique_lock lock(gate_mutex);
        gate.wait(lock, [&] { return entered; });
    }
    // The reply is held back; intake and the status still go through.
    bus.publish(EVENT_GLOBAL, make_global(2.0, now()));
    bus.publish(EVENT_TRADE_CHAT, make_trade("WTS hide", now()));
    // The new global and the trade. The item in flight has been taken out of the buffer and is not
    // counted.
    EXPECT_EQ(up.pending(), 2);
    {
        std::lock_guard lock(gate_mutex);
        // Set under the mutex, so the handler cannot check the flag, miss the change and then
        // sleep through the notification.
        released = true;
    }
    gate.notify_all();
    flusher.join();
    // The global that came during the request was not part of the batch under way, and must not be
    // cleared with it.
    EXPECT_EQ(up.buffered_items(Kind::Global).size(), 1u);
}

// Run only as the child of ItemsBufferedBeforeAKillGoOutAfterTheRestart: takes in items while the
// service fails, says so, and waits to be killed.
TEST(UploaderCrashChild, BuffersItemsAndIsKilled) {
    const char* store = std::getenv(CRASH_STORE_ENV);
    // In an ordinary run of all tests the variable is not set, and without this skip the run would
    // wait here forever.
    if (!store) GTEST_SKIP() << "runs only as the child of the crash test";
    SharedConfig config;
    // The parent sets this together with the store's path, so it is there once the skip has been
    // passed.
    config.set(&AppConfig::quillane_base_url, std::string(std::getenv("QUILLANE_TEST_UPLOAD_SERVICE")));
    FakeAuth auth;
    EventBus bus;
    QuillaneClient client(config, &auth, &bus);
    Database db(store);
    IngestionUploader uploader(bus, &client, config, db);
    // The child uses the real clock, and a trade older than a day would be refused at intake.
    const ChatTime at = local_now();
    for (int i = 0; i < 3; ++i) bus.publish(EVENT_GLOBAL, make_global(10.0 + i, at));
    bus.publish(EVENT_TRADE_CHAT, make_trade("WTS hides", at));
    uploader.flush();  // the service fails: everything stays buffered
    // Three globals and one trade make "buffered 4", the text the parent waits for. It is printed
    // after the flush, so the copy in the store is written by then.
    std::printf("buffered %lld\n", static_cast<long long>(uploader.pending()));
    // Output to a pipe is held in a buffer by the C library. Without this the line would stay in
    // the child and the parent would wait in vain.
    std::fflush(stdout);
    std::mutex forever;
    std::condition_variable never;
    std::unique_lock lock(forever);
    // The condition is never true, so a spurious wake-up does not end the wait. The process ends
    // by the kill alone, and no destructor gets to run.
    never.wait(lock, [] { return false; });
}

TEST_F(UploaderTest, ItemsBufferedBeforeAKillGoOutAfterTheRestart) {
    const std::string store = dir.file("crashed.db");
    service.reply("POST", GLOBALS_PATH, 503);
    service.reply("POST", TRADES_PATH, 503);
    {
        // Starts this same test program again, limited to the child's test, and hands it the store
        // and the address of the service.
        testing::ClientProcess child("/proc/self/exe", {"--gtest_filter=UploaderCrashChild.BuffersItemsAndIsKilled"},
                                     {{CRASH_STORE_ENV, store}, {"QUILLANE_TEST_UPLOAD_SERVICE", service.base_url()}});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.wait_for_output("buffered 4")) << child.output();
        // SIGKILL cannot be caught, so the child has no chance to save anything after this point.
        child.signal(SIGKILL);
        EXPECT_EQ(child.wait_for_exit(), -SIGKILL);
    }
    // The child did try to send and was answered with a 503, so what is found in the store are
    // items put back after a failure.
    EXPECT_EQ(service.count("POST", GLOBALS_PATH), 1u);

    // Forgets the child's failed requests, so that the batches read below are those of the
    // restarted uploader.
    service.clear_requests();
    service.reply("POST", GLOBALS_PATH, 200, accepted(3));
    service.reply("POST", TRADES_PATH, 200, accepted(1));
    db = std::make_unique<Database>(store);
    auto& up = make();
    // The items are already back when the uploader has been built, before any flush.
    EXPECT_EQ(up.pending(), 4);
    up.flush();
    const auto globals = batches(GLOBALS_PATH, "globals");
    ASSERT_EQ(globals.size(), 1u);
    ASSERT_EQ(globals[0].size(), 3u);
    // The child's values were 10, 11 and 12, and they come back in that order.
    EXPECT_EQ(globals[0][2]["value"], 12.0);
    // The occurrence number was given at intake in the child and travels with the stored item.
    EXPECT_EQ(globals[0][2]["occurrence"], 1);
    EXPECT_EQ(batch_sizes(TRADES_PATH, "trades"), (std::vector<std::size_t>{1}));
    // Once the items are accepted their copy goes too, or a further restart would send them again.
    EXPECT_EQ(pending_rows("global"), 0u);
}

}  // namespace
}  // namespace quillane
