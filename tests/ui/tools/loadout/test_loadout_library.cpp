// The loadout library: the cache file, the selector, the autosave to the file and the service,
// the reload and the poll's merge, the active loadout, and the gear sets.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "api/quillane_client.h"
#include "core/config.h"
#include "hunt/hunt_events.h"
#include "loadout/loadout_record.h"
#include "support/fake_token_provider.h"
#include "ui/tools/loadout/loadout_fixture.h"
#include "ui/tools/loadout/loadout_library.h"

namespace quillane::test {
namespace {

Json record_named(const std::string& id, const std::string& name, const std::string& weapon = "") {
    Json record = loadout::create_empty_loadout();
    record["Id"] = id.empty() ? Json(nullptr) : Json(id);
    record["Name"] = name;
    if (!weapon.empty()) record["Gear"]["Weapon"]["Name"] = weapon;
    return record;
}

Json server_record(const std::string& id, const std::string& name, const std::string& stamp,
                   const std::string& weapon = "") {
    Json data = record_named(id, name, weapon);
    Json server = {{"id", id}, {"name", name}, {"data", data}, {"public", false}, {"share_code", ""}};
    if (!stamp.empty()) server["last_update"] = stamp;
    return server;
}

std::vector<std::string> ids_of(const Json& list) {
    std::vector<std::string> ids;
    for (const Json& record : list) ids.push_back(record_id(record));
    return ids;
}

TEST(LoadoutCacheFile, IsAnIndentedAsciiArrayInRecordOrderAndBadFilesReadAsEmpty) {
    testing::TempDir dir;
    const auto file = dir.path() / "new" / "loadouts.json";
    Json list = Json::array({Json{{"Name", "Zo\u00eb"}, {"Id", nullptr}, {"A", 1}}});
    write_loadout_cache(file, list);
    const std::string text = testing::read_file(file);
    EXPECT_EQ(text, "[\n  {\n    \"Name\": \"Zo\\u00eb\",\n    \"Id\": null,\n    \"A\": 1\n  }\n]");
    EXPECT_EQ(read_loadout_cache(file), list);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    const std::pair<const char*, const char*> bad[] = {{"broken", "[{\"Name\": "}, {"object", "{\"Name\": 1}"}};
    for (const auto& [name, content] : bad) {
        testing::write_file(dir.path() / name, content);
        std::string error;
        EXPECT_EQ(read_loadout_cache(dir.path() / name, &error), Json::array()) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    EXPECT_EQ(read_loadout_cache(dir.path() / "missing.json"), Json::array());
}

TEST(LoadoutLabel, NamesWeaponsAndSets) {
    struct Case {
        Json record;
        const char* label;
    };
    Json armored = record_named("", "New Loadout", "Herman ARK-0");
    armored["Gear"]["Armor"]["SetName"] = "Ghost";
    const Case cases[] = {
        {record_named("", "  Mine  "), "Mine"},
        {armored, "Herman ARK-0 (Ghost)"},
        {record_named("", "New Loadout", "Herman ARK-0"), "Herman ARK-0"},
        {record_named("", ""), "New Loadout"},
    };
    for (const Case& c : cases) EXPECT_EQ(get_loadout_label(c.record), c.label);
}

TEST(LoadoutServerRecord, UnwrapsDataWithTheServerIdAndWrapsTheWholeRecord) {
    const Json server = server_record("s1", "A", "t1");
    const Json record = unwrap_server_record(server);
    EXPECT_EQ(record["Id"], "s1");
    EXPECT_EQ(record["public"], false);
    EXPECT_EQ(record["share_code"], "");
    EXPECT_FALSE(record.contains("last_update"));
    const Json body = wrap_for_server(record);
    EXPECT_EQ(body["name"], "A");
    EXPECT_EQ(body["data"], record);
    EXPECT_EQ(body["public"], false);
}

// Replies that the fake service holds until the test lets them go.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

class LoadoutLibraryTest : public LoadoutFixture {
protected:
    LoadoutLibraryTest() {
        config.set(&AppConfig::quillane_base_url, web.base_url());
        QuillaneClient::Options options;
        options.transport.wait = [](std::chrono::milliseconds) {};
        web_client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
        web.reply("GET", "/api/tools/loadout", 200, "[]");
        hooks.cache_file = cache();
        hooks.prompts.unsaved = [this](QWidget*, const QString&) {
            ++questions;
            return unsaved_answer;
        };
        hooks.prompts.use_server = [this](QWidget*, const QString&) {
            ++conflicts;
            return use_server;
        };
        hooks.prompts.confirm_delete = [](QWidget*, const QString&) { return true; };
        hooks.prompts.set_name = [this](QWidget*, const QString&) { return set_name; };
    }
    ~LoadoutLibraryTest() override { gate.open(); }

    std::filesystem::path cache() const { return dir.path() / "cache" / "loadouts.json"; }
    void write_cache(const Json& list) { write_loadout_cache(cache(), list); }
    Json cached() const { return read_loadout_cache(cache()); }

    ToolServices web_services() {
        ToolServices s = services();
        s.quillane_client = web_client.get();
        return s;
    }
    // A shown page whose catalogue and first reload are done.
    std::unique_ptr<LoadoutPage> library_page() {
        auto page = std::make_unique<LoadoutPage>(web_services(), hooks);
        int synced = 0;
        QObject::connect(page.get(), &LoadoutPage::library_synced, [&synced] { ++synced; });
        page->resize(1000, 700);
        page->show();
        EXPECT_TRUE(testing::run_events_until([&] { return page->catalogue_loaded(); }));
        if (auth.signed_in) {
            EXPECT_TRUE(testing::run_events_until([&] { return synced > 0; }));
        }
        QObject::disconnect(page.get(), &LoadoutPage::library_synced, nullptr, nullptr);
        return page;
    }
    static bool sync(LoadoutPage& page, const std::function<void()>& action) {
        int synced = 0;
        auto connection = QObject::connect(&page, &LoadoutPage::library_synced, [&synced] { ++synced; });
        action();
        const bool done = testing::run_events_until([&] { return synced > 0; });
        QObject::disconnect(connection);
        return done;
    }
    void hold(const std::string& method, const std::string& path, std::string body) {
        web.on(method, path, [this, body](const httplib::Request&, httplib::Response& response) {
            gate.wait();
            response.set_content(body, "application/json");
        });
    }

    Gate gate;
    testing::FakeService web;
    testing::FakeTokenProvider auth;
    std::unique_ptr<QuillaneClient> web_client;
    LoadoutHooks hooks;
    int questions = 0;
    int conflicts = 0;
    UnsavedChoice unsaved_answer = UnsavedChoice::Cancel;
    bool use_server = false;
    std::optional<QString> set_name;
};

TEST_F(LoadoutLibraryTest, OfflineTheCachedListShowsWithTheActiveOneStarredAndOpen) {
    auth.signed_in = false;
    write_cache(Json::array({record_named("a", "Alpha"), record_named("b", "B\u00e9ta")}));
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>("b"));
    auto page = library_page();
    QComboBox* selector = page->loadout_selector();
    ASSERT_EQ(selector->count(), 2);
    EXPECT_EQ(selector->itemText(0), "Alpha");
    EXPECT_EQ(selector->itemText(1), QString::fromUtf8("\u2605 B\u00e9ta"));
    EXPECT_EQ(selector->currentIndex(), 1);
    EXPECT_EQ(page->name_input()->text(), QString::fromUtf8("B\u00e9ta"));
    EXPECT_EQ(web.count("GET", "/api/tools/loadout"), 0u);
}

TEST_F(LoadoutLibraryTest, AReloadListsTheServersRecordsThenTheClientsOwn) {
    write_cache(
        Json::array({record_named("gone", "Gone"), record_named("", "Offline"), record_named("local-x", "Made here")}));
    web.reply("GET", "/api/tools/loadout", 200, Json::array({server_record("s1", "Server", "t1")}).dump());
    auto page = library_page();
    EXPECT_EQ(ids_of(page->loadouts()), (std::vector<std::string>{"s1", "", "local-x"}));
    EXPECT_EQ(ids_of(cached()), (std::vector<std::string>{"s1", "", "local-x"}));
    EXPECT_EQ(page->loadout_selector()->count(), 3);
}

TEST_F(LoadoutLibraryTest, AnEditIsStoredTwoSecondsLaterInTheFileAndOnTheService) {
    web.reply("GET", "/api/tools/loadout", 200, Json::array({server_record("s1", "Server", "t1")}).dump());
    web.reply("PUT", "/api/tools/loadout/s1", 200, R"({"id":"s1","last_update":"t2"})");
    auto page = library_page();
    page->field("weapon")->setText("Herman ARK-0");
    EXPECT_TRUE(page->save_pending());
    ASSERT_TRUE(testing::run_events_until([&] { return web.count("PUT", "/api/tools/loadout/s1") == 1; }));
    const auto requests = web.requests();
    const Json body = Json::parse(requests.back().body);
    EXPECT_EQ(body["name"], "Server");
    EXPECT_EQ(body["data"]["Id"], "s1");
    EXPECT_EQ(body["data"]["Gear"]["Weapon"]["Name"], "Herman ARK-0");
    EXPECT_EQ(cached()[0]["Gear"]["Weapon"]["Name"], "Herman ARK-0");
    EXPECT_FALSE(page->dirty());
}

TEST_F(LoadoutLibraryTest, ANewLoadoutIsCreatedOnceAndSavesMadeMeanwhileFollowWithItsId) {
    hold("POST", "/api/tools/loadout", R"({"id":"srv-9","last_update":"t1"})");
    web.reply("PUT", "/api/tools/loadout/srv-9", 200, R"({"last_update":"t2"})");
    auto page = library_page();
    page->on_new_loadout();
    const std::string local = record_id(*page->current_loadout());
    EXPECT_TRUE(local.starts_with("local-")) << local;
    EXPECT_EQ(page->current_loadout()->at("Name"), "Loadout 1");
    page->on_set_active();
    EXPECT_EQ(config.get(&AppConfig::active_loadout_id), std::optional<std::string>(local));

    page->field("weapon")->setText("Herman ARK-0");
    page->flush_pending_save();
    ASSERT_TRUE(testing::run_events_until([&] { return gate.waiting(); }));
    page->field("weapon")->setText("Rifle(L)");
    page->flush_pending_save();
    EXPECT_TRUE(page->save_in_flight());
    ASSERT_TRUE(sync(*page, [&] { gate.open(); }));
    ASSERT_TRUE(testing::run_events_until([&] { return web.count("PUT", "/api/tools/loadout/srv-9") == 1; }));
    EXPECT_EQ(web.count("POST", "/api/tools/loadout"), 1u);
    EXPECT_EQ(record_id(*page->current_loadout()), "srv-9");
    EXPECT_EQ(config.get(&AppConfig::active_loadout_id), std::optional<std::string>("srv-9"));
    EXPECT_EQ(Json::parse(web.requests().back().body)["data"]["Gear"]["Weapon"]["Name"], "Rifle(L)");
    EXPECT_EQ(record_id(cached()[0]), "srv-9");
}

TEST_F(LoadoutLibraryTest, APollTakesACleanServerCopySilentlyAndAsksOnceAboutUnsavedEdits) {
    web.script(
        "GET", "/api/tools/loadout",
        {{200,
          Json::array({server_record("s1", "One", "t1", "Herman ARK-0"), server_record("s2", "Two", "t1")}).dump()},
         {200, Json::array({server_record("s1", "One", "t2", "Rifle(L)")}).dump()},
         {200, Json::array({server_record("s1", "One", "t3", "Mounted Cannon")}).dump()},
         {200, Json::array({server_record("s1", "One", "t4", "Mounted Cannon")}).dump()}});
    write_cache(Json::array({record_named("local-x", "Made here")}));
    auto page = library_page();
    ASSERT_EQ(page->current_index(), 0);

    ASSERT_TRUE(sync(*page, [&] { page->poll_loadouts(); }));
    EXPECT_EQ(conflicts, 0);
    EXPECT_EQ(page->field("weapon")->text(), "Rifle(L)");
    EXPECT_EQ(ids_of(page->loadouts()), (std::vector<std::string>{"s1", "local-x"}));
    EXPECT_TRUE(page->polling());

    page->name_input()->setText("Mine");  // unsaved; closing the box keeps it
    ASSERT_TRUE(sync(*page, [&] { page->poll_loadouts(); }));
    EXPECT_EQ(conflicts, 1);
    EXPECT_EQ(page->field("weapon")->text(), "Rifle(L)");
    EXPECT_EQ(page->name_input()->text(), "Mine");
    EXPECT_TRUE(page->dirty());

    use_server = true;
    ASSERT_TRUE(sync(*page, [&] { page->poll_loadouts(); }));
    EXPECT_EQ(conflicts, 2);
    EXPECT_EQ(page->field("weapon")->text(), "Mounted Cannon");
    EXPECT_EQ(page->name_input()->text(), "One");
    EXPECT_FALSE(page->dirty());
}

TEST_F(LoadoutLibraryTest, NoConflictBeforeAStampIsKnownNorWhileASaveIsOut) {
    web.script("GET", "/api/tools/loadout",
               {{200, Json::array({server_record("s1", "One", "")}).dump()},
                {200, Json::array({server_record("s1", "One", "t2", "Rifle(L)")}).dump()},
                {200, Json::array({server_record("s1", "One", "t3", "Mounted Cannon")}).dump()}});
    hold("PUT", "/api/tools/loadout/s1", R"({"last_update":"t9"})");
    auto page = library_page();
    page->name_input()->setText("Mine");
    ASSERT_TRUE(sync(*page, [&] { page->poll_loadouts(); }));
    EXPECT_EQ(conflicts, 0);
    EXPECT_EQ(page->name_input()->text(), "Mine");

    page->flush_pending_save();
    ASSERT_TRUE(testing::run_events_until([&] { return gate.waiting(); }));
    page->name_input()->setText("Mine again");
    ASSERT_TRUE(sync(*page, [&] { page->poll_loadouts(); }));
    EXPECT_EQ(conflicts, 0);
    EXPECT_EQ(page->name_input()->text(), "Mine again");
    EXPECT_EQ(page->current_loadout()->at("Name"), "Mine");
    ASSERT_TRUE(sync(*page, [&] { gate.open(); }));
}

TEST_F(LoadoutLibraryTest, SetAsActivePublishesExactlyTheLoadoutItsWeaponAndItsFigures) {
    web.reply("GET", "/api/tools/loadout", 200,
              Json::array({server_record("s1", "One", "t1", " Herman ARK-0 ")}).dump());
    std::vector<Json> events;
    bus.subscribe(EVENT_ACTIVE_LOADOUT_CHANGED,
                  [&events](const ActiveLoadoutEvent& event) { events.push_back(Json(event)); });
    auto page = library_page();
    page->toolbar_button("Set as Active for Hunt")->click();
    ASSERT_TRUE(testing::run_events_until([&] { return !events.empty(); }));
    std::vector<std::string> keys;
    for (const auto& [key, value] : events.front().items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"loadout", "weapon_name", "stats"}));
    EXPECT_EQ(events.front()["weapon_name"], "Herman ARK-0");
    EXPECT_EQ(events.front()["loadout"]["Id"], "s1");
    EXPECT_TRUE(events.front()["stats"].is_object());
    EXPECT_EQ(load_config(dir.file("config.json")).active_loadout_id, std::optional<std::string>("s1"));
    EXPECT_EQ(page->loadout_selector()->itemText(0), QString::fromUtf8("\u2605 One"));
}

TEST_F(LoadoutLibraryTest, AnUnsetMarkMatchesNoRecordWithoutId) {
    auth.signed_in = false;
    write_cache(Json::array({record_named("", "Offline")}));
    int published = 0;
    bus.subscribe(EVENT_ACTIVE_LOADOUT_CHANGED, [&published] { ++published; });
    auto page = library_page();
    const int applied = page->evaluations_applied();
    page->field("weapon")->setText("Herman ARK-0");
    ASSERT_TRUE(
        testing::run_events_until([&] { return page->evaluations_applied() > applied && !page->recalc_pending(); }));
    EXPECT_EQ(published, 0);
}

TEST_F(LoadoutLibraryTest, DeletingTheActiveLoadoutClearsTheMarkSavesAndPublishes) {
    auth.signed_in = false;
    write_cache(Json::array({record_named("a", "Alpha"), record_named("b", "Beta")}));
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>("b"));
    int published = 0;
    bus.subscribe(EVENT_ACTIVE_LOADOUT_CHANGED, [&published] { ++published; });
    auto page = library_page();
    page->on_delete();
    EXPECT_EQ(config.get(&AppConfig::active_loadout_id), std::nullopt);
    EXPECT_EQ(load_config(dir.file("config.json")).active_loadout_id, std::nullopt);
    EXPECT_TRUE(testing::run_events_until([&] { return published == 1; }));
    EXPECT_EQ(ids_of(cached()), (std::vector<std::string>{"a"}));
    EXPECT_EQ(page->current_index(), 0);
}

TEST_F(LoadoutLibraryTest, CleanupStoresAnEditMadeAMomentBefore) {
    auth.signed_in = false;
    write_cache(Json::array({record_named("a", "Alpha")}));
    auto page = library_page();
    page->field("weapon")->setText("Herman ARK-0");
    ASSERT_TRUE(page->save_pending());
    page->cleanup();
    EXPECT_EQ(cached()[0]["Gear"]["Weapon"]["Name"], "Herman ARK-0");
    EXPECT_FALSE(page->save_pending());
}

TEST_F(LoadoutLibraryTest, TheUnsavedQuestionCancelsOrStoresTheLoadoutLeft) {
    auth.signed_in = false;
    write_cache(Json::array({record_named("a", "Alpha"), record_named("b", "Beta")}));
    auto page = library_page();
    page->name_input()->setText("Alpha 2");
    page->loadout_selector()->setCurrentIndex(1);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(page->loadout_selector()->currentIndex(), 0);
    EXPECT_EQ(page->current_index(), 0);

    unsaved_answer = UnsavedChoice::Save;
    page->loadout_selector()->setCurrentIndex(1);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(page->current_index(), 1);
    EXPECT_EQ(page->name_input()->text(), "Beta");
    EXPECT_EQ(cached()[0]["Name"], "Alpha 2");
}

// --- Gear sets ----------------------------------------------------------------------------------

class GearSetTest : public LoadoutLibraryTest {
protected:
    std::unique_ptr<LoadoutPage> page_with(const Json& record) {
        auth.signed_in = false;
        write_cache(Json::array({record}));
        return library_page();
    }
    static QStringList entries(QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        return texts;
    }
};

TEST_F(GearSetTest, TheFirstAddGivesSetOneStarredAndSetTwoActiveWithTheFormUnchanged) {
    auto page = page_with(record_named("a", "Alpha", "Herman ARK-0"));
    EXPECT_TRUE(page->set_combo("Weapon")->isHidden());
    page->set_add_button("Weapon")->click();
    EXPECT_EQ(entries(page->set_combo("Weapon")), (QStringList{QString::fromUtf8("Set 1 \u2605"), "Set 2"}));
    EXPECT_EQ(page->set_combo("Weapon")->currentIndex(), 1);
    EXPECT_FALSE(page->set_rename_button("Weapon")->isHidden());
    EXPECT_FALSE(page->set_delete_button("Weapon")->isHidden());
    EXPECT_EQ(page->field("weapon")->text(), "Herman ARK-0");
    EXPECT_TRUE(page->dirty());
    EXPECT_TRUE(page->save_pending());
}

TEST_F(GearSetTest, SwitchingStoresTheSetLeftAndAMeleeSetShowsTheMatrix) {
    auto page = page_with(record_named("a", "Alpha", "Herman ARK-0"));
    page->add_set("Weapon");
    page->field("weapon")->setText("Castorian Combat Knife");
    EXPECT_FALSE(page->weapon_row("Matrix")->isHidden());
    page->set_combo("Weapon")->setCurrentIndex(0);
    EXPECT_EQ(page->field("weapon")->text(), "Herman ARK-0");
    EXPECT_TRUE(page->weapon_row("Matrix")->isHidden());
    page->switch_set("Weapon", 1);
    EXPECT_EQ(page->field("weapon")->text(), "Castorian Combat Knife");
    EXPECT_FALSE(page->weapon_row("Matrix")->isHidden());
}

TEST_F(GearSetTest, AtMostTenSetsTheLastCannotBeDeletedAndABlankRenameChangesNothing) {
    auto page = page_with(record_named("a", "Alpha"));
    for (int i = 0; i < 12; ++i) page->add_set("Armor");
    EXPECT_EQ(page->set_combo("Armor")->count(), MAX_SETS);
    set_name = QString("   ");
    page->rename_set("Armor");
    EXPECT_EQ(page->set_combo("Armor")->currentText(), "Set 10");
    set_name = QString("  Sniper ");
    page->rename_set("Armor");
    EXPECT_EQ(page->set_combo("Armor")->currentText(), "Sniper");
    for (int i = 0; i < 12; ++i) page->delete_set("Armor");
    EXPECT_EQ(page->get_sets("Armor")->size(), 1u);
    EXPECT_TRUE(page->set_combo("Armor")->isHidden());
    EXPECT_TRUE(page->set_delete_button("Armor")->isHidden());
}

TEST_F(GearSetTest, ALoadedRecordOpensTheSetWhoseGearItShowsInEverySection) {
    Json record = record_named("a", "Alpha", "Rifle(L)");
    const Json gear = record["Gear"];
    auto entry = [](const char* name, bool is_default, Json section_gear) {
        return Json{{"name", name}, {"isDefault", is_default}, {"gear", std::move(section_gear)}, {"markup", {}}};
    };
    Json other_weapon = gear["Weapon"];
    other_weapon["Name"] = "Herman ARK-0";
    const Json accessories = {
        {"Clothing", gear["Clothing"]}, {"Consumables", gear["Consumables"]}, {"Pet", gear["Pet"]}};
    Json other_heal = gear["Healing"];
    other_heal["Name"] = "Other";
    record["Sets"] = {{"Weapon", {entry("Main", true, other_weapon), entry("Alt", false, gear["Weapon"])}},
                      {"Armor", {entry("A", false, gear["Armor"]), entry("B", true, gear["Armor"])}},
                      {"Healing", {entry("H1", false, other_heal), entry("H2", true, other_heal)}},
                      {"Accessories", {entry("X", false, accessories), entry("Y", false, accessories)}}};
    auto page = page_with(record);
    EXPECT_EQ(page->active_set_index("Weapon"), 1);
    EXPECT_EQ(page->active_set_index("Armor"), 0);
    EXPECT_EQ(page->active_set_index("Healing"), 1);
    EXPECT_EQ(page->active_set_index("Accessories"), 0);
    page->switch_set("Weapon", 0);
    EXPECT_EQ(page->field("weapon")->text(), "Herman ARK-0");
    EXPECT_EQ((*page->get_sets("Weapon"))[1]["gear"]["Name"], "Rifle(L)");
    EXPECT_EQ((*page->get_sets("Weapon"))[0]["gear"]["Name"], "Herman ARK-0");
}

}  // namespace
}  // namespace quillane::test
