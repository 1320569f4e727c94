#pragma once
// The program's one fuzzy matcher of a typed query against a name. Scores come in tiers: an exact
// match beats a prefix, a prefix beats a word prefix, a word prefix beats a substring, and a
// substring beats the looser multi-word and subsequence matches. Every search list keeps the
// candidates scoring above 0 and orders them by score, highest first. Stateless: any thread.
#include <string_view>

namespace quillane {

// Whole-number score of query against name (both UTF-8), higher for a better match; 0 when either
// is empty, when the query is only white space, and for no match. Case is ignored; the query
// loses white space at both ends, the name keeps its own. Lengths count characters.
int score_search(std::string_view name, std::string_view query);

// The calculator's and the trade-keyword item search's scorer, which ranks without a length
// penalty: on the lower-cased texts 1000 for equality, 900 for a prefix, 800 - 5 x the word's
// index for a prefix of a blank-separated word, 700 - min(position, 50) for a substring; from four
// query characters on, the subsequence score of score_search's last tier; 0 otherwise and when
// either text is empty. The query is taken as given (callers trim it).
int fuzzy_score(std::string_view name, std::string_view query);

}  // namespace quillane
