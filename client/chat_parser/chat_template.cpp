/*
 * Compiles a textual pattern into a sequence of nodes once, then matches messages against it and
 * hands back the text under each placeholder by field number. The constructor also takes out the
 * fixed text at the pattern's ends and decides whether a simple loop can do the matching. A match
 * is first tested against those fixed ends, then goes to match_straight or to the recursive
 * match_seq, which keep their working state on the stack and in the caller's TemplateMatch. The
 * two readers at the end turn captured runs into numbers and give nothing for text they can't read
 * whole.
 */
#include "chat_parser/chat_template.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace quillane {
namespace {

// These classes cover ASCII alone and don't consult the locale, so a byte of a multi-byte UTF-8
// character belongs to none of them and ends a run.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_letter(char c) { return is_upper(c) || (c >= 'a' && c <= 'z'); }
bool is_word(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
// The space is included so that names of several words fit in one run; this is also why a literal
// starting with a space doesn't bound such a run (see is_straight).
bool is_attribute_char(char c) { return is_word(c) || c == ' '; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Whether msg holds literal at pos (never past its end).
bool literal_at(std::string_view msg, std::size_t pos, std::string_view literal) {
    // The first test has to come first: the sizes are unsigned, and with pos past the end the
    // subtraction would wrap to a huge value and let memcmp read outside the message.
    return pos <= msg.size() && msg.size() - pos >= literal.size() &&
           std::memcmp(msg.data() + pos, literal.data(), literal.size()) == 0;
}

}  // namespace

// Where matching goes on once a branch of an optional part is used up: node i of seq, then next in
// turn. It owns nothing; it lives in the frame of the match_seq call that opened the branch, which
// outlasts the calls using it.
struct ChatTemplate::Continuation {
    const std::vector<Node>* seq;
    std::size_t i;
    const Continuation* next;
};

ChatTemplate::ChatTemplate(std::string_view pattern, MatchForm form) : pattern_(pattern), form_(form) {
    std::size_t pos = 0;
    nodes_ = compile(pattern_, pos, false);
    if (!nodes_.empty() && nodes_.front().kind == Kind::Literal) prefix_ = nodes_.front().literal;
    // Only a whole-message template has a fixed end, as the other forms allow something after the
    // last node. A pattern of a single literal is left as prefix alone, since counting it as
    // suffix too would make match_into demand its length twice.
    if (form_ == MatchForm::Whole && nodes_.size() > 1 && nodes_.back().kind == Kind::Literal) {
        suffix_ = nodes_.back().literal;
    }
    // Reads form_ and nodes_, so it has to run after both are set.
    straight_ = is_straight();
}

// True when match_straight finds the same result as match_seq. Each text must be last or followed
// by a literal, and each run must be last or followed by a literal whose first character the run
// can't take. So "{n:digits} PED" qualifies, while "{n:number}." doesn't, because the run would
// swallow the point and have to give it back.
bool ChatTemplate::is_straight() const {
    if (form_ != MatchForm::Whole) return false;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        const Node* follow = i + 1 < nodes_.size() ? &nodes_[i + 1] : nullptr;
        switch (node.kind) {
            case Kind::Literal: break;
            case Kind::Text:
                if (follow && follow->kind != Kind::Literal) return false;
                break;
            case Kind::Digits:
            case Kind::Number:
            case Kind::Word:
            case Kind::Attribute: {
                if (!follow) break;
                if (follow->kind != Kind::Literal) return false;
                // Safe to take the first character, as compile doesn't emit empty literals.
                const char c = follow->literal.front();
                const bool held = node.kind == Kind::Digits   ? is_digit(c)
                                  : node.kind == Kind::Number ? is_digit(c) || c == '.'
                                  : node.kind == Kind::Word   ? is_word(c)
                                                              : is_attribute_char(c);
                if (held) return false;
                break;
            }
            case Kind::AttributeLazy:
            case Kind::Choice:
            case Kind::Optional: return false;
        }
    }
    return true;
}

// A run of such a template: as match_seq tries its lengths longest first, and a shorter one
// leaves a character of the run where the next literal (or the end) has to be, only the longest
// can match.
bool ChatTemplate::match_straight(std::string_view msg, TemplateMatch& m) const {
    struct Place {
        std::size_t node;   // a text placeholder
        std::size_t start;  // where its text starts
        std::size_t at;     // where the literal after it is taken
    };
    // A text placeholder holds at most one place at a time, because a retry resumes after the
    // place it changes and later ones were dropped before it. The number of placeholders is capped
    // in compile, so the array can't overflow.
    std::array<Place, MAX_TEMPLATE_FIELDS> places;
    std::size_t held = 0;
    const std::size_t n = nodes_.size();
    const std::size_t size = msg.size();
    std::size_t i = prefix_.empty() ? 0 : 1;  // the prefix was compared
    std::size_t pos = prefix_.size();
    while (true) {
        bool ok = true;
        while (ok && i < n) {
            const Node& node = nodes_[i];
            switch (node.kind) {
                case Kind::Literal:
                    // On failure pos is advanced too, but it isn't used again: the retry below
                    // sets it afresh.
                    ok = literal_at(msg, pos, node.literal);
                    pos += node.literal.size();
                    break;
                case Kind::Text: {
                    // A text placeholder takes at least one character, which is also why the
                    // searches for its end start at pos + 1.
                    if (pos >= size) {
                        ok = false;
                        break;
                    }
                    std::size_t end = size;
                    if (i + 1 < n) {
                        const std::string& literal = nodes_[i + 1].literal;
                        // There is just one possible end here, so no place is recorded for a
                        // retry. With "{x} skill" and the 15 characters of "Foo skill skill", end
                        // is 15 - 6 = 9 and x becomes "Foo skill".
                        if (i + 2 == n) {
                            // The last literal: it can only stand at the end.
                            end = size >= pos + 1 + literal.size() ? size - literal.size() : std::string_view::npos;
                        } else {
                            end = msg.find(literal, pos + 1);
                            if (end != std::string_view::npos) places[held++] = Place{i, pos, end};
                        }
                        if (end == std::string_view::npos) {
                            ok = false;
                            break;
                        }
                    }
                    m.fields[node.field] = msg.substr(pos, end - pos);
                    m.present[node.field] = true;
                    pos = end;
                    break;
                }
                // Digits, Number, Word and Attribute arrive here; is_straight has turned away the
                // remaining kinds, so the last else is Word.
                default: {
                    std::size_t run = 0;
                    if (node.kind == Kind::Attribute) {
                        if (pos >= size || !is_upper(msg[pos])) {
                            ok = false;
                            break;
                        }
                        run = 1;
                        while (pos + run < size && is_attribute_char(msg[pos + run])) ++run;
                        // An attribute needs its capital and at least one more character.
                        ok = run >= 2;
                    } else if (node.kind == Kind::Digits) {
                        while (pos + run < size && is_digit(msg[pos + run])) ++run;
                        ok = run >= 1;
                    } else if (node.kind == Kind::Number) {
                        while (pos + run < size && (is_digit(msg[pos + run]) || msg[pos + run] == '.')) ++run;
                        ok = run >= 1;
                    } else {
                        while (pos + run < size && is_word(msg[pos + run])) ++run;
                        ok = run >= 1;
                    }
                    // This may store the text of a failed try, but a later try that succeeds
                    // passes this node again and overwrites it.
                    m.fields[node.field] = msg.substr(pos, run);
                    m.present[node.field] = true;
                    pos += run;
                    break;
                }
            }
            ++i;
        }
        // The nodes may run out before the message does, for instance when a last digit run stops
        // at a letter; that counts as a failure and leads to a retry.
        if (ok && pos == size) {
            m.end = pos;
            return true;
        }
        // The last text placeholder that can take more: its literal's next place.
        while (held > 0) {
            // Example: "{a} x{n:digits}" on "b xc x5" first takes a = "b" and fails on "c". The
            // next " x" is at 4, so a becomes "b xc", matching resumes at the literal, and n = "5"
            // reaches the end.
            Place& place = places[held - 1];
            const std::string& literal = nodes_[place.node + 1].literal;
            const std::size_t next = msg.find(literal, place.at + 1);
            if (next == std::string_view::npos) {
                // This placeholder has no further place, so the one before it is moved on instead.
                --held;
                continue;
            }
            place.at = next;
            m.fields[nodes_[place.node].field] = msg.substr(place.start, next - place.start);
            i = place.node + 1;
            pos = next;
            break;
        }
        if (held == 0) return false;
    }
}

// Reads nodes from pos onwards and leaves pos where it stopped. Fields are numbered in the order
// their placeholders appear in the pattern, branches included, so a name's index in names_ is its
// field number. Throws std::invalid_argument on a malformed pattern.
std::vector<ChatTemplate::Node> ChatTemplate::compile(std::string_view p, std::size_t& pos, bool in_branch) {
    std::vector<Node> seq;
    std::string literal;
    auto flush = [&] {
        if (!literal.empty()) seq.push_back(Node{Kind::Literal, std::move(literal), {}, 0, {}});
        // A moved-from string has an unspecified value, so it is emptied explicitly before more
        // characters are gathered.
        literal.clear();
    };
    while (pos < p.size()) {
        const char c = p[pos];
        // The separator is left for the caller, which needs to see whether another branch follows.
        // Outside brackets both characters are ordinary literal text.
        if (in_branch && (c == '|' || c == ']')) break;
        if (c == '{') {
            flush();
            const std::size_t close = p.find('}', pos);
            if (close == std::string_view::npos) throw std::invalid_argument("unclosed placeholder");
            std::string_view spec = p.substr(pos + 1, close - pos - 1);
            std::string_view kind = "text";
            Node node{Kind::Text, {}, {}, names_.size(), {}};
            // The equals sign is looked for before the colon, so a choice may itself contain a
            // colon. "side=a|b" gives the name "side" and the choices "a" and "b", kept in that
            // order.
            if (const auto eq = spec.find('='); eq != std::string_view::npos) {
                node.kind = Kind::Choice;
                for (std::string_view rest = spec.substr(eq + 1);;) {
                    const auto bar = rest.find('|');
                    node.choices.emplace_back(rest.substr(0, bar));
                    if (bar == std::string_view::npos) break;
                    rest = rest.substr(bar + 1);
                }
                spec = spec.substr(0, eq);
                kind = "choice";
            } else if (const auto colon = spec.find(':'); colon != std::string_view::npos) {
                kind = spec.substr(colon + 1);
                spec = spec.substr(0, colon);
            }
            if (kind == "digits") {
                node.kind = Kind::Digits;
            } else if (kind == "number") {
                node.kind = Kind::Number;
            } else if (kind == "attribute") {
                node.kind = Kind::Attribute;
            } else if (kind == "attribute_lazy") {
                node.kind = Kind::AttributeLazy;
            } else if (kind == "word") {
                node.kind = Kind::Word;
            } else if (kind != "text" && kind != "choice") {
                throw std::invalid_argument("unknown placeholder kind");
            }
            // Checked before the name is added, so the field number given to the node above stays
            // below the limit and can index the match arrays.
            if (names_.size() == MAX_TEMPLATE_FIELDS) throw std::invalid_argument("too many placeholders");
            names_.emplace_back(spec);
            seq.push_back(std::move(node));
            pos = close + 1;
        } else if (c == '[') {
            flush();
            Node node{Kind::Optional, {}, {}, 0, {}};
            ++pos;
            while (true) {
                // The recursive call stops at a bar or a closing bracket, and the test below
                // consumes it. "[a|b]" gives two branches; "[a|]" gives "a" and an empty one, and
                // it is an empty branch that lets the part be absent.
                node.branches.push_back(compile(p, pos, true));
                if (pos >= p.size()) throw std::invalid_argument("unclosed optional part");
                if (p[pos++] == ']') break;
            }
            seq.push_back(std::move(node));
        } else {
            literal += c;
            ++pos;
        }
    }
    flush();
    return seq;
}

// With a repeated name, the first field of that name is given.
std::optional<std::size_t> ChatTemplate::field_index(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return i;
    }
    return std::nullopt;
}

std::optional<TemplateMatch> ChatTemplate::match(std::string_view message) const {
    TemplateMatch m;
    if (!match_into(message, m)) return std::nullopt;
    return m;
}

// Fills a result the caller may reuse between messages. After false, its contents mean nothing,
// since a failed straight match leaves partial fields behind.
bool ChatTemplate::match_into(std::string_view message, TemplateMatch& m) const {
    if (!message.starts_with(prefix_) || !message.ends_with(suffix_)) return false;
    // The two ends may overlap in a short message: "abc" starts with "ab" and ends with "bc", yet
    // can't hold both in sequence.
    if (message.size() < prefix_.size() + suffix_.size()) return false;
    // Every placeholder of a straight template is set by its match.
    if (straight_) return match_straight(message, m);
    // Placeholders in branches not taken aren't written by match_seq, so values from an earlier
    // message have to be cleared here.
    m.fields = {};
    m.present = {};
    m.end = 0;
    // A leading literal is the prefix, compared above.
    return match_seq(nodes_, prefix_.empty() ? 0 : 1, prefix_.size(), nullptr, message, m);
}

// Applies the form's rule for what may remain after the last node. The recorded end is where the
// nodes stopped, so trailing space, or the remainder under Start, lies beyond it.
bool ChatTemplate::match_end(std::size_t pos, std::string_view msg, TemplateMatch& m) const {
    switch (form_) {
        case MatchForm::Whole:
            if (pos != msg.size()) return false;
            break;
        case MatchForm::WholeTrailingSpace:
            for (std::size_t i = pos; i < msg.size(); ++i) {
                if (!is_space(msg[i])) return false;
            }
            break;
        case MatchForm::Start: break;
    }
    m.end = pos;
    return true;
}

// Matches node i and everything after it, including the continuations, and returns true only if
// the match as a whole succeeds. A node can therefore try its next possibility whenever the call
// for the remainder returns false.
bool ChatTemplate::match_seq(const std::vector<Node>& seq, std::size_t i, std::size_t pos, const Continuation* next,
                             std::string_view msg, TemplateMatch& m) const {
    if (i == seq.size()) {
        if (next) return match_seq(*next->seq, next->i, pos, next->next, msg, m);
        return match_end(pos, msg, m);
    }
    const Node& node = seq[i];
    auto set = [&](std::size_t from, std::size_t len) {
        m.fields[node.field] = msg.substr(from, len);
        m.present[node.field] = true;
    };
    // Undoes the node's capture, so a failed branch leaves no trace. In "[{n:digits} x|{w:word}]"
    // on "12", the first branch sets n and fails for want of " x"; the second sets w, and n must
    // read as absent.
    auto fail = [&] {
        m.fields[node.field] = {};
        m.present[node.field] = false;
        return false;
    };
    switch (node.kind) {
        case Kind::Literal:
            if (!literal_at(msg, pos, node.literal)) return false;
            return match_seq(seq, i + 1, pos + node.literal.size(), next, msg, m);

        case Kind::Choice:
            // Choices are tried as written, and the first that lets the remainder match wins. For
            // "{x=a|ab}c" on "abc", "a" fails at "b", then "ab" succeeds.
            for (const auto& choice : node.choices) {
                if (!literal_at(msg, pos, choice)) continue;
                set(pos, choice.size());
                if (match_seq(seq, i + 1, pos + choice.size(), next, msg, m)) return true;
            }
            return fail();

        case Kind::Optional: {
            const Continuation after{&seq, i + 1, next};
            for (const auto& branch : node.branches) {
                if (match_seq(branch, 0, pos, &after, msg, m)) return true;
            }
            return false;
        }

        case Kind::Text: {
            if (pos >= msg.size()) return false;
            // What follows the placeholder decides how its end is searched for.
            const Node* follow = nullptr;
            if (i + 1 < seq.size()) {
                follow = &seq[i + 1];
            } else {
                // At the end of a branch the next node lies in an enclosing sequence; those
                // already used up are skipped.
                for (const Continuation* c = next; c; c = c->next) {
                    if (c->i < c->seq->size()) {
                        follow = &(*c->seq)[c->i];
                        break;
                    }
                }
            }
            if (follow && follow->kind == Kind::Literal && follow == &seq.back() && !next &&
                form_ == MatchForm::Whole) {
                // The last literal of a whole message (" skill"): it can only stand at the end.
                const std::size_t size = follow->literal.size();
                if (msg.size() < pos + 1 + size || !literal_at(msg, msg.size() - size, follow->literal)) return fail();
                set(pos, msg.size() - size - pos);
                if (match_seq(seq, i + 1, msg.size() - size, next, msg, m)) return true;
                return fail();
            }
            if (follow && follow->kind == Kind::Literal) {
                // Nearest occurrence first, so the text is the shortest that lets the remainder
                // match. Stepping by one character also finds overlapping occurrences.
                for (std::size_t at = msg.find(follow->literal, pos + 1); at != std::string_view::npos;
                     at = msg.find(follow->literal, at + 1)) {
                    set(pos, at - pos);
                    if (match_seq(seq, i + 1, at, next, msg, m)) return true;
                }
                return fail();
            }
            // Nothing follows, so the form alone sets the length: one character for Start, the
            // remainder for Whole, and the remainder without its trailing space for
            // WholeTrailingSpace. There "ab  " gives "ab", while a text of spaces alone keeps one.
            if (!follow) {
                std::size_t len = 1;
                if (form_ == MatchForm::Whole) {
                    len = msg.size() - pos;
                } else if (form_ == MatchForm::WholeTrailingSpace) {
                    std::size_t last = msg.size();
                    while (last > pos + 1 && is_space(msg[last - 1])) --last;
                    len = last - pos;
                }
                set(pos, len);
                if (match_seq(seq, i + 1, pos + len, next, msg, m)) return true;
                return fail();
            }
            // A placeholder, choice or optional part follows and can't be searched for, so the
            // text grows by one character per try.
            for (std::size_t len = 1; pos + len <= msg.size(); ++len) {
                set(pos, len);
                if (match_seq(seq, i + 1, pos + len, next, msg, m)) return true;
            }
            return fail();
        }

        case Kind::Digits:
        case Kind::Number:
        case Kind::Word:
        case Kind::Attribute:
        case Kind::AttributeLazy: {
            std::size_t run = 0;
            std::size_t min = 1;
            if (node.kind == Kind::Attribute || node.kind == Kind::AttributeLazy) {
                if (pos >= msg.size() || !is_upper(msg[pos])) return false;
                run = 1;
                while (pos + run < msg.size() && is_attribute_char(msg[pos + run])) ++run;
                min = 2;
            } else {
                auto accepts = [&](char c) {
                    if (node.kind == Kind::Digits) return is_digit(c);
                    if (node.kind == Kind::Number) return is_digit(c) || c == '.';
                    return is_word(c);
                };
                while (pos + run < msg.size() && accepts(msg[pos + run])) ++run;
            }
            if (run < min) return false;
            // Shortest first here, longest first below. Under Start, "{a:attribute_lazy} by" on
            // "Strength by one by" gives "Strength", whereas the plain attribute kind gives
            // "Strength by one".
            if (node.kind == Kind::AttributeLazy) {
                for (std::size_t len = min; len <= run; ++len) {
                    set(pos, len);
                    if (match_seq(seq, i + 1, pos + len, next, msg, m)) return true;
                }
            } else {
                // The countdown is unsigned and ends because min is at least 1; with a min of 0 it
                // would wrap round.
                for (std::size_t len = run; len >= min; --len) {
                    set(pos, len);
                    if (match_seq(seq, i + 1, pos + len, next, msg, m)) return true;
                }
            }
            return fail();
        }
    }
    return false;
}

// Accepts digits with at most one point, which may stand first or last; signs, exponents, a lone
// point and empty text give nothing. "12.50" gathers whole = 1250 with two digits after the point,
// and 1250 / 100 is 12.5.
std::optional<double> read_template_number(std::string_view run) {
    bool dot = false;
    bool digit = false;
    std::uint64_t whole = 0;  // the digits without the point
    int digits = 0;
    int after_point = 0;
    for (char c : run) {
        if (c == '.') {
            if (dot) return std::nullopt;
            dot = true;
        } else if (is_digit(c)) {
            digit = true;
            // This may wrap on a very long run, which is well defined for an unsigned type and
            // harmless, as the value is used only up to 15 digits.
            whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
            after_point += dot ? 1 : 0;
        } else {
            return std::nullopt;
        }
    }
    if (!digit) return std::nullopt;
    // Up to 15 digits the number without its point and the power of ten are both exact doubles,
    // so their quotient is the correctly rounded value, as from_chars reads it (the game prints
    // a few decimals at most); longer runs are read by from_chars.
    static constexpr double POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits <= 15) return static_cast<double>(whole) / POWERS[after_point];
    double value = 0;
    const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
    // A value out of range for a double gives nothing.
    if (ec != std::errc() || end != run.data() + run.size()) return std::nullopt;
    return value;
}

// Gives nothing for empty text, for anything after the digits, or for a value beyond 64 signed
// bits, such as 9223372036854775808. A leading minus would be read, though a digits placeholder
// can't capture one.
std::optional<std::int64_t> read_template_digits(std::string_view run) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
    if (ec != std::errc() || end != run.data() + run.size() || run.empty()) return std::nullopt;
    return value;
}

}  // namespace quillane
