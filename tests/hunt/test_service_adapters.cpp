// The hunt engine's look-ups driven through the real service clients and the real store: a fake
// data API and a fake web service on 127.0.0.1, the store in a temporary SQLite file.
#include <gtest/gtest.h>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "api/token_provider.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "hunt/entity_resolver.h"
#include "hunt/hunt_tables.h"
#include "hunt/loot_filter.h"
#include "hunt/markup_resolver.h"
#include "hunt/markup_tables.h"
#include "hunt/service_adapters.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeService;

class FakeAuth : public TokenProvider {
public:
    bool is_authenticated() const override { return signed_in; }
    std::optional<std::string> get_access_token() override { return std::string("tok-7"); }
    bool signed_in = true;
};

// Both services and the clients over them. Taking the services offline points the clients at a
// port where nothing listens any more.
class ServiceHarness {
public:
    ServiceHarness() {
        config.set(&AppConfig::api_base_url, data_api.base_url());
        config.set(&AppConfig::quillane_base_url, web.base_url());
    }

    void take_offline() {
        const std::string closed = [] {
            FakeService gone;
            return gone.base_url();
        }();
        config.set(&AppConfig::api_base_url, closed);
        config.set(&AppConfig::quillane_base_url, closed);
    }

    std::unique_ptr<DataClient> data_client() {
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        options.clock = [this] { return now; };
        options.transport.wait = [](std::chrono::milliseconds) {};
        return std::make_unique<DataClient>(config, options);
    }
    std::unique_ptr<QuillaneClient> web_client() {
        QuillaneClient::Options options;
        options.transport.wait = [](std::chrono::milliseconds) {};
        return std::make_unique<QuillaneClient>(config, &auth, &bus, options);
    }

    // The game-data lists every look-up of the hunt engine reads.
    void serve_game_data() {
        data_api.reply("GET", "/mobs", 200, R"([{"Id": 1, "Name": "Atrox"}, {"Id": 3, "Name": "ATROX"},
                                                 {"Id": 4, "Name": "Daikiba"}, {"Name": "No Id"}])");
        data_api.reply("GET", "/items", 200, R"([{"Id": 10, "Name": "Animal Oil Residue"}])");
        data_api.reply("GET", "/materials", 200,
                       R"([{"Id": 20, "Name": "animal oil residue"}, {"Id": 21, "Name": "Lysterium Ingot"}])");
        data_api.reply("GET", "/weapons", 200, R"([{"Id": 30, "Name": "Opalo"}])");
        data_api.reply("GET", "/refiningrecipes", 200, R"([{"Product": {"Name": "Lysterium Ingot"}}])");
        data_api.on("GET", "/mobloots", [](const httplib::Request& request, httplib::Response& response) {
            const std::string mob = request.get_param_value("Mob");
            if (mob == "Atrox") {
                response.set_content(
                    R"([{"Item": {"Name": "Animal Oil Residue"}}, {"Item": {"Name": "Lysterium Ingot"}}])",
                    "application/json");
            } else if (mob == "Daikiba") {
                response.set_content(R"([{"Item": {"Name": "Animal Hide"}}])", "application/json");
            } else {
                response.set_content("[]", "application/json");
            }
        });
    }
    void fail_game_data(int status) {
        for (const char* path : {"/mobs", "/items", "/materials", "/weapons", "/refiningrecipes", "/mobloots"})
            data_api.reply("GET", path, status, R"({"error": "down"})");
    }

    testing::TempDir dir;
    SharedConfig config;
    EventBus bus;
    FakeAuth auth;
    double now = 1'800'000'000.0;
    FakeService data_api;
    FakeService web;
};

TEST(DataClientSource, MapsListsAndMobLootsOntoTheDataClient) {
    ServiceHarness h;
    h.serve_game_data();
    h.data_api.reply("GET", "/fishes", 500, "{}");
    auto client = h.data_client();
    DataClientSource source(*client);

    const auto mobs = source.get_list("get_mobs");
    ASSERT_TRUE(mobs);
    EXPECT_EQ(mobs->size(), 4u);
    EXPECT_EQ((*mobs)[1]["Name"], "ATROX");
    EXPECT_FALSE(source.get_list("get_nothing_such"));  // no such getter: absent, nothing sent
    EXPECT_EQ(h.data_api.requests().size(), 1u);
    const auto fish = source.get_list("get_fish");  // a failing list reads as empty, as the client gives it
    ASSERT_TRUE(fish);
    EXPECT_TRUE(fish->empty());

    const Json loots = source.get_mob_loots("Atrox");
    ASSERT_EQ(loots.size(), 2u);
    EXPECT_EQ(loots[1]["Item"]["Name"], "Lysterium Ingot");
    EXPECT_EQ(h.data_api.requests().back().param("Mob"), "Atrox");
    const Json spaced = source.get_mob_loots("Atrox Young");
    EXPECT_TRUE(spaced.empty());
    EXPECT_EQ(h.data_api.requests().back().param("Mob"), "Atrox Young");  // the name as written
}

TEST(ServiceChains, EntityResolverFromServedCachedOrNoData) {
    enum class Service { Served, DownWithLastRunsCopy, DownWithNothingStored, FailingWithNothingStored };
    struct Case {
        const char* label;
        Service service;
        bool resolves;
    };
    const Case cases[] = {
        {"served", Service::Served, true},
        {"down, the last run's copy in the cache", Service::DownWithLastRunsCopy, true},
        {"down, nothing stored", Service::DownWithNothingStored, false},
        {"500, nothing stored", Service::FailingWithNothingStored, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ServiceHarness h;
        h.serve_game_data();
        if (c.service == Service::DownWithLastRunsCopy) {
            auto earlier = h.data_client();
            DataClientSource earlier_source(*earlier);
            EntityResolver first_run(&earlier_source);
            first_run.load();
            h.now += 6 * 3600;  // long past the lists' freshness
        }
        if (c.service == Service::FailingWithNothingStored) h.fail_game_data(500);
        if (c.service != Service::Served && c.service != Service::FailingWithNothingStored) h.take_offline();

        auto client = h.data_client();
        DataClientSource source(*client);
        EntityResolver resolver(&source);
        resolver.load();
        EXPECT_TRUE(resolver.is_ready());
        if (c.resolves) {
            EXPECT_EQ(resolver.resolve_mob("atrox"), 3);  // the later record wins
            EXPECT_FALSE(resolver.resolve_mob("No Id"));
            EXPECT_EQ(resolver.resolve_item("Animal Oil Residue"), 10);  // the item before the material
            EXPECT_EQ(resolver.resolve_item("LYSTERIUM INGOT"), 21);
            EXPECT_EQ(resolver.resolve_weapon("Opalo"), 30);
            EXPECT_EQ(resolver.get_mob_name(4), "Daikiba");
        } else {
            EXPECT_FALSE(resolver.resolve_mob("Atrox") || resolver.resolve_item("Animal Oil Residue") ||
                         resolver.resolve_weapon("Opalo") || resolver.get_mob_name(4));
        }
    }
}

TEST(ServiceChains, LootFilterUsesServedTablesAndFallsBackToTheBlacklists) {
    ServiceHarness h;
    h.serve_game_data();
    auto client = h.data_client();
    DataClientSource source(*client);
    LootFilter filter(h.config, &source);
    for (const char* mob : {"Atrox", "Daikiba"}) filter.classify("Animal Hide", std::string(mob));
    ASSERT_TRUE(filter.wait_until_idle(std::chrono::seconds(10)));

    struct Case {
        const char* item;
        const char* mob;
        bool refining, in_table, counts;
    };
    const Case served[] = {
        {"Lysterium Ingot", "Atrox", false, true, true},     // a product the mob's table lists is a drop
        {"Lysterium Ingot", "Daikiba", true, false, false},  // a product the table lacks is refining
        {"Animal Oil Residue", "Daikiba", false, false, true},
        {"Universal Ammo", "Atrox", false, true, false},
    };
    for (const auto& c : served) {
        SCOPED_TRACE(std::string(c.item) + " / " + c.mob);
        const auto r = filter.classify(c.item, std::string(c.mob));
        EXPECT_EQ(r.is_refining_output, c.refining);
        EXPECT_EQ(r.is_in_loot_table, c.in_table);
        EXPECT_EQ(r.should_count, c.counts);
    }
    EXPECT_EQ(h.data_api.count("GET", "/mobloots"), 2u);  // one fetch per mob
    EXPECT_EQ(h.data_api.count("GET", "/refiningrecipes"), 1u);

    // The service goes down: a fresh filter (fresh client, nothing stored) keeps only the blacklists.
    for (const bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "500");
        ServiceHarness down;
        down.fail_game_data(500);
        if (stopped) down.take_offline();
        auto offline_client = down.data_client();
        DataClientSource offline_source(*offline_client);
        LootFilter offline(down.config, &offline_source);
        for (int round = 0; round < 2; ++round) {  // while the answers are awaited, and after they failed
            for (const char* item : {"Lysterium Ingot", "Animal Hide"}) {
                const auto r = offline.classify(item, std::string("Atrox"));
                EXPECT_TRUE(r.should_count && r.is_in_loot_table && !r.is_refining_output) << item;
            }
            ASSERT_TRUE(offline.wait_until_idle(std::chrono::seconds(10)));
        }
        EXPECT_FALSE(offline.classify("UNIVERSAL AMMO", std::string("Atrox")).should_count);
        if (stopped) continue;
        // A failed loot table is not kept: the next item asks again, and finds it once served.
        const auto asked = down.data_api.count("GET", "/mobloots");
        down.serve_game_data();
        for (const char* mob : {"Atrox", "Daikiba"}) offline.classify("Animal Hide", std::string(mob));
        ASSERT_TRUE(offline.wait_until_idle(std::chrono::seconds(10)));
        EXPECT_FALSE(offline.classify("Animal Hide", std::string("Atrox")).is_in_loot_table);
        EXPECT_GT(down.data_api.count("GET", "/mobloots"), asked);
        // The refining products are not asked again in this run: the product still counts.
        EXPECT_TRUE(offline.classify("Lysterium Ingot", std::string("Daikiba")).should_count);
    }
}

// The exchange's category tree: every list in it is one group of compact items.
constexpr const char* EXCHANGE_TREE = R"({
    "Materials": {"Ores": [{"i": 1, "n": "Lysterium Stone", "t": "Material", "w": 103.0},
                           {"i": 3, "n": "Shrapnel", "t": "Material", "w": 101.0},
                           {"i": 4, "n": "Animal Hide", "t": "Material", "m": 120.0},
                           {"i": 5, "n": "Land Deed", "t": "Material", "st": "Deed", "w": 5000.0},
                           {"i": 6, "n": "", "t": "Material", "w": 1.0}]},
    "Weapons": [{"i": 2, "n": "Opalo", "t": "Weapon", "m": 140.0}]
})";

class MarkupChainTest : public ::testing::Test {
protected:
    MarkupChainTest() {
        h.web.reply("GET", "/api/market/exchange", 200, EXCHANGE_TREE);
        h.web.reply("GET", "/api/users/inventory/markups", 200,
                    R"([{"item_id": 3, "markup": 105.0, "updated_at": "2026-12-01T10:00:00Z"},
                         {"item_id": 99, "markup": 1.0}, {"item_id": 1}])");
        h.web.reply("GET", "/api/market/prices/snapshots/latest", 200,
                    R"([{"item_name": "Animal Hide", "markup_1d": 0, "markup_7d": 115.0}])");
        HuntTables(db).insert_hunt_session("s1", "2026-12-15T09:00:00+00:00");
        MarkupTables(db).set_session_item_markup("s1", "Lysterium Stone", 150.0);
    }

    struct Expect {
        const char* item;
        std::optional<std::string> session;
        const char* source;
        double value;
        const char* type;
    };
    static void expect_all(MarkupResolver& resolver, std::initializer_list<Expect> cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.item) + (c.session ? " in " + *c.session : std::string()));
            const auto r = resolver.resolve(c.item, c.session);
            EXPECT_EQ(r.source, c.source);
            EXPECT_DOUBLE_EQ(r.markup_value, c.value);
            EXPECT_EQ(r.markup_type, c.type);
        }
    }

    ServiceHarness h;
    testing::TempDir store_dir;
    Database db{store_dir.file("store.db")};
    MarkupTables store{db};
};

TEST_F(MarkupChainTest, ServedMarketDataAnswersInPriorityOrder) {
    auto client = h.web_client();
    QuillaneMarketSource market(*client);
    MarkupResolver resolver(store, &market, loadout_percent_markup_loader());
    resolver.set_custom_markup("Opalo", 12.0, "absolute");

    ASSERT_TRUE(resolver.refresh_exchange_cache());
    ASSERT_TRUE(resolver.refresh_inventory_markups());
    ASSERT_TRUE(resolver.refresh_ingame_cache());
    expect_all(resolver, {
                             {"Lysterium Stone", "s1", "session", 150.0, "percentage"},
                             {"lysterium stone", std::nullopt, "exchange", 103.0, "percentage"},
                             {"Opalo", std::nullopt, "custom", 12.0, "absolute"},
                             {"opalo", std::nullopt, "default", 0.0, "absolute"},  // a median never answers
                             {"SHRAPNEL", std::nullopt, "inventory", 105.0, "percentage"},
                             {"Animal Hide", "s1", "ingame", 115.0, "percentage"},
                             {"Land Deed", std::nullopt, "exchange", 5000.0, "absolute"},
                             {"Mystery", std::nullopt, "default", 100.0, "percentage"},
                         });
    EXPECT_EQ(resolver.compute_mu_value("Land Deed", 2.0), (std::pair<double, std::string>{5002.0, "exchange"}));
    EXPECT_EQ(resolver.compute_mu_value("Shrapnel", 10.0), (std::pair<double, std::string>{10.5, "inventory"}));

    // The user's markups go with the token; the public exchange list without it.
    const auto sent = h.web.requests();
    auto find = [&](const std::string& path) {
        return *std::find_if(sent.begin(), sent.end(), [&](const auto& r) { return r.path == path; });
    };
    EXPECT_EQ(find("/api/users/inventory/markups").header("Authorization"), "Bearer tok-7");
    EXPECT_FALSE(find("/api/market/exchange").has_header("Authorization"));
    EXPECT_EQ(find("/api/market/prices/snapshots/latest").param("all"), "true");
}

TEST_F(MarkupChainTest, SignedOutSkipsTheUsersMarkupsOnly) {
    h.auth.signed_in = false;
    auto client = h.web_client();
    QuillaneMarketSource market(*client);
    EXPECT_FALSE(market.is_authenticated());
    MarkupResolver resolver(store, &market, loadout_percent_markup_loader());

    EXPECT_FALSE(resolver.refresh_inventory_markups());
    EXPECT_EQ(h.web.count("GET", "/api/users/inventory/markups"), 0u);
    ASSERT_TRUE(resolver.refresh_exchange_cache());
    ASSERT_TRUE(resolver.refresh_ingame_cache());
    EXPECT_FALSE(h.web.requests().back().has_header("Authorization"));
    expect_all(resolver, {
                             {"Shrapnel", std::nullopt, "exchange", 101.0, "percentage"},
                             {"Animal Hide", std::nullopt, "ingame", 115.0, "percentage"},
                         });
}

TEST_F(MarkupChainTest, ServiceDownKeepsEarlierCachesAndTheStoreStillAnswers) {
    for (int status : {0, 503}) {
        SCOPED_TRACE(status == 0 ? "stopped" : "503");
        ServiceHarness local;
        local.web.reply("GET", "/api/market/exchange", 200, EXCHANGE_TREE);
        local.web.reply("GET", "/api/users/inventory/markups", 200, R"([{"item_id": 3, "markup": 105.0}])");
        auto client = local.web_client();
        QuillaneMarketSource market(*client);
        MarkupResolver loaded(store, &market, loadout_percent_markup_loader());
        ASSERT_TRUE(loaded.refresh_inventory_markups());  // loads the exchange first
        MarkupResolver fresh(store, &market, loadout_percent_markup_loader());
        MarkupTables(db).set_custom_markup("Opalo", 12.0, "absolute", "2026-12-15T09:00:00+00:00");

        if (status == 0) {
            local.take_offline();
        } else {
            for (const char* path :
                 {"/api/market/exchange", "/api/users/inventory/markups", "/api/market/prices/snapshots/latest"})
                local.web.reply("GET", path, status, R"({"error": "maintenance"})");
        }
        for (MarkupResolver* resolver : {&loaded, &fresh}) {
            EXPECT_FALSE(resolver->refresh_exchange_cache());
            EXPECT_FALSE(resolver->refresh_inventory_markups());
            EXPECT_FALSE(resolver->refresh_ingame_cache());
        }
        expect_all(loaded, {
                               {"Shrapnel", std::nullopt, "inventory", 105.0, "percentage"},
                               {"Lysterium Stone", std::nullopt, "exchange", 103.0, "percentage"},
                               {"opalo", std::nullopt, "default", 0.0, "absolute"},
                           });
        // Never loaded: the store's markups answer, everything else is the plain default.
        expect_all(fresh, {
                              {"Lysterium Stone", "s1", "session", 150.0, "percentage"},
                              {"Opalo", std::nullopt, "custom", 12.0, "absolute"},
                              {"Shrapnel", std::nullopt, "default", 100.0, "percentage"},
                              {"opalo", std::nullopt, "default", 100.0, "percentage"},
                          });
        EXPECT_EQ(fresh.compute_mu_value("Shrapnel", 4.0), (std::pair<double, std::string>{4.0, "default"}));
    }
}

TEST(MarkupTablesAsMarkupStore, RoundTripsOnTheStoreFile) {
    testing::TempDir dir;
    const std::string path = dir.file("store.db");
    {
        Database db(path);
        MarkupTables tables(db);
        MarkupStore& store = tables;
        store.set_custom_markup("Shrapnel", 120.0, "percentage", "2026-12-15T09:00:00+00:00");
        store.set_custom_markup("Shrapnel", 125.0, "percentage",
                                "2026-12-15T09:05:00+00:00");  // replaces
        store.set_custom_markup("Animal Hide", 3.5, "absolute", "2026-12-15T09:06:00+00:00");
        store.set_custom_markup("Gone", 110.0, "percentage", "2026-12-15T09:07:00+00:00");
        store.remove_custom_markup("Gone");
        HuntTables(db).insert_hunt_session("s1", "2026-12-15T09:00:00+00:00");
        MarkupTables(db).set_session_item_markup("s1", "Ghost Helmet (L)", 130.0, "absolute");
    }
    Database db(path);
    MarkupTables tables(db);
    MarkupStore& store = tables;
    const auto row = store.get_custom_markup("Shrapnel");
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ((*row)["markup_value"].get<double>(), 125.0);
    EXPECT_EQ((*row)["markup_type"], "percentage");
    EXPECT_EQ((*row)["updated_at"], "2026-12-15T09:05:00+00:00");
    EXPECT_FALSE(store.get_custom_markup("shrapnel"));  // the exact name only
    EXPECT_FALSE(store.get_custom_markup("Gone"));
    std::vector<std::string> names;
    for (const auto& r : store.get_all_custom_markups()) names.push_back(r["item_name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"Animal Hide", "Shrapnel"}));

    EXPECT_EQ(store.get_session_markups("s1"),
              Json::parse(R"json({"ghost helmet (l)": {"value": 130.0, "type": "absolute",
                                                       "display_name": "Ghost Helmet (L)"}})json"));
    EXPECT_EQ(store.get_session_markups("no-such-session"), Json::object());

    // The resolver's own writes land in the same rows, with the time and its offset.
    MarkupResolver resolver(store, nullptr, loadout_percent_markup_loader());
    resolver.set_custom_markup("Vibrant Sweat", 90.0);
    const auto clamped = store.get_custom_markup("Vibrant Sweat");
    ASSERT_TRUE(clamped);
    EXPECT_DOUBLE_EQ((*clamped)["markup_value"].get<double>(), 100.0);
    EXPECT_TRUE((*clamped)["updated_at"].get<std::string>().ends_with("+00:00"));
    EXPECT_EQ(resolver.resolve("Ghost Helmet (L)", std::string("s1")).markup_type, "absolute");
}

}  // namespace
}  // namespace quillane
