#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui_base/fuzzy_score.h"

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
        {"ab cd", "X ab cd", 700 - 2 - 7},         // spans two words: no word starts with it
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

// The rules as written, with no shortcut, for ASCII texts: the scorer's early exits must never
// change a score.
namespace reference {

std::vector<std::string> split(const std::string& text, bool commas) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || (commas && c == ',')) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool subsequence(const std::string& needle, const std::string& haystack) {
    std::size_t j = 0;
    for (char c : haystack) j += j < needle.size() && c == needle[j] ? 1 : 0;
    return j == needle.size();
}

int pair_score(const std::string& n, const std::string& q) {
    if (n == q) return 100;
    if (n.rfind(q, 0) == 0) return 85 - static_cast<int>(std::min<std::size_t>(n.size() - q.size(), 15));
    if (n.find(q) != std::string::npos) return 60;
    if (q.size() >= 3 && subsequence(q, n)) return 30;
    return 0;
}

int score(std::string n, std::string q) {
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : q) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!q.empty() && q.front() == ' ') q.erase(0, 1);
    while (!q.empty() && q.back() == ' ') q.pop_back();
    if (n.empty() || q.empty()) return 0;
    const int len = static_cast<int>(n.size());
    if (n == q) return 1000;
    if (n.rfind(q, 0) == 0) return 900 - len;
    const auto words = split(n, false);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].rfind(q, 0) == 0) return 800 - 5 * static_cast<int>(i) - len;
    }
    if (const auto k = n.find(q); k != std::string::npos)
        return 700 - static_cast<int>(std::min<std::size_t>(k, 50)) - len;
    const auto qwords = split(q, false);
    if (qwords.size() >= 2) {
        const auto nwords = split(n, true);
        std::vector<bool> taken(nwords.size(), false);
        int total = 0;
        std::size_t matched = 0;
        for (const auto& qw : qwords) {
            int best = 0;
            std::size_t at = 0;
            for (std::size_t i = 0; i < nwords.size(); ++i) {
                if (taken[i]) continue;
                const int p = pair_score(nwords[i], qw);
                if (p > best) best = p, at = i;
            }
            if (best > 0) taken[at] = true, total += best, ++matched;
        }
        if (matched > 0 && matched * 2 >= qwords.size()) {
            const double value = 550 + 1.5 * (static_cast<double>(total) / qwords.size()) +
                                 (matched == qwords.size() ? 50 : 0) - std::min(0.5 * len, 30.0);
            const int rounded = static_cast<int>(std::nearbyint(value));
            if (rounded > 0) return rounded;
        }
    }
    if (q.size() < 4) return 0;
    std::size_t j = 0;
    int run = 0, scan = 0;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < n.size(); ++i) {
        if (j < q.size() && n[i] == q[j]) {
            positions.push_back(i);
            ++j;
            run += 10;
            scan += run;
            if (i == 0 || n[i - 1] == ' ' || n[i - 1] == '-' || n[i - 1] == '_') scan += 30;
        } else {
            run = 0;
        }
    }
    const std::size_t spread = positions.size() >= 2 ? positions.back() - positions.front() : 0;
    if (j == q.size())
        return spread > 2 * q.size() ? 0
                                     : 300 + scan + static_cast<int>(std::max<long>(0, 50 - static_cast<long>(spread)));
    if (static_cast<double>(j) / q.size() >= 0.95 && q.size() >= 5 && spread <= 2 * q.size())
        return 100 + static_cast<int>(std::floor(scan * (static_cast<double>(j) / q.size())));
    return 0;
}

}  // namespace reference

TEST(ScoreSearch, AgreesWithThePlainRulesOnRandomTexts) {
    // A small alphabet makes every tier common, long queries included.
    const char alphabet[] = {'a', 'b', 'c', ' ', '-', ',', '_', 'A', 'B'};
    std::mt19937 random(20240613);
    auto text = [&](std::size_t max_length) {
        std::string result(random() % (max_length + 1), ' ');
        for (char& c : result) c = alphabet[random() % std::size(alphabet)];
        return result;
    };
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::string name = text(30);
        const std::string query =
            i % 3 == 0 ? name.substr(random() % (name.size() + 1)).substr(0, random() % 25) : text(i % 7 == 0 ? 24 : 8);
        ASSERT_EQ(score_search(name, query), reference::score(name, query)) << '"' << name << "\" / \"" << query << '"';
        ++checked;
    }
    EXPECT_EQ(checked, 200000);
}

// A name that lacks some of the query's characters is turned away on its bytes alone: the scores
// must stay those of the plain rules, with the query prepared once or handed over as text. Names
// of a wide alphabet miss characters often; queries of twenty characters and more may still
// match nearly whole with one character missing.
TEST(ScoreSearch, NamesMissingCharactersScoreAsThePlainRulesSay) {
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGZ0129 ,-_()";
    std::mt19937 random(9071);
    auto text = [&](std::size_t min_length, std::size_t max_length) {
        std::string result(min_length + random() % (max_length - min_length + 1), ' ');
        for (char& c : result) c = alphabet[random() % alphabet.size()];
        return result;
    };
    auto words_of = [&](const std::string& name) {
        // Pieces of the name's words, some of them changed, joined by blanks.
        std::string query;
        for (int w = 0, n = 2 + static_cast<int>(random() % 3); w < n; ++w) {
            const std::size_t at = random() % (name.size() + 1);
            std::string piece = name.substr(at, 1 + random() % 6);
            if (!piece.empty() && random() % 3 == 0) piece[random() % piece.size()] = alphabet[random() % 26];
            query += (w > 0 ? " " : "") + piece;
        }
        return query;
    };
    auto nearly_whole = [&](const std::string& name) {
        // Twenty characters or more of the name in order, one of them replaced.
        std::string query;
        for (char c : name)
            if (random() % 5 != 0) query += c;
        if (query.size() < 20) return name;
        query[random() % query.size()] = '#';
        return query;
    };
    int missing = 0;
    for (int i = 0; i < 100000; ++i) {
        const std::string name = text(1, i % 4 == 0 ? 40 : 20);
        std::string query;
        switch (i % 4) {
            case 0: query = nearly_whole(name); break;
            case 1: query = words_of(name); break;
            case 2: query = text(1, 12); break;
            default: query = name.substr(random() % name.size(), 2 + random() % 8); break;
        }
        const int expected = reference::score(name, query);
        ASSERT_EQ(score_search(name, query), expected) << '"' << name << "\" / \"" << query << '"';
        ASSERT_EQ(score_search(name, SearchQuery(query)), expected) << '"' << name << "\" / \"" << query << '"';
        std::string lowered_name = name, lowered_query = query;
        for (char& c : lowered_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : lowered_query) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        missing += lowered_query.find_first_not_of(lowered_name + " ") != std::string::npos && expected > 0 ? 1 : 0;
    }
    // Some names lacked a character of the query and still scored, by their words or nearly whole.
    EXPECT_GT(missing, 100);
}

// One prepared query scores a list as its text does, beyond ASCII too.
TEST(ScoreSearch, APreparedQueryScoresAsItsText) {
    const char* const names[] = {ARMATRIX,
                                 CHIP,
                                 INGOT,
                                 "Épée Ängel Modifiée",
                                 "Ab\xff"
                                 "cd",
                                 "",
                                 "  ",
                                 "lysterium,ingot"};
    const char* const queries[] = {"ar",   "  Lyst ", "ingot lyst", "lystingot", "ÄNGEL", "épée ängel",
                                   "\xc3", " ",       "",           "lyst ore",  "cd"};
    for (const char* query : queries) {
        const SearchQuery prepared(query);
        for (const char* name : names)
            EXPECT_EQ(score_search(name, prepared), score_search(name, std::string(query))) << name << " / " << query;
    }
    EXPECT_EQ(score_search(INGOT, SearchQuery("ingot lyst")), 728);
    EXPECT_EQ(score_search("Épée Ängel Modifiée", SearchQuery("ÄNGEL")), 800 - 5 - 19);
    EXPECT_TRUE(SearchQuery(" \t ").empty());
}

// The item search's scorer: the same tiers without the length penalty, and the query as given.
TEST(FuzzyScore, RulesOfEveryTier) {
    static const std::string far_name = std::string(60, 'a') + "zz";
    const ScoreCase cases[] = {
        {"lysterium ingot", INGOT, 1000},  // equal, case ignored
        {"LYST", INGOT, 900},              // prefix
        {"ingot", INGOT, 795},             // word 1: 800 - 5
        {"c", "A B C", 790},               // word 2
        {"ster", INGOT, 698},              // substring at 2
        {"zz", far_name.c_str(), 650},     // the position counts at most 50
        {"lystingot", INGOT, 576},         // subsequence: 300 + 240 + (50 - 14)
        {"armtx", ARMATRIX, 453},          // 300 + 110 + (50 - 7)
        {"abcd", "a-----bcd", 472},        // spread 8 = twice the length: 300 + 130 + 42
        {"abcd", "a------bcd", 0},         // spread 9: too far apart
        {"chp", CHIP, 0},                  // under four characters: no subsequence
        {"achip", CHIP, 0},                // spread 14 > 10
        // 19 of 20 characters within the spread: 100 + 1930 * 19 / 20 rounded down.
        {"abcdefghijklmnopqrsz", "abcdefghijklmnopqrs", 1933},
        {"abcdefghijklmnopqryz", "abcdefghijklmnopqrs", 0},  // 18 of 20 is under 95%
        {"abcz", "abc-d", 0},                                // partial needs five characters
        {"", INGOT, 0},
        {"ingot", "", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(fuzzy_score(c.name, c.query), c.score) << c.query << " / " << c.name;
}

}  // namespace
}  // namespace quillane
