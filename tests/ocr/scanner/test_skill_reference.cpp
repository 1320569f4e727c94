/*
 * Follows the skill and rank lists from the data API into files and on to the code that reads
 * them. An API answer becomes records, the records are written as a file, and a file younger than
 * 24 hours is used without a request; a stale one is fetched again and still serves when the fetch
 * fails. The matcher, the rank verifier, the skill id map and the chat log's stored gains all draw
 * on these lists. ReferenceHarness gives a test its own fake API, folder and client. The path of
 * the id map's file is shared by the whole process, so a test that sets it puts the default back
 * at its end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "api/data_client.h"
#include "chat_parser/chat_tables.h"
#include "chat_parser/chat_time.h"
#include "chat_parser/message_classifier.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "core/skill_id_map.h"
#include "core/store/database.h"
#include "ocr/scanner/skill_matcher.h"
#include "ocr/scanner/skill_records.h"
#include "ocr/scanner/skill_reference.h"
#include "ocr/scanner/skill_reference_refresher.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Used both to set the fake's answers and to count the requests, so the two cannot drift apart.
constexpr const char* REFERENCE_RANKS_PATH = "/enumerations/Skill Ranks";

// The records differ in what they leave out: Aim has no "Properties" and counts as visible,
// Zoology has no "Category" and gets "Unknown".
const char* REFERENCE_API_SKILLS = R"([
  {"Id": 1, "Name": "Anatomy", "Category": {"Name": "Medical"}, "Properties": {"IsHidden": false}},
  {"Id": 2, "Name": "Aim", "Category": {"Name": "Combat"}},
  {"Id": 3, "Name": "Zoology", "Properties": {"IsHidden": true}}
])";

// The rows are out of order on purpose, and 250.9 cut to 250 ties with the last row. "Able" must
// then stay ahead of "Second at 250", which a sort that does not keep the order of equals could
// break.
const char* REFERENCE_API_RANKS = R"({"Table": {"Rows": [
  {"Name": "Inept", "Skill": 0}, {"Name": "Able", "Skill": 250.9}, {"Name": "Novice", "Skill": 100},
  {"Name": "Second at 250", "Skill": 250}
]}})";

// Staleness is judged by the file's modification time, so moving that back stands in for waiting.
void reference_set_age(const std::string& path, std::chrono::hours age) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - age);
}

// A data client on a fake data API, its response cache in a folder of the test's own.
struct ReferenceHarness {
    // Members are destroyed in reverse order, so the sources and the client go before the
    // configuration, folder and service they were built from. Keep this order when adding members.
    FakeService api;
    TempDir dir;
    SharedConfig config;
    std::unique_ptr<DataClient> client;
    ReferenceSources sources;
    // Both paths are built from `dir` and must stay declared after it.
    std::string skills_file = dir.file("data/skill_reference.json");
    std::string ranks_file = dir.file("data/skill_ranks.json");

    ReferenceHarness() {
        std::filesystem::create_directories(dir.path() / "data");
        // The address must be in the configuration before the client is built from it.
        config.set(&AppConfig::api_base_url, api.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        // A wait asked for by the transport returns at once, so the tests with failing answers do
        // not sleep.
        options.transport.wait = [](std::chrono::milliseconds) {};
        client = std::make_unique<DataClient>(config, options);
        sources = data_client_sources(*client, api.base_url());
    }
};

TEST(SkillReference, ApiAnswersBecomeRecordsAndFiles) {
    const auto skills = skills_from_api(Json::parse(REFERENCE_API_SKILLS));
    ASSERT_TRUE(skills);
    EXPECT_EQ(*skills,
              (std::vector<SkillRefRecord>{
                  {1, "Anatomy", "Medical", false}, {2, "Aim", "Combat", false}, {3, "Zoology", "Unknown", true}}));
    // A fractional threshold counts from its whole part; the list comes out sorted, equal
    // thresholds in the answer's order.
    const auto ranks = ranks_from_api(Json::parse(REFERENCE_API_RANKS));
    ASSERT_TRUE(ranks);
    EXPECT_EQ(*ranks,
              (std::vector<RankThreshold>{{"Inept", 0}, {"Novice", 100}, {"Able", 250}, {"Second at 250", 250}}));
    // An object without "Table" is an empty list of ranks and not a failed fetch, unlike the
    // malformed tables below.
    EXPECT_EQ(ranks_from_api(Json::parse(R"({"Other": 1})")), std::vector<RankThreshold>{});

    // Answers of another shape are failed fetches.
    for (const char* bad : {R"({"Id": 1})", R"([{"Id": 1}])", R"([{"Name": "Aim"}])", R"([3])"})
        EXPECT_FALSE(skills_from_api(Json::parse(bad))) << bad;
    for (const char* bad : {R"([])", R"({"Table": {"Rows": [{"Name": "A"}]}})", R"({"Table": {"Rows": 3}})"})
        EXPECT_FALSE(ranks_from_api(Json::parse(bad))) << bad;

    // The file form: exactly four keys in order, two-space indentation, non-ASCII escaped.
    EXPECT_EQ(skill_reference_text({{7, "Bl\xc3\xa4st", "Combat", true}}),
              "[\n  {\n    \"id\": 7,\n    \"name\": \"Bl\\u00e4st\",\n    \"category\": \"Combat\",\n"
              "    \"hidden\": true\n  }\n]\n");
    TempDir dir;
    // Writing the sorted list and reading it back ties the writer and the reader to one format.
    write_file(dir.file("r.json"), rank_file_text(*ranks));
    EXPECT_EQ(read_rank_file(dir.file("r.json")), *ranks);
}

TEST(SkillReference, CacheAgeDecidesWhetherTheListIsFetched) {
    struct Case {
        const char* name;
        int age_hours;  // -1: no file
        int status;
        const char* answer;
        bool fetched;
        std::vector<std::string> names;  // what the matcher then holds; empty: construction fails
        bool file_rewritten;
    };
    // 23 and 25 hours lie on either side of the 24-hour limit. The stale rows differ only in the
    // answer: one with records replaces the file, while an empty, failed or misshapen one leaves
    // it in use.
    const std::vector<Case> cases{
        {"23 h old: used without a request", 23, 200, REFERENCE_API_SKILLS, false, {"Cached"}, false},
        {"25 h old: fetched and written", 25, 200, REFERENCE_API_SKILLS, true, {"Anatomy", "Aim", "Zoology"}, true},
        {"stale, empty answer: not written", 25, 200, "[]", true, {"Cached"}, false},
        {"stale, failed fetch: the stale file", 25, 500, "{}", true, {"Cached"}, false},
        {"stale, another shape: the stale file", 25, 200, R"({"x": 1})", true, {"Cached"}, false},
        {"no file, failed fetch: no data", -1, 500, "{}", true, {}, false},
        {"no file, empty answer: no data", -1, 200, "[]", true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each row gives it an empty response cache and folder, so no answer
        // carries over from the row before.
        ReferenceHarness h;
        // "Cached" occurs in no API answer, so the matcher's names tell whether the file or the
        // fetch supplied them.
        const std::string cached = skill_reference_text({{9, "Cached", "General", false}});
        if (c.age_hours >= 0) {
            write_file(h.skills_file, cached);
            reference_set_age(h.skills_file, std::chrono::hours(c.age_hours));
        }
        h.api.reply("GET", "/skills", c.status, c.answer);
        if (c.names.empty()) {
            try {
                SkillMatcher matcher(h.skills_file, h.sources.skills);
                // Reached when the constructor returns, which it must not do with neither a file
                // nor fetched records. An empty answer counts as no data here, just like a failed
                // one.
                ADD_FAILURE() << "constructed without data";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "No skill data available. API unreachable and no cache at " + h.skills_file);
            }
        } else {
            SkillMatcher matcher(h.skills_file, h.sources.skills);
            EXPECT_EQ(matcher.skill_names(), c.names);
        }
        // Compared with zero and not with one, so the number of tries a failing fetch makes does
        // not matter.
        EXPECT_EQ(h.api.count("GET", "/skills") > 0, c.fetched);
        if (c.age_hours >= 0) {
            EXPECT_EQ(read_file(h.skills_file) != cached, c.file_rewritten);
            // A failed or empty fetch leaves the stale file stale, so the next start tries again.
            EXPECT_EQ(reference_file_is_stale(h.skills_file), c.age_hours > 24 && !c.file_rewritten);
        }
        // The rows without a file must not leave one behind: an empty list on disk would look
        // fresh and hold back the next fetch for a day.
        EXPECT_FALSE(std::filesystem::exists(h.skills_file) && c.age_hours < 0);
    }
}

TEST(SkillReference, RankFileFollowsTheSameRulesAndMissingDataDisablesChecks) {
    ReferenceHarness h;
    h.api.reply("GET", REFERENCE_RANKS_PATH, 500);
    testing::LogCapture logs;
    // Unlike the matcher, the verifier does not throw when it has neither file nor answer; it
    // stays usable with an empty list.
    RankVerifier none(h.ranks_file, h.sources.ranks);
    EXPECT_TRUE(none.ranks().empty());
    EXPECT_TRUE(logs.contains("No rank data available"));
    // With no ranks to compare against, a reading passes instead of being flagged, and "?" stands
    // for the unknown rank.
    const RankVerification unchecked = none.verify("Inept", 12, 40);
    EXPECT_TRUE(unchecked.rank_matches);
    EXPECT_EQ(unchecked.expected_rank, "?");

    h.api.reply("GET", REFERENCE_RANKS_PATH, 200, REFERENCE_API_RANKS);
    // Clears the client's own response cache, so the next construction meets the new reply and not
    // what is left of the first request.
    h.client->invalidate_cache();
    RankVerifier fetched(h.ranks_file, h.sources.ranks);
    EXPECT_EQ(fetched.rank_names(), (std::vector<std::string>{"Inept", "Novice", "Able", "Second at 250"}));
    // The fetched list is also written, and what is on disk equals what is in memory.
    EXPECT_EQ(read_rank_file(h.ranks_file), fetched.ranks());

    // A fresh file is read without asking; a damaged one fails construction.
    const auto asked = h.api.count("GET", REFERENCE_RANKS_PATH);
    RankVerifier cached(h.ranks_file, h.sources.ranks);
    EXPECT_EQ(cached.ranks(), fetched.ranks());
    EXPECT_EQ(h.api.count("GET", REFERENCE_RANKS_PATH), asked);
    // The broken file has just been written and so counts as fresh: it is read and not fetched
    // again, and the parse error surfaces as a runtime_error.
    write_file(h.ranks_file, "[{\"name\": ");
    EXPECT_THROW(RankVerifier(h.ranks_file, h.sources.ranks), std::runtime_error);
}

TEST(SkillReference, AFailedWriteStillUsesTheFetchedList) {
    ReferenceHarness h;
    // The data folder's place is taken by a file, so the list cannot be written there.
    std::filesystem::remove(h.dir.path() / "data");
    // The removal works because the folder is still empty. With a plain file in its place, no path
    // below "data" can be opened for writing.
    write_file(h.dir.file("data"), "not a folder");
    h.api.reply("GET", "/skills", 200, REFERENCE_API_SKILLS);
    testing::LogCapture logs;
    SkillMatcher matcher(h.skills_file, h.sources.skills);
    // There was no earlier file to fall back on, so the three names can come only from the answer.
    // The failed write costs a warning, not the data.
    EXPECT_EQ(matcher.skill_names().size(), 3u);
    EXPECT_TRUE(logs.contains("Could not cache skills to " + h.skills_file, LogLevel::Warning));
}

TEST(SkillReference, BackgroundRefreshFeedsTheSkillIdMap) {
    ReferenceHarness h;
    // Points the process-wide lookup at this test's file, which does not exist yet.
    set_skill_reference_path(h.skills_file);
    // Without a file a lookup throws, so a caller can tell "no list yet" from an id.
    EXPECT_THROW(skill_name_to_id("Aim"), SkillReferenceError);
    // Taken before any refresh. The number must stay the same when nothing is written and grow
    // once a list is, which lets holders of ids notice a new list.
    const auto generation = skill_reference_generation();

    // Offline: nothing is written, nothing announced.
    h.api.reply("GET", "/skills", 500);
    h.api.reply("GET", REFERENCE_RANKS_PATH, 500);
    ReferenceRefresh offline = refresh_reference_files(h.skills_file, h.ranks_file, h.sources);
    EXPECT_FALSE(offline.skills_written || offline.ranks_written);
    EXPECT_EQ(skill_reference_generation(), generation);

    // Empties the response cache again before the answers change from failures to lists.
    h.client->invalidate_cache();
    h.api.reply("GET", "/skills", 200, REFERENCE_API_SKILLS);
    h.api.reply("GET", REFERENCE_RANKS_PATH, 200, REFERENCE_API_RANKS);
    ReferenceRefresh online = refresh_reference_files(h.skills_file, h.ranks_file, h.sources);
    EXPECT_TRUE(online.skills_written && online.ranks_written);
    EXPECT_GT(skill_reference_generation(), generation);
    EXPECT_EQ(skill_name_to_id("Aim"), 2);
    // The test set just the path of the skills file, yet the ranks path now names the harness's
    // ranks file.
    EXPECT_EQ(skill_ranks_path(), h.ranks_file);

    // Fresh files cost no request.
    h.api.clear_requests();
    // Both files were written a moment ago, far below the 24-hour limit, so the refresh ends
    // without touching the API.
    refresh_reference_files(h.skills_file, h.ranks_file, h.sources);
    EXPECT_TRUE(h.api.requests().empty());
    // Later tests in the same process would otherwise look up ids through a path in a deleted
    // folder.
    set_skill_reference_path(DEFAULT_SKILL_REFERENCE_PATH);
}

TEST(SkillReference, TheRefresherFetchesOnItsOwnThreadAndReportsAWrittenList) {
    ReferenceHarness h;
    h.api.reply("GET", "/skills", 200, REFERENCE_API_SKILLS);
    h.api.reply("GET", REFERENCE_RANKS_PATH, 200, REFERENCE_API_RANKS);
    // Atomic because the refresher may count up on its own thread. It is declared outside the
    // block so that it outlives the refresher whose callback refers to it.
    std::atomic<int> written{0};
    {
        SkillReferenceRefresher refresher(h.sources, h.skills_file, h.ranks_file, [&] { ++written; });
        refresher.start();
        refresher.stop();  // waits for the refresh
        // A second stop must return without waiting for a thread that is gone and without
        // reporting again.
        refresher.stop();
        EXPECT_EQ(written.load(), 1);
        // Once stop has returned, both files are complete on disk and can be read without further
        // waiting.
        EXPECT_EQ(read_skill_reference(h.skills_file).size(), 3u);
        EXPECT_EQ(read_rank_file(h.ranks_file).size(), 4u);
    }
    // Fresh files: no request, nothing reported.
    h.api.clear_requests();
    // Shares the counter with the first refresher, so a count still at 1 means that this one
    // reported nothing.
    SkillReferenceRefresher again(h.sources, h.skills_file, h.ranks_file, [&] { ++written; });
    again.start();
    again.stop();
    EXPECT_EQ(written.load(), 1);
    EXPECT_TRUE(h.api.requests().empty());
}

// A first start offline: no reference file, so the chat log's skill gains have no ids yet. They
// are kept by name and get their ids and times once the file has been fetched.
TEST(SkillReference, GainsReadBeforeTheFileKeepTheirTimesAndGetTheirIds) {
    ReferenceHarness h;
    // No file exists at this path yet, so the names in the first gains cannot be turned into ids.
    set_skill_reference_path(h.skills_file);
    const std::string store_path = h.dir.file("store.db");
    // The parsed time is dereferenced unchecked, so the time texts passed in must be valid.
    auto gain = [](const char* time, const char* text) {
        return ParsedLine{*parse_chat_time(time), "System", "", text, "", 1};
    };
    // Three distinct times, so a kept gain stored with the time of its later transfer would not
    // match.
    const auto t1 = chat_time_to_unix(*parse_chat_time("2025-03-01T18:04:11"));
    const auto t2 = chat_time_to_unix(*parse_chat_time("2025-03-01T18:05:00"));
    const auto t3 = chat_time_to_unix(*parse_chat_time("2025-03-01T18:06:30"));
    // Reads the rows in the order they were inserted, so a comparison checks the order of storing
    // as well as the values.
    auto gains = [&](Database& db) {
        std::vector<std::tuple<std::int64_t, std::int64_t, double>> rows;
        for (const Json& row : db.execute("SELECT ts, skill_id, amount FROM skill_gains ORDER BY id"))
            rows.emplace_back(row["ts"].get<std::int64_t>(), row["skill_id"].get<std::int64_t>(),
                              row["amount"].get<double>());
        return rows;
    };
    {
        // The objects of this block end in reverse order, the database last, so the store is
        // closed before the next part opens it again.
        Database db(store_path);
        ChatTables tables(db);
        EventBus bus;
        MessageClassifier classifier(bus, tables, false);
        classifier.classify_and_handle(gain("2025-03-01T18:04:11", "You have gained 0.5 experience in your Aim skill"));
        classifier.classify_and_handle(
            gain("2025-03-01T18:05:00", "You have gained 1.25 experience in your Anatomy skill"));
        // Neither gain reaches the table of gains by id while the ids are unknown; a row with a
        // made-up id would show up here.
        EXPECT_TRUE(gains(db).empty());

        h.api.reply("GET", "/skills", 200, REFERENCE_API_SKILLS);
        h.api.reply("GET", REFERENCE_RANKS_PATH, 200, REFERENCE_API_RANKS);
        ASSERT_TRUE(refresh_reference_files(h.skills_file, h.ranks_file, h.sources).skills_written);
        // The next gain of the running watcher brings the kept ones to their ids first.
        classifier.classify_and_handle(gain("2025-03-01T18:06:30", "You have gained 2 experience in your Aim skill"));
        // The kept gains come first, with their own times and the ids from the file (Aim 2,
        // Anatomy 1), and the new gain follows them.
        EXPECT_EQ(gains(db), (std::vector<std::tuple<std::int64_t, std::int64_t, double>>{
                                 {t1, 2, 0.5}, {t2, 1, 1.25}, {t3, 2, 2.0}}));
        // Moved gains leave the by-name table; left there, they would be stored a second time at
        // the next transfer.
        EXPECT_EQ(db.execute("SELECT COUNT(*) AS n FROM skill_gains_by_name")[0]["n"], 0);
    }
    {
        // Gains kept by name when the program ended: the next opening of the store moves them.
        std::filesystem::remove(h.skills_file);
        // The path is set again once the file is gone, so the gains below meet a lookup without a
        // file, as at a first start.
        set_skill_reference_path(h.skills_file);
        {
            // This inner scope ends before the refresh, so the two gains have to survive in the
            // store by name and not in an object.
            Database db(store_path);
            ChatTables tables(db);
            EventBus bus;
            MessageClassifier classifier(bus, tables, false);
            classifier.classify_and_handle(
                gain("2025-03-02T08:00:00", "You have gained 3 experience in your Zoology skill"));
            classifier.classify_and_handle(
                gain("2025-03-02T08:00:01", "You have gained 3 experience in your Sewing skill"));
        }
        h.client->invalidate_cache();
        refresh_reference_files(h.skills_file, h.ranks_file, h.sources);
        // No ChatTables or classifier is created here: opening the database must itself move the
        // gains. The refresh has to come first, since the move needs the ids.
        Database db(store_path);
        const auto rows = gains(db);
        ASSERT_EQ(rows.size(), 4u);  // the skill the file does not know is not kept
        EXPECT_EQ(rows[3],
                  std::tuple(chat_time_to_unix(*parse_chat_time("2025-03-02T08:00:00")), std::int64_t{3}, 3.0));
        // The Sewing gain has left the by-name table as well, although no record gave it an id.
        EXPECT_EQ(db.execute("SELECT COUNT(*) AS n FROM skill_gains_by_name")[0]["n"], 0);
    }
    set_skill_reference_path(DEFAULT_SKILL_REFERENCE_PATH);
}

TEST(SkillMatching, SimilarityRatioAgreesWithHandCountedBlocks) {
    struct Case {
        const char* a;
        const char* b;
        // The ratio is 2M divided by the summed lengths: 3 matched characters of 8 give 6 / 8 =
        // 0.75. M sums the longest common block and then the blocks found on its left and right.
        // Two empty texts count as equal, which avoids a division by zero.
        double ratio;
    };
    // M counted by hand: "abcd"/"bcde": "bcd" (3) of 8; "anatomy"/"anatomv": "anatom" (6) of 14;
    // "rifle"/"rifel": "rif" then "l" right of it (4) of 10; "abxcd"/"abcd": "ab", then "cd" (4) of 9;
    // "qabxcd"/"abycdf": "ab", then "cd" (4) of 12.
    const std::vector<Case> cases{
        {"abcd", "bcde", 6.0 / 8},
        {"anatomy", "anatomv", 12.0 / 14},
        {"rifle", "rifel", 8.0 / 10},
        {"abxcd", "abcd", 8.0 / 9},
        {"qabxcd", "abycdf", 8.0 / 12},
        {"", "", 1.0},
        {"abc", "", 0.0},
        {"xyz", "abc", 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(similarity_ratio(c.a, c.b), c.ratio) << c.a << " / " << c.b;
}

TEST(SkillMatching, MatchTakesExactNamesAtOnceAndNearOnesAboveTheThreshold) {
    // "Rifle" occurs twice, visible and hidden, to show which record a name resolves to and that
    // both stay in the lists.
    SkillMatcher matcher({{1, "Anatomy", "Medical", false},
                          {2, "Rifle", "Combat", false},
                          {3, "Rifle", "Combat", true},
                          {4, "Zoology", "General", true}});
    EXPECT_EQ(matcher.match("  rIFLE \n")->id, 3);  // case and blanks aside; the later record wins
    EXPECT_EQ(matcher.match("Anatomv")->id, 1);     // 12/14 = 0.857
    EXPECT_FALSE(matcher.match("Anatxmv"));         // 10/14 = 0.714
    // The call's own threshold replaces the default: 0.714 passes 0.7 but not the default, which
    // lies between 0.714 and 0.857.
    EXPECT_EQ(matcher.match("Anatxmv", 0.7)->id, 1);
    // Categories come in order of first appearance without repeats, and hidden records count:
    // "General" comes from the hidden Zoology alone.
    EXPECT_EQ(matcher.get_categories(), (std::vector<std::string>{"Medical", "Combat", "General"}));
    // Anatomy and the first Rifle. The category list below does not filter hidden records, so it
    // returns both Rifles.
    EXPECT_EQ(matcher.get_visible_skills().size(), 2u);
    EXPECT_EQ(matcher.get_skills_by_category("Combat").size(), 2u);

    RankVerifier ranks({{"Novice", 100}, {"Inept", 0}, {"Skilled", 250}});
    EXPECT_EQ(ranks.match_rank("NOVICE"), "Novice");
    EXPECT_EQ(ranks.match_rank("Novlce"), "Novice");  // 10/12 = 0.833
    EXPECT_FALSE(ranks.match_rank("Nxvlce"));         // 8/12 = 0.667
    // Blank text is no rank, however low its similarity to the names might be set.
    EXPECT_FALSE(ranks.match_rank("   "));
    EXPECT_FALSE(RankVerifier(std::vector<RankThreshold>{}).match_rank("Novice"));
}

TEST(RankChecks, ExpectedRankAndVerify) {
    RankVerifier ranks({{"Inept", 0}, {"Novice", 100}, {"Skilled", 250}});
    struct Case {
        double points;
        const char* rank;
    };
    // The expected rank is the highest one whose threshold the points have reached, so 99.9 is
    // still "Inept" and 100 is "Novice". Points below the lowest threshold, such as -5, count as
    // the lowest rank.
    for (const Case c : {Case{-5, "Inept"}, Case{0, "Inept"}, Case{99.9, "Inept"}, Case{100, "Novice"},
                         Case{175, "Novice"}, Case{250, "Skilled"}, Case{9000, "Skilled"}})
        EXPECT_EQ(ranks.expected_rank(c.points), c.rank) << c.points;
    EXPECT_FALSE(RankVerifier(std::vector<RankThreshold>{}).expected_rank(10));

    // 175 points lie halfway from 100 to 250, so the bar should show 75 / 150 = 50 %; the 70 read
    // from it is 20 off. The rank text is compared without regard to case and blanks.
    const RankVerification v = ranks.verify(" novice ", 175, 70);
    EXPECT_TRUE(v.rank_matches);
    EXPECT_EQ(v.expected_rank, "Novice");
    EXPECT_DOUBLE_EQ(v.expected_bar_pct, 50.0);
    EXPECT_DOUBLE_EQ(v.bar_diff, 20.0);
    // The highest rank's bar is full; two decimals are kept.
    EXPECT_DOUBLE_EQ(ranks.verify("Skilled", 300, 0).expected_bar_pct, 100.0);
    // 33.333 of the 100 points up to Novice is 33.333 %, rounded to 33.33.
    EXPECT_DOUBLE_EQ(ranks.verify("Inept", 33.333, 0).expected_bar_pct, 33.33);
    // 175 points belong to Novice, so a reading of "Inept" does not match even though it is a
    // known rank.
    EXPECT_FALSE(ranks.verify("Inept", 175, 70).rank_matches);
}

TEST(RankChecks, EnrichEstimatesPointsFromTheRankBar) {
    const std::vector<RankThreshold> ranks{
        {"Inept", 0}, {"Novice", 100}, {"Skilled", 250}, {"Master", 10'000}, {"Grand", 12'000}};
    struct Case {
        const char* rank;
        double bar;
        double points;
        int threshold;
        double estimate;
        bool mismatch;
    };
    // A bar at 40 % of the way from 100 to 250 gives 100 + 0.4 * 150 = 160. Points of 167 and 153
    // are 7 away and pass, 167.1 is flagged. For Master the same sum would give 11,800, but the
    // estimate stays at 10,000.
    const std::vector<Case> cases{
        {"Novice", 40, 167.0, 100, 160.0, false},  // exactly the tolerance away
        {"Novice", 40, 167.1, 100, 160.0, true},      {" novice", 40, 153.0, 100, 160.0, false},
        {"Master", 90, 0.0, 10'000, 10'000.0, false},  // from 10,000 on the threshold itself, never flagged
        {"Grand", 50, 1.0, 12'000, 12'000.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rank) + " " + std::to_string(c.points));
        SkillReading r;
        r.rank = c.rank;
        r.rank_bar_percent = c.bar;
        r.current_points = c.points;
        // Fills in the reading in place: threshold, estimate and mismatch flag are all derived
        // from the three values set above.
        enrich_skill_reading(r, ranks);
        EXPECT_EQ(r.rank_threshold, c.threshold);
        EXPECT_DOUBLE_EQ(r.estimated_points, c.estimate);
        EXPECT_EQ(r.is_mismatch, c.mismatch);
    }
    // An unknown rank, no rank text or no ranks leave the reading as it was.
    for (const auto& [rank, list] : std::vector<std::pair<std::string, std::vector<RankThreshold>>>{
             {"Unknown", ranks}, {"", ranks}, {"Novice", {}}}) {
        SkillReading r;
        r.rank = rank;
        // Points far from the default estimate of 0: a check made without a matched rank would
        // flag this reading.
        r.current_points = 500;
        enrich_skill_reading(r, list);
        EXPECT_EQ(r.rank_threshold, 0);
        EXPECT_EQ(r.estimated_points, 0.0);
        EXPECT_FALSE(r.is_mismatch);
    }
}

}  // namespace
}  // namespace quillane
