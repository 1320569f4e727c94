// The skill-data collector against a fake service on 127.0.0.1 (the posts arrive unpacked), with a
// real store file and a login that can be switched: the prompt, the answer, the snapshot, the
// deltas and their cursor, consent withdrawn, and failures kept for the next attempt.
#include "skills/skill_data_collector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/quillane_client.h"
#include "chat_parser/chat_events.h"
#include "chat_parser/chat_tables.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/skill_id_map.h"
#include "core/store/database.h"
#include "ocr/scanner/scanner_events.h"
#include "skills/skill_data_payloads.h"
#include "skills/skill_events.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using namespace std::chrono_literals;
using testing::FakeService;

// Snapshots and deltas go to the same path; the body's type field tells them apart.
constexpr const char* SKILL_DATA_PATH = "/api/ingestion/skill-data";
constexpr std::int64_t SCAN_END = 1'700'000'000;

SkillReading scan_reading(std::string name, double points, bool mismatch = false, bool unreadable = false) {
    SkillReading r;
    r.skill_name = std::move(name);
    r.current_points = points;
    r.is_mismatch = mismatch;
    r.points_unreadable = unreadable;
    return r;
}

// Three skills with ids and one without; every one found.
SkillScanResult clean_scan(std::int64_t end = SCAN_END) {
    SkillScanResult r;
    // "Unlisted Skill" counts towards the four found but has no id in the reference file, so
    // payloads built from this scan carry three skills.
    r.skills = {scan_reading("Rifle", 10.5), scan_reading("Anatomy", 20.25), scan_reading("Unlisted Skill", 3.0),
                scan_reading("Aim", 1.0)};
    r.scan_end = ScanTime(std::chrono::seconds(end));
    r.total_expected = 4;
    r.total_found = 4;
    return r;
}

// Points the global skill reference at a small file for as long as the object lives. The
// destructor restores the default path so that later tests don't see these ids; its body runs
// before dir is destroyed, so the setting doesn't outlive the directory object.
class SkillReferenceFile {
public:
    SkillReferenceFile() {
        testing::write_file(dir.file("skill_reference.json"),
                            R"([{"id": 1, "name": "Rifle"}, {"id": 2, "name": "Anatomy"}, {"id": 3, "name": "Aim"}])");
        set_skill_reference_path(dir.file("skill_reference.json"));
    }
    ~SkillReferenceFile() { set_skill_reference_path(DEFAULT_SKILL_REFERENCE_PATH); }

private:
    testing::TempDir dir;
};

TEST(SkillDataPayloads, FullAndCleanScans) {
    struct Case {
        const char* name;
        int expected;
        int found;
        bool mismatch;
        bool full_and_clean;
    };
    // Finding as many skills as expected makes a scan full, so 0 of 0 passes too. A single
    // mismatched skill is enough to make it unclean.
    const std::vector<Case> cases{
        {"full and clean", 4, 4, false, true},
        {"one missing", 4, 3, false, false},
        {"a mismatch", 4, 4, true, false},
        {"nothing expected", 0, 0, false, true},
    };
    for (const Case& c : cases) {
        SkillScanResult r = clean_scan();
        r.total_expected = c.expected;
        r.total_found = c.found;
        r.skills[1].is_mismatch = c.mismatch;
        EXPECT_EQ(is_full_and_clean(r), c.full_and_clean) << c.name;
    }
}

TEST(SkillDataPayloads, SnapshotAndDeltaBodies) {
    // Has to exist before the bodies are built, because the ids in them are looked up through this
    // file.
    SkillReferenceFile reference;
    SkillScanResult r = clean_scan();
    r.skills.push_back(scan_reading("Rifle", 11.0));                 // read again: the later value wins
    r.skills.push_back(scan_reading("Anatomy", 0.42, false, true));  // only the bar's fraction: no value
    const std::vector<SkillGainRow> gains{{100, 1, 0.5}, {105, 3, 1.25}};
    const Json snapshot = build_skill_data_snapshot(r, gains);
    // Comparing the dumped text also fixes the key order and the number format. Rifle shows 11.0
    // instead of 10.5, Anatomy keeps 20.25 because the unreadable 0.42 must not replace it, and
    // the skill without an id is left out.
    EXPECT_EQ(snapshot.dump(),
              R"({"type":"snapshot","scan_timestamp":1700000000,"skills":{"1":11.0,"2":20.25,"3":1.0},)"
              R"("gains":[{"ts":100,"skill_id":1,"amount":0.5},{"ts":105,"skill_id":3,"amount":1.25}]})");
    r.scan_end.reset();
    // A scan without an end time is sent with timestamp 0; the field isn't omitted.
    EXPECT_EQ(build_skill_data_snapshot(r, {})["scan_timestamp"], 0);
    EXPECT_EQ(build_skill_data_delta(100, gains).dump(),
              R"({"type":"delta","since_ts":100,"gains":[{"ts":100,"skill_id":1,"amount":0.5},)"
              R"({"ts":105,"skill_id":3,"amount":1.25}]})");
}

// Runs a real collector, client, bus, config and store against the fake service. The constructor
// wires everything except the collector, so a test can first store gains and set the config that
// start() reads, then call make(). Uploads run in the background, so results are checked after
// join_uploads().
class CollectorTest : public ::testing::Test {
protected:
    CollectorTest() {
        config.set(&AppConfig::quillane_base_url, service.base_url());
        QuillaneClient::Options options;
        // Waits requested by the transport return at once, so the tests don't sleep.
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<QuillaneClient>(config, &login, &bus, options);
        // The default reply is success; tests that need failures or a delay replace it with
        // script() or on().
        service.reply("POST", SKILL_DATA_PATH, 200, R"({"ok": true})");
        bus.subscribe(EVENT_SKILL_DATA_OPTIN_PROMPT, [this] { ++prompts; });
        // Statuses may be published from an upload thread while the test reads the list, hence the
        // lock here and in status_list().
        bus.subscribe(EVENT_SKILL_DATA_UPLOAD_STATUS, [this](const Json& s) {
            std::lock_guard lock(status_mutex);
            statuses.push_back(s.at("status"));
        });
    }

    SkillDataCollector& make() {
        collector = std::make_unique<SkillDataCollector>(bus, client.get(), config, db, &login);
        collector->start();
        return *collector;
    }

    // The file as the record wrote it.
    AppConfig saved() {
        // The flush comes first so that the file holds the values set so far when it is read back.
        EXPECT_TRUE(config.flush());
        return load_config(config_path);
    }

    // Not asked yet, as on a first start.
    void reset_config() {
        // Everything returns to its default except the base URL, without which the next requests
        // wouldn't reach the fake service.
        config.update([](AppConfig& c) {
            AppConfig fresh;
            fresh.quillane_base_url = c.quillane_base_url;
            c = fresh;
        });
    }

    // Opted in, with a snapshot sent: the cursor at since.
    void contributing(std::int64_t since, double counted = 0.0) {
        config.update([&](AppConfig& c) {
            c.skill_data_opted_in = true;
            c.skill_data_prompt_shown = true;
            c.skill_data_last_upload_ts = since;
            c.skill_data_accumulated_gains = counted;
        });
    }

    // Writes n rows one second apart, from first_ts to first_ts + n - 1, straight into the store.
    // No event is published, so a running collector doesn't count them.
    void store_gains(std::int64_t first_ts, int n, double amount, std::int64_t skill_id = 1) {
        ChatTables tables(db);
        db.transaction([&] {
            for (int i = 0; i < n; ++i) tables.insert_skill_gain(first_ts + i, skill_id, amount);
        });
    }

    void answer(bool accepted, bool skills_changed) {
        bus.publish(EVENT_SKILL_DATA_OPTIN_RESULT, Json{{"accepted", accepted}, {"skills_changed", skills_changed}});
    }

    // Waits for any upload the scan started, so the caller can check posts and statuses straight
    // away.
    void scan(const SkillScanResult& r = clean_scan()) {
        bus.publish(EVENT_OCR_COMPLETE, r);
        collector->join_uploads();
    }

    // Only raises the collector's count; no row is stored. What triggers a delta (events) and what
    // it contains (stored rows) can therefore be set up separately.
    void gain(double amount) { bus.publish(EVENT_SKILL_GAIN, SkillGainEvent{ChatTime{}, "Rifle", amount, false}); }

    // Each matching request is also checked for gzip and the login's token, so any test that reads
    // the posts covers those headers as well.
    std::vector<Json> posts() const {
        std::vector<Json> out;
        for (const auto& r : service.requests())
            if (r.path == SKILL_DATA_PATH) {
                EXPECT_EQ(r.header("Content-Encoding"), "gzip");
                EXPECT_EQ(r.header("Authorization"), "Bearer tok-test");
                out.push_back(Json::parse(r.body));
            }
        return out;
    }

    static std::vector<std::int64_t> times_of(const Json& body) {
        std::vector<std::int64_t> out;
        for (const Json& g : body.at("gains")) out.push_back(g.at("ts"));
        return out;
    }

    std::vector<std::string> status_list() {
        std::lock_guard lock(status_mutex);
        return statuses;
    }

    // Declared first, so it is constructed before the other members and destroyed after them, and
    // captures what they log in between.
    testing::LogCapture logs;
    SkillReferenceFile reference;
    FakeService service;
    testing::TempDir dir;
    std::string config_path = dir.file("config.json");
    Database db{dir.file("store.db")};
    SharedConfig config{AppConfig{}, config_path};
    testing::FakeTokenProvider login;
    EventBus bus;
    std::unique_ptr<QuillaneClient> client;
    std::atomic<int> prompts{0};
    std::mutex status_mutex;  // guards statuses
    std::vector<std::string> statuses;
    // Declared last so that it is destroyed first: it works with the bus, client, config, database
    // and login above, which must outlive it.
    std::unique_ptr<SkillDataCollector> collector;
};

TEST_F(CollectorTest, ContributeAfterAFullCleanScanPostsOneSnapshot) {
    store_gains(500, 3, 2.5);
    auto& c = make();
    SkillScanResult missing = clean_scan();
    missing.total_found = 3;
    SkillScanResult mismatch = clean_scan();
    mismatch.skills[0].is_mismatch = true;
    // An incomplete scan and one with a mismatch must not prompt, nor use up the single prompt
    // that the clean scan gets below.
    scan(missing);
    scan(mismatch);
    EXPECT_EQ(prompts, 0);

    scan();
    EXPECT_EQ(prompts, 1);
    // The scan that led to the prompt is held until the answer, so accepting can send it without
    // scanning again.
    EXPECT_TRUE(c.has_pending_result());
    answer(true, false);
    c.join_uploads();

    const auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("type"), "snapshot");
    EXPECT_EQ(sent[0].at("scan_timestamp"), SCAN_END);
    EXPECT_EQ(sent[0].at("skills"), (Json{{"1", 10.5}, {"2", 20.25}, {"3", 1.0}}));
    EXPECT_EQ(times_of(sent[0]), (std::vector<std::int64_t>{500, 501, 502}));
    EXPECT_EQ(status_list(), (std::vector<std::string>{"uploading", "success"}));
    EXPECT_TRUE(logs.contains("Snapshot uploaded: 3 skills, 3 gain events"));

    const AppConfig stored = saved();
    EXPECT_TRUE(stored.skill_data_opted_in);
    EXPECT_TRUE(stored.skill_data_prompt_shown);
    EXPECT_EQ(stored.skill_data_last_upload_ts, 503);  // one past the newest gain sent
    EXPECT_EQ(stored.skill_data_accumulated_gains, 0.0);

    // Once the cursor has moved off 0, another clean scan neither asks nor sends a second
    // snapshot.
    scan();
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(CollectorTest, DecliningOrClosingIsNeverAskedAgain) {
    // Closing the window publishes an empty object; the missing "accepted" must be read as a
    // refusal, not as an error.
    const std::vector<std::pair<const char*, Json>> answers{
        {"No Thanks", Json{{"accepted", false}, {"skills_changed", false}}},
        {"window closed", Json::object()},
    };
    for (const auto& [name, reply] : answers) {
        reset_config();
        prompts = 0;
        auto& c = make();
        scan();
        ASSERT_EQ(prompts, 1) << name;
        bus.publish(EVENT_SKILL_DATA_OPTIN_RESULT, reply);
        EXPECT_FALSE(c.has_pending_result()) << name;
        scan();
        EXPECT_EQ(prompts, 1) << name;
        EXPECT_TRUE(saved().skill_data_prompt_shown) << name;
        EXPECT_FALSE(config.get(&AppConfig::skill_data_opted_in)) << name;
        // The collector goes before the next pass resets the config, so it can't act on the
        // changed state.
        collector.reset();
    }
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(logs.contains("User declined skill data contribution"));
}

TEST_F(CollectorTest, SignedOutIsNotAsked) {
    login.signed_in = false;
    make();
    // A scan while signed out must not mark the prompt as shown, otherwise the signed-in scan
    // below would never ask.
    scan();
    EXPECT_EQ(prompts, 0);
    login.signed_in = true;
    scan();
    EXPECT_EQ(prompts, 1);
}

TEST_F(CollectorTest, SkillsChangedSendsTheNextCleanScanUnlessConsentIsWithdrawn) {
    for (const bool opt_out : {false, true}) {
        reset_config();
        service.clear_requests();
        auto& c = make();
        scan(clean_scan(SCAN_END));
        // Accepting with changed skills makes the held scan outdated: nothing is sent, and the
        // collector waits for a new clean scan.
        answer(true, true);
        c.join_uploads();
        EXPECT_TRUE(c.awaiting_rescan());
        EXPECT_TRUE(posts().empty());
        if (opt_out) {
            config.set(&AppConfig::skill_data_opted_in, false);
            // Withdrawal is announced as a config change event. The record is built after the
            // setting is changed, so it carries the new value.
            bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
        }
        scan(clean_scan(SCAN_END + 60));
        const auto sent = posts();
        if (opt_out) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            // The second scan ends 60 seconds later, which shows that the new scan was sent and
            // not the held one.
            EXPECT_EQ(sent[0].at("scan_timestamp"), SCAN_END + 60);
            EXPECT_TRUE(logs.contains("Re-scan complete, uploading snapshot"));
        }
        EXPECT_FALSE(c.awaiting_rescan());
        collector.reset();
    }
}

TEST_F(CollectorTest, FailedSnapshotsAreTriedAtTheNextCleanScan) {
    // Opted in with the cursor at 0 means no snapshot has gone out yet, so each clean scan tries
    // to send one.
    contributing(0);
    // The first scan fails without a request because nobody is signed in. The next three take
    // these replies in turn, which makes four attempts with two statuses each but only three
    // posts. The 429 and the 500 each use up one request, so the retry comes from the next scan.
    service.script("POST", SKILL_DATA_PATH, {{429, R"({"retryAfter": 5})"}, {500}, {200, R"({"ok": true})"}});
    auto& c = make();
    login.signed_in = false;  // no result without a user
    scan();
    login.signed_in = true;
    scan();
    scan();
    EXPECT_EQ(config.get(&AppConfig::skill_data_last_upload_ts), 0);
    scan();
    EXPECT_EQ(posts().size(), 3u);
    // The cursor must leave 0 even with no gains stored, since 0 would make the next clean scan
    // send the snapshot again.
    EXPECT_EQ(config.get(&AppConfig::skill_data_last_upload_ts), 1);  // nothing stored: every later gain is new
    EXPECT_EQ(status_list(), (std::vector<std::string>{"uploading", "error", "uploading", "error", "uploading", "error",
                                                       "uploading", "success"}));
    EXPECT_TRUE(logs.contains("Snapshot upload failed (will retry): Rate limited", LogLevel::Warning));
    EXPECT_FALSE(c.delta_in_flight());
}

// The first delta is held at the service while more gains are stored; they go with the second,
// and nothing goes twice.
TEST_F(CollectorTest, DeltasSendEachStoredGainOnce) {
    constexpr std::int64_t since = 10'000;
    store_gains(since - 100, 2, 50.0);  // sent with the snapshot
    // Ten gains of 99.99 add up to 999.9, just short of a delta. The two rows before the cursor
    // must stay out of the sum; with them it would be 1099.9.
    store_gains(since, 10, 99.99);
    contributing(since, 5.0);
    std::mutex hold_mutex;
    std::condition_variable hold_cv;
    bool arrived = false;
    bool release = false;
    service.on("POST", SKILL_DATA_PATH, [&](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(hold_mutex);
        // Only the first delta carries this since_ts, so the second one passes without being held.
        if (Json::parse(request.body).at("since_ts") == since) {
            arrived = true;
            hold_cv.notify_all();
            // Waiting gives up hold_mutex, so the test can take it to see that the request arrived
            // and later to release it.
            hold_cv.wait(lock, [&] { return release; });
        }
        response.set_content(R"({"ok": true})", "application/json");
    });
    auto& c = make();
    EXPECT_NEAR(config.get(&AppConfig::skill_data_accumulated_gains), 999.9, 1e-6);  // reconciled with the store
    EXPECT_TRUE(logs.contains("Reconciled accumulator: config=5.0, db=999.9"));

    // Brings the count from 999.9 to 1000.1, past the threshold, and starts the first delta.
    gain(0.2);
    {
        std::unique_lock lock(hold_mutex);
        // The new gains may only be stored once the first request has reached the service, because
        // then its body is fixed and can't include them.
        hold_cv.wait(lock, [&] { return arrived; });
    }
    EXPECT_TRUE(c.delta_in_flight());
    store_gains(since + 10, 3, 1.0);
    gain(5.0);  // counted only: one delta at a time
    {
        std::lock_guard lock(hold_mutex);
        release = true;
    }
    hold_cv.notify_all();
    c.join_uploads();
    // The cursor follows the rows that were sent: the newest was since + 9, so it becomes since +
    // 10. Taking it from the store's newest row or the clock would skip the three gains added
    // meanwhile.
    EXPECT_EQ(config.get(&AppConfig::skill_data_last_upload_ts), since + 10);
    // The reset also clears the 5.0 counted during the upload. The rows themselves remain past the
    // cursor and go with the next delta.
    EXPECT_EQ(config.get(&AppConfig::skill_data_accumulated_gains), 0.0);

    // The count starts again from 0, so this gain has to reach the threshold on its own.
    gain(DELTA_THRESHOLD);
    c.join_uploads();
    const auto sent = posts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].at("type"), "delta");
    std::vector<std::int64_t> first;
    for (int i = 0; i < 10; ++i) first.push_back(since + i);
    EXPECT_EQ(times_of(sent[0]), first);
    EXPECT_EQ(sent[1].at("since_ts"), since + 10);
    EXPECT_EQ(times_of(sent[1]), (std::vector<std::int64_t>{since + 10, since + 11, since + 12}));
    EXPECT_TRUE(logs.contains("Delta uploaded: 3 gain events"));
}

TEST_F(CollectorTest, DeltaWithoutStoredGainsResetsTheCountWithoutARequest) {
    contributing(10'000);
    auto& c = make();
    // Set after make(), because start() would reconcile the count with the empty store. The next
    // gain brings it to 1000.1, over the threshold, but there are no rows to send.
    config.set(&AppConfig::skill_data_accumulated_gains, 999.9);
    gain(0.2);
    c.join_uploads();
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(config.get(&AppConfig::skill_data_accumulated_gains), 0.0);
    EXPECT_EQ(saved().skill_data_accumulated_gains, 0.0);
}

TEST_F(CollectorTest, FailedDeltaKeepsTheCountAndTheNextGainTriesAgain) {
    store_gains(10'000, 2, 1.0);
    contributing(10'000);
    service.script("POST", SKILL_DATA_PATH, {{500}, {200, R"({"ok": true})"}});
    auto& c = make();
    // Set after make(), since reconciling with the two stored rows would give 2.0.
    config.set(&AppConfig::skill_data_accumulated_gains, 999.9);
    gain(0.2);
    c.join_uploads();
    EXPECT_GE(config.get(&AppConfig::skill_data_accumulated_gains), DELTA_THRESHOLD);
    EXPECT_EQ(config.get(&AppConfig::skill_data_last_upload_ts), 10'000);
    EXPECT_TRUE(logs.contains("Delta upload failed (will retry next threshold)", LogLevel::Warning));
    // The failed upload left the count over the threshold, so even a gain of 0.1 starts the next
    // attempt. It sends the rows at 10000 and 10001, and the cursor moves to 10002.
    gain(0.1);
    c.join_uploads();
    EXPECT_EQ(posts().size(), 2u);
    EXPECT_EQ(config.get(&AppConfig::skill_data_last_upload_ts), 10'002);
}

TEST_F(CollectorTest, NothingIsCountedOrSentAfterAnOptOut) {
    store_gains(10'000, 2, 1.0);
    contributing(10'000);
    auto& c = make();
    config.set(&AppConfig::skill_data_opted_in, false);
    bus.publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(config));
    gain(DELTA_THRESHOLD);
    // With the cursor back at 0 a clean scan would normally send a snapshot, so only the opt-out
    // can be what holds it back.
    config.set(&AppConfig::skill_data_last_upload_ts, 0);
    scan();
    c.join_uploads();
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(prompts, 0);
    EXPECT_EQ(config.get(&AppConfig::skill_data_accumulated_gains), 2.0);  // as reconciled at start
}

TEST_F(CollectorTest, StartLogsTheStateAndStopUnsubscribes) {
    contributing(42, 7.0);
    // The stored gain equals the configured count, so reconciling leaves 7.0 unchanged for the log
    // line below.
    store_gains(42, 1, 7.0);
    auto& c = make();
    EXPECT_TRUE(logs.contains("Started (opted_in=True, accumulated=7.0, last_upload=42)"));
    c.stop();
    // A second stop must do no harm.
    c.stop();
    EXPECT_FALSE(c.subscribed());
    for (std::string_view event : {EVENT_OCR_COMPLETE.name, EVENT_SKILL_GAIN.name, EVENT_CONFIG_CHANGED.name,
                                   EVENT_SKILL_DATA_OPTIN_RESULT.name})
        EXPECT_EQ(bus.subscriber_count(event), 0u) << event;
    // Stopping keeps the cursor, so a later start can go on from the same point.
    EXPECT_EQ(saved().skill_data_last_upload_ts, 42);
}

}  // namespace
}  // namespace quillane
