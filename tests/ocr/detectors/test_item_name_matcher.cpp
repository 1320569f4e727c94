/*
 * Tests how a name read by OCR becomes a known item name: first the text helpers, then the index
 * built from an item list, then the matcher that uses both. Several matcher tests share one list,
 * served by a fake source whose replies can be swapped, failed or held back. Loading runs beside
 * matching, so tests wait for a counted load attempt before they rely on the index. Two randomised
 * tests compare a fast path with a slower one that must give the same answers.
 */
#include "ocr/detectors/item_name_matcher.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace quillane {
namespace {

using testing::LogCapture;

// An item list that can be swapped, made to fail, or held back until released.
class FakeItemSource : public ItemSource {
public:
    explicit FakeItemSource(Json items) : items_(std::move(items)) {}

    // Counts the call before blocking, so wait_for_calls() can see a fetch that is still held. The
    // wait gives up the mutex, which lets release() and set() run meanwhile. The flag and the list
    // are read after it, so a set() made during a hold decides what the held call returns or
    // throws.
    Json get_items() override {
        std::unique_lock lock(mutex_);
        ++calls_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        if (failing_) throw std::runtime_error("service down");
        return items_;
    }
    // Must come before the fetch it is meant to stop: a call already past the wait in get_items()
    // is not affected.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // Returns once that many fetches have begun, finished or not.
    void wait_for_calls(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return calls_ >= count; });
    }
    void set(Json items, bool failing) {
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
        failing_ = failing;
    }

private:
    std::mutex mutex_;
    // Shared by held fetches and by wait_for_calls(), which wait for different conditions. That is
    // why notify_all is used: a single wake-up could go to a waiter whose condition is still
    // false.
    std::condition_variable changed_;
    Json items_;
    bool held_ = false;
    bool failing_ = false;
    int calls_ = 0;
};

// The empty alias, the empty name and the entry without a name yield no key, which leaves ten
// keys. Expected distances, ties, groups and the counts in a log message depend on this list, so a
// changed entry can break tests far from here.
Json series_items() {
    return Json::array({
        {{"Name", "Blaster X-10"}},
        {{"Name", "Blaster X-15"}},
        {{"Name", "Animal Oil Residue"}, {"Aliases", Json::array({"AOR", ""})}},
        {{"Name", "Lysterium Ingot"}},
        {{"Name", "Opalo"}},
        {{"Name", ""}},
        {{"Aliases", Json::array({"nameless"})}},
        {{"Name", "Vibrant Sweat"}},
        {{"Name", "Vibrant_Sweat"}},  // the same key: the later item takes it
        {{"Name", "ArMatrix LP-35 (L)"}},
        {{"Name", "Medium Length Item Name"}},
        {{"Name", "Iron Ore"}},
    });
}

// A matcher whose first load has finished.
struct Loaded {
    std::shared_ptr<FakeItemSource> source;
    std::unique_ptr<ItemNameMatcher> matcher;
};

Loaded loaded_matcher(Json items) {
    Loaded out{std::make_shared<FakeItemSource>(std::move(items)), nullptr};
    out.matcher = std::make_unique<ItemNameMatcher>(out.source);
    out.matcher->refresh_if_needed();
    // The fetch runs apart from the caller. Without this wait a match could still meet the empty
    // index and hand its input back.
    out.matcher->wait_for_load_attempts(1);
    return out;
}

TEST(ItemMatchText, NormalisationBoundsAndDistance) {
    // One input shows the rules together: ends trimmed, underscores and tabs turned into blanks,
    // runs of blanks reduced to one, the comma made a period, and letters lowered.
    EXPECT_EQ(normalize_for_matching("  Animal_Oil\t\tResidue ,5 "), "animal oil residue .5");
    EXPECT_EQ(normalize_for_matching("__"), "");
    struct BoundCase {
        std::size_t length;
        int bound;
    };
    // Lengths on both sides of each step: up to 8 characters allow one edit, 9 to 16 two, and 17
    // three. The first element is spelled out because the type of the braced list is deduced from
    // it.
    for (auto [length, bound] : {BoundCase{0, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}, {40, 3}}) {
        EXPECT_EQ(max_edit_distance(std::string(length, 'a')), bound) << length;
    }
    struct DistanceCase {
        const char* a;
        const char* b;
        int bound;
        int expected;
    };
    // A result above the bound says only "too far" and is not a distance: abcdefgh and its reverse
    // differ by much more than the expected 2.
    for (const auto& c : std::vector<DistanceCase>{
             {"kitten", "sitting", 3, 3},
             {"kitten", "sitting", 2, 3},  // above the bound: bound + 1
             {"abc", "abcdef", 2, 3},      // lengths too far apart
             {"", "ab", 3, 2},             // an empty text: the other's length
             {"flaw", "lawn", 2, 2},
             {"abcdefgh", "hgfedcba", 1, 2},  // every row above the bound
             {"same", "same", 1, 0},
         }) {
        EXPECT_EQ(levenshtein(c.a, c.b, c.bound), c.expected) << c.a << " / " << c.b;
    }
    // A run of digits becomes one #, so names of a series share a skeleton even when their numbers
    // differ in length.
    EXPECT_EQ(compute_skeleton("blaster x-10 (l) 2"), "blaster x-# (l) #");
}

// The whole table, for comparison.
int full_table_distance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. The first
    // column and row are the cost of deleting or inserting a whole prefix; the other cells take
    // the cheapest of a deletion, an insertion and a substitution, which is free for equal
    // characters. There is no bound and no early exit, which makes it a plain reference.
    std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    return d[a.size()][b.size()];
}

// The matchers measure with the bit-parallel distance; any difference from the table changes which
// item a read name becomes. Random pairs over small alphabets (many near matches), patterns up to
// and past one machine word, bounds from 0 to 6, and bytes above 127.
TEST(ItemMatchText, TheFastDistanceAgreesWithTheTable) {
    std::mt19937 random(97);
    const std::vector<std::string> alphabets{"ab", "abc ", "etaoin shrdlu0123", "\x80\xff\x01a"};
    int compared = 0;
    for (const std::string& alphabet : alphabets) {
        std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
        std::uniform_int_distribution<int> length(0, 70);
        std::uniform_int_distribution<int> edits(0, 5);
        for (int round = 0; round < 400; ++round) {
            std::string a;
            // One round in fifty gets a length at the edge of a 64-bit word instead of a random
            // one: round 0 gives 64, round 50 gives 66, round 100 gives 65.
            const int la = round % 50 == 0 ? 64 + round % 3 : length(random);
            for (int i = 0; i < la; ++i) a += alphabet[letter(random)];
            // b: a few edits of a, or a text of its own.
            std::string b = a;
            if (round % 3 == 0) {
                b.clear();
                for (int i = 0; i < length(random); ++i) b += alphabet[letter(random)];
            } else {
                for (int e = edits(random); e > 0; --e) {
                    // The position may equal the size, which for an insertion means appending. An
                    // erase or replacement there has no character to work on and is dropped, so b
                    // may have fewer edits than drawn. That does no harm, as the expected distance
                    // comes from the table and not from the edit count.
                    const std::size_t at = b.empty() ? 0 : random() % (b.size() + 1);
                    const int kind = static_cast<int>(random() % 3);
                    if (kind == 0) b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), alphabet[letter(random)]);
                    else if (at < b.size() && kind == 1) b.erase(at, 1);
                    else if (at < b.size()) b[at] = alphabet[letter(random)];
                }
            }
            const int truth = full_table_distance(a, b);
            for (int bound = 0; bound <= 6; ++bound) {
                // With a true distance of 4, bounds 0 to 3 expect 1 to 4, and bounds 4 to 6 expect
                // 4.
                const int expected = truth <= bound ? truth : bound + 1;
                ASSERT_EQ(levenshtein(a, b, bound), expected) << "'" << a << "' / '" << b << "' bound " << bound;
                ASSERT_EQ(EditDistancePattern(a).distance(b, bound), expected)
                    << "'" << a << "' / '" << b << "' bound " << bound;
                // The distance is symmetric, but the pattern is prepared from one text and run
                // over the other. Both directions are measured because a and b can fall on
                // different sides of the word size.
                ASSERT_EQ(EditDistancePattern(b).distance(a, bound), expected)
                    << "'" << b << "' / '" << a << "' bound " << bound;
                ++compared;
            }
        }
    }
    // Four alphabets, 400 rounds and 7 bounds make 11,200 comparisons; the count fails if a change
    // to the loops quietly skips some.
    EXPECT_EQ(compared, 4 * 400 * 7);
}

// A matcher over a given index, without an item source.
class IndexedMatcher : public ItemNameMatcher {
public:
    // Installs the index directly, so the matcher is ready when constructed and there is no load
    // to wait for.
    explicit IndexedMatcher(std::shared_ptr<const ItemIndex> index) : ItemNameMatcher(nullptr) {
        install_index(std::move(index));
    }
};

// The signature filter skips keys without measuring them: the same queries against the same index
// without signatures must give the same answers, candidates and all.
TEST(ItemNameMatcherTest, SkippingKeysBySignatureChangesNoResult) {
    std::mt19937 random(101);
    const std::vector<std::string> parts{"Opalo",    "Sollomate", "Armax", "Harness", "Mk",       "Rifle",
                                         "ArMatrix", "LR-10",     "(L)",   "Gloves",  "Adjusted", "Bp-18"};
    Json items = Json::array();
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i) {
        // Twelve parts give 144 pairs, so 1500 items bring many repeated and neighbouring names,
        // and the number on every third item adds series. In such a crowd a wrongly skipped key
        // shows up as a missing candidate.
        std::string name = parts[random() % parts.size()] + " " + parts[random() % parts.size()];
        if (i % 3 == 0) name += " " + std::to_string(i % 17);
        names.push_back(name);
        items.push_back({{"Name", name}});
    }
    const auto signed_index = build_item_index(items);
    // Cleared on a copy, because the two indexes must agree in everything but the signatures.
    auto plain = std::make_shared<ItemIndex>(*signed_index);
    plain->signatures.clear();
    const IndexedMatcher fast(signed_index);
    const IndexedMatcher measured(plain);
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789 -()";
    for (int q = 0; q < 600; ++q) {
        std::string text = names[random() % names.size()];
        // Up to four edits, one more than the largest bound, so queries can land on both sides of
        // it.
        for (int e = static_cast<int>(random() % 5); e > 0; --e) {
            const std::size_t at = random() % (text.size() + 1);
            const char c = letters[random() % letters.size()];
            // At the end of the text there is nothing to erase or replace, so the edit becomes an
            // insertion.
            if (random() % 3 == 0 || at == text.size()) text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
            else if (random() % 2 == 0) text.erase(at, 1);
            else text[at] = c;
        }
        const MatchResult a = fast.match(text);
        const MatchResult b = measured.match(text);
        ASSERT_EQ(a.matched_name, b.matched_name) << text;
        ASSERT_EQ(a.edit_distance, b.edit_distance) << text;
        ASSERT_EQ(a.candidates, b.candidates) << text;
        ASSERT_EQ(a.ambiguous, b.ambiguous) << text;
        ASSERT_EQ(a.confidence, b.confidence) << text;
    }
    // For a query unlike the listed names the matcher still distinguishes keys of fitting length
    // that were too far (bound + 1) from no key of fitting length (NO_MATCH_DISTANCE). Skipping by
    // signature must not blur the two.
    EXPECT_EQ(fast.match("Qwxyz Plmnb").edit_distance, measured.match("Qwxyz Plmnb").edit_distance);
}

TEST(ItemIndexBuild, KeysGroupsAndPositions) {
    auto index = build_item_index(series_items());
    std::vector<std::string> keys;
    for (const auto& [key, name] : index->keys) keys.push_back(key);
    // Keys stand in list order, an alias right after the name of its item. Vibrant_Sweat adds no
    // key of its own; it replaces the name stored under the existing one.
    const std::vector<std::string> expected_keys{
        "blaster x-10",  "blaster x-15",       "animal oil residue",      "aor",     "lysterium ingot", "opalo",
        "vibrant sweat", "armatrix lp-35 (l)", "medium length item name", "iron ore"};
    EXPECT_EQ(keys, expected_keys);
    EXPECT_EQ(index->keys[index->key_slot.at("vibrant sweat")].second, "Vibrant_Sweat");
    EXPECT_EQ(index->keys[index->key_slot.at("aor")].second, "Animal Oil Residue");

    // Two items of one key share a skeleton but differ nowhere.
    ASSERT_EQ(index->ambiguity_groups.size(), 2u);
    EXPECT_EQ(index->ambiguity_groups.at("blaster x-#"), (std::vector<std::string>{"Blaster X-10", "Blaster X-15"}));
    // Positions count from 0 in the normalised name: in "blaster x-10" the 1 is at 10 and the
    // differing 0 at 11.
    EXPECT_EQ(index->ambiguous_positions.at("Blaster X-10"), (std::set<std::size_t>{11}));
    EXPECT_TRUE(index->ambiguous_positions.at("Vibrant Sweat").empty());
    // The Blaster pair and the Vibrant pair. "ArMatrix LP-35 (L)" has digits too, but no sibling,
    // so it forms no group.
    EXPECT_EQ(index->names_in_groups(), 4u);

    // Siblings of different lengths: the longer one's tail differs too.
    auto uneven = build_item_index(Json::array({{{"Name", "Gun 7"}}, {{"Name", "Gun 12"}}}));
    EXPECT_EQ(uneven->ambiguous_positions.at("Gun 12"), (std::set<std::size_t>{4, 5}));
    EXPECT_EQ(uneven->ambiguous_positions.at("Gun 7"), (std::set<std::size_t>{4}));
}

TEST(ItemIndexBuild, AlignmentMapsOnlyPartneredCharacters) {
    // The set holds positions in the first text, the result positions in the second. Index 11 is
    // the final 0: an extra blank before it moves it to 12, and a changed digit before it leaves
    // it at 11.
    const std::set<std::size_t> last{11};
    EXPECT_EQ(align_positions("blaster x-10", "blaster x-1", last), std::set<std::size_t>{});
    EXPECT_EQ(align_positions("blaster x-10", "blaster  x-10", last), (std::set<std::size_t>{12}));
    EXPECT_EQ(align_positions("blaster x-10", "blaster x-90", last), last);
    // Four extra characters yield no positions, although the first twelve characters agree.
    EXPECT_EQ(align_positions("blaster x-10", "blaster x-10 abcd", last), std::set<std::size_t>{});
}

TEST(ItemNameMatcherTest, MatchCases) {
    auto loaded = loaded_matcher(series_items());
    const ItemNameMatcher& matcher = *loaded.matcher;
    struct Case {
        const char* input;
        double base;
        const char* expected;
        int distance;
        double confidence;
        bool ambiguous;
    };
    // The confidence is the base less 15 percent per edit, halved when a distinguishing digit is
    // not sure. "Medium Length Item Nam" gives 0.8 * 0.85 = 0.68, and "BLASTER X-1" gives 0.85 *
    // 0.5 = 0.425. An input without a match keeps its base unchanged.
    for (const auto& c : std::vector<Case>{
             // Case, underscores, commas-for-periods and white space cost nothing.
             {"  lysterium__INGOT ", 0.9, "Lysterium Ingot", 0, 0.9, false},
             {"aor", 1.0, "Animal Oil Residue", 0, 1.0, false},
             // Bounds: 5 characters allow one edit, 15 two, 18 three.
             {"Opal0", 1.0, "Opalo", 1, 0.85, false},
             {"Lysterivm Ingat", 1.0, "Lysterium Ingot", 2, 0.7, false},
             {"Animal Oil Residue", 1.0, "Animal Oil Residue", 0, 1.0, false},
             {"Anirnal Oil Residve", 1.0, "Animal Oil Residue", 3, 0.55, false},
             // Eight characters allow one edit only.
             {"Ir0n Ore", 1.0, "Iron Ore", 1, 0.85, false},
             {"Ir0n 0re", 1.0, "Ir0n 0re", 2, 1.0, false},
             {"Medium Length Item Nam", 0.8, "Medium Length Item Name", 1, 0.68, false},
             // Too far: the input back, with the bound + 1.
             {"Opxxo", 1.0, "Opxxo", 2, 1.0, false},
             {"Lysterxxx Ingxt", 1.0, "Lysterxxx Ingxt", 3, 1.0, false},
             // Nothing within the length window at all.
             {"A name far longer than any item in the list", 1.0, "A name far longer than any item in the list",
              NO_MATCH_DISTANCE, 1.0, false},
             // No scores: a series name is always halved.
             {"Blaster X-10", 1.0, "Blaster X-10", 0, 0.5, true},
             // One edit from both siblings: the first wins, and its last digit has no partner.
             {"BLASTER X-1", 1.0, "Blaster X-10", 1, 0.425, true},
         }) {
        const MatchResult r = matcher.match(c.input, {}, c.base);
        EXPECT_EQ(r.matched_name, c.expected) << c.input;
        // The input is reported as it was read, with its blanks and case; normalising serves the
        // comparison alone.
        EXPECT_EQ(r.ocr_name, c.input);
        EXPECT_EQ(r.edit_distance, c.distance) << c.input;
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9) << c.input;
        EXPECT_EQ(r.ambiguous, c.ambiguous) << c.input;
    }
    // Candidates are the names that tie at the best distance, in list order. An exact hit leaves
    // them empty.
    const MatchResult tie = matcher.match("BLASTER X-1");
    EXPECT_EQ(tie.candidates, (std::vector<std::string>{"Blaster X-10", "Blaster X-15"}));
    EXPECT_EQ(matcher.match("Opal0").candidates, std::vector<std::string>{"Opalo"});
    EXPECT_TRUE(matcher.match("aor").candidates.empty());
}

TEST(ItemNameMatcherTest, DigitScoresDecideSeriesNames) {
    auto loaded = loaded_matcher(series_items());
    const ItemNameMatcher& matcher = *loaded.matcher;
    // One score per character of a 12-character input; index 11 is the digit that tells the
    // siblings apart.
    auto scores_with_last = [](double last) {
        std::vector<double> scores(12, 0.99);
        scores[11] = last;
        return scores;
    };
    struct Case {
        const char* input;
        std::vector<double> scores;
        const char* expected;
        double confidence;
        bool ambiguous;
    };
    // The last digit passes as sure at 0.9 and not at 0.7. A tie sets the ambiguous flag by
    // itself: "Blaster X-16" loses 15 percent for its edit and is not halved, yet stays ambiguous.
    for (const auto& c : std::vector<Case>{
             {"Blaster X-10", scores_with_last(0.7), "Blaster X-10", 0.5, true},
             {"Blaster X-10", scores_with_last(0.9), "Blaster X-10", 1.0, false},
             {"Blaster X-10", std::vector<double>(11, 0.99), "Blaster X-10", 0.5, true},  // digit has no score
             // One edit from X-10 and X-15 alike and a sure last digit: the first wins, unhalved.
             {"Blaster X-16", scores_with_last(0.95), "Blaster X-10", 0.85, true},
         }) {
        const MatchResult r = matcher.match(c.input, c.scores);
        EXPECT_EQ(r.matched_name, c.expected) << c.input;
        EXPECT_NEAR(r.confidence, c.confidence, 1e-9) << c.input;
        EXPECT_EQ(r.ambiguous, c.ambiguous) << c.input;
    }
}

// Equally distant siblings: the one that agrees with the input where the reader was surest wins.
TEST(ItemNameMatcherTest, ScoresPickAmongEquallyDistantNames) {
    auto loaded = loaded_matcher(Json::array({{{"Name", "Gun 10"}}, {{"Name", "Gun 51"}}}));
    // "gun 11" differs from "gun 10" at position 5 and from "gun 51" at position 4. A score of 0.9
    // at 5 speaks against the first, while 0.3 at 4 makes a misread digit there plausible.
    // Swapping the two scores swaps the winner.
    const MatchResult by_scores = loaded.matcher->match("gun 11", {1, 1, 1, 1, 0.3, 0.9});
    EXPECT_EQ(by_scores.matched_name, "Gun 51");
    EXPECT_EQ(by_scores.candidates, (std::vector<std::string>{"Gun 10", "Gun 51"}));
    EXPECT_NEAR(by_scores.confidence, 0.425, 1e-9);  // one edit, and the unsure "1" differentiates
    EXPECT_EQ(loaded.matcher->match("gun 11", {1, 1, 1, 1, 0.9, 0.3}).matched_name, "Gun 10");
    EXPECT_EQ(loaded.matcher->match("gun 11").matched_name, "Gun 10");  // no scores: the first
}

TEST(ItemNameMatcherTest, EmptyListAndFailuresKeepTheInputOrTheOldIndex) {
    LogCapture logs;
    auto source = std::make_shared<FakeItemSource>(Json::array());
    double clock = 1000.0;
    // The clock reads a local variable, so the test moves time by hand instead of sleeping. The
    // variable is declared before the matcher and therefore outlives it.
    ItemNameMatcher matcher(source, {.clock = [&clock] { return clock; }});
    const MatchResult empty = matcher.match("Blaster X-10", {}, 0.6);
    matcher.wait_for_load_attempts(1);
    EXPECT_EQ(empty.matched_name, "Blaster X-10");
    // With an empty index nothing is measured, so the distance is 0, not the bound + 1 or
    // NO_MATCH_DISTANCE that a loaded matcher reports when it finds nothing.
    EXPECT_EQ(empty.edit_distance, 0);
    EXPECT_DOUBLE_EQ(empty.confidence, 0.6);
    EXPECT_FALSE(matcher.loaded());

    // An empty list changed nothing, so the next call tries again.
    source->set(series_items(), false);
    // Called to start the second load; its own result may still come from the empty index and is
    // not checked.
    matcher.match("Opalo");
    matcher.wait_for_load_attempts(2);
    EXPECT_TRUE(matcher.loaded());
    EXPECT_EQ(matcher.match("Opal0").matched_name, "Opalo");
    EXPECT_TRUE(logs.contains("Item index built: 10 items, 4 in 2 ambiguity groups", LogLevel::Info));

    // Within the interval nothing is fetched; after it a failed refresh keeps the old index.
    source->set(Json::array({{{"Name", "Other"}}}), true);
    clock += 1799.0;
    matcher.match("Opalo");
    EXPECT_EQ(matcher.load_attempts(), 2u);
    // The two steps enclose the interval: at 1799 past the load no refresh is due, at 1801 one is.
    clock += 2.0;
    matcher.refresh_if_needed();
    matcher.wait_for_load_attempts(3);
    EXPECT_TRUE(logs.contains("Failed to load items for name matching: service down", LogLevel::Warning));
    EXPECT_TRUE(matcher.loaded());
    EXPECT_EQ(matcher.index()->key_slot.count("opalo"), 1u);

    source->set(Json::array({{{"Name", "Other"}}}), false);
    // The clock has not moved since the failed attempt, yet this call fetches: a failure does not
    // start a new interval.
    matcher.refresh_if_needed();
    matcher.wait_for_load_attempts(4);
    EXPECT_EQ(matcher.match("0ther").matched_name, "Other");
}

TEST(ItemNameMatcherTest, MatchReturnsAtOnceWhileTheItemReplyIsHeld) {
    auto source = std::make_shared<FakeItemSource>(series_items());
    // Has to precede the first match, or the fetch could finish and the test would see a loaded
    // index.
    source->hold();
    ItemNameMatcher matcher(source);
    const MatchResult first = matcher.match("Opal0", {}, 0.9);
    // Without this wait the second match might run before the fetch has begun and would show
    // nothing about matching during one.
    source->wait_for_calls(1);
    // The fetch is under way and held: matching goes on as with an empty index.
    const MatchResult second = matcher.match("Opal0", {}, 0.9);
    for (const MatchResult& r : {first, second}) {
        EXPECT_EQ(r.matched_name, "Opal0");
        EXPECT_DOUBLE_EQ(r.confidence, 0.9);
        EXPECT_EQ(r.edit_distance, 0);
    }
    // Attempts are counted when they end: the source has been called, but the count is still 0.
    EXPECT_EQ(matcher.load_attempts(), 0u);
    source->release();
    matcher.wait_for_load_attempts(1);
    EXPECT_EQ(matcher.match("Opal0").matched_name, "Opalo");
}

}  // namespace
}  // namespace quillane
