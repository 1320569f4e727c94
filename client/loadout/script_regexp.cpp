/*
 * Compiles one pattern into a PCRE2 code object with a match context and runs it over byte
 * strings, giving results as byte spans into the caller's text. The matcher runs only in search;
 * search_all calls it again from the end of the previous match, and replace builds on both and
 * copies the text between the spans. The compiled code and the context are set up in the
 * constructor and only read by searches, while each search makes its own match data. Spans hold
 * offsets, not text, so they are meaningful only with the subject they came from.
 */
#include "loadout/script_regexp.h"

#include <pcre2.h>  // 8-bit code units: PCRE2_CODE_UNIT_WIDTH is set for the library

#include <fmt/format.h>

namespace quillane::loadout {

namespace {

std::string script_regexp_message(int code) {
    PCRE2_UCHAR buffer[256];
    // A negative result means the library has no text for this code or the text does not fit the
    // buffer; the bare number is reported then.
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return fmt::format("error {}", code);
    return reinterpret_cast<const char*>(buffer);
}

// Bytes to move past one character at `at` (a UTF-8 sequence counts as one).
std::size_t script_regexp_step(std::string_view text, std::size_t at) {
    // For "é" (bytes C3 A9) the loop passes A9, because A9 & C0 is 80, and the step is 2.
    std::size_t next = at + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    return next - at;
}

}  // namespace

// Owns both library handles. They start as null, which both free functions accept, so a
// constructor that throws before the context exists still cleans up.
struct ScriptRegExp::Code {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    ~Code() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

ScriptRegExp::ScriptRegExp(const std::string& pattern, const std::string& flags) : code_(std::make_unique<Code>()) {
    // "$" ends the subject only, as in the scripts' language; invalid UTF-8 in a name is read as
    // bytes that never match a character instead of failing the call.
    std::uint32_t options = PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    // Other letters, "g" among them, change nothing here: the caller chooses between search and
    // search_all for that.
    if (flags.find('i') != std::string::npos) options |= PCRE2_CASELESS;
    if (flags.find('m') != std::string::npos) options |= PCRE2_MULTILINE;
    if (flags.find('s') != std::string::npos) options |= PCRE2_DOTALL;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, nullptr);
    if (!code_->code)
        throw std::runtime_error(
            fmt::format("Invalid regular expression: {} at offset {}", script_regexp_message(error), offset));
    // The result is not checked because pcre2_match runs the interpreter when there is no JIT
    // code.
    pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);
    code_->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(code_->context, MATCH_LIMIT);
    pcre2_set_depth_limit(code_->context, DEPTH_LIMIT);
}

// Defined here because unique_ptr can delete Code only where that type is complete.
ScriptRegExp::~ScriptRegExp() = default;

std::optional<ScriptRegExp::Match> ScriptRegExp::search(std::string_view subject, std::size_t from) const {
    // An offset equal to the size still goes on, since an empty match can lie at the very end.
    if (from > subject.size()) return std::nullopt;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data,
                               code_->context);
    std::optional<Match> found;
    // The match data is sized from the pattern, so a match gives a positive count; "no match" and
    // a reached limit are both negative and leave found empty.
    if (rc > 0) {
        const PCRE2_SIZE* spans = pcre2_get_ovector_pointer(data);
        const std::uint32_t pairs = pcre2_get_ovector_count(data);
        Match match;
        match.groups.reserve(pairs);
        for (std::uint32_t i = 0; i < pairs; ++i) {
            // Unset groups keep their place, so an index into groups is the group's number in the
            // pattern.
            if (spans[2 * i] == PCRE2_UNSET) match.groups.emplace_back(std::nullopt);
            else match.groups.emplace_back(std::pair{spans[2 * i], spans[2 * i + 1]});
        }
        found = std::move(match);
    }
    pcre2_match_data_free(data);
    return found;
}

std::vector<ScriptRegExp::Match> ScriptRegExp::search_all(std::string_view subject) const {
    std::vector<Match> out;
    std::size_t from = 0;
    while (from <= subject.size()) {
        auto match = search(subject, from);
        if (!match) break;
        // An empty match must push the start on, or the next search would find it again. Pattern
        // x* on "axb" gives 0-0, 1-2, 2-2 and 3-3; the last step sets from to 4, past the size,
        // and the loop ends.
        from = match->end() > match->begin()
                   ? match->end()
                   : match->end() + (match->end() < subject.size() ? script_regexp_step(subject, match->end()) : 1);
        out.push_back(std::move(*match));
    }
    return out;
}

std::string ScriptRegExp::replace(std::string_view subject, std::string_view replacement, bool global) const {
    std::vector<Match> matches;
    if (global) {
        matches = search_all(subject);
    } else if (auto first = search(subject)) {
        matches.push_back(std::move(*first));
    }
    std::string out;
    std::size_t copied = 0;
    for (const Match& m : matches) {
        // Relies on matches in order and without overlap: the subtraction is unsigned and would
        // wrap if begin lay before copied.
        out.append(subject.substr(copied, m.begin() - copied));
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            const char c = replacement[i];
            if (c != '$' || i + 1 == replacement.size()) {
                out += c;
                continue;
            }
            const char next = replacement[i + 1];
            if (next == '$') {
                out += '$';
                ++i;
            } else if (next == '&') {
                out.append(subject.substr(m.begin(), m.end() - m.begin()));
                ++i;
            } else if (next == '`') {
                out.append(subject.substr(0, m.begin()));
                ++i;
            } else if (next == '\'') {
                out.append(subject.substr(m.end()));
                ++i;
            } else if (next >= '0' && next <= '9') {
                // Two digits name a group when that group exists, else one digit does; a group
                // number past the pattern's groups stays as written.
                std::size_t group = static_cast<std::size_t>(next - '0');
                std::size_t used = 1;
                if (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9') {
                    const std::size_t two = group * 10 + static_cast<std::size_t>(replacement[i + 2] - '0');
                    // With three groups, groups.size() is 4: "$12" fails as 12, so group 1 is used
                    // and the "2" follows as plain text. "$01" gives 1 here and names group 1.
                    if (two >= 1 && two < m.groups.size()) {
                        group = two;
                        used = 2;
                    }
                }
                if (group >= 1 && group < m.groups.size()) {
                    // A group that took no part adds nothing, but its digits are still consumed.
                    if (const auto& span = m.groups[group])
                        out.append(subject.substr(span->first, span->second - span->first));
                    i += used;
                } else {
                    out += c;
                }
            } else {
                out += c;
            }
        }
        copied = m.end();
    }
    out.append(subject.substr(copied));
    return out;
}

}  // namespace quillane::loadout
