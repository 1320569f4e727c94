/*
 * Filters and orders search replies in three passes: score every reply, stable-sort the survivors,
 * then strip the sort keys. Score and name length travel beside each record, so comparisons read
 * no JSON. Copies are ranked, and the caller's list stays unchanged.
 */
#include "gui_base/search_ranking.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/json_field.h"
#include "gui_base/fuzzy_score.h"

namespace quillane {
namespace {

// Characters of a UTF-8 text: the bytes that do not continue a sequence.
std::size_t ranking_name_length(const std::string& text) {
    // "é" is the bytes C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, giving 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::vector<Json> rank_search_results(const Json& results, std::string_view query) {
    struct Scored {
        Json record;
        int score;
        std::size_t length;
    };
    std::vector<Scored> scored;
    const SearchQuery prepared(query);
    if (results.is_array()) {
        for (const Json& result : results) {
            const std::string name = json_field<std::string>(result, "Name").value_or("");
            const int score = score_search(name, prepared);
            if (score <= 0) continue;
            Json copy = result.is_object() ? result : Json::object();
            copy["_score"] = score;
            scored.push_back({std::move(copy), score, ranking_name_length(name)});
        }
    }
    // Stability keeps reply order when score and length both tie; std::sort would not guarantee
    // it.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.length < b.length;
    });
    std::vector<Json> ranked;
    ranked.reserve(scored.size());
    for (Scored& entry : scored) ranked.push_back(std::move(entry.record));
    return ranked;
}

}  // namespace quillane
