/*
 * Runs DataClient against two local fake services, one for the data API and one for the web host,
 * and checks where an answer comes from: the copy in memory, the store on disk or the network. A
 * harness supplies the services, the cache folder, a hand-set clock and a record of the requests
 * sent. Tests script a reply, call a getter, then move the clock or change the reply, and count
 * requests to tell a cached answer from a fetched one. Clients made from one harness share its
 * cache folder, so a second client stands for a restart of the program.
 */
#include <cstdlib>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "api/data_client.h"
#include "core/build_info.h"
#include "core/config.h"
#include "support/environment.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeService;

// The clients call back into this object for the time and for each request sent, so it must
// outlive them and stay in place. Tests declare the harness before the client, which is therefore
// destroyed first.
struct DataHarness {
    FakeService api;
    FakeService web;
    testing::TempDir cache_dir;
    SharedConfig config;
    double now = 1'700'000'000.0;
    // Requests as the transport was given them, including the time-out, which the fake services
    // cannot see.
    std::vector<HttpRequest> sent;
    std::mutex sent_mutex;  // guards sent

    DataHarness() {
        config.set(&AppConfig::api_base_url, api.base_url());
        config.set(&AppConfig::quillane_base_url, web.base_url());
    }

    std::unique_ptr<DataClient> make() {
        DataClient::Options options;
        options.cache_dir = cache_dir.path();
        options.clock = [this] { return now; };
        // Waiting does nothing, so a reply that is retried, such as a 503, runs through its
        // attempts without delay.
        options.transport.wait = [](std::chrono::milliseconds) {};
        options.transport.on_send = [this](const HttpRequest& r) {
            std::lock_guard lock(sent_mutex);
            sent.push_back(r);
        };
        return std::make_unique<DataClient>(config, options);
    }
};

TEST(DataClient, ListsComeFromMemoryThenStoreThenNetwork) {
    DataHarness h;
    h.api.reply("GET", "/weapons", 200, R"([{"Name": "Opalo"}])");
    auto client = h.make();
    const JsonPtr first = client->get_weapons();
    EXPECT_EQ(*first, Json::parse(R"([{"Name": "Opalo"}])"));
    // Compares the pointers, not the values: a second read must not build or copy the list again.
    EXPECT_EQ(client->get_weapons().get(), first.get());  // one object for every reader
    EXPECT_EQ(h.api.count("GET", "/weapons"), 1u);
    EXPECT_TRUE(h.api.requests().at(0).header("User-Agent").starts_with("QuillaneClient/"));

    // A warm start 29 minutes later reads the store without traffic ...
    client.reset();
    h.now += 29 * 60;
    auto warm = h.make();
    EXPECT_EQ(*warm->get_weapons(), *first);
    // ... and serves that copy from memory for a further 30 minutes.
    h.now += 29 * 60;
    EXPECT_EQ(*warm->get_weapons(), *first);
    EXPECT_EQ(h.api.count("GET", "/weapons"), 1u);
    // That makes 31 minutes in memory and 60 since the fetch, so neither the memory nor the store
    // can answer and the changed reply is fetched.
    h.now += 2 * 60;
    h.api.reply("GET", "/weapons", 200, R"([{"Name": "Sollomate"}])");
    EXPECT_EQ(warm->get_weapons()->at(0)["Name"], "Sollomate");
    EXPECT_EQ(h.api.count("GET", "/weapons"), 2u);
}

TEST(DataClient, ADevelopmentBuildCanShortenHowLongCopiesStayFresh) {
    if (!is_dev_build()) GTEST_SKIP() << "release builds never read the override";
    DataHarness h;
    h.api.reply("GET", "/weapons", 200, R"([{"Name": "Opalo"}])");
    // The table of cases: the variable's text and how long a copy then stays fresh.
    const std::vector<std::pair<const char*, double>> cases = {
        {"5", 5}, {"0", DataClient::CACHE_TTL_SECONDS}, {"soon", DataClient::CACHE_TTL_SECONDS}};
    for (const auto& [text, fresh_for] : cases) {
        SCOPED_TRACE(text);
        // The variable is set just while the client is made. The shortened lifetime still holds
        // after it is unset, so it is read at that point, and later tests do not inherit it.
        quillane::testing::set_env("QUILLANE_DEV_DATA_CACHE_SECONDS", text);
        auto client = h.make();
        quillane::testing::set_env("QUILLANE_DEV_DATA_CACHE_SECONDS", std::nullopt);
        // The cases share one cache folder, and the copy fetched at the end of the previous case
        // would still be fresh. Without this the first read might send nothing and the counts
        // below would be off by one.
        client->invalidate_cache();
        const std::size_t before = h.api.count("GET", "/weapons");
        client->get_weapons();
        // For "5" the ages tried are 4 seconds, still served from the cache, and then 5, fetched
        // again: a copy exactly as old as its lifetime has expired.
        h.now += fresh_for - 1;
        client->get_weapons();
        EXPECT_EQ(h.api.count("GET", "/weapons"), before + 1);
        h.now += 1;
        client->get_weapons();
        EXPECT_EQ(h.api.count("GET", "/weapons"), before + 2);
    }
}

TEST(DataClient, OfflineFallsBackToTheStaleCopyOrAnEmptyList) {
    DataHarness h;
    h.api.reply("GET", "/mobs", 200, R"([{"Name": "Atrox"}])");
    // A short-lived client that just fills the store and closes it.
    h.make()->get_mobs();

    // Three hours is past the lifetime, so the client has to try the network before it may fall
    // back to the old copy.
    h.now += 3 * 3600;
    h.api.reply("GET", "/mobs", 500);
    h.api.reply("GET", "/items", 500);
    auto client = h.make();
    testing::LogCapture logs;
    EXPECT_EQ(*client->get_mobs(), Json::parse(R"([{"Name": "Atrox"}])"));
    EXPECT_EQ(*client->get_items(), Json::array());
    // A failure is not remembered as an answer: the second call tries again, hence two messages
    // for /items and, with the one for /mobs, three errors.
    EXPECT_EQ(*client->get_items(), Json::array());
    EXPECT_EQ(logs.count("Failed to fetch /mobs: 500"), 1u);
    EXPECT_EQ(logs.count("Failed to fetch /items: 500"), 2u);
    EXPECT_EQ(logs.messages(LogLevel::Error).size(), 3u);
}

TEST(DataClient, SingleValueRepliesAndEmptyLists) {
    DataHarness h;
    h.api.reply("GET", "/enumerations/Skill Ranks", 200, R"({"Table": {"Rows": [1, 2]}})");
    h.api.reply("GET", "/pets", 200, "[]");
    {
        auto client = h.make();
        // A getter passes an object through as it came instead of wrapping it in a list.
        EXPECT_TRUE(client->get_skill_ranks()->is_object());
        EXPECT_EQ(*client->get_pets(), Json::array());
        EXPECT_EQ(*client->get_pets(), Json::array());
        // The empty list counts as an answer worth keeping, so the second read sends nothing.
        EXPECT_EQ(h.api.count("GET", "/pets"), 1u);
        EXPECT_EQ(h.api.requests().at(0).raw_path(), "/enumerations/Skill%20Ranks");
    }
    // The new client reads from the store, which must have kept both shapes: the object as an
    // object and the empty list as a list.
    auto warm = h.make();
    EXPECT_EQ(*warm->get_skill_ranks(), Json::parse(R"({"Table": {"Rows": [1, 2]}})"));
    EXPECT_EQ(*warm->get_pets(), Json::array());
    EXPECT_EQ(h.api.count("GET", "/enumerations/Skill Ranks"), 1u);

    // A second harness brings its own empty cache folder, so there is no old copy and the fallback
    // is an empty list, even for a getter whose normal reply is an object.
    DataHarness cold;
    cold.api.reply("GET", "/enumerations/Skill Ranks", 503);
    EXPECT_EQ(*cold.make()->get_skill_ranks(), Json::array());
}

TEST(DataClient, NamesArePercentEncodedInEndpoints) {
    DataHarness h;
    h.api.reply("GET", "/acquisition", 200, R"({"Loots": []})");
    h.api.reply("GET", "/usage/A&B/C", 200, R"({"Blueprints": []})");
    h.api.reply("GET", "/mobloots", 200, "[]");
    h.api.reply("GET", "/locations", 200, "[]");
    h.api.reply("GET", "/tiers", 200, "[]");
    auto client = h.make();
    // The & would start another parameter in a query and the / another segment in a path, so both
    // must be encoded in either place: A%26B%2FC.
    EXPECT_EQ(*client->get_acquisition("A&B/C"), Json::parse(R"({"Loots": []})"));
    EXPECT_EQ(*client->get_usage("A&B/C"), Json::parse(R"({"Blueprints": []})"));
    client->get_mob_loots("Feffoid Warrior/X");
    client->get_locations_for_planet("Planet Calypso");
    client->get_tiers(17, true);
    std::vector<std::string> targets;
    // Compares the raw targets, because the routes above are matched on decoded paths and would
    // not show a missing encoding.
    for (const auto& r : h.api.requests()) targets.push_back(r.target);
    EXPECT_EQ(targets, (std::vector<std::string>{
                           "/acquisition?items=A%26B%2FC", "/usage/A%26B%2FC", "/mobloots?Mob=Feffoid%20Warrior%2FX",
                           "/locations?Planet=Planet%20Calypso", "/tiers?ItemId=17&IsArmorSet=1"}));
}

TEST(DataClient, MemoryOnlyCacheDropsItsOlderHalfWhenFull) {
    DataHarness h;
    h.api.on("GET", "/acquisition", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"Loots": []})", "application/json");
    });
    auto client = h.make();
    for (int i = 0; i < 30; ++i) {
        // One second between lookups gives the entries an order of age for the clean-out to
        // follow.
        h.now += 1;
        client->get_acquisition("item" + std::to_string(i));
    }
    EXPECT_EQ(h.api.requests().size(), 30u);
    h.now += 1;
    client->get_acquisition("item30");  // 30 held: the 15 oldest go first, 16 remain
    h.api.clear_requests();
    for (int i = 15; i <= 30; ++i) client->get_acquisition("item" + std::to_string(i));
    EXPECT_TRUE(h.api.requests().empty());
    // The newest of the 15 that were dropped. It goes to the network although it is less than a
    // minute old, so these lookups are not answered from the store on disk. It is asked for last
    // because the request puts it back in memory.
    client->get_acquisition("item14");
    EXPECT_EQ(h.api.requests().size(), 1u);
}

TEST(DataClient, LookupsAndWebHostReadsOnFailure) {
    DataHarness h;
    h.api.reply("GET", "/acquisition", 200, "[1]");  // not an object
    h.web.reply("GET", "/api/events", 503);
    h.web.reply("GET", "/api/globals/target/Atrox Young", 200, R"({"count": 3})");
    auto client = h.make();
    testing::LogCapture logs;
    // The fallback has the shape the caller expects: an object for a lookup, and below a list for
    // plain events or an object with two lists once past events are asked for.
    EXPECT_EQ(*client->get_acquisition("Oil"), Json::object());
    EXPECT_EQ(*client->get_events(), Json::array());
    EXPECT_EQ(*client->get_events(5, true, 3), (Json{{"upcoming", Json::array()}, {"past", Json::array()}}));
    EXPECT_TRUE(logs.contains("Failed to fetch events:", LogLevel::Warning));
    EXPECT_EQ(h.web.requests().back().target, "/api/events?limit=5&include=past&past_limit=3");

    EXPECT_EQ(*client->get_mob_globals("Atrox Young", "all"), (Json{{"count", 3}}));
    // The period "all" is given 25 seconds, the 30-day one below 15.
    EXPECT_EQ(h.sent.back().timeout, std::chrono::seconds(25));
    EXPECT_EQ(h.web.requests().back().target, "/api/globals/target/Atrox%20Young?period=all");
    // Another period is another entry, so this goes out although "all" is already held.
    client->get_mob_globals("Atrox Young", "30d");
    EXPECT_EQ(h.sent.back().timeout, std::chrono::seconds(15));

    // A forced refresh goes out even when fresh, and a failure then serves the held copy.
    h.web.reply("GET", "/api/globals/target/Atrox Young", 500);
    EXPECT_EQ(*client->get_mob_globals("Atrox Young", "all", true), (Json{{"count", 3}}));
    EXPECT_TRUE(logs.contains("Failed to fetch mob globals for 'Atrox Young':", LogLevel::Warning));
}

TEST(DataClient, SearchAndMissionChainDetail) {
    DataHarness h;
    h.api.reply("GET", "/search", 200, R"([{"Name": "Opalo"}])");
    h.api.reply("GET", "/missionchains/Iron Challenge", 200, R"({"Name": "Iron Challenge"})");
    h.api.reply("GET", "/missionchains/Nope", 404);
    auto client = h.make();
    testing::LogCapture logs;
    EXPECT_EQ(client->search("opa lo").size(), 1u);
    const auto search = h.api.requests().at(0);
    // param gives the decoded value; the space must survive the trip.
    EXPECT_EQ(search.param("query"), "opa lo");
    EXPECT_EQ(search.param("fuzzy"), "true");
    EXPECT_EQ(h.sent.back().timeout, std::chrono::seconds(10));
    // An answer of the wrong shape counts as nothing found and not as a failure, so error stays
    // empty.
    h.api.reply("GET", "/search", 200, R"({"not": "a list"})");
    EXPECT_EQ(client->search("x"), Json::array());
    EXPECT_EQ(client->search_reply("x").error, std::nullopt) << "answered: found nothing";
    h.api.reply("GET", "/search", 500);
    // The same term was answered a moment ago, yet the failure shows at once: searches are not
    // served from a cache.
    EXPECT_EQ(client->search("x"), Json::array());
    EXPECT_TRUE(logs.contains("Search failed for 'x': 500", LogLevel::Error));
    // The search fields tell a failed search from one that found nothing.
    const SearchReply failed = client->search_reply("x");
    EXPECT_EQ(failed.results, Json::array());
    ASSERT_TRUE(failed.error);
    EXPECT_NE(failed.error->find("500"), std::string::npos);

    EXPECT_EQ(client->get_mission_chain_detail("Iron Challenge"), Json::parse(R"({"Name": "Iron Challenge"})"));
    EXPECT_EQ(client->get_mission_chain_detail("Nope"), std::nullopt);
    // A 404 means the chain does not exist, which is an ordinary answer and leaves no message.
    EXPECT_FALSE(logs.contains("mission chain"));
}

TEST(DataClient, GettersByNameAndInvalidation) {
    DataHarness h;
    h.api.reply("GET", "/fishes", 200, R"([{"Name": "Cod"}])");
    auto client = h.make();
    // The getter is looked up by its method name, which need not match the endpoint: get_fish
    // reads /fishes.
    EXPECT_EQ(client->get_list("get_fish")->at(0)["Name"], "Cod");
    EXPECT_THROW(client->get_list("get_unicorns"), std::invalid_argument);
    // Has to be changed along with the list whenever a list getter is added or removed.
    EXPECT_EQ(DataClient::list_getter_names().size(), 49u);

    // Takes the endpoint, not the getter's name.
    client->invalidate_cache("/fishes");
    client->get_fish();
    EXPECT_EQ(h.api.count("GET", "/fishes"), 2u);
    client->invalidate_cache();
    // With the service failing, a copy left on disk would be served, so an empty list proves that
    // the store was emptied along with the memory.
    h.api.reply("GET", "/fishes", 500);
    EXPECT_EQ(*client->get_fish(), Json::array());  // the offline copy went too
}

TEST(DataClient, OldJsonCacheFilesAreRemovedOnlyWhereAsked) {
    DataHarness h;
    testing::write_file(h.cache_dir.path() / "weapons.json", "[]");
    testing::write_file(h.cache_dir.path() / "loadouts.json", "[]");
    {
        DataClient::Options options;
        options.cache_dir = h.cache_dir.path();
        options.remove_old_cache_files = false;
        DataClient keep(h.config, options);
    }
    EXPECT_TRUE(std::filesystem::exists(h.cache_dir.path() / "loadouts.json"));
    // Must be in place before the client is made, since the removal and its message come from the
    // constructor.
    testing::LogCapture logs;
    DataClient::Options options;
    options.cache_dir = h.cache_dir.path();
    options.remove_old_cache_files = true;
    DataClient migrate(h.config, options);
    EXPECT_FALSE(std::filesystem::exists(h.cache_dir.path() / "weapons.json"));
    EXPECT_FALSE(std::filesystem::exists(h.cache_dir.path() / "loadouts.json"));
    // Just the two JSON files go; the store in the same folder stays.
    EXPECT_TRUE(std::filesystem::exists(h.cache_dir.path() / "cache.db"));
    EXPECT_TRUE(logs.contains("Migrated cache: removed 2 old JSON file(s)"));
}

}  // namespace
}  // namespace quillane
