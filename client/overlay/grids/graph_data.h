#pragma once
// The graph tile's data without Qt: how a value becomes a point, the value buffer, the source
// record of its settings, the address rule of its network sources and the file tail it polls.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/payload.h"

namespace quillane {

// A point from a value: a number as it is, yes/no as 1 or 0, a text read as a decimal number
// (surrounding blanks allowed). Anything else, and any value that is not finite, gives none.
std::optional<double> graph_number(const Json& value);

// The point of an event payload: with a field, the field of a key-value payload or record (0 when
// it has none); without one, the payload itself (0 when there is no payload).
std::optional<double> graph_payload_number(const Payload& payload, const std::string& field);

// The value reached by a dot path ("data.price") from the whole document: each non-empty piece steps
// into an object (a missing key gives 0); once the value is no object, the rest is ignored.
std::optional<double> graph_dot_path_number(const Json& document, std::string_view path);

// The point of one file line: a line starting with "{" is a JSON object read at the key column
// (as text; 0 when missing); any other line is split at commas and read at position column (0 when
// column is a text).
std::optional<double> graph_line_number(std::string_view line, const Json& column);

// The newest values, oldest first; capacity at least GRAPH_MIN_POINTS.
inline constexpr int GRAPH_MIN_POINTS = 5;
inline constexpr int GRAPH_DEFAULT_POINTS = 60;

class GraphValueBuffer {
public:
    explicit GraphValueBuffer(int capacity = GRAPH_DEFAULT_POINTS);
    void push(double value);
    // Keeps the newest values that fit.
    void set_capacity(int capacity);
    int capacity() const { return capacity_; }
    std::size_t size() const { return values_.size(); }
    std::vector<double> values() const { return {values_.begin(), values_.end()}; }

private:
    int capacity_;
    std::deque<double> values_;
};

// max_points of settings, else fallback, at least GRAPH_MIN_POINTS.
int graph_capacity(const Json& settings, int fallback = GRAPH_DEFAULT_POINTS);

// The "data_source" record with its defaults; a missing or unknown type is "event".
struct GraphSourceSettings {
    std::string type = "event";  // "event", "file", "websocket" or "http"
    std::string event;
    std::string field;
    std::string path;
    Json column = 0;      // a whole number or a text
    int interval_ms = 0;  // file and http, already raised to their least interval
    std::string url;
    std::string json_path;
};
inline constexpr int GRAPH_FILE_INTERVAL_MS = 5000;
inline constexpr int GRAPH_FILE_MIN_INTERVAL_MS = 500;
inline constexpr int GRAPH_HTTP_INTERVAL_MS = 30000;
inline constexpr int GRAPH_HTTP_MIN_INTERVAL_MS = 1000;

GraphSourceSettings graph_source_settings(const Json& data_source);

// Why a network source does not read address: empty when its scheme is one of schemes ("http",
// "https" or "ws", "wss") and it names a host. Other schemes (file:, qrc:, data:) would read local
// files or program resources from a layout that came from anywhere.
std::string graph_address_refusal(const std::string& url, const std::vector<std::string>& schemes);

// Why a file source does not read path: empty for an absolute path. A relative path would depend on
// the working folder, and a layout's consent list shows absolute paths only.
std::string graph_path_refusal(const std::string& path);

// The file source's reading: each poll reads what was appended since the last one and gives its
// last non-empty line, trimmed. The first poll, and a poll after the file became shorter than the
// read position (truncated or rotated), read only the last GRAPH_FILE_TAIL_BYTES, so no poll reads
// more than that. A path that is no regular file (missing, a folder, a pipe) reads nothing.
inline constexpr std::int64_t GRAPH_FILE_TAIL_BYTES = 64 * 1024;

class GraphFileTail {
public:
    explicit GraphFileTail(std::string path) : path_(std::move(path)) {}
    // Starts again as before the first poll.
    void reset() { position_ = -1; }
    std::optional<std::string> poll();
    std::int64_t position() const { return position_; }

private:
    std::string path_;
    std::int64_t position_ = -1;  // -1: nothing read yet
};

}  // namespace quillane
