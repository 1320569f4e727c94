// Replies a broken or hostile service may send, against every client of the service: each gives
// the call's "no data" and one log line of bounded length, and none of them ends the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "api/api_errors.h"
#include "api/cache_db.h"
#include "api/data_client.h"
#include "api/quillane_client.h"
#include "api/reply_budget.h"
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

// The data client's caps at a 64th of their size, so that a reply at each costs the test little;
// their order and the endpoints they fall on are the real ones.
constexpr std::size_t CAP_SCALE = 64;
std::size_t scaled_cap(std::string_view endpoint) { return DataClient::reply_cap(endpoint) / CAP_SCALE; }

// JSON text of exactly size bytes (at least 16): a list of 64-byte records as the real lists are
// made of, or an object, each padded in its last string.
std::string json_of_size(std::size_t size, bool object) {
    std::string text = object ? R"({"Pad":""})" : "[";
    if (!object) {
        for (int i = 0; text.size() + 64 + 3 < size; ++i) {
            std::string record = R"({"Id":)" + std::to_string(i) + R"(,"Name":")";
            record += std::string(63 - record.size() - 2, 'x') + R"("},)";
            text += record;
        }
        text += R"("")"
                "]";
    }
    text.insert(text.size() - 2, size - text.size(), 'p');
    return text;
}

// Each list getter with its endpoint, and the path the fake service routes it by.
struct ListEndpoint {
    std::string getter;
    std::string endpoint;
    std::string path;
};

std::vector<ListEndpoint> list_endpoints() {
    std::vector<ListEndpoint> out;
#define QUILLANE_BOUNDS_ENDPOINT(getter, endpoint) out.push_back({#getter, endpoint, endpoint});
    QUILLANE_DATA_LISTS(QUILLANE_BOUNDS_ENDPOINT)
#undef QUILLANE_BOUNDS_ENDPOINT
    for (ListEndpoint& list : out) {
        if (const auto at = list.path.find("%20"); at != std::string::npos) list.path.replace(at, 3, " ");
    }
    return out;
}

struct CapCase {
    const char* name;
    std::string path;      // as the fake service routes it
    std::string endpoint;  // as the client keys its cap
    std::size_t cap;       // the real cap
    bool object;           // the call gives an object
    std::function<Json(DataClient&)> call;
};

std::vector<CapCase> cap_cases() {
    constexpr std::size_t MiB = 1 << 20;
    return {
        {"item list", "/items", "/items", 64 * MiB, false, [](DataClient& c) { return *c.get_items(); }},
        {"blueprints", "/blueprints", "/blueprints", 32 * MiB, false,
         [](DataClient& c) { return *c.get_blueprints(); }},
        {"mobs", "/mobs", "/mobs", 32 * MiB, false, [](DataClient& c) { return *c.get_mobs(); }},
        {"weapons", "/weapons", "/weapons", 16 * MiB, false, [](DataClient& c) { return *c.get_weapons(); }},
        {"skill ranks", "/enumerations/Skill Ranks", "/enumerations/Skill%20Ranks", 16 * MiB, false,
         [](DataClient& c) { return *c.get_skill_ranks(); }},
        {"mob loot", "/mobloots", "/mobloots?Mob=Atrox", 4 * MiB, false,
         [](DataClient& c) { return *c.get_mob_loots("Atrox"); }},
        {"planet locations", "/locations", "/locations?Planet=Calypso", 4 * MiB, false,
         [](DataClient& c) { return *c.get_locations_for_planet("Calypso"); }},
        {"tiers", "/tiers", "/tiers?ItemId=7&IsArmorSet=0", 4 * MiB, false,
         [](DataClient& c) { return *c.get_tiers(7); }},
        {"acquisition", "/acquisition", "/acquisition?items=Wool", 4 * MiB, true,
         [](DataClient& c) { return *c.get_acquisition("Wool"); }},
        {"usage", "/usage/Wool", "/usage/Wool", 4 * MiB, true, [](DataClient& c) { return *c.get_usage("Wool"); }},
        {"events", "/api/events", "/api/events?limit=20", 4 * MiB, false,
         [](DataClient& c) { return *c.get_events(); }},
        {"mob globals", "/api/globals/target/Atrox", "/api/globals/target/Atrox?period=30d", 4 * MiB, true,
         [](DataClient& c) { return *c.get_mob_globals("Atrox"); }},
        {"search", "/search", "/search", 4 * MiB, false, [](DataClient& c) { return c.search("wool"); }},
        {"mission chain", "/missionchains/Chain", "/missionchains/Chain", 4 * MiB, true,
         [](DataClient& c) { return c.get_mission_chain_detail("Chain").value_or(Json::object()); }},
    };
}

DataClient::Options bounded_options(const std::filesystem::path& cache_dir) {
    DataClient::Options options;
    options.cache_dir = cache_dir;
    options.clock = [] { return 1'700'000'000.0; };
    options.transport.wait = [](std::chrono::milliseconds) {};
    options.reply_caps = scaled_cap;
    return options;
}

TEST(ReplyBounds, EachDataEndpointTakesAReplyAtItsCapAndRefusesOneByteMore) {
    FakeService api;
    testing::TempDir cache_dir;
    SharedConfig config;
    config.set(&AppConfig::api_base_url, api.base_url());
    config.set(&AppConfig::quillane_base_url, api.base_url());
    DataClient client(config, bounded_options(cache_dir.path()));
    for (const CapCase& c : cap_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DataClient::reply_cap(c.endpoint), c.cap);
        const std::size_t cap = c.cap / CAP_SCALE;
        // One byte over first: nothing is kept, so the reply at the cap is fetched after it.
        const std::string over = json_of_size(cap + 1, c.object);
        ASSERT_EQ(over.size(), cap + 1);
        api.reply("GET", c.path, 200, over);
        {
            LogCapture log;
            const Json value = c.call(client);
            EXPECT_TRUE(value.empty()) << value.dump().substr(0, 80);
            expect_one_bounded_line(log);
            EXPECT_TRUE(log.contains("the reply is larger than " + std::to_string(cap) + " bytes"));
        }
        const std::string at_cap = json_of_size(cap, c.object);
        ASSERT_EQ(at_cap.size(), cap);
        api.reply("GET", c.path, 200, at_cap);
        LogCapture log;
        EXPECT_EQ(c.call(client), Json::parse(at_cap));
        EXPECT_TRUE(log.messages(LogLevel::Warning).empty());
    }
}

TEST(ReplyBounds, ManyEndpointsAnsweringAtOnceHoldNoMoreThanTheBudget) {
    constexpr std::size_t BUDGET = 1536 << 10;
    FakeService api;
    testing::TempDir cache_dir;
    SharedConfig config;
    config.set(&AppConfig::api_base_url, api.base_url());
    const std::vector<ListEndpoint> lists = list_endpoints();
    // Each list just under its cap, sent in pieces with pauses, so that the transfers overlap.
    for (const ListEndpoint& list : lists) {
        const std::string body = json_of_size(scaled_cap(list.endpoint) - 100, false);
        api.on("GET", list.path, [body](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "application/json", [body](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    const std::size_t piece = std::min<std::size_t>(32768, body.size() - offset);
                    return sink.write(body.data() + offset, piece);
                });
        });
    }
    DataClient::Options options = bounded_options(cache_dir.path());
    auto budget = std::make_shared<ReplyBudget>(BUDGET);
    options.transport.budget = budget;
    DataClient client(config, options);

    std::latch start(static_cast<std::ptrdiff_t>(lists.size()));
    std::vector<Json> got(lists.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            got[i] = *client.get_list(lists[i].getter);
        });
    }
    for (auto& thread : threads) thread.join();
    // Every list arrived (a fetch waits for room before it sends), and together they never held
    // more than the budget.
    for (std::size_t i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(got[i].size(), Json::parse(json_of_size(scaled_cap(lists[i].endpoint) - 100, false)).size())
            << lists[i].getter;
    }
    EXPECT_LE(budget->peak(), BUDGET);
    EXPECT_GT(budget->peak(), BUDGET / 2);
    EXPECT_EQ(budget->held(), 0u);
}

TEST(ReplyBounds, TheCacheStaysUnderItsTotalAndARestartOnItReadsBackLittle) {
    constexpr std::size_t TOTAL = 4 << 20;
    FakeService api;
    testing::TempDir cache_dir;
    SharedConfig config;
    config.set(&AppConfig::api_base_url, api.base_url());
    const auto file = cache_dir.path() / "cache.db";
    auto on_disk = [](const std::filesystem::path& path) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return ec ? std::size_t{0} : static_cast<std::size_t>(size);
    };
    double now = 1'700'000'000.0;
    DataClient::Options options = bounded_options(cache_dir.path());
    options.clock = [&now] { return now; };
    options.cache_total_bytes = TOTAL;
    std::size_t stored_at_cap = 0;
    {
        DataClient client(config, options);
        for (const ListEndpoint& list : list_endpoints()) {
            api.reply("GET", list.path, 200, json_of_size(scaled_cap(list.endpoint) - 1, false));
            now += 10;
            EXPECT_FALSE(client.get_list(list.getter)->empty()) << list.getter;
            stored_at_cap += scaled_cap(list.endpoint) - 1;
            EXPECT_LE(on_disk(file), TOTAL) << list.getter;
            EXPECT_LE(on_disk(file.string() + "-wal"), std::size_t{4} << 20) << list.getter;
        }
    }
    ASSERT_GT(stored_at_cap, 2 * TOTAL);
    // A restart against a service that answers only errors serves what the file kept, the newest
    // lists, and no more than the total.
    for (const ListEndpoint& list : list_endpoints()) api.reply("GET", list.path, 503);
    now += 3600;
    DataClient restarted(config, options);
    std::size_t read_back = 0;
    for (const ListEndpoint& list : list_endpoints()) read_back += restarted.get_list(list.getter)->dump().size();
    EXPECT_GT(read_back, TOTAL / 4);
    EXPECT_LE(read_back, TOTAL);
    EXPECT_FALSE(restarted.get_fishing_lures()->empty());  // the last one stored
    EXPECT_TRUE(restarted.get_weapons()->empty());         // the first one, dropped for room
}

}  // namespace
}  // namespace quillane
