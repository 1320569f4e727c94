// The nameplate matcher: compact keys, the level token, the index by maturity name mode, the
// containment, partial and edit-distance scores, the planet list with its fallback, and the
// index loaded on its own thread.
#include "ocr/detectors/nameplate_matcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::LogCapture;

Json mob(const std::string& name, const std::string& planet, Json maturities = Json::array()) {
    return Json{{"Name", name}, {"Planet", {{"Name", planet}}}, {"Maturities", std::move(maturities)}};
}
// A null mode leaves the NameMode key out altogether, and the level is Json so that a case can
// pass a text such as high in place of a number.
Json maturity(const std::string& name, const char* mode, Json level) {
    Json m{{"Name", name}, {"Properties", {{"Level", std::move(level)}}}};
    if (mode) m["NameMode"] = mode;
    return m;
}

std::vector<NameplateEntry> index_of(const Json& mobs) { return build_nameplate_entries(mobs); }

TEST(NameplateText, CompactKeysParenthesesAndTheLevelToken) {
    EXPECT_EQ(compact_key("Gokibu sagi, Guardian!"), "gokibusagiguardian");
    EXPECT_EQ(compact_key("Atrox Young (Ärger)"), "atroxyoungrger");
    EXPECT_EQ(strip_paren("Feffoid (Cave)  Warrior"), "Feffoid Warrior");
    EXPECT_EQ(strip_paren(" Atrox (event) "), "Atrox");
    struct Case {
        const char* text;
        std::optional<std::int64_t> level;
        const char* rest;
    };
    const std::vector<Case> cases{
        {"L42 Atrox Young", 42, "Atrox Young"},
        {"l 42 Atrox", 42, "Atrox"},
        {"I15Gokibusagi", 15, "Gokibusagi"},
        {"1L15 Daikiba", 15, "Daikiba"},
        {"-- i 7 Snablesnot", 7, "Snablesnot"},
        {"L123456 Argo", 1234, "56 Argo"},
        {"IPAR AL Ari L15Go kibusagi Guardian RRA8", std::nullopt, "IPAR AL Ari L15Go kibusagi Guardian RRA8"},
        {"Lx5 Atrox", std::nullopt, "Lx5 Atrox"},
        {"11L5 Atrox", std::nullopt, "11L5 Atrox"},
    };
    for (const auto& c : cases) {
        const auto [level, rest] = parse_level(c.text);
        EXPECT_EQ(level, c.level) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

// The mode decides the nameplate: Suffix appends the maturity to the mob name, Verbatim takes the
// maturity's name as the whole plate, and Empty leaves the mob name alone. Mature, without a mode,
// adds no entry here, and neither does the blank mob name. Since the first key wins, the order of
// the mob list decides which mob keeps a shared key.
TEST(NameplateIndex, EntriesByNameModeFirstKeyWins) {
    const Json mobs = Json::array({
        mob("Gokibusagi (Event)", " Calypso ",
            Json::array({maturity("Young", "Empty", 1), maturity("Guardian", "Suffix", 42.7),
                         maturity("Gokibusagi Queen", "Verbatim", 60), maturity("Mature", nullptr, "high")})),
        mob("Goki Busagi", "Arkadia"),  // the same key as the first: left out
        mob("Atrox", "Calypso"),
        mob("  ", "Calypso"),
    });
    const auto entries = index_of(mobs);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].full, "Gokibusagi");
    EXPECT_EQ(entries[0].mob_name, "Gokibusagi");
    EXPECT_EQ(entries[0].maturity_name, "");
    EXPECT_EQ(entries[0].level, 1) << "a maturity that does not change the nameplate: the first one's level";
    EXPECT_EQ(entries[0].planet, "calypso");
    EXPECT_EQ(entries[1].full, "Gokibusagi Guardian");
    EXPECT_EQ(entries[1].maturity_name, "Guardian");
    EXPECT_EQ(entries[1].level, 42) << "a fraction is truncated";
    EXPECT_EQ(entries[2].full, "Gokibusagi Queen");
    EXPECT_EQ(entries[2].maturity_name, "");
    EXPECT_EQ(entries[3].full, "Atrox");
    EXPECT_FALSE(entries[3].level);
}

TEST(NameplateScoring, ContainmentPartialAndBoundedEdits) {
    const std::vector<NameplateEntry> two{{.full = "Gokibusagi", .compact = "gokibusagi"},
                                          {.full = "Gokibusagi Guardian", .compact = "gokibusagiguardian"}};
    const std::string noisy = compact_key("IPAR AL Ari L15Go kibusagi Guardian RRA8");
    ASSERT_EQ(noisy.size(), 34u);
    auto best = score_against(noisy, two);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->entry, 1u);
    // Both entries are contained in the text, and the share they cover ranks them: 0.9 + 0.1 × 18
    // / 34 = 0.953 for the longer against 0.9 + 0.1 × 10 / 34 = 0.929, so the more specific plate
    // wins.
    EXPECT_DOUBLE_EQ(best->score, 0.9 + 0.1 * 18 / 34);

    const std::vector<NameplateEntry> ten{{.full = "Abcdefghij", .compact = "abcdefghij"}};
    EXPECT_DOUBLE_EQ(score_against("abcdefghij", ten)->score, 1.0);
    // The matcher's minimum is not applied at this level: 0.51 is returned here, although match
    // would turn it down.
    EXPECT_DOUBLE_EQ(score_against("bcdefg", ten)->score, 0.85 * 0.6) << "a partial text of 6 in 10";
    EXPECT_FALSE(score_against("bcdef", ten)) << "5 in 10 falls through and fails the edit distance";

    const std::vector<NameplateEntry> twelve{{.compact = "abcdefghijkl"}};
    EXPECT_DOUBLE_EQ(score_against("abxdefghiykl", twelve)->score, 1.0 - 2.0 / 12);
    // The permitted edits grow with the length: 12 characters take two and 18 take three, both
    // scoring 0.833, while three in 12 (0.75) and four in 18 (0.778) give no match.
    EXPECT_FALSE(score_against("abxdefghiyzl", twelve)) << "3 edits at 12 characters";
    const std::vector<NameplateEntry> eighteen{{.compact = "abcdefghijklmnopqr"}};
    EXPECT_DOUBLE_EQ(score_against("xbcdefghyjklmnopqz", eighteen)->score, 1.0 - 3.0 / 18);
    EXPECT_FALSE(score_against("xbcdefghyjklmnoxqz", eighteen));
}

// A matcher over a mob list that can be changed or made to fail, loaded before the test goes on.
struct LoadedMatcher {
    // Asking for a match is what starts a load, so the throwaway query triggers the first attempt
    // and the wait lets it finish. Attempt 1 is therefore already counted when a test begins, and
    // later waits ask for 2 and 3.
    explicit LoadedMatcher(Json list) : mobs(std::make_shared<Json>(std::move(list))) {
        matcher.match("warm up");
        matcher.wait_for_load_attempts(1);
    }
    // Declared before the matcher, as are the flag and the clock, because its callbacks reach them
    // through this: members are destroyed in reverse order, so they outlive the matcher. The list
    // has no lock, so a test may change it only while no load is running.
    std::shared_ptr<Json> mobs;
    std::atomic<bool> failing{false};
    std::atomic<double> clock{100.0};
    NameplateMatcher matcher{[this]() -> std::shared_ptr<const Json> {
                                 if (failing) throw std::runtime_error("HTTP 502");
                                 // A copy is handed over, so a later change to mobs cannot reach a
                                 // list the matcher has already received.
                                 return std::make_shared<const Json>(*mobs);
                             },
                             {.clock = [this] { return clock.load(); }}};
};

TEST(NameplateMatching, LevelsPlanetListFirstAndItsFallback) {
    LoadedMatcher f(Json::array({mob("Atrox", "Calypso", Json::array({maturity("Young", "Suffix", 3)})),
                                 mob("Abcdefghij", "Arkadia"), mob("Klmnopqrst", "Calypso")}));
    ASSERT_TRUE(f.matcher.is_loaded());
    // Atrox has just a Suffix maturity, so it yields Atrox Young and no plain Atrox entry.
    EXPECT_EQ(f.matcher.total_entries(), 3u);
    auto atrox = f.matcher.match("L42 Atrox Young");
    ASSERT_TRUE(atrox);
    EXPECT_EQ(atrox->mob_name, "Atrox");
    EXPECT_EQ(atrox->maturity_name, "Young");
    EXPECT_EQ(atrox->level, 42) << "the level read wins over the entry's";
    EXPECT_DOUBLE_EQ(atrox->score, 1.0);
    EXPECT_EQ(atrox->raw_ocr, "L42 Atrox Young");
    EXPECT_EQ(f.matcher.match("Atrox Young")->level, 3);
    EXPECT_FALSE(f.matcher.match("L5 ab")) << "fewer than 3 characters after the level";

    // "lmnopqr" is 7 of the 10 characters of a Calypso mob: 0.595, below the minimum of 0.65.
    EXPECT_FALSE(f.matcher.match("lmnopqr")) << "without a planet";
    // The planet is compared trimmed and in lower case, as in the entries. Its mobs are held to
    // 0.8 × 0.65 = 0.52, which lets 0.595 through.
    f.matcher.set_planet(" CALYPSO");
    const auto fallback = f.matcher.match("lmnopqr");
    ASSERT_TRUE(fallback) << "a planet match from 0.8 × the minimum";
    EXPECT_EQ(fallback->mob_name, "Klmnopqrst");
    EXPECT_DOUBLE_EQ(fallback->score, 0.85 * 0.7);
    EXPECT_FALSE(f.matcher.match("lmnopq")) << "0.51 is below 0.52";
    EXPECT_EQ(f.matcher.match("Abcdefghij")->mob_name, "Abcdefghij") << "other planets are still searched";
    f.matcher.set_planet(std::nullopt);
    EXPECT_FALSE(f.matcher.match("lmnopqr"));
}

TEST(NameplateMatching, LoadsOnItsOwnThreadAndKeepsTheOldIndexOnFailure) {
    LogCapture logs;
    LoadedMatcher f(Json::array());
    EXPECT_FALSE(f.matcher.is_loaded()) << "an empty list leaves the matcher unloaded";
    *f.mobs = Json::array({mob("Atrox", "Calypso")});  // no load runs between two asks
    // While nothing is loaded, a match asks for another load with the clock unchanged, so an empty
    // first list does not have to wait out the refresh interval.
    f.matcher.match("Atrox");
    f.matcher.wait_for_load_attempts(2);
    ASSERT_TRUE(f.matcher.match("Atrox"));
    EXPECT_TRUE(logs.contains("Loaded 1 nameplate entries from 1 mobs"));

    f.failing = true;
    // Moving the clock on by exactly the interval is enough for the next match to start a refresh;
    // that match does not wait for the result.
    f.clock.store(f.clock.load() + NAMEPLATE_REFRESH_SECONDS);
    EXPECT_TRUE(f.matcher.match("Atrox")) << "the old index answers while the refresh runs";
    f.matcher.wait_for_load_attempts(3);
    EXPECT_TRUE(logs.contains("Failed to refresh nameplate index: HTTP 502"));
    EXPECT_TRUE(f.matcher.match("Atrox")) << "a failed refresh keeps the old index";
}

}  // namespace
}  // namespace quillane
