// The loadout library: the cache file, the selector, the autosave to the file and the service,
// the reload and the poll's merge, the active loadout, and the gear sets.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "api/quillane_client.h"
#include "core/config.h"
#include "hunt/hunt_events.h"
#include "loadout/loadout_record.h"
#include "loadouts/loadout_records.h"
#include "support/fake_token_provider.h"
#include "support/written_config.h"
#include "ui/tools/loadout/loadout_fixture.h"
#include "ui/tools/loadout/loadout_transfer_dialogs.h"

namespace quillane::test {
namespace {

// Covers the library from its plain helpers up to whole pages run against a fake service, a fake
// sign-in and a cache file in the test's folder. An edit goes from the form to a pending save,
// then to the library's file and, when signed in, to the service as a POST for a new record or a
// PUT for a stored one. Reloads and polls bring the service's list back and merge it. Replies
// arrive through the event loop, so tests wait on library_synced, a request count or a label
// before they assert. A null or "local-" id marks a record the service has not stored.
Json record_named(const std::string& id, const std::string& name, const std::string& weapon = "") {
    Json record = loadout::create_empty_loadout();
    // No id is stored as null, not as an empty string; record_id() reads it back as "".
    record["Id"] = id.empty() ? Json(nullptr) : Json(id);
    record["Name"] = name;
    if (!weapon.empty()) record["Gear"]["Weapon"]["Name"] = weapon;
    return record;
}

// Builds the service's envelope around a record: id and name stand both outside and inside data,
// as the page expects when it unwraps a reply.
Json server_record(const std::string& id, const std::string& name, const std::string& stamp,
                   const std::string& weapon = "") {
    Json data = record_named(id, name, weapon);
    Json server = {{"id", id}, {"name", name}, {"data", data}, {"public", false}, {"share_code", ""}};
    // Without a stamp the key is left out altogether, which is how a test produces a record whose
    // change time is unknown.
    if (!stamp.empty()) server["last_update"] = stamp;
    return server;
}

// Reduces a list to its ids in order, so merges can be compared in one line. A record with a null
// id appears as "".
std::vector<std::string> ids_of(const Json& list) {
    std::vector<std::string> ids;
    for (const Json& record : list) ids.push_back(record_id(record));
    return ids;
}

TEST(LoadoutCacheFile, IsAnIndentedAsciiArrayInRecordOrderAndBadFilesReadAsEmpty) {
    testing::TempDir dir;
    // The folder "new" does not exist yet; writing the cache has to create it.
    const auto file = dir.path() / "new" / "loadouts.json";
    // Name, Id, A is deliberately not alphabetical, so a writer that sorted the keys would fail
    // the comparison below.
    Json list = Json::array({Json{{"Name", "Zo\u00eb"}, {"Id", nullptr}, {"A", 1}}});
    write_loadout_cache(file, list);
    const std::string text = testing::read_file(file);
    EXPECT_EQ(text, "[\n  {\n    \"Name\": \"Zo\\u00eb\",\n    \"Id\": null,\n    \"A\": 1\n  }\n]");
    EXPECT_EQ(read_loadout_cache(file), list);
    // No temporary file may stay beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));

    // One text is cut off in the middle, the other is valid JSON but an object instead of an
    // array. Both must give an empty list and a reason.
    const std::pair<const char*, const char*> bad[] = {{"broken", "[{\"Name\": "}, {"object", "{\"Name\": 1}"}};
    for (const auto& [name, content] : bad) {
        testing::write_file(dir.path() / name, content);
        std::string error;
        EXPECT_EQ(read_loadout_cache(dir.path() / name, &error), Json::array()) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    // A file that is not there is simply an empty library, and the error argument may be omitted.
    EXPECT_EQ(read_loadout_cache(dir.path() / "missing.json"), Json::array());
}

TEST(LoadoutLabel, NamesWeaponsAndSets) {
    struct Case {
        Json record;
        const char* label;
    };
    // "New Loadout" is the default name and counts as no name, so the label falls back to the
    // weapon, with the armor set in brackets when there is one.
    Json armored = record_named("", "New Loadout", "Herman ARK-0");
    armored["Gear"]["Armor"]["SetName"] = "Ghost";
    const Case cases[] = {
        {record_named("", "  Mine  "), "Mine"},
        {armored, "Herman ARK-0 (Ghost)"},
        {record_named("", "New Loadout", "Herman ARK-0"), "Herman ARK-0"},
        {record_named("", ""), "New Loadout"},
    };
    // A real name wins and is trimmed; with neither name, weapon nor set the label is the default
    // name itself.
    for (const Case& c : cases) EXPECT_EQ(get_loadout_label(c.record), c.label);
}

TEST(LoadoutServerRecord, UnwrapsDataWithTheServerIdAndWrapsTheWholeRecord) {
    const Json server = server_record("s1", "A", "t1");
    const Json record = unwrap_server_record(server);
    EXPECT_EQ(record["Id"], "s1");
    EXPECT_EQ(record["public"], false);
    EXPECT_EQ(record["share_code"], "");
    // The stamp stays out of the record, so the page has to remember it separately to notice
    // changes made elsewhere.
    EXPECT_FALSE(record.contains("last_update"));
    const Json body = wrap_for_server(record);
    EXPECT_EQ(body["name"], "A");
    // The whole record travels as data, including its Id and the sharing fields that are repeated
    // outside it.
    EXPECT_EQ(body["data"], record);
    EXPECT_EQ(body["public"], false);
}

// Replies that the fake service holds until the test lets them go.
class Gate {
public:
    // Runs on the service's handler thread and holds the reply until open(). The predicate is
    // tested before sleeping, so a call after open() returns at once. The limit of 20 seconds
    // keeps a test that fails early from hanging for good.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    // True once a request has reached the handler, and true from then on, because the count never
    // goes down. Tests poll it inside run_events_until, which keeps the page's event loop running
    // meanwhile.
    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    // Opens for good: every held reply goes out and later ones pass straight through, so a test
    // can hold traffic just once. The flag is set under the lock so that a thread about to sleep
    // cannot miss the change.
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

// Joins a page to a fake service, a fake sign-in, one shared library and prompts that answer from
// member variables. A test sets the replies, the cache and the sign-in first and then calls
// library_page(), since the page loads when it is shown.
class LoadoutLibraryTest : public LoadoutFixture {
protected:
    LoadoutLibraryTest() {
        config.set(&AppConfig::quillane_base_url, web.base_url());
        QuillaneClient::Options options;
        // Pauses the transport asks for return at once, so they cost the tests no time.
        options.transport.wait = [](std::chrono::milliseconds) {};
        web_client = std::make_unique<QuillaneClient>(config, &auth, &bus, options);
        // The default for tests that set no list of their own: the first reload succeeds and finds
        // nothing on the service.
        web.reply("GET", "/api/tools/loadout", 200, "[]");
        hooks.cache_file = cache();
        // Library, hooks and write_cache() share one path, so what a test puts in the file is what
        // the page lists.
        library = std::make_shared<loadouts::LoadoutLibrary>(cache(), &bus);
        hooks.library = library;
        // The prompts count the question and read the answer when called, so a test can change its
        // answer halfway through.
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
    // Releases a reply that is still held before the members go; otherwise closing the service
    // could wait out the gate's 20 seconds.
    ~LoadoutLibraryTest() override { gate.open(); }

    std::filesystem::path cache() const { return dir.path() / "cache" / "loadouts.json"; }
    // Writes the file directly, past the library, so it belongs before the page is made. The
    // library object exists by then and must read the file later than its own construction.
    void write_cache(const Json& list) { write_loadout_cache(cache(), list); }
    // The file once the library has written what it was given.
    Json cached() const {
        library->flush();
        return read_loadout_cache(cache());
    }

    // The fixture's services plus the client that talks to the fake service.
    ToolServices web_services() {
        ToolServices s = services();
        s.quillane_client = web_client.get();
        return s;
    }
    // A shown page whose catalogue and first reload are done.
    std::unique_ptr<LoadoutPage> library_page() {
        auto page = std::make_unique<LoadoutPage>(web_services(), hooks);
        int synced = 0;
        // Connected before show(), so the first sync cannot slip by unseen.
        QObject::connect(page.get(), &LoadoutPage::library_synced, [&synced] { ++synced; });
        page->resize(1000, 700);
        page->show();
        EXPECT_TRUE(testing::run_events_until([&] { return page->catalogue_loaded(); }));
        // Signed out there is no reload to wait for, and waiting on one would only time out.
        if (auth.signed_in) {
            EXPECT_TRUE(testing::run_events_until([&] { return synced > 0; }));
        }
        // The lambda refers to a local counter. It has to be disconnected before the page is
        // handed out, or the next sync would write to a variable that is gone.
        QObject::disconnect(page.get(), &LoadoutPage::library_synced, nullptr, nullptr);
        return page;
    }
    // Runs an action and waits for the sync that follows it. Listening starts before the action,
    // so even a sync raised during the call counts. Returns false when none came in time, which is
    // why callers assert on it.
    static bool sync(LoadoutPage& page, const std::function<void()>& action) {
        int synced = 0;
        auto connection = QObject::connect(&page, &LoadoutPage::library_synced, [&synced] { ++synced; });
        action();
        const bool done = testing::run_events_until([&] { return synced > 0; });
        QObject::disconnect(connection);
        return done;
    }
    // Answers a route only once the gate is open. The body is captured by value because the
    // handler outlives this call. All held routes share the one gate.
    void hold(const std::string& method, const std::string& path, std::string body) {
        web.on(method, path, [this, body](const httplib::Request&, httplib::Response& response) {
            gate.wait();
            response.set_content(body, "application/json");
        });
    }

    // Declared before the service and so destroyed after it, as held handlers still use the gate
    // while the service shuts down.
    Gate gate;
    testing::FakeService web;
    testing::FakeTokenProvider auth;
    std::unique_ptr<QuillaneClient> web_client;
    LoadoutHooks hooks;
    std::shared_ptr<loadouts::LoadoutLibrary> library;
    int questions = 0;
    int conflicts = 0;
    // By default a question leaves things as they were: the switch is cancelled, and on a conflict
    // the local edits stay.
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
    // The star belongs to the selector's text only; the name field below shows the plain name.
    EXPECT_EQ(selector->itemText(1), QString::fromUtf8("\u2605 B\u00e9ta"));
    EXPECT_EQ(selector->currentIndex(), 1);
    EXPECT_EQ(page->name_input()->text(), QString::fromUtf8("B\u00e9ta"));
    // Signed out, the page must not even ask the service for its list.
    EXPECT_EQ(web.count("GET", "/api/tools/loadout"), 0u);
}

// The program hands every Loadout Manager its one library: the page keeps its records there, not
// in a file of its own, and leaves the library working when it goes.
TEST_F(LoadoutLibraryTest, APageKeepsItsRecordsInTheProgramsLibraryAndLeavesItWhenItGoes) {
    auth.signed_in = false;
    write_cache(Json::array({record_named("a", "Alpha")}));
    ToolServices shared = web_services();
    // The library comes in through the services this time. The hooks lose theirs and name another
    // file, so a page that kept its own copy would give itself away by creating "elsewhere".
    shared.loadout_library = library.get();
    LoadoutHooks own = hooks;
    own.library.reset();
    own.cache_file = dir.path() / "elsewhere" / "loadouts.json";
    auto page = std::make_unique<LoadoutPage>(shared, own);
    page->show();
    ASSERT_TRUE(testing::run_events_until([&] { return page->catalogue_loaded(); }));
    EXPECT_EQ(page->cache_file(), cache());
    ASSERT_EQ(page->loadout_selector()->count(), 1);
    page->field("weapon")->setText("Herman ARK-0");
    EXPECT_TRUE(page->flush_pending_save());
    // The page is destroyed before the file is read, so the edit must already be in the library's
    // hands.
    page.reset();
    EXPECT_EQ(cached()[0]["Gear"]["Weapon"]["Name"], "Herman ARK-0");
    EXPECT_FALSE(std::filesystem::exists(own.cache_file));
    // The library still accepts and writes records after the page has gone, so the page neither
    // owns nor closes it.
    library->write(Json::array({record_named("b", "Beta")}));
    EXPECT_EQ(ids_of(cached()), std::vector<std::string>{"b"});
}

TEST_F(LoadoutLibraryTest, AReloadListsTheServersRecordsThenTheClientsOwn) {
    // Three origins: "gone" has a service id the service no longer lists, so it was deleted there
    // and is dropped. The record without an id and the "local-" one were made here and stay,
    // placed after the service's own.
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
    // setText emits textChanged just as typing does, which marks the page dirty and starts the
    // save delay.
    page->field("weapon")->setText("Herman ARK-0");
    EXPECT_TRUE(page->save_pending());
    // No flush here: the test waits out the real delay in the event loop, then expects exactly one
    // PUT.
    ASSERT_TRUE(testing::run_events_until([&] { return web.count("PUT", "/api/tools/loadout/s1") == 1; }));
    const auto requests = web.requests();
    const Json body = Json::parse(requests.back().body);
    EXPECT_EQ(body["name"], "Server");
    // The id inside the stored data must match the one in the address, as the record is unwrapped
    // again on the next reload.
    EXPECT_EQ(body["data"]["Id"], "s1");
    EXPECT_EQ(body["data"]["Gear"]["Weapon"]["Name"], "Herman ARK-0");
    EXPECT_EQ(cached()[0]["Gear"]["Weapon"]["Name"], "Herman ARK-0");
    EXPECT_FALSE(page->dirty());
}

TEST_F(LoadoutLibraryTest, ANewLoadoutIsCreatedOnceAndSavesMadeMeanwhileFollowWithItsId) {
    // Holding the reply keeps the creation in flight, which opens the window this test is about.
    hold("POST", "/api/tools/loadout", R"({"id":"srv-9","last_update":"t1"})");
    web.reply("PUT", "/api/tools/loadout/srv-9", 200, R"({"last_update":"t2"})");
    auto page = library_page();
    page->on_new_loadout();
    // The new record has a local id at once, so it can be edited and marked active before the
    // service has answered.
    const std::string local = record_id(*page->current_loadout());
    EXPECT_TRUE(local.starts_with("local-")) << local;
    EXPECT_EQ(page->current_loadout()->at("Name"), "Loadout 1");
    // Marked under the local id on purpose: once the service answers, the mark has to move to
    // "srv-9" along with the record.
    page->on_set_active();
    EXPECT_EQ(config.get(&AppConfig::active_loadout_id), std::optional<std::string>(local));

    page->field("weapon")->setText("Herman ARK-0");
    // Starts the save now instead of after the delay, so the POST is out before the next edit.
    page->flush_pending_save();
    ASSERT_TRUE(testing::run_events_until([&] { return gate.waiting(); }));
    // A second save while the first is out. Sending another POST would create the loadout twice,
    // so it has to wait for the id and follow as a PUT.
    page->field("weapon")->setText("Rifle(L)");
    page->flush_pending_save();
    EXPECT_TRUE(page->save_in_flight());
    ASSERT_TRUE(sync(*page, [&] { gate.open(); }));
    ASSERT_TRUE(testing::run_events_until([&] { return web.count("PUT", "/api/tools/loadout/srv-9") == 1; }));
    EXPECT_EQ(web.count("POST", "/api/tools/loadout"), 1u);
    EXPECT_EQ(record_id(*page->current_loadout()), "srv-9");
    EXPECT_EQ(config.get(&AppConfig::active_loadout_id), std::optional<std::string>("srv-9"));
    // The PUT carries the later weapon; the one sent with the POST must not win.
    EXPECT_EQ(Json::parse(web.requests().back().body)["data"]["Gear"]["Weapon"]["Name"], "Rifle(L)");
    EXPECT_EQ(record_id(cached()[0]), "srv-9");
}

TEST_F(LoadoutLibraryTest, APollTakesACleanServerCopySilentlyAndAsksOnceAboutUnsavedEdits) {
    // Replies are used in order: the first answers the page's opening reload, the others one poll
    // each. The stamp rises every time, and "s2" is gone from the second reply on.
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

    // Nothing is unsaved, so the newer copy replaces the form without a question. "s2" disappears
    // because the service dropped it, while the local record stays.
    ASSERT_TRUE(sync(*page, [&] { page->poll_loadouts(); }));
    EXPECT_EQ(conflicts, 0);
    EXPECT_EQ(page->field("weapon")->text(), "Rifle(L)");
    EXPECT_EQ(ids_of(page->loadouts()), (std::vector<std::string>{"s1", "local-x"}));
    EXPECT_TRUE(page->polling());

    page->name_input()->setText("Mine");  // unsaved; closing the box keeps it
    ASSERT_TRUE(sync(*page, [&] { page->poll_loadouts(); }));
    // The question comes up once. Since use_server is false, the edited name and the old weapon
    // both stay and the page remains dirty.
    EXPECT_EQ(conflicts, 1);
    EXPECT_EQ(page->field("weapon")->text(), "Rifle(L)");
    EXPECT_EQ(page->name_input()->text(), "Mine");
    EXPECT_TRUE(page->dirty());

    // The fourth reply differs from the third in its stamp alone and still raises the question.
    // This time the service's copy replaces the form and the dirty mark goes.
    use_server = true;
    ASSERT_TRUE(sync(*page, [&] { page->poll_loadouts(); }));
    EXPECT_EQ(conflicts, 2);
    EXPECT_EQ(page->field("weapon")->text(), "Mounted Cannon");
    EXPECT_EQ(page->name_input()->text(), "One");
    EXPECT_FALSE(page->dirty());
}

TEST_F(LoadoutLibraryTest, NoConflictBeforeAStampIsKnownNorWhileASaveIsOut) {
    // The first reply has no stamp, so when "t2" arrives there is nothing to compare it with and
    // no conflict can be claimed.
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
    // Waits until the PUT has reached the service, so the poll below really does overlap with a
    // save.
    ASSERT_TRUE(testing::run_events_until([&] { return gate.waiting(); }));
    page->name_input()->setText("Mine again");
    // The poll brings "t3" while the page's own save is out. The new stamp may stem from that
    // save, so no question is asked and the form keeps its text.
    ASSERT_TRUE(sync(*page, [&] { page->poll_loadouts(); }));
    EXPECT_EQ(conflicts, 0);
    EXPECT_EQ(page->name_input()->text(), "Mine again");
    // The record holds what was flushed, neither the service's "One" nor the later text that is
    // still only in the form.
    EXPECT_EQ(page->current_loadout()->at("Name"), "Mine");
    // Lets the held save finish inside the test, while the page is still there to take the reply.
    ASSERT_TRUE(sync(*page, [&] { gate.open(); }));
}

TEST_F(LoadoutLibraryTest, SetAsActivePublishesExactlyTheLoadoutItsWeaponAndItsFigures) {
    // The spaces around the weapon are deliberate: the published weapon_name must come out
    // trimmed.
    web.reply("GET", "/api/tools/loadout", 200,
              Json::array({server_record("s1", "One", "t1", " Herman ARK-0 ")}).dump());
    std::vector<Json> events;
    bus.subscribe(EVENT_ACTIVE_LOADOUT_CHANGED,
                  [&events](const ActiveLoadoutEvent& event) { events.push_back(Json(event)); });
    auto page = library_page();
    page->toolbar_button("Set as Active for Hunt")->click();
    // The event is not expected from the click itself, so the loop runs until it arrives.
    ASSERT_TRUE(testing::run_events_until([&] { return !events.empty(); }));
    std::vector<std::string> keys;
    for (const auto& [key, value] : events.front().items()) keys.push_back(key);
    // The exact key list in order, so an extra field in the event fails the test too.
    EXPECT_EQ(keys, (std::vector<std::string>{"loadout", "weapon_name", "stats"}));
    EXPECT_EQ(events.front()["weapon_name"], "Herman ARK-0");
    EXPECT_EQ(events.front()["loadout"]["Id"], "s1");
    EXPECT_TRUE(events.front()["stats"].is_object());
    EXPECT_EQ(testing::written_config(config).active_loadout_id, std::optional<std::string>("s1"));
    EXPECT_EQ(page->loadout_selector()->itemText(0), QString::fromUtf8("\u2605 One"));
}

TEST_F(LoadoutLibraryTest, AnUnsetMarkMatchesNoRecordWithoutId) {
    auth.signed_in = false;
    write_cache(Json::array({record_named("", "Offline")}));
    int published = 0;
    // With no active mark and a record without an id, both sides are "nothing". If they were
    // compared as equal, every recalculation of this record would publish it as active.
    bus.subscribe(EVENT_ACTIVE_LOADOUT_CHANGED, [&published] { ++published; });
    auto page = library_page();
    const int applied = page->evaluations_applied();
    page->field("weapon")->setText("Herman ARK-0");
    // Waits until the edit has been evaluated and no recalculation is left; checked earlier, a
    // count of zero would prove nothing.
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
    // The open loadout is the active one, "b", and the prompt confirms the deletion.
    page->on_delete();
    EXPECT_EQ(config.get(&AppConfig::active_loadout_id), std::nullopt);
    EXPECT_EQ(testing::written_config(config).active_loadout_id, std::nullopt);
    // Clearing the mark has to be announced as well, so that listeners do not go on with the
    // deleted loadout.
    EXPECT_TRUE(testing::run_events_until([&] { return published == 1; }));
    EXPECT_EQ(ids_of(cached()), (std::vector<std::string>{"a"}));
    // The remaining record moves into view; the index may not point past the shortened list.
    EXPECT_EQ(page->current_index(), 0);
}

TEST_F(LoadoutLibraryTest, CleanupStoresAnEditMadeAMomentBefore) {
    auth.signed_in = false;
    write_cache(Json::array({record_named("a", "Alpha")}));
    auto page = library_page();
    page->field("weapon")->setText("Herman ARK-0");
    ASSERT_TRUE(page->save_pending());
    // Stores the pending edit at once, as the delayed save would have no page left to run on.
    page->cleanup();
    EXPECT_EQ(cached()[0]["Gear"]["Weapon"]["Name"], "Herman ARK-0");
    EXPECT_FALSE(page->save_pending());
}

TEST_F(LoadoutLibraryTest, TheUnsavedQuestionCancelsOrStoresTheLoadoutLeft) {
    auth.signed_in = false;
    write_cache(Json::array({record_named("a", "Alpha"), record_named("b", "Beta")}));
    auto page = library_page();
    page->name_input()->setText("Alpha 2");
    // Cancel has to put the selector back on the loadout that is still open. That move is itself
    // an index change and must not ask again, hence a count of exactly one.
    page->loadout_selector()->setCurrentIndex(1);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(page->loadout_selector()->currentIndex(), 0);
    EXPECT_EQ(page->current_index(), 0);

    unsaved_answer = UnsavedChoice::Save;
    page->loadout_selector()->setCurrentIndex(1);
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(page->current_index(), 1);
    EXPECT_EQ(page->name_input()->text(), "Beta");
    // The edit is stored in the record being left, not in the one just opened.
    EXPECT_EQ(cached()[0]["Name"], "Alpha 2");
}

// --- Gear sets ----------------------------------------------------------------------------------

class GearSetTest : public LoadoutLibraryTest {
protected:
    // One cached record and no sign-in: the page opens on that record, and no service reply can
    // change it during the test.
    std::unique_ptr<LoadoutPage> page_with(const Json& record) {
        auth.signed_in = false;
        write_cache(Json::array({record}));
        return library_page();
    }
    // Reads the texts in order, so the names, the order and the star are checked together.
    static QStringList entries(QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        return texts;
    }
};

TEST_F(GearSetTest, TheFirstAddGivesSetOneStarredAndSetTwoActiveWithTheFormUnchanged) {
    auto page = page_with(record_named("a", "Alpha", "Herman ARK-0"));
    EXPECT_TRUE(page->set_combo("Weapon")->isHidden());
    // A loadout without sets hides the selector. The first add turns the present gear into Set 1,
    // the default, and makes a copy that becomes active, so there are two entries after one click.
    page->set_add_button("Weapon")->click();
    EXPECT_EQ(entries(page->set_combo("Weapon")), (QStringList{QString::fromUtf8("Set 1 \u2605"), "Set 2"}));
    EXPECT_EQ(page->set_combo("Weapon")->currentIndex(), 1);
    EXPECT_FALSE(page->set_rename_button("Weapon")->isHidden());
    EXPECT_FALSE(page->set_delete_button("Weapon")->isHidden());
    EXPECT_EQ(page->field("weapon")->text(), "Herman ARK-0");
    // No field changed, yet the sets are part of the record, so adding one has to count as an edit
    // and be saved.
    EXPECT_TRUE(page->dirty());
    EXPECT_TRUE(page->save_pending());
}

TEST_F(GearSetTest, SwitchingStoresTheSetLeftAndAMeleeSetShowsTheMatrix) {
    auto page = page_with(record_named("a", "Alpha", "Herman ARK-0"));
    page->add_set("Weapon");
    page->field("weapon")->setText("Castorian Combat Knife");
    EXPECT_FALSE(page->weapon_row("Matrix")->isHidden());
    // Leaving Set 2 stores the knife in it before Set 1 is loaded. The rows are then worked out
    // again for the rifle, so the Matrix row goes.
    page->set_combo("Weapon")->setCurrentIndex(0);
    EXPECT_EQ(page->field("weapon")->text(), "Herman ARK-0");
    EXPECT_TRUE(page->weapon_row("Matrix")->isHidden());
    // The direct call must behave as the selector does, and it brings back the knife stored a
    // moment ago.
    page->switch_set("Weapon", 1);
    EXPECT_EQ(page->field("weapon")->text(), "Castorian Combat Knife");
    EXPECT_FALSE(page->weapon_row("Matrix")->isHidden());
}

TEST_F(GearSetTest, AtMostTenSetsTheLastCannotBeDeletedAndABlankRenameChangesNothing) {
    auto page = page_with(record_named("a", "Alpha"));
    // The first add makes two sets and each later one adds another, so the ninth reaches ten and
    // the last three do nothing.
    for (int i = 0; i < 12; ++i) page->add_set("Armor");
    EXPECT_EQ(page->set_combo("Armor")->count(), MAX_SETS);
    // Blanks trim to an empty name, which leaves "Set 10" as it was; the next name is trimmed and
    // taken.
    set_name = QString("   ");
    page->rename_set("Armor");
    EXPECT_EQ(page->set_combo("Armor")->currentText(), "Set 10");
    set_name = QString("  Sniper ");
    page->rename_set("Armor");
    EXPECT_EQ(page->set_combo("Armor")->currentText(), "Sniper");
    // Nine deletions bring ten sets down to one, and the other three are refused. With one set
    // left there is nothing to choose, so the selector and the delete button hide again.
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
    // An accessory set spans three sections of the gear, so its entry groups them in one object.
    const Json accessories = {
        {"Clothing", gear["Clothing"]}, {"Consumables", gear["Consumables"]}, {"Pet", gear["Pet"]}};
    Json other_heal = gear["Healing"];
    other_heal["Name"] = "Other";
    // One section per case. Weapon: "Alt" matches the gear although "Main" is the default, so 1.
    // Armor: both match, so the first, 0, in spite of the default. Healing: neither matches, so
    // the default, 1. Accessories: both match with no default, so 0.
    record["Sets"] = {{"Weapon", {entry("Main", true, other_weapon), entry("Alt", false, gear["Weapon"])}},
                      {"Armor", {entry("A", false, gear["Armor"]), entry("B", true, gear["Armor"])}},
                      {"Healing", {entry("H1", false, other_heal), entry("H2", true, other_heal)}},
                      {"Accessories", {entry("X", false, accessories), entry("Y", false, accessories)}}};
    auto page = page_with(record);
    EXPECT_EQ(page->active_set_index("Weapon"), 1);
    EXPECT_EQ(page->active_set_index("Armor"), 0);
    EXPECT_EQ(page->active_set_index("Healing"), 1);
    EXPECT_EQ(page->active_set_index("Accessories"), 0);
    // Leaving a set writes the form into it. Had the page opened on the default "Main", this step
    // would store the wrong gear, so both entries are checked afterwards.
    page->switch_set("Weapon", 0);
    EXPECT_EQ(page->field("weapon")->text(), "Herman ARK-0");
    EXPECT_EQ((*page->get_sets("Weapon"))[1]["gear"]["Name"], "Rifle(L)");
    EXPECT_EQ((*page->get_sets("Weapon"))[0]["gear"]["Name"], "Herman ARK-0");
}

// --- Export, import and sharing ---

TEST(LoadoutTransfer, AShareCodeIsTheLastSegmentOfPlainLettersDigitsAndDashes) {
    // code is what was taken from the input even when it is refused, since the dialog names it in
    // its message. empty and valid are separate because an empty input is not the same as a bad
    // code.
    struct Case {
        const char* typed;
        const char* code;
        bool empty;
        bool valid;
    };
    // The text is trimmed and cut after the last slash. The code alone does not settle it: "../x"
    // yields the plain "x" and is still refused. Escapes are not decoded, so "a%2Fb" stays whole
    // and fails on its percent sign.
    const Case cases[] = {
        {"https://quillane.app/tools/loadouts/a1B2-c_3", "a1B2-c_3", false, true},
        {"  abc123  ", "abc123", false, true},
        {"abc/", "", true, false},
        {"   ", "", true, false},
        {"../x", "x", false, false},
        {"a?b", "a?b", false, false},
        {"a%2Fb", "a%2Fb", false, false},
        {"a#b", "a#b", false, false},
        {"..", "..", false, false},
        {"a b", "a b", false, false},
    };
    for (const Case& c : cases) {
        const ShareCodeInput input = parse_share_code(c.typed);
        EXPECT_EQ(input.code, c.code) << c.typed;
        EXPECT_EQ(input.empty, c.empty) << c.typed;
        EXPECT_EQ(input.valid, c.valid) << c.typed;
    }
    // Plain letters throughout, so it is the length of 65 that is refused.
    EXPECT_FALSE(parse_share_code(std::string(65, 'a')).valid);

    // A shared reply's data as a record or as text; its name, else the reply's, else none.
    EXPECT_EQ((*shared_loadout_from_reply(Json{{"name", "X"}, {"data", {{"Name", "Rifle kit"}}}}))["Name"],
              "Copy of Rifle kit");
    // The data may also be JSON in a string. It has no name here, so the one outside it is used
    // for the copy.
    EXPECT_EQ((*shared_loadout_from_reply(Json{{"name", "X"}, {"data", R"({"Gear": {}})"}}))["Name"], "Copy of X");
    // Without a data field the reply itself is taken as the record; with no name anywhere there is
    // nothing to be a copy of.
    EXPECT_EQ((*shared_loadout_from_reply(Json{{"Gear", Json::object()}}))["Name"], "Imported Loadout");
    // Text that does not parse gives no loadout at all, unlike a wrong type inside a parsed
    // record, which is replaced.
    EXPECT_EQ(shared_loadout_from_reply(Json{{"data", "{broken"}}), std::nullopt);
    // The slash at the end of the base address must not be doubled.
    EXPECT_EQ(loadout_share_link("https://quillane.app/", "abc"), "https://quillane.app/tools/loadouts/abc");
}

TEST(LoadoutTransfer, AnOutsideRecordIsFittedToTheEditorsShape) {
    // Wrong types are mixed with good values at every level, to show that repair happens per
    // value: a bad neighbour must not cost a good entry, and the result always has the shape the
    // editor reads.
    const Json fitted = fit_loadout_record(Json::parse(R"({
        "Name": 5, "Gear": {"Weapon": "oops", "Armor": {"SetName": "Ghost", "ManageIndividual": "yes"},
                            "Clothing": [1, {"Name": "Hat"}], "Pet": {"Name": ["x"]}},
        "Sets": {"Weapon": [3, {"name": 9, "gear": {"Name": "Rifle", "Enhancers": "no"}, "markup": {"Weapon": 120, "Ammo": "x"}}]},
        "Skill": {"Hit": "high"}, "Markup": {"Armors": {"Head": "z"}}, "Extra": true})"));
    const Json empty = loadout::create_empty_loadout();
    EXPECT_EQ(fitted["Name"], "New Loadout");
    // A section that is not an object is replaced as a whole by the empty loadout's.
    EXPECT_EQ(fitted["Gear"]["Weapon"], empty["Gear"]["Weapon"]);
    EXPECT_EQ(fitted["Gear"]["Armor"]["SetName"], "Ghost");
    // "yes" is text, not a boolean, so it falls back to false while the set name beside it is
    // kept.
    EXPECT_EQ(fitted["Gear"]["Armor"]["ManageIndividual"], false);
    // List entries that are not objects are dropped, not replaced by blanks.
    EXPECT_EQ(fitted["Gear"]["Clothing"], Json::parse(R"([{"Name": "Hat"}])"));
    EXPECT_EQ(fitted["Gear"]["Pet"]["Name"], nullptr);
    EXPECT_EQ(fitted["Skill"]["Hit"], 200);
    EXPECT_EQ(fitted["Markup"]["Armors"]["Head"], 100);
    EXPECT_FALSE(fitted.contains("Extra"));
    ASSERT_EQ(fitted["Sets"]["Weapon"].size(), 1u);
    const Json& set = fitted["Sets"]["Weapon"][0];
    // The stray 3 is dropped first, so the remaining set stands first and its unusable name 9
    // becomes "Set 1".
    EXPECT_EQ(set["name"], "Set 1");
    EXPECT_EQ(set["gear"]["Name"], "Rifle");
    EXPECT_EQ(set["gear"]["Enhancers"], empty["Gear"]["Weapon"]["Enhancers"]);
    // Inside a set a bad markup is removed and not filled with 100, unlike the record's own Markup
    // above.
    EXPECT_EQ(set["markup"], Json::parse(R"({"Weapon": 120})"));
}

// Adds answers for files, messages, the clipboard and dialogs, so exports, imports and sharing run
// without a real box on screen. Tests fill file_answer before they act and read the recorded texts
// afterwards.
class LoadoutTransferTest : public LoadoutLibraryTest {
protected:
    LoadoutTransferTest() {
        hooks.prompts.save_file = [this](QWidget*, const QString&, const QString& proposed) -> std::optional<QString> {
            proposed_names.push_back(proposed);
            return file_answer;
        };
        // Saving and opening share one answer, so an export can be imported again without naming
        // the file twice.
        hooks.prompts.open_file = [this](QWidget*, const QString&) -> std::optional<QString> { return file_answer; };
        hooks.prompts.inform = [this](QWidget*, const QString& title, const QString& text) {
            messages.push_back(title + ": " + text);
        };
        // This copies the function, so it has to come after inform is assigned. Both kinds of box
        // land in messages.
        hooks.prompts.warn = hooks.prompts.inform;
        hooks.prompts.copy_text = [this](const QString& text) {
            copied.push_back(text);
            return true;
        };
        // Shows the dialog without waiting for it to close; a modal call would not return until
        // someone answered it.
        hooks.prompts.show_dialog = [this](QDialog* dialog) {
            opened = dialog;
            dialog->show();
        };
    }
    // Gives the open dialog as the wanted type, or null when it is gone or of another kind, so
    // callers assert before using it.
    template <class Dialog>
    Dialog* dialog() const {
        return qobject_cast<Dialog*>(opened.data());
    }

    std::optional<QString> file_answer;
    std::vector<QString> proposed_names;
    std::vector<QString> messages;
    std::vector<QString> copied;
    // Turns null by itself when the dialog is deleted, which lets a test wait for that.
    QPointer<QDialog> opened;
};

TEST_F(LoadoutTransferTest, ExportWritesTheFormAndImportAddsItAgainUnderANewId) {
    auth.signed_in = false;
    write_cache(Json::array({record_named("local-1", "Z\u00fcrich Kit", "Herman ARK-0")}));
    auto page = library_page();
    const auto file = dir.path() / "out" / "kit.json";
    std::filesystem::create_directories(file.parent_path());
    file_answer = QString::fromStdString(file.string());
    page->on_export();
    EXPECT_EQ(proposed_names, std::vector<QString>{QString::fromUtf8("Z\u00fcrich Kit.json")});
    const std::string text = testing::read_file(file);
    EXPECT_NE(text.find("\"Z\\u00fcrich Kit\""), std::string::npos);
    const Json written = Json::parse(text);
    EXPECT_TRUE(written["Id"].is_null());  // the server has not stored it
    EXPECT_FALSE(written.contains("share_code"));
    EXPECT_FALSE(written.contains("public"));
    EXPECT_EQ(written["Gear"]["Weapon"]["Name"], "Herman ARK-0");
    // rfind with position 0 looks only at the start, so this asks whether the text begins with Id,
    // written out even though it is null.
    EXPECT_EQ(text.rfind("{\n  \"Id\": null", 0), 0u);

    page->on_import();
    auto* import = dialog<LoadoutImportDialog>();
    ASSERT_NE(import, nullptr);
    import->file_button()->click();
    EXPECT_EQ(import->status_label()->text(), QString::fromUtf8("Imported: Z\u00fcrich Kit"));
    ASSERT_EQ(page->loadouts().size(), 2u);
    // The imported loadout is opened at once, next to the original.
    EXPECT_EQ(page->current_index(), 1);
    const std::string second = record_id(page->loadouts()[1]);
    // The file has no id, so the import gets a fresh local one and cannot overwrite the loadout it
    // came from.
    EXPECT_TRUE(second.starts_with("local-"));
    EXPECT_NE(second, "local-1");
    EXPECT_EQ(ids_of(cached()), (std::vector<std::string>{"local-1", second}));

    // Several imports per opening: an array, broken UTF-8, an Id of the library, wrong types.
    const std::pair<const char*, const char*> files[] = {
        {"array.json", "[{\"Name\": \"A\"}]"},
        {"broken.json", "{\"Name\": \"\xff\xfe\"}"},
        {"same-id.json", "{\"Id\": \"local-1\", \"Name\": \"Again\"}"},
        {"types.json", "{\"Name\": [1], \"Gear\": 7, \"Sets\": \"none\"}"},
    };
    std::vector<QString> statuses;
    // The same dialog takes all the files, so a failed import must leave it ready for the next.
    for (const auto& [name, content] : files) {
        testing::write_file(dir.path() / name, content);
        file_answer = QString::fromStdString((dir.path() / name).string());
        import->file_button()->click();
        statuses.push_back(import->status_label()->text());
    }
    // Valid JSON, but a list is not a loadout, so it has its own message; the broken bytes after
    // it fail while being read.
    EXPECT_EQ(statuses[0], "Invalid loadout file.");
    EXPECT_TRUE(statuses[1].startsWith("Error: ")) << statuses[1].toStdString();
    EXPECT_EQ(statuses[2], "Imported: Again");
    EXPECT_EQ(statuses[3], "Imported: New Loadout");
    // Two of the four files were refused, so two loadouts join the two already there.
    ASSERT_EQ(page->loadouts().size(), 4u);
    // The id in the file belongs to another record here, so a new one has to be given out.
    EXPECT_NE(record_id(page->loadouts()[2]), "local-1");
    EXPECT_TRUE(page->loadouts()[3]["Gear"].is_object());
    EXPECT_EQ(page->loadouts()[3]["Name"], "New Loadout");

    // Signed in later, the imported records survive the reload and are created.
    web.reply("POST", "/api/tools/loadout", 200, R"({"id": "srv-9", "last_update": "t1"})");
    auth.signed_in = true;
    // The service's list is still empty. All four records have local ids, so the reload keeps them
    // instead of treating them as deleted elsewhere.
    ASSERT_TRUE(sync(*page, [&] { page->on_auth_changed(true); }));
    EXPECT_EQ(page->loadouts().size(), 4u);

    // A write that fails says so.
    file_answer = QString::fromStdString((dir.path() / "missing-folder" / "x.json").string());
    std::filesystem::create_directories(dir.path() / "missing-folder" / "x.json");  // a folder in the way
    page->on_export();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().startsWith("Export Failed: ")) << messages.back().toStdString();
}

TEST_F(LoadoutTransferTest, ASharedLoadoutIsFetchedByItsCodeAndImportedAsACopy) {
    web.reply(
        "GET", "/api/tools/loadout/share/abc123", 200,
        Json{{"name", "Mine"}, {"data", {{"Name", "Hunt kit"}, {"public", true}, {"share_code", "abc123"}}}}.dump());
    web.reply("GET", "/api/tools/loadout/share/text1", 200, Json{{"name", "Texty"}, {"data", "{\"Gear\": {}}"}}.dump());
    web.reply("POST", "/api/tools/loadout", 200, R"({"id": "srv-2", "last_update": "t1"})");
    auto page = library_page();
    page->on_import();
    auto* import = dialog<LoadoutImportDialog>();
    ASSERT_NE(import, nullptr);
    // An empty code and two refused ones. None may reach the network, which the count of requests
    // for "x" confirms for the misleading one.
    for (const char* typed : {"abc/", "../x", "a?b"}) {
        import->code_field()->setText(typed);
        import->fetch_button()->click();
    }
    EXPECT_EQ(web.count("GET", "/api/tools/loadout/share/x"), 0u);
    EXPECT_EQ(import->status_label()->text(), "Share code 'a?b' not found.");

    import->code_field()->setText("https://quillane.app/tools/loadouts/abc123");
    import->fetch_button()->click();
    // Set by the click itself, before the loop runs. The button stays disabled until the reply, so
    // a second fetch cannot start meanwhile.
    EXPECT_EQ(import->status_label()->text(), "Fetching...");
    EXPECT_FALSE(import->fetch_button()->isEnabled());
    ASSERT_TRUE(testing::run_events_until([&] { return import->status_label()->text() != "Fetching..."; }));
    EXPECT_EQ(import->status_label()->text(), "Imported: Copy of Hunt kit");
    EXPECT_TRUE(import->fetch_button()->isEnabled());
    const Json& added = page->loadouts().back();
    EXPECT_EQ(added["Name"], "Copy of Hunt kit");
    // The sharing fields belong to the original on the service; kept here, they would make the
    // copy look shared under someone else's code.
    EXPECT_FALSE(added.contains("public"));
    EXPECT_FALSE(added.contains("share_code"));
    // The copy is then created on the service like any new loadout and takes the id from the
    // reply.
    ASSERT_TRUE(testing::run_events_until([&] { return record_id(page->loadouts().back()) == "srv-2"; }));

    import->code_field()->setText("text1");
    import->fetch_button()->click();
    ASSERT_TRUE(testing::run_events_until([&] { return import->status_label()->text() != "Fetching..."; }));
    EXPECT_EQ(import->status_label()->text(), "Imported: Copy of Texty");
    import->code_field()->setText("nope");
    import->fetch_button()->click();
    ASSERT_TRUE(testing::run_events_until([&] { return import->status_label()->text() != "Fetching..."; }));
    EXPECT_EQ(import->status_label()->text(), "Share code 'nope' not found.");

    // A fetch that ends after its dialog closed adds the loadout and touches no dialog.
    hold("GET", "/api/tools/loadout/share/late", Json{{"data", {{"Name", "Late"}}}}.dump());
    import->code_field()->setText("late");
    import->fetch_button()->click();
    import->reject();
    // Waits until the dialog has really been deleted, and only then lets the reply out, so the
    // result is sure to arrive after it.
    ASSERT_TRUE(testing::run_events_until([&] { return opened.isNull(); }));
    gate.open();
    ASSERT_TRUE(testing::run_events_until([&] { return page->loadouts().back()["Name"] == "Copy of Late"; }));
}

TEST_F(LoadoutTransferTest, SharingNeedsASignInAndAStoredLoadoutAndKeepsTheServersTime) {
    web.reply("GET", "/api/tools/loadout", 200, Json::array({server_record("s1", "Served", "t1")}).dump());
    // Echoes the public flag and gives a code only while sharing is on, so the dialog has to take
    // the code from the reply.
    web.on("PUT", "/api/tools/loadout/s1", [](const httplib::Request& request, httplib::Response& response) {
        const Json body = Json::parse(request.body);
        const bool on = body["public"].get<bool>();
        response.set_content(
            Json{{"id", "s1"}, {"public", on}, {"share_code", on ? "pub77" : ""}, {"last_update", "t2"}}.dump(),
            "application/json");
    });
    auto page = library_page();
    ASSERT_EQ(page->loadouts().size(), 1u);
    page->on_share();
    auto* share = dialog<LoadoutShareDialog>();
    ASSERT_NE(share, nullptr);
    EXPECT_FALSE(share->public_box()->isChecked());
    EXPECT_FALSE(share->link_field()->isEnabled());
    share->public_box()->setChecked(true);
    EXPECT_EQ(share->status_label()->text(), "Saving...");
    // Locked while the request is out, so the flag cannot be flipped again before the answer.
    EXPECT_FALSE(share->public_box()->isEnabled());
    ASSERT_TRUE(testing::run_events_until([&] { return share->status_label()->text() != "Saving..."; }));
    EXPECT_EQ(share->status_label()->text(), "Sharing enabled.");
    const QString link = QString::fromStdString(web.base_url() + "/tools/loadouts/pub77");
    EXPECT_EQ(share->link_field()->text(), link);
    EXPECT_TRUE(share->link_field()->isEnabled());
    share->copy_button()->click();
    EXPECT_EQ(copied, std::vector<QString>{link});
    EXPECT_EQ(share->status_label()->text(), "Copied to clipboard.");
    // The code is also stored in the page's record, not just shown in the dialog.
    EXPECT_EQ(page->loadouts()[0]["share_code"], "pub77");
    const Json body = Json::parse(web.requests().back().body);
    EXPECT_EQ(body["public"], true);

    // The server's new time is remembered: the next poll sees no change made elsewhere.
    web.reply("GET", "/api/tools/loadout", 200, Json::array({server_record("s1", "Served", "t2")}).dump());
    // Makes the page dirty on purpose: with unsaved edits a stamp it did not know would raise the
    // question. "t2" came with the reply to the PUT, so none is expected.
    page->name_input()->setText("Served, renamed");
    ASSERT_TRUE(sync(*page, [&] { page->poll_loadouts(); }));
    EXPECT_EQ(conflicts, 0);

    // Switching off also clears the link, as the reply no longer carries a code.
    share->public_box()->setChecked(false);
    ASSERT_TRUE(testing::run_events_until([&] { return share->status_label()->text() == "Sharing disabled."; }));
    EXPECT_TRUE(share->link_field()->text().isEmpty());
    EXPECT_FALSE(share->link_field()->isEnabled());
    share->reject();

    // Signed out, or a loadout the server has not stored: a box, no dialog.
    opened = nullptr;
    // The rename above may still be unsaved, and the default answer would cancel the new loadout.
    unsaved_answer = UnsavedChoice::Discard;
    page->on_new_loadout();
    ASSERT_TRUE(record_id(*page->current_loadout()).starts_with("local-"));
    page->on_share();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.back(), "Share: Save the loadout first before sharing.");
    auth.signed_in = false;
    // The open loadout is still a local one, yet the message is about the sign-in, so that check
    // comes first.
    page->on_share();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages.back(), "Share: You must be logged in to share loadouts.");
    EXPECT_TRUE(opened.isNull());
}

}  // namespace
}  // namespace quillane::test
