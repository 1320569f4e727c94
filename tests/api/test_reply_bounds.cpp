// Replies a broken or hostile service may send, against every client of the service: each gives
// the call's "no data" and one log line of bounded length, and none of them ends the program.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api/api_errors.h"
#include "api/cache_db.h"
#include "api/data_client.h"
#include "api/quillane_client.h"
#include "api/token_provider.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::LogCapture;

// Above the 1 MB error text, small enough that a reply past it costs the test little.
constexpr std::size_t BOUNDS_REPLY_CAP = 2 * 1024 * 1024;
// The longest log line a bad reply may leave: the line's own words and a quoted excerpt.
constexpr std::size_t BOUNDS_LONGEST_LINE = 1200;

class BoundsAuth : public TokenProvider {
public:
    bool is_authenticated() const override { return true; }
    std::optional<std::string> get_access_token() override { return "tok-bounds"; }
};

struct Shape {
    const char* name;
    int status;
    std::string body;
};

std::vector<Shape> bad_replies() {
    const std::string deep_array = std::string(100'000, '[') + std::string(100'000, ']');
    std::string deep_object;
    for (int i = 0; i < 100'000; ++i) deep_object += R"({"a":)";
    deep_object += "1" + std::string(100'000, '}');
    // Valid JSON, one byte longer than the cap.
    std::string past_cap = R"(["x"])";
    past_cap.insert(2, BOUNDS_REPLY_CAP + 1 - past_cap.size(), 'x');
    return {
        {"100,000-deep array", 200, deep_array},
        {"deep object", 200, deep_object},
        {"deep error value", 400, R"({"error": )" + deep_array + "}"},
        {"1 MB error text", 400, R"({"error": ")" + std::string(1'000'000, 'e') + R"("})"},
        {"one byte past the cap", 200, past_cap},
    };
}

struct ClientCase {
    const char* name;
    std::string method;
    std::string path;  // as the fake service routes it
    // Runs the call; whether it gave data.
    std::function<bool(QuillaneClient&)> call;
    // The upload family raises ServerError where a reply never arrived, so its batch is kept: its
    // caller writes the line.
    bool raises_without_reply = false;
};

std::vector<ClientCase> service_clients() {
    return {
        {"exchange", "GET", "/api/market/exchange",
         [](QuillaneClient& c) { return c.fetch_exchange_items().has_value(); }},
        {"ingestion", "POST", "/api/ingestion/globals",
         [](QuillaneClient& c) {
             return c.ingest_globals(Json::array({{{"player", "A"}}})).has_value();
         },
         true},
        {"profile", "GET", "/api/users/profiles/SomePlayer",
         [](QuillaneClient& c) { return c.get_profile("SomePlayer").has_value(); }},
        {"stream list", "GET", "/api/streams", [](QuillaneClient& c) { return c.get_streams().has_value(); }},
    };
}

void expect_one_bounded_line(const LogCapture& log) {
    const auto messages = log.messages(LogLevel::Debug);
    ASSERT_EQ(messages.size(), 1u) << (messages.empty() ? "" : messages.front().substr(0, 300));
    EXPECT_LE(messages.front().size(), BOUNDS_LONGEST_LINE) << messages.front().substr(0, 300);
}

TEST(ReplyBounds, EveryServiceClientRefusesBadRepliesWithOneLine) {
    FakeService service;
    SharedConfig config;
    config.set(&AppConfig::quillane_base_url, service.base_url());
    BoundsAuth auth;
    EventBus bus;
    QuillaneClient::Options options;
    options.transport.wait = [](std::chrono::milliseconds) {};
    options.transport.max_reply_bytes = BOUNDS_REPLY_CAP;
    QuillaneClient client(config, &auth, &bus, options);

    for (const auto& shape : bad_replies()) {
        for (const auto& c : service_clients()) {
            SCOPED_TRACE(std::string(c.name) + ", " + shape.name);
            service.reply(c.method, c.path, shape.status, shape.body);
            const bool past_cap = shape.body.size() > BOUNDS_REPLY_CAP;
            LogCapture log;
            if (past_cap && c.raises_without_reply) {
                try {
                    c.call(client);
                    ADD_FAILURE() << "no ServerError";
                } catch (const ServerError& e) {
                    EXPECT_NE(std::string(e.what()).find(c.path.substr(0, c.path.find(' '))), std::string::npos);
                    EXPECT_NE(std::string(e.what()).find("larger than"), std::string::npos) << e.what();
                }
                EXPECT_TRUE(log.messages().empty());
                continue;
            }
            EXPECT_FALSE(c.call(client));
            expect_one_bounded_line(log);
            if (past_cap) {
                EXPECT_TRUE(log.contains("the reply is larger than 2097152 bytes"));
            }
        }
    }
    // The service's own error text is still quoted, as its start.
    service.reply("GET", "/api/users/profiles/SomePlayer", 400,
                  R"({"error": "no such player )" + std::string(1'000'000, 'e') + R"("})");
    LogCapture log;
    EXPECT_FALSE(client.get_profile("SomePlayer"));
    EXPECT_TRUE(log.contains("Failed to get profile 'SomePlayer': 400 Bad Request — no such player eee"));
}

TEST(ReplyBounds, TheDataClientRefusesBadRepliesAndCachesNone) {
    FakeService api;
    testing::TempDir cache_dir;
    SharedConfig config;
    config.set(&AppConfig::api_base_url, api.base_url());
    config.set(&AppConfig::quillane_base_url, api.base_url());
    DataClient::Options options;
    options.cache_dir = cache_dir.path();
    options.clock = [] { return 1'700'000'000.0; };
    options.transport.wait = [](std::chrono::milliseconds) {};
    options.transport.max_reply_bytes = BOUNDS_REPLY_CAP;
    DataClient client(config, options);

    std::size_t sent = 0;
    for (const auto& shape : bad_replies()) {
        SCOPED_TRACE(shape.name);
        api.reply("GET", "/weapons", shape.status, shape.body);
        api.reply("GET", "/missionchains/Chain", shape.status, shape.body);
        {
            LogCapture log;
            EXPECT_EQ(*client.get_weapons(), Json::array());
            expect_one_bounded_line(log);
            EXPECT_TRUE(log.contains("Failed to fetch /weapons: "));
        }
        // Nothing was kept: the next call asks again.
        EXPECT_EQ(api.count("GET", "/weapons"), ++sent);
        {
            LogCapture log;
            EXPECT_FALSE(client.get_mission_chain_detail("Chain"));
            // An error status gives absent without a line.
            EXPECT_EQ(log.messages().size(), shape.status >= 400 ? 0u : 1u);
        }
    }
    EXPECT_EQ(*client.get_weapons(), Json::array());
    client.close();
    CacheDB store(cache_dir.path() / "cache.db");
    EXPECT_FALSE(store.get_stale("/weapons"));
}

}  // namespace
}  // namespace quillane
