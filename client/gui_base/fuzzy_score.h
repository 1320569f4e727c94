#pragma once
// The program's one fuzzy matcher of a typed query against a name. Scores come in tiers: an exact
// match beats a prefix, a prefix beats a word prefix, a word prefix beats a substring, and a
// substring beats the looser multi-word and subsequence matches. Every search list keeps the
// candidates scoring above 0 and orders them by score, highest first. Stateless: any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

// A typed query lowered, trimmed and split once, for a list that scores every candidate against
// it at a keystroke: the same scores as its text.
class SearchQuery {
public:
    explicit SearchQuery(std::string_view query);

    bool empty() const { return size_ == 0; }

    // What the scorer reads.
    struct Word {
        std::size_t at = 0;  // in characters
        std::size_t size = 0;
        std::uint64_t bits = 0;  // its characters, folded
    };
    bool ascii() const { return ascii_; }
    std::string_view ascii_text() const { return ascii_text_; }  // when ascii()
    std::u32string_view wide_text() const { return wide_; }      // otherwise
    std::size_t size() const { return size_; }                   // in characters
    std::uint64_t bits() const { return bits_; }                 // the characters, folded
    bool spaced() const { return spaced_; }
    std::size_t word_count() const { return word_count_; }  // 0 with fewer than two words
    const Word& word(std::size_t i) const { return i < words_.size() ? words_[i] : more_words_[i - words_.size()]; }

private:
    void add_word(const Word& word);

    bool ascii_ = true;
    std::string ascii_text_;  // lower case, trimmed
    std::u32string wide_;     // lower-case code points, trimmed
    std::size_t size_ = 0;
    std::uint64_t bits_ = 0;
    bool spaced_ = false;
    // The words of a query of two or more, the first few kept in place.
    std::size_t word_count_ = 0;
    std::array<Word, 6> words_{};
    std::vector<Word> more_words_;
};

// Whole-number score of query against name (both UTF-8), higher for a better match; 0 when either
// is empty, when the query is only white space, and for no match. Case is ignored; the query
// loses white space at both ends, the name keeps its own. Lengths count characters.
int score_search(std::string_view name, std::string_view query);
int score_search(std::string_view name, const SearchQuery& query);

// The calculator's and the trade-keyword item search's scorer, which ranks without a length
// penalty: on the lower-cased texts 1000 for equality, 900 for a prefix, 800 - 5 x the word's
// index for a prefix of a blank-separated word, 700 - min(position, 50) for a substring; from four
// query characters on, the subsequence score of score_search's last tier; 0 otherwise and when
// either text is empty. The query is taken as given (callers trim it).
int fuzzy_score(std::string_view name, std::string_view query);

}  // namespace quillane
