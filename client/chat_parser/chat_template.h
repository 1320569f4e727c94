#pragma once
// One message template of the game: literal text with typed placeholders, for example
//   "You received {item} x ({quantity:digits}) Value: {value:number} PED"
//
// Placeholder kinds (after the name): text (default; one or more of any character, as few as
// possible, left to right, such that the rest still matches), digits, number (digits and "."),
// attribute (a capital A-Z, then letters, digits, "_" or spaces; "attribute_lazy" takes as few as
// possible), word (letters, digits, "_") and a choice of literal words ({unit=PED|PEC}). digits,
// number and word runs take as many characters as the rest allows. "[a|b]" is an optional middle tried in order, "a" before "b", at each length
// of the text before it.
//
// The matcher is written for these templates: literal text is found with string search and only
// text placeholders backtrack, so matching a line costs a few comparisons.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

enum class MatchForm {
    Whole,               // the template covers the whole message
    WholeTrailingSpace,  // the same, but white space may follow
    Start,               // the message begins with the template
};

inline constexpr std::size_t MAX_TEMPLATE_FIELDS = 6;

// The placeholders of one match, in template order. An absent field (in an optional middle that
// was not taken) has no data.
struct TemplateMatch {
    std::array<std::string_view, MAX_TEMPLATE_FIELDS> fields{};
    std::array<bool, MAX_TEMPLATE_FIELDS> present{};
    std::size_t end = 0;  // where the match ended in the message

    std::string_view operator[](std::size_t i) const { return fields[i]; }
    bool has(std::size_t i) const { return present[i]; }
};

class ChatTemplate {
public:
    ChatTemplate(std::string_view pattern, MatchForm form);

    std::optional<TemplateMatch> match(std::string_view message) const;
    // The same into m, which the caller may keep for the next message (a reader's path).
    bool match_into(std::string_view message, TemplateMatch& m) const;

    // Index of a placeholder by name (for tests and readers that go by name).
    std::optional<std::size_t> field_index(std::string_view name) const;

    std::string_view pattern() const { return pattern_; }

private:
    enum class Kind : std::uint8_t { Literal, Text, Digits, Number, Attribute, AttributeLazy, Word, Choice, Optional };
    struct Node {
        Kind kind;
        std::string literal;                      // Literal
        std::vector<std::string> choices;         // Choice
        std::size_t field = 0;                    // placeholders
        std::vector<std::vector<Node>> branches;  // Optional
    };
    struct Continuation;

    bool match_seq(const std::vector<Node>& seq, std::size_t i, std::size_t pos, const Continuation* next,
                   std::string_view msg, TemplateMatch& m) const;
    // The same for a straight template (see straight_), without recursion.
    bool match_straight(std::string_view msg, TemplateMatch& m) const;
    bool is_straight() const;
    bool match_end(std::size_t pos, std::string_view msg, TemplateMatch& m) const;
    std::vector<Node> compile(std::string_view pattern, std::size_t& pos, bool in_branch);

    std::string pattern_;
    MatchForm form_;
    // Literal text the message must begin with, and for the whole form end with: most lines are
    // turned away by these two comparisons alone.
    std::string prefix_;
    std::string suffix_;
    std::vector<Node> nodes_;
    std::vector<std::string> names_;
    // A whole-message template of literals and placeholders only, in which every digits, number,
    // word or attribute run ends at the message's end or before a literal that begins with a
    // character the run cannot hold, and every text placeholder is followed by a literal or ends
    // the template: only its text placeholders can backtrack (to the next place of the literal
    // after them), and it is matched in one pass with a stack of those places.
    bool straight_ = false;
};

// A {number} run read as a decimal number: digits with at most one ".", at least one digit.
std::optional<double> read_template_number(std::string_view run);

// A {digits} run read as an integer; absent when it does not fit.
std::optional<std::int64_t> read_template_digits(std::string_view run);

}  // namespace quillane
