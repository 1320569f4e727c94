/*
 * Turns JSON values, event payloads, file lines and settings records into graph points and bounded
 * settings. The point readers share one convention: nullopt means no point, while a missing object
 * key gives 0, so a caller skips the first and plots the second. Text from JSON and from
 * comma-separated lines goes through the same graph_decimal. GraphFileTail remembers a byte offset
 * between polls, and GraphFileSource hands the line it returns to graph_line_number.
 */
#include "overlay/grids/graph_data.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/text_trim.h"
#include "core/utf8_text.h"

namespace quillane {
namespace {

// A decimal number with surrounding blanks; from_chars reads it whatever the process locale.
std::optional<double> graph_decimal(std::string_view text) {
    text = trim_blanks(text);
    // from_chars takes a leading minus but no plus, so "+2.5" is read as "2.5"; a lone "+" becomes
    // empty and gives none.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must use up the whole text, so "12abc" is refused; from_chars also parses "inf"
    // and "nan", which isfinite turns away.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The column setting as a position, when it is a whole number.
std::optional<long long> graph_column_position(const Json& column) {
    if (!column.is_number()) return std::nullopt;
    return json_whole<long long>(column, Fraction::Refuse);
}

// A whole number becomes its digits, so column 3 looks up the key "3"; a fractional one falls
// through to its JSON text.
std::string graph_column_key(const Json& column) {
    if (column.is_string()) return column.get<std::string>();
    if (auto position = graph_column_position(column)) return std::to_string(*position);
    return column.dump();
}

// Clamped as long long before the cast: the upper bound of 24 hours is 86,400,000 ms, which fits
// an int. The fallback is clamped too.
int graph_interval(const Json& source, int fallback, int least) {
    const auto value = json_field<long long>(source, "interval_ms", Fraction::Truncate);
    return static_cast<int>(std::clamp<long long>(value.value_or(fallback), least, 24LL * 3600 * 1000));
}

}  // namespace

std::optional<double> graph_number(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) {
        const double number = value.get<double>();
        if (!std::isfinite(number)) return std::nullopt;
        return number;
    }
    if (value.is_string()) return graph_decimal(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::optional<double> graph_payload_number(const Payload& payload, const std::string& field) {
    // Comes before the field test, so an event without a payload is a point of 0 even when a field
    // is named.
    if (!payload.has_value()) return 0.0;
    const Json value = payload.to_json();
    if (field.empty()) return graph_number(value);
    const auto found = json_field<Json>(value, field);
    // A field that is present but holds no number gives none, unlike a missing one.
    return found ? graph_number(*found) : std::optional<double>(0.0);
}

std::optional<double> graph_dot_path_number(const Json& document, std::string_view path) {
    const Json* current = &document;
    std::size_t start = 0;
    // For "data.price" the first dot is at 4 and start becomes 5; the next search finds no dot, so
    // the piece ends at 10 and start becomes 11, past the size, which ends the loop.
    while (start <= path.size() && current->is_object()) {
        const std::size_t dot = std::min(path.find('.', start), path.size());
        const std::string_view piece = path.substr(start, dot - start);
        start = dot + 1;
        // Lets "a..b" read as "a.b", and an empty path fall through to the document itself.
        if (piece.empty()) continue;
        const auto found = current->find(piece);
        if (found == current->end()) return 0.0;
        current = &*found;
    }
    return graph_number(*current);
}

std::optional<double> graph_line_number(std::string_view line, const Json& column) {
    line = trim_blanks(line);
    if (line.empty()) return std::nullopt;
    if (line.front() == '{') {
        const Json object = parse_json(line);
        // A line that opens like an object but does not parse as one gives none; it is not retried
        // as comma-separated text.
        if (!object.is_object()) return std::nullopt;
        const auto found = json_field<Json>(object, graph_column_key(column));
        return found ? graph_number(*found) : std::optional<double>(0.0);
    }
    const long long position = graph_column_position(column).value_or(0);
    if (position < 0) return std::nullopt;
    std::size_t start = 0;
    // Steps over one comma per position: in "a,5,7" column 2 starts at 2, then at 4, and reads
    // "7". Too few columns give none, where a missing JSON key gives 0.
    for (long long i = 0; i < position; ++i) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) return std::nullopt;
        start = comma + 1;
    }
    const std::size_t end = std::min(line.find(',', start), line.size());
    return graph_decimal(line.substr(start, end - start));
}

// The raised minimum also keeps a negative capacity from turning into a huge size_t in the
// trimming loops.
GraphValueBuffer::GraphValueBuffer(int capacity) : capacity_(std::max(capacity, GRAPH_MIN_POINTS)) {}

void GraphValueBuffer::push(double value) {
    values_.push_back(value);
    while (values_.size() > static_cast<std::size_t>(capacity_)) values_.pop_front();
}

// Shrinking can drop many values at once, hence the loop; growing does not bring back values
// already dropped.
void GraphValueBuffer::set_capacity(int capacity) {
    capacity_ = std::max(capacity, GRAPH_MIN_POINTS);
    while (values_.size() > static_cast<std::size_t>(capacity_)) values_.pop_front();
}

int graph_capacity(const Json& settings, int fallback) {
    const auto value = json_field<long long>(settings, "max_points", Fraction::Truncate);
    return static_cast<int>(std::clamp<long long>(value.value_or(fallback), GRAPH_MIN_POINTS, 1'000'000));
}

GraphSourceSettings graph_source_settings(const Json& data_source) {
    GraphSourceSettings out;
    auto text = [&](const char* key) { return json_field<std::string>(data_source, key).value_or(""); };
    const std::string type = text("type");
    // Only the known names replace the default "event", so the last branch below is reached by
    // "http" alone.
    if (type == "file" || type == "websocket" || type == "http") out.type = type;
    if (out.type == "event") {
        out.event = text("event");
        out.field = text("field");
    } else if (out.type == "file") {
        out.path = text("path");
        // A column of another kind, such as null or a boolean, leaves the default 0, the first
        // column.
        if (const auto column = json_field<Json>(data_source, "column");
            column && (column->is_string() || column->is_number()))
            out.column = *column;
        out.interval_ms = graph_interval(data_source, GRAPH_FILE_INTERVAL_MS, GRAPH_FILE_MIN_INTERVAL_MS);
    } else if (out.type == "websocket") {
        out.url = text("url");
        out.field = text("field");
    } else {
        out.url = text("url");
        out.json_path = text("json_path");
        out.interval_ms = graph_interval(data_source, GRAPH_HTTP_INTERVAL_MS, GRAPH_HTTP_MIN_INTERVAL_MS);
    }
    return out;
}

std::string graph_address_refusal(const std::string& url, const std::vector<std::string>& schemes) {
    std::string accepted;
    for (const std::string& s : schemes) accepted += (accepted.empty() ? "" : " or ") + s;
    const auto colon = url.find(':');
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    const bool known = std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
    const bool has_host = known && url.compare(colon, 3, "://") == 0 && url.size() > colon + 3 &&
                          url[colon + 3] != '/' && url[colon + 3] != '?' && url[colon + 3] != '#';
    if (known && has_host) return {};
    return "Not read: only " + accepted + " addresses are allowed (" + url + ")";
}

// An empty path counts as relative, so GraphFileSource asks only about a non-empty one.
std::string graph_path_refusal(const std::string& path) {
    if (std::filesystem::path(path).is_absolute()) return {};
    return "Not read: the file path must be absolute (" + path + ")";
}

std::optional<std::string> GraphFileTail::poll() {
    if (path_.empty()) return std::nullopt;
    std::error_code error;
    // A pipe or device would block the GUI thread on open or read.
    if (!std::filesystem::is_regular_file(path_, error)) return std::nullopt;
    const auto size_found = std::filesystem::file_size(path_, error);
    if (error) return std::nullopt;
    const auto size = static_cast<std::int64_t>(size_found);
    if (position_ >= 0 && size == position_) return std::nullopt;
    const bool fresh = position_ < 0 || size < position_;
    std::int64_t from = fresh ? 0 : position_;
    // Only the last line counts: whatever lies before the tail is never needed. A tail that skips
    // bytes may start inside a line; the byte before it tells.
    const bool skips = from < size - GRAPH_FILE_TAIL_BYTES;
    // On the first poll of a 100,000-byte file, from becomes 100000 - 65536 = 34464 and reading
    // starts at 34463, one byte earlier.
    from = std::max(from, size - GRAPH_FILE_TAIL_BYTES);
    const std::int64_t read_from = skips ? from - 1 : from;
    std::ifstream in(path_, std::ios::binary);
    if (!in || !in.seekg(read_from)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size - read_from), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The file may shrink between the size query and the read, so only the bytes really read
    // count, here and in read_end.
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    if (in.bad()) return std::nullopt;
    const std::int64_t read_end = read_from + static_cast<std::int64_t>(bytes.size());
    std::string_view text(bytes);
    if (skips && !text.empty()) {
        // A newline just before the tail means the tail starts on a whole line; otherwise
        // everything through the first newline is the end of a cut line and is dropped.
        const bool at_line_start = text.front() == '\n';
        text.remove_prefix(1);
        if (!at_line_start) {
            const auto newline = text.find('\n');
            text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        }
    }
    // Moves on even when no usable line follows, so blank or badly encoded bytes are not read
    // again. The failures above return before this and leave the position for the next poll.
    position_ = read_end;
    std::optional<std::string> last;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = trim_blanks(text.substr(0, newline));
        if (!line.empty()) last = std::string(line);
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing away.
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
    if (last && valid_utf8_prefix(*last) != last->size()) return std::nullopt;
    return last;
}

}  // namespace quillane
