#include "core/json_parse.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <istream>
#include <optional>
#include <vector>

#include "core/text_format.h"
#include "core/utf8_text.h"

namespace quillane {

namespace {

struct JsonTooDeep {};

// The library's own builder of values from its parser's events (what Json::parse uses), counting
// the open containers and refusing the one past the limit. The parser calls it directly, so the
// count costs what the library's plain parse costs (a parse with a callback took a third more on
// 50,000 item records).
class DepthBoundedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit DepthBoundedBuilder(Json& result) : json_sax_dom_parser(result, true) {}

    bool start_object(std::size_t elements) {
        enter();
        return json_sax_dom_parser::start_object(elements);
    }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t elements) {
        enter();
        return json_sax_dom_parser::start_array(elements);
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    void enter() {
        if (++depth_ > JSON_MAX_DEPTH) throw JsonTooDeep{};
    }
    int depth_ = 0;
};

// Raises the library's own errors (parse_error, out_of_range) as Json::parse does.
template <class Input>
Json parse_depth_bounded(Input&& input) {
    Json result;
    DepthBoundedBuilder builder(result);
    Json::sax_parse(std::forward<Input>(input), &builder);
    return result;
}

// A reader for the texts most often met (the store's own compact records, plain replies): it
// gives exactly the value the library's parse gives, or declines and leaves the text to the
// library, which then reads it whole with its own messages. It declines whatever it does not
// settle itself: escapes beyond the one-letter ones, a malformed byte sequence, a number that
// does not fit its type, any syntax fault, nesting past JSON_MAX_DEPTH. The library spends most
// of a large read in its lexer (a character at a time through a token buffer); this reads a
// string or a number in one pass over its span.
class PlainReader {
public:
    explicit PlainReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<Json> read() {
        Json result;
        Json* slot = &result;
        std::vector<Json*> open;
        for (;;) {
            skip_space();
            if (p_ == end_) return std::nullopt;
            const char c = *p_;
            if (c == '{' || c == '[') {
                if (open.size() == static_cast<std::size_t>(JSON_MAX_DEPTH)) return std::nullopt;
                ++p_;
                *slot = Json(c == '{' ? Json::value_t::object : Json::value_t::array);
                open.push_back(slot);
                skip_space();
                if (p_ == end_) return std::nullopt;
                if (*p_ != (c == '{' ? '}' : ']')) {
                    slot = c == '{' ? member(*slot) : &slot->get_ref<Json::array_t&>().emplace_back();
                    if (slot == nullptr) return std::nullopt;
                    continue;
                }
                ++p_;
                open.pop_back();
            } else if (!scalar(*slot)) {
                return std::nullopt;
            }
            // After a value: the next member or element, or the ends of the containers it closes.
            for (slot = nullptr; slot == nullptr;) {
                skip_space();
                if (open.empty()) {
                    if (p_ != end_) return std::nullopt;
                    return result;
                }
                if (p_ == end_) return std::nullopt;
                Json& container = *open.back();
                const char next = *p_++;
                if (next == ',') {
                    slot =
                        container.is_object() ? member(container) : &container.get_ref<Json::array_t&>().emplace_back();
                    if (slot == nullptr) return std::nullopt;
                } else if (next == (container.is_object() ? '}' : ']')) {
                    open.pop_back();
                } else {
                    return std::nullopt;
                }
            }
        }
    }

private:
    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // A member's name and colon; its value's place in the object, where the library puts it (a
    // repeated name keeps its first place and takes the last value).
    Json* member(Json& object) {
        skip_space();
        std::string name;
        if (p_ == end_ || *p_ != '"' || !string(name)) return nullptr;
        skip_space();
        if (p_ == end_ || *p_ != ':') return nullptr;
        ++p_;
        return &object.get_ref<Json::object_t&>().emplace(std::move(name), Json()).first->second;
    }

    bool scalar(Json& out) {
        switch (*p_) {
            case '"': {
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't': return literal("true", Json(true), out);
            case 'f': return literal("false", Json(false), out);
            case 'n': return literal("null", Json(nullptr), out);
            default: return number(out);
        }
    }

    bool literal(std::string_view word, Json value, Json& out) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        out = std::move(value);
        return true;
    }

    // From the opening quote; the library's rules: no control character, well-formed UTF-8.
    bool string(std::string& out) {
        const char* run = ++p_;
        for (;;) {
            if (p_ == end_) return false;
            const auto byte = static_cast<unsigned char>(*p_);
            if (byte == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (byte < 0x20) return false;
            if (byte == '\\') {
                out.append(run, p_);
                if (++p_ == end_) return false;
                const char escaped = one_letter_escape(*p_);
                if (escaped == 0) return false;
                out.push_back(escaped);
                run = ++p_;
            } else if (byte < 0x80) {
                ++p_;
            } else if (!utf8_sequence()) {
                return false;
            }
        }
    }

    static char one_letter_escape(char letter) {
        switch (letter) {
            case '"': return '"';
            case '\\': return '\\';
            case '/': return '/';
            case 'b': return '\b';
            case 'f': return '\f';
            case 'n': return '\n';
            case 'r': return '\r';
            case 't': return '\t';
            default: return 0;  // \u and faults: the library's
        }
    }

    // One multi-byte character as RFC 3629 allows it (no overlong forms, no surrogates, nothing
    // past U+10FFFF).
    bool utf8_sequence() {
        const Utf8Sequence c = utf8_sequence_at(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
        if (!c.valid) return false;
        p_ += c.size;
        return true;
    }

    // JSON's number grammar; a whole number without sign is unsigned, with one signed, and either
    // that does not fit, like a real out of range, is left to the library (which makes the one a
    // real and refuses the other).
    bool number(Json& out) {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        bool whole = true;
        if (p_ != end_ && *p_ == '.') {
            whole = false;
            if (++p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            whole = false;
            if (++p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (!whole) return converted<double>(start, out);
        if (*start == '-') return converted<std::int64_t>(start, out);
        return converted<std::uint64_t>(start, out);
    }

    template <class T>
    bool converted(const char* start, Json& out) {
        T value{};
        const auto [end, error] = std::from_chars(start, p_, value);
        if (error != std::errc() || end != p_) return false;
        if constexpr (std::is_floating_point_v<T>) {
            if (!std::isfinite(value)) return false;
        }
        out = value;
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    const char* p_;
    const char* end_;
};

std::string json_too_deep_text() { return fmt::format("nested deeper than {} levels", JSON_MAX_DEPTH); }

// The library's message quotes the token it read last, which may be a whole long text: it is
// cut, and the cut message raised again in the library's own type.
[[noreturn]] void rethrow_bounded(const Json::parse_error& e) {
    const std::string_view what = e.what();
    if (what.size() <= EXCERPT_CHARACTERS * 2) throw e;
    // "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error ..."
    const std::size_t colon = what.find(": ");
    const std::string_view detail = colon == std::string_view::npos ? what : what.substr(colon + 2);
    throw Json::parse_error::create(e.id, e.byte, excerpt(detail), nullptr);
}

template <class Input>
Json parse_bounded(Input&& input) {
    try {
        return parse_depth_bounded(std::forward<Input>(input));
    } catch (const JsonTooDeep&) {
        throw Json::parse_error::create(101, 0, json_too_deep_text(), nullptr);
    } catch (const Json::parse_error& e) {
        rethrow_bounded(e);
    }
}

}  // namespace

Json parse_json(std::string_view text, std::string* problem) {
    if (auto value = PlainReader(text).read()) return std::move(*value);
    try {
        return parse_depth_bounded(text);
    } catch (const JsonTooDeep&) {
        if (problem) *problem = json_too_deep_text();
    } catch (const Json::exception& e) {
        // A syntax error, or a number no number type holds (1e999).
        if (problem) *problem = excerpt(e.what());
    }
    return Json(Json::value_t::discarded);
}

Json parse_json_or_throw(std::string_view text) {
    if (auto value = PlainReader(text).read()) return std::move(*value);
    return parse_bounded(text);
}

Json parse_json_or_throw(std::istream& in) { return parse_bounded(in); }

std::string json_excerpt(const Json& value) {
    // A value parsed from outside is nested at most JSON_MAX_DEPTH levels, so writing it is safe.
    return excerpt(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace quillane
