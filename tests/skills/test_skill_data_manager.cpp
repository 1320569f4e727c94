// The skill data manager over a real store file, a fake web service and a fake data API on
// 127.0.0.1, with a login that reports signed in.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/store/database.h"
#include "skills/skill_data_manager.h"
#include "skills/skill_store.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeService;

// The pull is a GET and the push a PUT on this one path, so fake replies are set per method and
// puts() filters on both method and path.
constexpr const char* SKILLS_PATH = "/api/tools/skills";

// A reply the test holds back until it opens the gate.
class Gate {
public:
    // Returns once a request handler is inside hold(), which proves that the request has reached
    // the service. It returns at once if that has already happened.
    void wait_arrival() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return arrived_; });
    }
    // Runs on the thread that serves the request. It reports the arrival and then sleeps; the wait
    // releases the mutex, which is what lets open() get in. Each waiter tests its own flag, so one
    // condition variable can carry both events and an open() that comes before hold() is not lost.
    void hold() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // The flag is never reset: once open, the gate lets later requests through without a stop.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;  // guards arrived_ and open_
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

// Sets only the name and the points; the rest of the reading keeps its defaults.
SkillReading reading(const std::string& name, double points) {
    SkillReading r;
    r.skill_name = name;
    r.current_points = points;
    return r;
}

class SkillDataManagerTest : public ::testing::Test {
protected:
    // The fake addresses go into the config before the clients are built from it, so it makes no
    // difference whether a client reads its address when it is built or at each request.
    SkillDataManagerTest() {
        config.set(&AppConfig::api_base_url, data_api.base_url());
        config.set(&AppConfig::quillane_base_url, web.base_url());
        DataClient::Options data_options;
        data_options.cache_dir = dir.path() / "cache";
        // A clock that stands still, so nothing the data client measures by it can grow old during
        // a test.
        data_options.clock = [] { return 1'800'000'000.0; };
        // The pause hook does nothing here and in the web client below, so tests that answer 500
        // or 503 do not sit through real pauses.
        data_options.transport.wait = [](std::chrono::milliseconds) {};
        data_client = std::make_unique<DataClient>(config, data_options);
        QuillaneClient::Options web_options;
        web_options.transport.wait = [](std::chrono::milliseconds) {};
        // The token provider is passed by address: a test can change auth.signed_in later and the
        // client built here is affected.
        web_client = std::make_unique<QuillaneClient>(config, &auth, &bus, web_options);
    }

    // Each call gives a new manager with its own values in memory, while the clients and the store
    // file are shared. False passes a null pointer for that collaborator, which is how the tests
    // express "no service" and "no database".
    std::unique_ptr<SkillDataManager> make(bool service = true, bool store = true) {
        return std::make_unique<SkillDataManager>(*data_client, service ? web_client.get() : nullptr,
                                                  store ? &db : nullptr);
    }

    // Writes to the store behind the manager's back, so a manager that already exists does not
    // have the values in memory until it loads or syncs. Dirty values count as waiting for upload.
    // Each seeded value also adds a history row, which tests that count rows have to allow for.
    void seed(const Json& values, const std::string& source, bool dirty) {
        SkillStore(db).upsert_local_skill_values(values, source, dirty);
    }
    // Reads the database, not the manager's memory; tests compare both because they can differ.
    std::map<std::string, double> stored() { return SkillStore(db).get_local_skill_values(); }
    std::map<std::string, double> pending() { return SkillStore(db).get_dirty_local_skill_values(); }
    // History rows of one skill with one source.
    long long rows(const std::string& skill, const std::string& source) {
        // Opens the file named by db_path rather than using db, so a test that points db_path at
        // another store, as the merge cases do, has its rows counted there.
        testing::RawConnection raw(db_path);
        return raw.scalar("SELECT COUNT(*) FROM local_skill_history WHERE skill_name = '" + skill + "' AND source = '" +
                          source + "'");
    }
    // Counts over all skills and sources. Tests take it before and after an operation to show that
    // nothing was recorded.
    long long history_count() {
        testing::RawConnection raw(db_path);
        return raw.scalar("SELECT COUNT(*) FROM local_skill_history");
    }

    // Bodies in the order of the request log, including pushes that the service answered with an
    // error. Call web.clear_requests() first when earlier uploads should not be counted.
    std::vector<Json> puts() {
        std::vector<Json> bodies;
        for (const auto& r : web.requests())
            if (r.method == "PUT" && r.path == SKILLS_PATH) bodies.push_back(Json::parse(r.body));
        return bodies;
    }

    // The order of these members matters. The path needs the directory and the database needs the
    // path; in destruction, which runs backwards, the clients go before the services, bus, token
    // provider and config they were built with, and the database closes before its directory is
    // removed.
    testing::TempDir dir;
    std::string db_path = dir.file("store.db");
    Database db{db_path};
    SharedConfig config;
    EventBus bus;
    testing::FakeTokenProvider auth;
    FakeService data_api;
    FakeService web;
    std::unique_ptr<DataClient> data_client;
    std::unique_ptr<QuillaneClient> web_client;
};

// One skill for each way of merging: A is 100 remotely but 120 locally and pending, so 120 wins; B
// exists only locally and stays at 5; C exists only remotely and comes in as 7; D and E are not
// numbers and are dropped. That makes the 3 skills of the log line. The two cases differ only in
// the answer to the push.
TEST_F(SkillDataManagerTest, SyncMergesRemoteLocalOnlyAndPendingValues) {
    struct Case {
        const char* name;
        int put_status;
        std::map<std::string, double> pending_after;
        const char* c_source;
        const char* logged;
    };
    const Case cases[] = {
        {"push accepted",
         200,
         {},
         "sync_pull_push",
         "Synced 3 skills from Quillane and pushed 1 pending local changes"},
        {"push refused",
         400,
         {{"A", 120}},
         "sync_pull",
         "Synced 3 skills from Quillane but 1 local changes are still pending upload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has its own store, since the first would otherwise leave A uploaded and C
        // known for the second. The directory is declared before the database so that the file is
        // closed before it is removed.
        testing::TempDir case_dir;
        Database case_db(case_dir.file("store.db"));
        // Redirects rows() to this case's file.
        db_path = case_dir.file("store.db");
        SkillStore(case_db).upsert_local_skill_values(Json{{"A", 120}}, "manual_correction", true);
        SkillStore(case_db).upsert_local_skill_values(Json{{"B", 5}}, "sync_pull", false);
        // The service is shared by the cases; without this, bodies[0] could be the push of the
        // case before.
        web.clear_requests();
        web.reply("GET", SKILLS_PATH, 200,
                  R"({"skills": {"A": 100, "C": 7, "D": "lots", "E": null}, "updated_at": "2026-01-01T00:00:00Z"})");
        web.reply("PUT", SKILLS_PATH, c.put_status, "{}");
        testing::LogCapture log;
        SkillDataManager manager(*data_client, web_client.get(), &case_db);

        EXPECT_TRUE(manager.sync_from_quillane());
        const std::map<std::string, double> merged{{"A", 120}, {"B", 5}, {"C", 7}};
        EXPECT_EQ(manager.get_all_values(), merged);
        auto bodies = puts();
        // Only the first push is compared, and the number of pushes is left open.
        ASSERT_FALSE(bodies.empty());
        // The push carries the whole merged map, not just the pending A, and is marked as an
        // import.
        EXPECT_EQ(bodies[0], Json::parse(R"({"skills": {"A": 120.0, "B": 5.0, "C": 7.0}, "trackImport": true})"));
        SkillStore store(case_db);
        EXPECT_EQ(store.get_local_skill_values(), merged);
        EXPECT_EQ(store.get_dirty_local_skill_values(), c.pending_after);
        // The source recorded for C depends on how the push went: sync_pull_push when it was
        // accepted, plain sync_pull when it was refused.
        EXPECT_EQ(rows("C", c.c_source), 1);
        EXPECT_TRUE(log.contains(c.logged));
    }
}

// B is stored as 5 but not pending, so the remote 6 replaces it. Compare A in the test above,
// where a pending value beats the remote one.
TEST_F(SkillDataManagerTest, SyncWithoutPendingValuesPullsAndPushesNothing) {
    seed(Json{{"B", 5}}, "remote_sync", false);
    web.reply("GET", SKILLS_PATH, 200, R"({"skills": {"A": 100, "B": 6}})");
    auto manager = make();
    EXPECT_TRUE(manager->sync_from_quillane());
    EXPECT_EQ(manager->skill_values(), (std::map<std::string, double>{{"A", 100}, {"B", 6}}));
    EXPECT_TRUE(puts().empty());
    EXPECT_EQ(rows("A", "sync_pull"), 1);
    EXPECT_EQ(rows("B", "sync_pull"), 1);
    EXPECT_TRUE(pending().empty());

    // Without a database the remote values are taken as they are and nothing is written.
    auto bare = make(true, false);
    // The first manager has already written to this file, so the check is on the difference and
    // not on zero.
    const long long before = history_count();
    EXPECT_TRUE(bare->sync_from_quillane());
    EXPECT_EQ(bare->skill_values(), (std::map<std::string, double>{{"A", 100}, {"B", 6}}));
    EXPECT_EQ(history_count(), before);
}

// Each case starts with Rifle at 10 in memory and must end the same way. The first four yield no
// map of values and return false. In the last a map does arrive, so the sync succeeds, but every
// entry is dropped in the merge and the empty outcome is not applied.
TEST_F(SkillDataManagerTest, SyncThatGetsNoValueMapChangesNothing) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool signed_in;
        bool result;
    };
    const Case cases[] = {
        {"no skills object", 200, R"({"skills": [1, 2]})", true, false},
        {"not an object", 200, "[]", true, false},
        {"server error", 500, "{}", true, false},
        {"signed out", 200, R"({"skills": {"A": 1}})", false, false},
        // An empty merge does not wipe the values in memory.
        {"only non-numbers", 200, R"({"skills": {"A": "x", "B": true}})", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auth.signed_in = c.signed_in;
        web.reply("GET", SKILLS_PATH, c.status, c.body);
        auto manager = make(true, false);
        // A live reading is present as well, to show that it does not slip into skill_values()
        // during a sync.
        manager->set_live_value("Live", 1);
        manager->apply_correction("Rifle", 10);  // its upload may fail: the value is in memory either way
        // Drops the correction's own upload from the log, so that puts() below shows only what the
        // sync sent.
        web.clear_requests();
        testing::LogCapture log;
        EXPECT_EQ(manager->sync_from_quillane(), c.result);
        EXPECT_EQ(manager->skill_values(), (std::map<std::string, double>{{"Rifle", 10}}));
        EXPECT_TRUE(puts().empty());
        if (c.result) {
            EXPECT_TRUE(log.contains("Merge produced empty skills but 1 in-memory values exist"));
        }
    }
    // Signed in again, so the false below comes from the missing service client and not from the
    // login.
    auth.signed_in = true;
    EXPECT_FALSE(make(false, true)->sync_from_quillane());
}

TEST_F(SkillDataManagerTest, CorrectionsImportsAndScansAreRecordedWithTheirSources) {
    web.reply("PUT", SKILLS_PATH, 200, "{}");
    auto manager = make();
    EXPECT_TRUE(manager->apply_correction("Rifle", 1500.5));
    // Numbers written as text are accepted: "250.25" is stored as 250.25. The second argument is
    // the import time, which both history rows carry.
    EXPECT_TRUE(manager->apply_imported_values(Json{{"Aim", "250.25"}, {"Anatomy", 40}}, "2026-02-01T10:00:00Z"));
    EXPECT_TRUE(manager->apply_scan_results({reading("Rifle", 1501), reading("Dexterity", 77)}));

    EXPECT_EQ(rows("Rifle", "manual_correction"), 1);
    EXPECT_EQ(rows("Aim", "manual_import"), 1);
    EXPECT_EQ(rows("Anatomy", "manual_import"), 1);
    EXPECT_EQ(rows("Rifle", "scan_complete"), 1);
    EXPECT_EQ(rows("Dexterity", "scan_complete"), 1);
    testing::RawConnection raw(db_path);
    // Only the two imported rows have this time; the correction and the scan are not stamped with
    // it.
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM local_skill_history WHERE imported_at = '2026-02-01T10:00:00Z'"), 2);

    // Corrections replace the current values only; imports and scans are new versions.
    auto bodies = puts();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0]["trackImport"], false);
    EXPECT_EQ(bodies[0]["skills"], Json::parse(R"({"Rifle": 1500.5})"));
    EXPECT_EQ(bodies[1]["trackImport"], true);
    EXPECT_EQ(bodies[2]["trackImport"], true);
    const std::map<std::string, double> all{{"Aim", 250.25}, {"Anatomy", 40}, {"Dexterity", 77}, {"Rifle", 1501}};
    using Values = std::map<std::string, double>;
    // The scan read only Rifle and Dexterity, yet its upload also holds Aim and Anatomy: the whole
    // current map is sent.
    EXPECT_EQ(bodies[2]["skills"].get<Values>(), all);
    // Accepted uploads leave nothing pending.
    EXPECT_EQ(stored(), all);
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(manager->get_skill_value("Aim"), 250.25);
    // A name without a value reads as 0.0 and is not an error.
    EXPECT_EQ(manager->get_skill_value("Nothing"), 0.0);
}

// One bad entry rejects the whole import: with Aim 5 and Rifle "abc", the good Aim is not kept
// either. Memory, store, history and service are each checked afterwards, since a partial write
// could show in just one of them.
TEST_F(SkillDataManagerTest, UnreadableOrNegativeValuesAreRefusedWhole) {
    web.reply("PUT", SKILLS_PATH, 200, "{}");
    auto manager = make();
    // Gives the refused calls something to damage; Rifle must still be 100 at the end. Its request
    // is cleared and its history row is part of the count taken below.
    ASSERT_TRUE(manager->apply_correction("Rifle", 100));
    web.clear_requests();
    const long long before = history_count();
    const Json refused[] = {
        Json{{"Rifle", "abc"}},
        Json{{"Rifle", -1}},
        Json{{"Aim", 5}, {"Rifle", "abc"}},
        Json{{"Aim", 5}, {"Rifle", "-0.5"}},
        Json{{"Aim", "inf"}},
        Json{{"Aim", "nan"}},
        Json{{"Aim", true}},
        Json{{"Aim", nullptr}},
        Json::array({1}),
    };
    for (const Json& imported : refused) {
        SCOPED_TRACE(imported.dump());
        EXPECT_FALSE(manager->apply_imported_values(imported));
    }
    // NaN needs a check of its own, because it compares false with everything and passes a plain
    // "less than zero" test.
    for (double bad : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(manager->apply_correction("Rifle", bad));
    }
    EXPECT_EQ(manager->skill_values(), (std::map<std::string, double>{{"Rifle", 100}}));
    EXPECT_EQ(stored(), (std::map<std::string, double>{{"Rifle", 100}}));
    EXPECT_EQ(history_count(), before);
    EXPECT_TRUE(puts().empty());

    // An empty object is valid input, unlike the array above, but there is nothing to send and so
    // no PUT.
    EXPECT_TRUE(manager->apply_imported_values(Json::object()));
    EXPECT_TRUE(puts().empty());
    // Zero is the lowest value allowed; only values below it are refused.
    EXPECT_TRUE(manager->apply_correction("Rifle", 0));
}

// False here reports the upload alone. The value is already in memory and in the store, marked
// pending, and the next operation adds to what is waiting, so all three skills are pending at the
// end.
TEST_F(SkillDataManagerTest, AFailedUploadKeepsTheValuesPending) {
    web.reply("PUT", SKILLS_PATH, 500, "{}");
    auto manager = make();
    testing::LogCapture log;
    EXPECT_FALSE(manager->apply_correction("Rifle", 100));
    EXPECT_TRUE(log.contains("Failed to save correction to remote API"));
    EXPECT_FALSE(manager->apply_scan_results({reading("Aim", 3)}));
    EXPECT_TRUE(log.contains("Failed to upload scan results to remote API"));
    EXPECT_FALSE(manager->apply_imported_values(Json{{"Anatomy", 4}}));
    EXPECT_TRUE(log.contains("Imported values saved locally but failed to sync to remote API"));
    const std::map<std::string, double> all{{"Aim", 3}, {"Anatomy", 4}, {"Rifle", 100}};
    EXPECT_EQ(manager->skill_values(), all);
    EXPECT_EQ(pending(), all);

    // Without a service client the values are kept locally and the operations succeed.
    auto offline = make(false, true);
    EXPECT_TRUE(offline->apply_correction("Rifle", 101));
    // The offline manager writes to the same store, so its 101 takes the place of the pending 100
    // left by the failed upload.
    EXPECT_EQ(pending()["Rifle"], 101);
}

// The remote reply still says Rifle 100. If the correction to 150 could run while the sync waits
// for that reply, the sync might then write 100 over it. Operations therefore run one after the
// other: the sync finishes with Rifle 100 and Aim 9, and then the correction sets 150.
TEST_F(SkillDataManagerTest, ACorrectionMadeWhileASyncWaitsSurvivesIt) {
    seed(Json{{"Rifle", 100}}, "sync_pull", false);
    Gate gate;
    web.on("GET", SKILLS_PATH, [&gate](const httplib::Request&, httplib::Response& response) {
        gate.hold();
        response.set_content(R"({"skills": {"Rifle": 100, "Aim": 9}})", "application/json");
    });
    web.reply("PUT", SKILLS_PATH, 200, "{}");
    auto manager = make();

    // Atomic because the correction's thread sets it while this thread polls it.
    std::atomic<bool> corrected{false};
    std::thread sync([&] { EXPECT_TRUE(manager->sync_from_quillane()); });
    // The correction may start only when the sync has its request under way; otherwise it could
    // run first and the test would prove nothing.
    gate.wait_arrival();
    std::thread correction([&] {
        EXPECT_TRUE(manager->apply_correction("Rifle", 150));
        corrected = true;
    });
    // The correction queues behind the sync (one that did not wait would end while the reply is held).
    while (manager->waiting_operations() == 0 && !corrected) std::this_thread::yield();
    // An EXPECT and not an ASSERT: returning from here would destroy two threads that are not
    // joined, which terminates the program, and would leave the reply held.
    EXPECT_FALSE(corrected);
    gate.open();
    sync.join();
    correction.join();

    EXPECT_EQ(manager->skill_values(), (std::map<std::string, double>{{"Aim", 9}, {"Rifle", 150}}));
    EXPECT_EQ(stored(), (std::map<std::string, double>{{"Aim", 9}, {"Rifle", 150}}));
    auto bodies = puts();
    // The sync found nothing pending and pushed nothing, so the single PUT belongs to the
    // correction.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["skills"]["Rifle"], 150.0);
    EXPECT_TRUE(pending().empty());
}

// The manager has loaded nothing, so the old values come from the store. Rifle is unchanged at
// 1000 and is not listed; Dexterity is not stored and counts as a change from 0 to 5. Aim is read
// twice, 310 and then 290: the last reading is the change, and the decrease is measured from the
// stored 300, not from 310.
TEST_F(SkillDataManagerTest, ScanComparisonListsDecreasesInScanOrder) {
    seed(Json{{"Zoology", 500}, {"Aim", 300}, {"Rifle", 1000}, {"Anatomy", 40}}, "sync_pull", false);
    auto manager = make();
    manager->set_live_value("Zoology", 1);  // live readings are not what a scan is compared with
    ScanSyncDelta delta =
        manager->sync_scan_results({reading("Zoology", 450), reading("Rifle", 1000), reading("Aim", 310),
                                    reading("Anatomy", 30), reading("Dexterity", 5), reading("Aim", 290)});
    // Counts readings, not skills: Aim is in there twice.
    EXPECT_EQ(delta.total_scanned, 6);
    EXPECT_EQ(delta.changes,
              (std::map<std::string, double>{{"Aim", 290}, {"Anatomy", 30}, {"Dexterity", 5}, {"Zoology", 450}}));
    // Aim went down only at its second reading, after Anatomy.
    EXPECT_EQ(delta.shrunk, (std::vector<ShrunkSkill>{{"Zoology", 500, 450}, {"Anatomy", 40, 30}, {"Aim", 300, 290}}));
    // The four rows are those written by seed().
    EXPECT_EQ(history_count(), 4);  // nothing written

    // Without a store every reading other than 0 is a change and none went down.
    ScanSyncDelta bare = make(true, false)->sync_scan_results({reading("Aim", 0), reading("Rifle", 4)});
    // With no stored value the old one counts as 0, so Aim at 0 is no change.
    EXPECT_EQ(bare.changes, (std::map<std::string, double>{{"Rifle", 4}}));
    EXPECT_TRUE(bare.shrunk.empty());
}

TEST_F(SkillDataManagerTest, LiveReadingsAreShownButNeverSyncedOrStored) {
    web.reply("PUT", SKILLS_PATH, 200, "{}");
    auto manager = make();
    manager->set_live_value("Rifle", 1234.5);
    manager->set_live_value("Aim", 8);
    EXPECT_EQ(manager->live_values(), (std::map<std::string, double>{{"Aim", 8}, {"Rifle", 1234.5}}));
    EXPECT_TRUE(manager->get_all_values().empty());
    EXPECT_TRUE(manager->apply_correction("Anatomy", 3));
    // Rifle and Aim have live readings at this point and must be absent from the upload.
    EXPECT_EQ(puts().back()["skills"], Json::parse(R"({"Anatomy": 3.0})"));
    EXPECT_EQ(stored(), (std::map<std::string, double>{{"Anatomy", 3}}));

    // Applying the scan makes its readings values and drops them from the live map.
    EXPECT_TRUE(manager->apply_scan_results({reading("Rifle", 1234.5)}));
    // Only the scanned skill leaves the live map; Aim was not scanned and stays.
    EXPECT_EQ(manager->live_values(), (std::map<std::string, double>{{"Aim", 8}}));
    EXPECT_EQ(manager->skill_values(), (std::map<std::string, double>{{"Anatomy", 3}, {"Rifle", 1234.5}}));
    manager->clear_live_values();
    EXPECT_TRUE(manager->live_values().empty());
}

// False means that nothing was loaded, either because the store is empty or because there is no
// database. Seeding after the manager is made shows that the store is read at the time of the
// call.
TEST_F(SkillDataManagerTest, LoadFromLocalReplacesTheValues) {
    auto manager = make(false, true);
    EXPECT_FALSE(manager->load_from_local());
    seed(Json{{"Rifle", 12.5}}, "sync_pull", false);
    EXPECT_TRUE(manager->load_from_local());
    EXPECT_EQ(manager->skill_values(), (std::map<std::string, double>{{"Rifle", 12.5}}));
    EXPECT_FALSE(make(false, false)->load_from_local());
}

// Nothing is refreshed explicitly: the first accessor call fetches skills and professions
// together, and later calls use what was loaded. The two skills give their category in both
// accepted forms, an object with a Name and a plain string.
TEST_F(SkillDataManagerTest, MetadataAndRanksComeFromTheDataApi) {
    data_api.reply("GET", "/skills", 200, R"([
        {"Name": "Rifle", "Category": {"Name": "Combat"}, "Properties": {"HpIncrease": 800},
         "Professions": [{"Profession": {"Name": "Sniper"}, "Weight": 5}]},
        {"Name": "Agility", "Category": "Attributes"}])");
    data_api.reply(
        "GET", "/professions", 200,
        R"([{"Name": "Sniper", "Category": "Combat", "Skills": [{"Skill": {"Name": "Rifle"}, "Weight": 5}]}])");
    data_api.reply("GET", "/enumerations/Skill Ranks", 200,
                   R"({"Table": {"Rows": [{"Name": "Newbie", "Skill": 0}, {"Name": "Inept", "Skill": 26}]}})");
    auto manager = make();
    // Has to exist before the first accessor call, since that call writes the log line checked
    // below.
    testing::LogCapture log;
    auto skills = manager->skill_metadata();
    ASSERT_EQ(skills.size(), 2u);
    EXPECT_EQ(skills[0].hp_increase, 800.0);
    EXPECT_EQ(skills[1].category, "Attributes");
    ASSERT_EQ(manager->professions().size(), 1u);
    EXPECT_EQ(manager->professions()[0].skills[0].name, "Rifle");
    EXPECT_TRUE(log.contains("Metadata refreshed: 2 skills, 1 professions"));
    EXPECT_EQ(data_api.count("GET", "/skills"), 1u);

    EXPECT_EQ(manager->skill_ranks()["Table"]["Rows"][1]["Name"], "Inept");
    EXPECT_EQ(manager->skill_ranks()["Table"]["Rows"].size(), 2u);
    // Two reads of the ranks have led to one request.
    EXPECT_EQ(data_api.count("GET", "/enumerations/Skill Ranks"), 1u);
}

TEST_F(SkillDataManagerTest, AMetadataListThatCannotBeBuiltKeepsWhatWasLoaded) {
    data_api.reply("GET", "/skills", 200, R"([{"Name": "Rifle"}])");
    data_api.reply("GET", "/professions", 200, R"([{"Name": "Sniper"}])");
    auto manager = make();
    ASSERT_TRUE(manager->refresh_metadata());
    data_api.reply("GET", "/skills", 200, R"({"error": "not a list"})");
    // Without this the data client could answer from its cache, and the bad reply would never be
    // seen.
    data_client->invalidate_cache();
    testing::LogCapture log;
    EXPECT_FALSE(manager->refresh_metadata());
    EXPECT_TRUE(log.contains("Failed to refresh metadata"));
    ASSERT_EQ(manager->skill_metadata().size(), 1u);
    EXPECT_EQ(manager->skill_metadata()[0].name, "Rifle");
    // A failed refresh keeps both lists, not just the one whose reply was bad.
    EXPECT_EQ(manager->professions().size(), 1u);
}

// The empty result of the failed fetch is kept: the second call returns it again although the API
// answers by then.
TEST_F(SkillDataManagerTest, RanksFetchedWhileTheApiIsDownStayEmpty) {
    data_api.reply("GET", "/enumerations/Skill Ranks", 503, "{}");
    auto manager = make();
    EXPECT_EQ(manager->skill_ranks(), Json::array());
    data_api.reply("GET", "/enumerations/Skill Ranks", 200, R"({"Table": {"Rows": []}})");
    EXPECT_EQ(manager->skill_ranks(), Json::array());
}

TEST_F(SkillDataManagerTest, HistoryComesFromTheServiceElseTheStore) {
    web.reply("GET", "/api/tools/skills/history", 200,
              R"([{"imported_at": "2026-01-01T00:00:00Z", "skill_name": "Rifle", "new_value": 5}])");
    auto manager = make();
    auto remote = manager->get_skill_history(std::vector<std::string>{"Rifle", "Aim"}, "2026-01-01");
    ASSERT_TRUE(remote);
    EXPECT_EQ((*remote)[0]["new_value"], 5);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and further parameters may follow. Each skill is sent as its own skill parameter.
    EXPECT_EQ(web.requests().back().target.rfind("/api/tools/skills/history?skill=Rifle&skill=Aim&from=2026-01-01", 0),
              0u);

    web.reply("GET", "/api/tools/skills/history", 500, "{}");
    // With the service failing and the store still empty the answer is no value at all, not an
    // empty list.
    EXPECT_EQ(manager->get_skill_history(), std::nullopt);
    seed(Json{{"Rifle", 5}}, "sync_pull", false);
    seed(Json{{"Rifle", 6}}, "manual_correction", true);
    auto local = manager->get_skill_history(std::vector<std::string>{"Rifle"});
    ASSERT_TRUE(local);
    ASSERT_EQ(local->size(), 2u);
    // Rifle was stored as 5 and then as 6, so the local history lists the newest entry first.
    EXPECT_EQ((*local)[0]["new_value"], 6.0);
}

}  // namespace
}  // namespace quillane
