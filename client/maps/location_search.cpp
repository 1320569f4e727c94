/*
 * Ranks map locations against a typed query. search_locations trims the query, has
 * location_search_score rate each location, drops those at 0, and sorts and cuts the rest. A
 * location's score is the best that fuzzy_score gives its name, its mob's name or, at reduced
 * weight, its kind. fuzzy_score tries strict matches before loose ones and returns at the first
 * that holds. It works on lower-case code points, so its positions and lengths count characters
 * rather than bytes.
 */
#include "maps/location_search.h"

#include <algorithm>
#include <string>

#include "core/text_trim.h"

namespace quillane {

namespace {

bool is_blank(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0 || c == 0x3000; }

// The code points of a UTF-8 text; a byte that starts no valid sequence stands for itself, so a
// broken name still scores by its readable part.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t value = byte;
        if (byte >= 0xC0 && byte < 0xE0) {
            length = 2;
            value = byte & 0x1F;
        } else if (byte >= 0xE0 && byte < 0xF0) {
            length = 3;
            value = byte & 0x0F;
        } else if (byte >= 0xF0 && byte < 0xF8) {
            length = 4;
            value = byte & 0x07;
        }
        // A sequence must fit in the text, and each byte after the first must have the form
        // 10xxxxxx and adds six bits. C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
        bool valid = length == 1 || i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            value = (value << 6) | (next & 0x3F);
        }
        // Moves on by one byte only, so the bytes after a broken start are each tried afresh.
        if (!valid) {
            length = 1;
            value = byte;
        }
        out.push_back(value);
        i += length;
    }
    return out;
}

// Lower case for the letters of ASCII and Latin-1, which the game's names use.
char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}

std::u32string lowered(std::string_view text) {
    std::u32string out = code_points(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool starts_with(const std::u32string& text, std::size_t from, std::size_t to, const std::u32string& prefix) {
    // from must not exceed to, since the subtraction is unsigned. The length test comes first so
    // that equal does not read past the range.
    return to - from >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin() + from);
}

bool word_start(const std::u32string& name, std::size_t at) {
    if (at == 0) return true;
    const char32_t before = name[at - 1];
    return before == ' ' || before == '-' || before == '_';
}

}  // namespace

int fuzzy_score(std::string_view name_text, std::string_view query_text) {
    if (name_text.empty() || query_text.empty()) return 0;
    const std::u32string name = lowered(name_text);
    const std::u32string query = lowered(query_text);
    if (name == query) return 1000;
    if (starts_with(name, 0, name.size(), query)) return 900;

    int word_index = 0;
    for (std::size_t at = 0; at < name.size();) {
        while (at < name.size() && is_blank(name[at])) ++at;
        if (at == name.size()) break;
        std::size_t end = at;
        while (end < name.size() && !is_blank(name[end])) ++end;
        // Later words score lower: "red" in "big red fox" matches word 1 and gets 795. Words split
        // at blanks only here, while word_start also accepts "-" and "_".
        if (starts_with(name, at, end, query)) return 800 - 5 * word_index;
        ++word_index;
        at = end;
    }

    const std::size_t found = name.find(query);
    // The position lowers the score by 50 at most: "phone" in "xylophone" is found at 4 and gets
    // 696.
    if (found != std::u32string::npos) return 700 - static_cast<int>(std::min<std::size_t>(found, 50));
    // Queries under four characters must appear in one piece, as scattered letters would match far
    // too many names.
    if (query.size() < 4) return 0;

    // Subsequence: runs of consecutive matches earn more, as do matches at the start of a word.
    std::size_t next = 0;
    int run_bonus = 0;
    int score = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    // Takes the first fitting letter each time, without going back. For "abcd" in "abxcd", a earns
    // 10 + 30 and b 20, x resets the run, and c and d earn 10 and 20: 90 in all. With a spread of
    // 4 the result is 300 + 90 + 46 = 436.
    for (std::size_t at = 0; at < name.size(); ++at) {
        if (next < query.size() && name[at] == query[next]) {
            if (next == 0) first = at;
            last = at;
            ++next;
            run_bonus += 10;
            score += run_bonus;
            if (word_start(name, at)) score += 30;
        } else {
            run_bonus = 0;
        }
    }
    const std::size_t spread = next >= 2 ? last - first : 0;
    const std::size_t most_spread = 2 * query.size();
    if (next == query.size()) {
        // Letters strewn over more than twice the query's length are taken as chance, not as a
        // match.
        if (spread > most_spread) return 0;
        return 300 + score + std::max(0, 50 - static_cast<int>(spread));
    }
    const double ratio = static_cast<double>(next) / static_cast<double>(query.size());
    // An incomplete match needs 95% of the letters, so a query must have at least 20 before one
    // may be missing (19/20). Matching runs in order, so the missing letters are the query's last.
    if (ratio >= 0.95 && query.size() >= 5 && spread <= most_spread)
        return 100 + static_cast<int>(static_cast<double>(score) * ratio);
    return 0;
}

int location_search_score(const MapLocation& location, std::string_view query, SearchKind kind) {
    int best = fuzzy_score(location.name, query);
    if (location.mob && !location.mob->display_name.empty())
        best = std::max(best, fuzzy_score(location.mob->display_name, query));
    const std::string& kind_text = kind == SearchKind::TypeOnly ? location.type : location.draw_type();
    // 0.4 × a whole score, the fraction dropped, in whole numbers.
    best = std::max(best, fuzzy_score(kind_text, query) * 2 / 5);
    return best;
}

std::vector<const MapLocation*> search_locations(const MapLocations& locations, std::string_view query,
                                                 SearchKind kind) {
    query = trim_blanks(query);
    if (query.empty()) return {};
    std::vector<std::pair<int, const MapLocation*>> hits;
    for (const MapLocation& location : locations) {
        const int score = location_search_score(location, query, kind);
        if (score > 0) hits.emplace_back(score, &location);
    }
    // Stable, so equal scores keep the order of the locations. The cut must come after the sort,
    // or better hits late in the list would be lost.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (hits.size() > MAX_SEARCH_RESULTS) hits.resize(MAX_SEARCH_RESULTS);
    std::vector<const MapLocation*> out;
    out.reserve(hits.size());
    for (const auto& hit : hits) out.push_back(hit.second);
    return out;
}

}  // namespace quillane
