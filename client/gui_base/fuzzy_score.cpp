#include "gui_base/fuzzy_score.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QChar>

#include "core/utf8_text.h"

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

// One of 64 bits for a character. Upper- and lower-case ASCII letters differ only in the bit of
// 0x20, which is left out, so the bits of a name can be taken before it is lowered.
constexpr std::uint64_t fuzzy_char_bit(char32_t c) {
    return std::uint64_t{1} << ((c & 0x1F) | ((c & 0x40) != 0 ? 32 : 0));
}

template <class Ch>
std::uint64_t fuzzy_char_bits(std::basic_string_view<Ch> text) {
    std::uint64_t bits = 0;
    for (const Ch c : text) bits |= fuzzy_char_bit(static_cast<char32_t>(c));
    return bits;
}

// Whether a text with the character bits `present` may hold every character of one with the bits
// `needed`. A false answer is certain: some character is missing. Every rule but the nearly whole
// subsequence needs the query's characters (or half of its words' characters) in the name, so
// most names of a list are done with at a keystroke after one look at their bytes.
constexpr bool fuzzy_may_hold(std::uint64_t present, std::uint64_t needed) { return (needed & ~present) == 0; }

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
        char32_t code = lead;
        std::size_t length = 1;
        if (lead >= 0x80) {
            const Utf8Sequence c = utf8_sequence_at(text, i);
            code = c.valid ? c.code : 0xFFFD;
            length = c.valid ? c.size : 1;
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
// Each word with its character bits.
template <class Ch>
class WordList {
public:
    static constexpr std::size_t INLINE = 24;
    struct Word {
        const Ch* data;
        std::size_t size;
        std::uint64_t bits;
        View<Ch> view() const { return View<Ch>(data, size); }
    };
    void push_back(View<Ch> word, std::uint64_t bits) {
        const Word entry{word.data(), word.size(), bits};
        if (count_ < INLINE) {
            inline_[count_] = entry;
        } else {
            more_.push_back(entry);
        }
        ++count_;
    }
    std::size_t size() const { return count_; }
    const Word& operator[](std::size_t i) const { return i < INLINE ? inline_[i] : more_[i - INLINE]; }

private:
    // Left unset until pushed: a list is made for every name that reaches the multi-word rule.
    std::array<Word, INLINE> inline_;
    std::vector<Word> more_;
    std::size_t count_ = 0;
};

// Words of text split at runs of white space (and of commas when commas is set), empty
// words dropped.
template <class Ch>
void split_words(View<Ch> text, bool commas, WordList<Ch>& out) {
    std::size_t start = 0;
    bool in_word = false;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool cut =
            i == text.size() || fuzzy_is_space(static_cast<char32_t>(text[i])) || (commas && text[i] == ',');
        if (cut) {
            if (in_word) out.push_back(text.substr(start, i - start), bits);
            in_word = false;
        } else {
            if (!in_word) {
                start = i;
                in_word = true;
                bits = 0;
            }
            bits |= fuzzy_char_bit(static_cast<char32_t>(text[i]));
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

template <class Ch>
int multi_word_score(View<Ch> name, const WordList<Ch>& query_words) {
    WordList<Ch> name_words;
    split_words(name, true, name_words);
    // A pair scores only when the name word holds every character of the query word.
    std::size_t possible = 0;
    for (std::size_t w = 0; w < query_words.size(); ++w) {
        for (std::size_t i = 0; i < name_words.size(); ++i) {
            if (fuzzy_may_hold(name_words[i].bits, query_words[w].bits)) {
                ++possible;
                break;
            }
        }
    }
    if (possible == 0 || possible * 2 < query_words.size()) return 0;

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
        const auto& query_word = query_words[w];
        int best = 0;
        std::size_t best_index = 0;
        for (std::size_t i = 0; i < name_words.size(); ++i) {
            if (taken[i] || !fuzzy_may_hold(name_words[i].bits, query_word.bits)) continue;
            const int score = word_pair_score(name_words[i].view(), query_word.view());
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

// Whether some word of the query, or at least half of its words, may pair with a name of the
// character bits name_bits: when not, the multi-word score is 0.
bool may_pair_half(std::uint64_t name_bits, const SearchQuery& prepared) {
    const std::size_t words = prepared.word_count();
    std::size_t possible = 0;
    for (std::size_t w = 0; w < words; ++w) possible += fuzzy_may_hold(name_bits, prepared.word(w).bits) ? 1 : 0;
    return possible > 0 && possible * 2 >= words;
}

// Whether a name of the character bits name_bits may score above 0; false only where every rule
// gives 0.
bool may_match(std::uint64_t name_bits, const SearchQuery& prepared) {
    // Below twenty characters both subsequence tiers need all of the query matched in order.
    return fuzzy_may_hold(name_bits, prepared.bits()) || prepared.size() >= 20 || may_pair_half(name_bits, prepared);
}

template <class Ch>
int score_lowered(View<Ch> name, std::uint64_t name_bits, View<Ch> query, const SearchQuery& prepared) {
    const int length = static_cast<int>(name.size());
    // A prefix or a word prefix is also a substring: a name without the query's characters, or
    // without the query inside it, skips the first four rules.
    const bool may_hold_query = fuzzy_may_hold(name_bits, prepared.bits());
    if (const std::size_t at = may_hold_query ? name.find(query) : View<Ch>::npos; at != View<Ch>::npos) {
        if (name.size() == query.size()) return 1000;
        if (at == 0) return 900 - length;

        // Word prefix, with the words split at runs of white space: a query with white space in
        // it runs past the end of any word.
        if (prepared.spaced()) return 700 - static_cast<int>(std::min<std::size_t>(at, 50)) - length;
        if (const int word = prefixed_word(name, query); word >= 0) return 800 - 5 * word - length;
        return 700 - static_cast<int>(std::min<std::size_t>(at, 50)) - length;
    }

    if (prepared.word_count() >= 2 && may_pair_half(name_bits, prepared)) {
        WordList<Ch> query_words;
        for (std::size_t w = 0; w < prepared.word_count(); ++w) {
            const SearchQuery::Word& word = prepared.word(w);
            query_words.push_back(query.substr(word.at, word.size), word.bits);
        }
        if (const int score = multi_word_score(name, query_words); score > 0) return score;
    }
    if (query.size() < 4) return 0;
    if (!may_hold_query && query.size() < 20) return 0;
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

SearchQuery::SearchQuery(std::string_view query) {
    ascii_ = std::all_of(query.begin(), query.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const auto shape = [this](auto text) {
        using Ch = typename decltype(text)::value_type;
        size_ = text.size();
        bits_ = fuzzy_char_bits(text);
        spaced_ = std::any_of(text.begin(), text.end(), [](Ch c) { return fuzzy_is_space(static_cast<char32_t>(c)); });
        if (!spaced_) return;
        WordList<Ch> words;
        split_words(text, false, words);
        if (words.size() < 2) return;
        for (std::size_t w = 0; w < words.size(); ++w)
            add_word({static_cast<std::size_t>(words[w].data - text.data()), words[w].size, words[w].bits});
    };
    if (ascii_) {
        // Lowering leaves white space as it is, so the ends are trimmed first.
        const View<char> kept = trimmed(query);
        ascii_text_.resize(kept.size());
        lower_ascii(kept, ascii_text_.data());
        shape(View<char>(ascii_text_));
    } else {
        lower_utf8(query, wide_);
        wide_ = std::u32string(trimmed(View<char32_t>(wide_)));
        shape(View<char32_t>(wide_));
    }
}

void SearchQuery::add_word(const Word& word) {
    if (word_count_ < words_.size()) words_[word_count_] = word;
    else more_words_.push_back(word);
    ++word_count_;
}

int score_search(std::string_view name, const SearchQuery& query) {
    if (name.empty() || query.empty()) return 0;
    // Game names are short and ASCII: lower-cased on the stack, with no allocation, once their
    // bytes show that they may match at all.
    std::array<char, 256> name_buffer;
    if (query.ascii() && name.size() <= name_buffer.size()) {
        static constexpr auto BYTE_BITS = [] {
            std::array<std::uint64_t, 256> table{};
            for (std::size_t c = 0; c < table.size(); ++c) table[c] = fuzzy_char_bit(static_cast<char32_t>(c));
            return table;
        }();
        std::uint64_t bits = 0;
        unsigned char beyond = 0;
        for (const char c : name) {
            bits |= BYTE_BITS[static_cast<unsigned char>(c)];
            beyond |= static_cast<unsigned char>(c);
        }
        if (beyond < 0x80) {
            if (!may_match(bits, query)) return 0;
            lower_ascii(name, name_buffer.data());
            return score_lowered(View<char>(name_buffer.data(), name.size()), bits, query.ascii_text(), query);
        }
    }
    std::u32string n;
    lower_utf8(name, n);
    const View<char32_t> lowered(n);
    if (query.ascii()) {
        const std::u32string wide(query.ascii_text().begin(), query.ascii_text().end());
        return score_lowered(lowered, fuzzy_char_bits(lowered), View<char32_t>(wide), query);
    }
    return score_lowered(lowered, fuzzy_char_bits(lowered), query.wide_text(), query);
}

int score_search(std::string_view name, std::string_view query) { return score_search(name, SearchQuery(query)); }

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
