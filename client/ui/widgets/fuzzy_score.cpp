#include "ui/widgets/fuzzy_score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <QChar>

namespace quillane {

namespace {

// Python's notion of white space, which the names' word splitting has always followed: the ASCII
// blanks and separators 0x1c to 0x1f, and the Unicode spaces beyond.
[[gnu::noinline]] bool fuzzy_is_wide_space(char32_t c) { return QChar::isSpace(c); }

// Called for every character of every candidate: the ASCII test stays inline.
inline bool fuzzy_is_space(char32_t c) {
    if (c < 128) return c == ' ' || (c >= 9 && c <= 13) || (c >= 0x1c && c <= 0x1f);
    return fuzzy_is_wide_space(c);
}

// Lower-cases an ASCII text into out (room for text.size() bytes); false at the first byte beyond
// ASCII, which needs the general path.
bool lower_ascii(std::string_view text, char* out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) return false;
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return true;
}

// UTF-8 to lower-case code points; a byte that starts no valid sequence stands for U+FFFD.
void lower_utf8(std::string_view text, std::u32string& out) {
    out.clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        char32_t code = 0xFFFD;
        std::size_t length = 1;
        if (lead < 0x80) {
            code = lead;
        } else {
            std::size_t extra = 0;
            char32_t value = 0;
            char32_t least = 0;
            if ((lead & 0xE0) == 0xC0) {
                extra = 1, value = lead & 0x1F, least = 0x80;
            } else if ((lead & 0xF0) == 0xE0) {
                extra = 2, value = lead & 0x0F, least = 0x800;
            } else if ((lead & 0xF8) == 0xF0) {
                extra = 3, value = lead & 0x07, least = 0x10000;
            }
            bool valid = extra > 0 && i + extra < size;
            for (std::size_t k = 1; valid && k <= extra; ++k) {
                if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
                else value = (value << 6) | (bytes[i + k] & 0x3F);
            }
            if (valid && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                code = value;
                length = extra + 1;
            }
        }
        out.push_back(QChar::toLower(code));
        i += length;
    }
}

template <class Ch>
using View = std::basic_string_view<Ch>;

template <class Ch>
bool starts_with(View<Ch> text, View<Ch> prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The words of a text; names rarely have more than a handful, so they stay on the stack.
template <class Ch>
class WordList {
public:
    static constexpr std::size_t INLINE = 24;
    void push_back(View<Ch> word) {
        if (count_ < INLINE) {
            inline_[count_] = word;
        } else {
            more_.push_back(word);
        }
        ++count_;
    }
    std::size_t size() const { return count_; }
    View<Ch> operator[](std::size_t i) const { return i < INLINE ? inline_[i] : more_[i - INLINE]; }

private:
    std::array<View<Ch>, INLINE> inline_{};
    std::vector<View<Ch>> more_;
    std::size_t count_ = 0;
};

// Words of text split at runs of white space (and of commas when commas is set), empty
// words dropped.
template <class Ch>
void split_words(View<Ch> text, bool commas, WordList<Ch>& out) {
    std::size_t start = 0;
    bool in_word = false;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool cut =
            i == text.size() || fuzzy_is_space(static_cast<char32_t>(text[i])) || (commas && text[i] == ',');
        if (cut) {
            if (in_word) out.push_back(text.substr(start, i - start));
            in_word = false;
        } else if (!in_word) {
            start = i;
            in_word = true;
        }
    }
}

template <class Ch>
bool is_subsequence(View<Ch> needle, View<Ch> haystack) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < haystack.size() && j < needle.size(); ++i) {
        if (haystack[i] == needle[j]) ++j;
    }
    return j == needle.size();
}

template <class Ch>
int word_pair_score(View<Ch> name_word, View<Ch> query_word) {
    if (name_word == query_word) return 100;
    if (starts_with(name_word, query_word)) {
        const std::size_t difference = name_word.size() - query_word.size();
        return 85 - static_cast<int>(std::min<std::size_t>(difference, 15));
    }
    if (name_word.find(query_word) != View<Ch>::npos) return 60;
    if (query_word.size() >= 3 && is_subsequence(query_word, name_word)) return 30;
    return 0;
}

// Whether a query word can score against some word of the name: a pair score needs the query word
// inside a name word, or (from three characters) its letters in order there, so also in the name.
template <class Ch>
bool may_pair(View<Ch> name, View<Ch> query_word) {
    return query_word.size() >= 3 ? is_subsequence(query_word, name) : name.find(query_word) != View<Ch>::npos;
}

template <class Ch>
int multi_word_score(View<Ch> name, const WordList<Ch>& query_words) {
    std::size_t possible = 0;
    for (std::size_t w = 0; w < query_words.size(); ++w) possible += may_pair(name, query_words[w]) ? 1 : 0;
    if (possible == 0 || possible * 2 < query_words.size()) return 0;

    WordList<Ch> name_words;
    split_words(name, true, name_words);
    std::vector<char> taken_more;
    std::array<char, WordList<Ch>::INLINE> taken_inline{};
    char* taken = taken_inline.data();
    if (name_words.size() > taken_inline.size()) {
        taken_more.assign(name_words.size(), 0);
        taken = taken_more.data();
    }
    int total = 0;
    std::size_t matched = 0;
    for (std::size_t w = 0; w < query_words.size(); ++w) {
        const View<Ch> query_word = query_words[w];
        int best = 0;
        std::size_t best_index = 0;
        for (std::size_t i = 0; i < name_words.size(); ++i) {
            if (taken[i]) continue;
            const int score = word_pair_score(name_words[i], query_word);
            if (score > best) best = score, best_index = i;
        }
        if (best > 0) {
            taken[best_index] = 1;
            total += best;
            ++matched;
        }
    }
    const std::size_t words = query_words.size();
    if (matched == 0 || matched * 2 < words) return 0;
    const double average = static_cast<double>(total) / static_cast<double>(words);
    const double bonus = matched == words ? 50.0 : 0.0;
    const double penalty = std::min(0.5 * static_cast<double>(name.size()), 30.0);
    // nearbyint in the default rounding mode sends halves to the even neighbour.
    return static_cast<int>(std::nearbyint(550.0 + 1.5 * average + bonus - penalty));
}

template <class Ch>
int subsequence_score(View<Ch> name, View<Ch> query) {
    const std::size_t q_len = query.size();
    std::size_t j = 0;
    int run = 0;
    int score = 0;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < name.size() && j < q_len; ++i) {
        if (j > 0 && i - first > 2 * q_len) {
            // Any further match would spread the match too wide, which scores 0 in both tiers.
            if (name.substr(i).find(query[j]) != View<Ch>::npos) return 0;
            break;
        }
        if (name[i] == query[j]) {
            if (j == 0) first = i;
            last = i;
            ++j;
            run += 10;
            score += run;
            if (i == 0 || name[i - 1] == ' ' || name[i - 1] == '-' || name[i - 1] == '_') score += 30;
        } else {
            run = 0;
        }
    }
    const std::size_t spread = j >= 2 ? last - first : 0;
    if (j == q_len) {
        if (spread > 2 * q_len) return 0;
        return 300 + score + static_cast<int>(50 - std::min<std::size_t>(spread, 50));
    }
    // At most a twentieth of the query may stay unmatched.
    if (j * 20 >= 19 * q_len && q_len >= 5 && spread <= 2 * q_len)
        return 100 + static_cast<int>(static_cast<long long>(score) * static_cast<long long>(j) /
                                      static_cast<long long>(q_len));
    return 0;
}

// The index of the first word of name (words split at runs of white space) that begins with
// query, or -1. query is not empty.
template <class Ch>
int prefixed_word(View<Ch> name, View<Ch> query) {
    int word_index = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (fuzzy_is_space(static_cast<char32_t>(name[i]))) {
            if (in_word) ++word_index;
            in_word = false;
            continue;
        }
        if (!in_word) {
            in_word = true;
            if (name[i] == query[0] && starts_with(name.substr(i), query)) return word_index;
        }
    }
    return -1;
}

template <class Ch>
int score_lowered(View<Ch> name, View<Ch> query) {
    const int length = static_cast<int>(name.size());
    // A prefix or a word prefix is also a substring: a name without the query inside it skips the
    // first four rules at the cost of one search.
    const bool spaced =
        std::any_of(query.begin(), query.end(), [](Ch c) { return fuzzy_is_space(static_cast<char32_t>(c)); });
    if (const std::size_t at = name.find(query); at != View<Ch>::npos) {
        if (name.size() == query.size()) return 1000;
        if (at == 0) return 900 - length;

        // Word prefix, with the words split at runs of white space: a query with white space in
        // it runs past the end of any word.
        if (spaced) return 700 - static_cast<int>(std::min<std::size_t>(at, 50)) - length;
        if (const int word = prefixed_word(name, query); word >= 0) return 800 - 5 * word - length;
        return 700 - static_cast<int>(std::min<std::size_t>(at, 50)) - length;
    }

    if (spaced) {
        WordList<Ch> query_words;
        split_words(query, false, query_words);
        if (query_words.size() >= 2) {
            if (const int score = multi_word_score(name, query_words); score > 0) return score;
        }
    }
    if (query.size() < 4) return 0;
    return subsequence_score(name, query);
}

template <class Ch>
int fuzzy_lowered(View<Ch> name, View<Ch> query) {
    if (name == query) return 1000;
    if (starts_with(name, query)) return 900;
    if (const int word = prefixed_word(name, query); word >= 0) return 800 - 5 * word;
    if (const std::size_t at = name.find(query); at != View<Ch>::npos)
        return 700 - static_cast<int>(std::min<std::size_t>(at, 50));
    if (query.size() < 4) return 0;
    return subsequence_score(name, query);
}

template <class Ch>
View<Ch> trimmed(View<Ch> text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && fuzzy_is_space(static_cast<char32_t>(text[begin]))) ++begin;
    while (end > begin && fuzzy_is_space(static_cast<char32_t>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

int score_search(std::string_view name, std::string_view query) {
    if (name.empty() || query.empty()) return 0;
    // Game names are short and ASCII: lower-cased on the stack, with no allocation.
    std::array<char, 256> name_buffer;
    std::array<char, 128> query_buffer;
    if (name.size() <= name_buffer.size() && query.size() <= query_buffer.size() &&
        lower_ascii(name, name_buffer.data()) && lower_ascii(query, query_buffer.data())) {
        const View<char> query_view = trimmed(View<char>(query_buffer.data(), query.size()));
        if (query_view.empty()) return 0;
        return score_lowered(View<char>(name_buffer.data(), name.size()), query_view);
    }
    std::u32string n;
    std::u32string q;
    lower_utf8(name, n);
    lower_utf8(query, q);
    const View<char32_t> query_view = trimmed(View<char32_t>(q));
    if (query_view.empty()) return 0;
    return score_lowered(View<char32_t>(n), query_view);
}

int fuzzy_score(std::string_view name, std::string_view query) {
    if (name.empty() || query.empty()) return 0;
    std::array<char, 256> name_buffer;
    std::array<char, 128> query_buffer;
    if (name.size() <= name_buffer.size() && query.size() <= query_buffer.size() &&
        lower_ascii(name, name_buffer.data()) && lower_ascii(query, query_buffer.data()))
        return fuzzy_lowered(View<char>(name_buffer.data(), name.size()),
                             View<char>(query_buffer.data(), query.size()));
    std::u32string n;
    std::u32string q;
    lower_utf8(name, n);
    lower_utf8(query, q);
    return fuzzy_lowered(View<char32_t>(n), View<char32_t>(q));
}

}  // namespace quillane
