#include "core/json_parse.h"

#include <fmt/format.h>

#include <istream>

#include "core/text_format.h"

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

Json parse_json_or_throw(std::string_view text) { return parse_bounded(text); }

Json parse_json_or_throw(std::istream& in) { return parse_bounded(in); }

std::string json_excerpt(const Json& value) {
    // A value parsed from outside is nested at most JSON_MAX_DEPTH levels, so writing it is safe.
    return excerpt(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace quillane
