#include <string>

#include <gtest/gtest.h>

#include "ui/fuzzy_score.h"

namespace quillane {
namespace {

constexpr const char* ARMATRIX = "ArMatrix LR-30 (L)";  // 18 characters
constexpr const char* CHIP = "Arsonistic Chip I";       // 17
constexpr const char* INGOT = "Lysterium Ingot";        // 15

struct ScoreCase {
    const char* query;
    const char* name;
    int score;
};

TEST(ScoreSearch, WorkedExamplesOfEveryTier) {
    const ScoreCase cases[] = {
        {"lysterium ingot", INGOT, 1000},  // exact, case ignored
        {"Lyst", INGOT, 885},              // prefix: 900 - 15
        {"ar", CHIP, 883},                 // prefix: 900 - 17
        {"ar", ARMATRIX, 882},             // prefix: 900 - 18
        {"ingot", INGOT, 780},             // word prefix, word 1: 800 - 5 - 15
        {"lr-30", ARMATRIX, 777},          // word prefix, word 1: 800 - 5 - 18
        {"ster", INGOT, 683},              // substring at 2: 700 - 2 - 15
        {"ingot lyst", INGOT, 728},        // multi-word 727.5, half to even
        {"lyst ore", INGOT, 602},          // multi-word 602.5, half to even
        {"lystingot", INGOT, 576},         // subsequence: scan 240, spread 14
        {"armtx", ARMATRIX, 453},          // subsequence: scan 110, spread 7
        {"achip", CHIP, 0},                // the earliest c leaves a spread of 14 > 10
        {"chp", CHIP, 0},                  // under four characters: no subsequence tier
    };
    for (const auto& c : cases) EXPECT_EQ(score_search(c.name, c.query), c.score) << c.query << " / " << c.name;
}

TEST(ScoreSearch, EmptyAndBlankInputsAndWhiteSpaceRules) {
    const ScoreCase cases[] = {
        {"", INGOT, 0},
        {"ar", "", 0},
        {"   ", INGOT, 0},
        {"\t\n", INGOT, 0},
        {"  lyst  ", INGOT, 885},                      // the query is trimmed
        {"lysterium ingot", "Lysterium Ingot ", 884},  // the name keeps its trailing space: a prefix, not exact
        {"ingot", "Lysterium\tIngot", 780},            // any white space separates words
        {"ing", "Lysterium Ingot", 780},               // word prefix beats the subsequence tiers
        {"LYST", "lysterium ingot", 885},
    };
    for (const auto& c : cases) EXPECT_EQ(score_search(c.name, c.query), c.score) << '"' << c.query << '"';
}

TEST(ScoreSearch, WordPrefixAndSubstringDependOnPositionAndLength) {
    static const std::string far_name = std::string(60, 'a') + "zz";
    const ScoreCase cases[] = {
        {"c", "A B C", 800 - 10 - 5},              // third word
        {"c", "A  B   C", 800 - 10 - 8},           // runs of spaces are one break
        {"ter", "Lysterium Ingot", 700 - 3 - 15},  // substring at 3
        // The substring's position counts at most 50.
        {"zz", far_name.c_str(), 700 - 50 - 62},
    };
    for (const auto& c : cases) EXPECT_EQ(score_search(c.name, c.query), c.score) << c.query;
}

TEST(ScoreSearch, MultiWordQueries) {
    const ScoreCase cases[] = {
        // Both words found, pair scores 100 and 100: 550 + 150 + 50 - 7.5 = 742.5 -> 742.
        {"ingot lysterium", INGOT, 742},
        // Words split at commas for the name: "Ingot" and "Lysterium" are separate words.
        {"ingot lysterium", "Lysterium,Ingot", 742},
        // One of two words: 550 + 0.75 * 100 - 7.5 = 617.5 -> 618.
        {"ingot xyz", INGOT, 618},
        // A word already taken is not matched twice; "ingot ingot": 100 then nothing; 618 again.
        {"ingot ingot", INGOT, 618},
        // A subsequence pair (30) for a query word of three characters or more: "lsm" in lysterium.
        // 550 + 1.5 * (30 + 100) / 2 + 50 - 7.5 = 690.
        {"lsm ingot", INGOT, 690},
        // Fewer than half the words matched falls through to the subsequence scan, spaces included:
        // "ingot ab cd" has no space-aligned subsequence in the name.
        {"ingot ab cd", INGOT, 0},
        // The longest names take at most 30 off.
        {"beta alpha", "Alpha Beta Gamma Delta Epsilon Zeta Eta Theta Iota Kappa Lambda", 550 + 150 + 50 - 30},
    };
    for (const auto& c : cases) EXPECT_EQ(score_search(c.name, c.query), c.score) << c.query << " / " << c.name;
}

TEST(ScoreSearch, SubsequenceTiers) {
    const ScoreCase cases[] = {
        // The scan takes the earliest letters: l y at 0 and 1, i at 6, n at 11; a spread of 11 is over
        // twice the query's length.
        {"lyin", INGOT, 0},
        // l y s as one run from the name's start (40 + 20 + 30), then e after a miss (10); spread 4.
        {"lyse", INGOT, 446},
        // After "-" and "_" a match also counts as a word start.
        {"ablr", "Ab-Lr", 300 + (40 + 20) + (10 + 30 + 20) + 46},
        {"ablr", "Ab_Lr", 300 + (40 + 20) + (10 + 30 + 20) + 46},
        {"ablr", "Ab.Lr", 300 + (40 + 20) + (10 + 20) + 46},
    };
    for (const auto& c : cases) EXPECT_EQ(score_search(c.name, c.query), c.score) << c.query << " / " << c.name;
}

TEST(ScoreSearch, NearlyWholeSubsequenceNeedsLongQueries) {
    // 20 characters of which 19 occur in order: 95 %. The name holds the first 19 letters as one
    // run and ends before the 20th.
    const std::string name = "abcdefghijklmnopqrs";
    const std::string query = "abcdefghijklmnopqrsx";
    int run_sum = 0;
    for (int k = 1; k <= 19; ++k) run_sum += 10 * k;
    const int scan = run_sum + 30;  // the first letter starts the name
    // 100 + scan * 19 / 20, rounded down.
    EXPECT_EQ(score_search(name, query), 100 + scan * 19 / 20);
    // 19 of 21 is under 95 %.
    EXPECT_EQ(score_search(name, query + "y"), 0);
    // Short queries never take this tier: 4 of 5.
    EXPECT_EQ(score_search("abcd", "abcdx"), 0);
}

TEST(ScoreSearch, NonAsciiNamesCountCharactersAndIgnoreCase) {
    // "Épée Ängel" is 10 characters: a prefix scores 900 - 10 whatever its bytes.
    EXPECT_EQ(score_search("Épée Ängel", "épée"), 890);
    EXPECT_EQ(score_search("Épée Ängel", "ÄNG"), 800 - 5 - 10);
    EXPECT_EQ(score_search("Épée Ängel", "épée ängel"), 1000);
    // A broken byte stands for one character and matches nothing typed.
    EXPECT_EQ(score_search("Ab\xff"
                           "cd",
                           "ab"),
              900 - 5);
    EXPECT_EQ(score_search("x", "\xc3"), 0);
}

}  // namespace
}  // namespace quillane
