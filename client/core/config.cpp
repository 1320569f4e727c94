#include "core/config.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "core/durable_file.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/text_format.h"
#include "core/threads.h"

namespace quillane {
namespace fs = std::filesystem;

namespace {

const Logger& config_log() { return get_logger("Config"); }

std::string json_type_name(const Json& value) { return value.type_name(); }

[[noreturn]] void wrong_type(std::string_view key, std::string_view expected, const Json& value) {
    throw ConfigError(fmt::format("{}: expected {}, got {} ({})", key, expected, json_type_name(value),
                                  excerpt(value.dump(-1, ' ', true, Json::error_handler_t::replace))));
}

std::int64_t read_int(std::string_view key, const Json& value) {
    if (value.is_number()) {
        if (auto whole = json_whole<std::int64_t>(value)) return *whole;
        // Real values with a fraction are of the wrong kind; whole ones here are out of range.
        const bool fractional = value.is_number_float() && std::trunc(value.get<double>()) != value.get<double>();
        if (!fractional) wrong_type(key, "a whole number from -9223372036854775808 to 9223372036854775807", value);
    }
    wrong_type(key, "a whole number", value);
}

double read_real(std::string_view key, const Json& value) {
    if (value.is_number()) return value.get<double>();
    wrong_type(key, "a number", value);
}

template <std::size_t N>
std::array<std::int64_t, N> read_ints(std::string_view key, const Json& value) {
    if (!value.is_array() || value.size() != N) wrong_type(key, fmt::format("a list of {} whole numbers", N), value);
    std::array<std::int64_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = read_int(key, value[i]);
    return out;
}

TextList read_text_list(std::string_view key, const Json& value) {
    if (!value.is_array()) wrong_type(key, "a list of texts", value);
    TextList out;
    for (const auto& item : value) {
        if (!item.is_string()) wrong_type(key, "a list of texts", value);
        out.push_back(item.get<std::string>());
    }
    return out;
}

// Per kind: JSON to field and field to JSON.
std::string from_json(config_kind::Text, std::string_view key, const Json& v) {
    if (!v.is_string()) wrong_type(key, "a text", v);
    return v.get<std::string>();
}
std::int64_t from_json(config_kind::Int, std::string_view key, const Json& v) { return read_int(key, v); }
double from_json(config_kind::Real, std::string_view key, const Json& v) { return read_real(key, v); }
bool from_json(config_kind::Bool, std::string_view key, const Json& v) {
    if (!v.is_boolean()) wrong_type(key, "true or false", v);
    return v.get<bool>();
}
IntPair from_json(config_kind::IntPair, std::string_view key, const Json& v) { return read_ints<2>(key, v); }
std::optional<IntQuad> from_json(config_kind::OptIntQuad, std::string_view key, const Json& v) {
    if (v.is_null()) return std::nullopt;
    return read_ints<4>(key, v);
}
std::optional<std::string> from_json(config_kind::OptText, std::string_view key, const Json& v) {
    if (v.is_null()) return std::nullopt;
    return from_json(config_kind::Text{}, key, v);
}
std::optional<Json> from_json(config_kind::OptJson, std::string_view key, const Json& v) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_array()) wrong_type(key, "a list", v);
    return v;
}
TextList from_json(config_kind::TextList, std::string_view key, const Json& v) { return read_text_list(key, v); }
TextListMap from_json(config_kind::TextListMap, std::string_view key, const Json& v) {
    if (!v.is_object()) wrong_type(key, "a map of text lists", v);
    TextListMap out;
    for (const auto& [name, list] : v.items()) out[name] = read_text_list(key, list);
    return out;
}
Json from_json(config_kind::JsonList, std::string_view key, const Json& v) {
    if (!v.is_array()) wrong_type(key, "a list", v);
    return v;
}
Json from_json(config_kind::JsonMap, std::string_view key, const Json& v) {
    if (!v.is_object()) wrong_type(key, "a map", v);
    return v;
}

template <class T>
Json to_json_value(const T& value) {
    return Json(value);
}
template <class T>
Json to_json_value(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}
Json to_json_value(const TextListMap& value) {
    Json out = Json::object();
    for (const auto& [name, list] : value) out[name] = list;
    return out;
}

// One row per key: its name and how to move it between the record and JSON.
struct FieldAccess {
    std::string key;
    Json (*get)(const AppConfig&);
    void (*set)(AppConfig&, const Json&);
    bool is_path;
};

const std::set<std::string_view>& path_keys() {
    static const std::set<std::string_view> keys{"chat_log_path",        "database_path",  "js_utils_path",
                                                 "screenshot_directory", "clip_directory", "ffmpeg_path"};
    return keys;
}

const std::vector<FieldAccess>& fields() {
    static const std::vector<FieldAccess> table = [] {
        std::vector<FieldAccess> rows;
#define QUILLANE_CONFIG_FIELD(kind, key, default_value)                                                              \
    rows.push_back(FieldAccess{#key, [](const AppConfig& c) { return to_json_value(c.key); },                        \
                               [](AppConfig& c, const Json& v) { c.key = from_json(config_kind::kind{}, #key, v); }, \
                               false});
        QUILLANE_CONFIG_FIELDS(QUILLANE_CONFIG_FIELD)
#undef QUILLANE_CONFIG_FIELD
        for (auto& row : rows) row.is_path = path_keys().count(row.key) > 0;
        return rows;
    }();
    return table;
}

const FieldAccess* find_field(std::string_view key) {
    static const std::map<std::string, const FieldAccess*, std::less<>> index = [] {
        std::map<std::string, const FieldAccess*, std::less<>> out;
        for (const auto& row : fields()) out.emplace(row.key, &row);
        return out;
    }();
    auto it = index.find(key);
    return it == index.end() ? nullptr : it->second;
}

// The limit of every outside JSON value (core/json_parse.h); this reader counts levels itself, as
// it also tracks the keys that lead to a bad value.
constexpr int MAX_CONFIG_DEPTH = JSON_MAX_DEPTH;

struct TooDeep {};

// What reading one file gave.
struct FileRead {
    enum class Outcome {
        Object,      // object holds the file's content
        Broken,      // not JSON, not an object, nested too deep, empty
        OutOfRange,  // JSON with a number no number type holds; problem names its key
        CannotOpen,  // the file could not be opened or read at all
    };
    Outcome outcome = Outcome::Broken;
    Json object;
    std::string problem;
    bool not_an_object = false;  // Broken: valid JSON of another kind
};

// The keys leading to the value being parsed, "custom_grids[].cols" style.
std::string key_path(const std::vector<std::string>& path) {
    std::string out;
    for (const auto& step : path) {
        if (step == "[]") out += step;
        else if (!step.empty()) out += (out.empty() ? "" : ".") + step;
    }
    return out;
}

// Reads a configuration text as a JSON object; says nothing itself.
FileRead parse_config_text(std::string_view text) {
    FileRead result;
    std::vector<std::string> path_keys;  // one entry per open container: its current key, or "[]"
    auto track = [&](int depth, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                if (depth >= MAX_CONFIG_DEPTH) throw TooDeep{};
                path_keys.emplace_back(event == Json::parse_event_t::array_start ? "[]" : "");
                break;
            case Json::parse_event_t::key:
                if (!path_keys.empty() && parsed.is_string()) path_keys.back() = parsed.get<std::string>();
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!path_keys.empty()) path_keys.pop_back();
                break;
            case Json::parse_event_t::value: break;
        }
        return true;
    };
    Json parsed;
    try {
        parsed = Json::parse(text, track);
    } catch (const TooDeep&) {
        result.problem = fmt::format("nested deeper than {} levels", MAX_CONFIG_DEPTH);
    } catch (const Json::out_of_range& e) {
        // A number no number type holds (1e999): the file is JSON, one value of it is unusable.
        const std::string key = excerpt(key_path(path_keys));
        const std::string number = excerpt(json_overflowing_number(e.what()));
        result.outcome = FileRead::Outcome::OutOfRange;
        result.problem = fmt::format("{}: expected a number, got {} (out of range)", key.empty() ? "(top level)" : key,
                                     number.empty() ? std::string("a number") : number);
    } catch (const std::exception& e) {
        // The parser's message quotes the text it read last, which may be a whole value.
        result.problem = excerpt(e.what());
    }
    if (!result.problem.empty()) return result;
    if (!parsed.is_object()) {
        result.problem = "not a JSON object";
        result.not_an_object = true;
        return result;
    }
    result.outcome = FileRead::Outcome::Object;
    result.object = std::move(parsed);
    return result;
}

// Reads one file as a JSON object. Warnings: "Failed to read <path>: <error>" for a read or parse
// error, "Config file <path> is not a JSON object".
FileRead read_config_file(const fs::path& path) {
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        if (in) buffer << in.rdbuf();
        if (!in || in.bad()) {
            FileRead result;
            result.outcome = FileRead::Outcome::CannotOpen;
            result.problem = std::strerror(errno);
            config_log().warning("Failed to read {}: {}", path.string(), result.problem);
            return result;
        }
        text = buffer.str();
    }
    FileRead result = parse_config_text(text);
    if (result.outcome == FileRead::Outcome::Broken) {
        if (result.not_an_object) config_log().warning("Config file {} is not a JSON object", path.string());
        else config_log().warning("Failed to read {}: {}", path.string(), result.problem);
    }
    return result;
}

// Moves a file the program cannot use out of the way of every later save, so the user can still
// have it back; says where it went (in the log and so on the console). Throws filesystem_error.
fs::path set_aside(const fs::path& path, std::string_view label, std::string_view why) {
    const fs::path target = set_aside_name(path, label);
    fs::rename(path, target);
    config_log().warning("Config file {} {}; it was moved to {} and is kept there", path.string(), why,
                         target.string());
    return target;
}

bool is_nonempty_regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

// Copies a file and keeps its modification time, through a temporary name and a rename so that
// the destination is never left half-written.
void copy_file_keeping_time(const fs::path& from, const fs::path& to) {
    fs::path partial = to;
    partial += ".partial";
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing);
    fs::last_write_time(partial, fs::last_write_time(from));
    fs::rename(partial, to);
}

fs::path with_suffix(const std::string& path, std::string_view suffix) { return fs::path(path + std::string(suffix)); }

void migrate(Json& merged, const Json& user) {
    auto present = [&](const char* key) { return user.contains(key); };

    if (present("trade_chat_cooldown_seconds")) {
        if (!present("trade_chat_cooldown_minutes")) {
            // Whole minutes rounded down, at least 1 (every value below a minute gives 1).
            std::int64_t seconds = read_int("trade_chat_cooldown_seconds", user["trade_chat_cooldown_seconds"]);
            merged["trade_chat_cooldown_minutes"] = seconds >= 120 ? seconds / 60 : std::int64_t{1};
        }
        merged.erase("trade_chat_cooldown_seconds");
    }

    if (present("clip_webcam_position")) {
        if (!present("clip_webcam_position_x")) {
            static const std::map<std::string, std::pair<double, double>> corners{{"top_left", {0.12, 0.15}},
                                                                                  {"top_right", {0.88, 0.15}},
                                                                                  {"bottom_left", {0.12, 0.85}},
                                                                                  {"bottom_right", {0.88, 0.85}}};
            const Json& corner = user["clip_webcam_position"];
            std::pair<double, double> xy{0.88, 0.85};
            if (corner.is_string()) {
                if (auto it = corners.find(corner.get<std::string>()); it != corners.end()) xy = it->second;
            }
            merged["clip_webcam_position_x"] = xy.first;
            merged["clip_webcam_position_y"] = xy.second;
        }
        merged.erase("clip_webcam_position");
    }

    if (present("clip_audio_ns_level")) {
        if (!present("clip_audio_ns_mix")) merged["clip_audio_ns_mix"] = 1.0;
        merged.erase("clip_audio_ns_level");
    }

    std::int64_t roi_version =
        merged.contains("scan_roi_version") ? read_int("scan_roi_version", merged["scan_roi_version"]) : 0;
    if (roi_version < SCAN_ROI_VERSION) {
        merged["scan_roi_overrides"] = Json::object();
        merged["scan_roi_version"] = SCAN_ROI_VERSION;
    }

    if (present("custom_grid_overlay_widgets") && !present("custom_grids")) {
        auto old = [&](const char* key, Json fallback) { return user.contains(key) ? user[key] : fallback; };
        Json position = old("custom_grid_overlay_position", Json());
        if (!position.is_array()) position = Json::array({200, 200});
        Json grid = Json::object();
        grid["id"] = "default";
        grid["name"] = "Custom Grid";
        grid["position"] = position;
        grid["cols"] = old("custom_grid_overlay_cols", 12);
        grid["rows"] = old("custom_grid_overlay_rows", 12);
        grid["tile_size"] = old("custom_grid_overlay_tile_size", 0);
        grid["widgets"] = old("custom_grid_overlay_widgets", Json::array());
        merged["custom_grids"] = Json::array({grid});
    }

    for (const char* key : {"custom_grid_overlay_position", "custom_grid_overlay_cols", "custom_grid_overlay_rows",
                            "custom_grid_overlay_tile_size", "custom_grid_overlay_widgets",
                            "market_price_review_enabled", "market_price_review_tutorial_shown"}) {
        merged.erase(key);
    }

    if (present("overlay_position")) {
        if (!present("hunt_overlay_position")) merged["hunt_overlay_position"] = user["overlay_position"];
        if (!present("progress_overlay_position")) merged["progress_overlay_position"] = user["overlay_position"];
    }
}

std::mutex g_save_mutex;  // serialises save_config: one writer of any ".tmp" file at a time

// The record from the user's keys over the defaults: migrations, paths, unknown keys dropped,
// the warnings logged. Throws ConfigError.
AppConfig config_from_user_keys(const Json& user);

}  // namespace

std::string default_chat_log_path() { return normalize_path(expand_user("~/Documents/Entropia Universe/chat.log")); }

Json region(std::int64_t dx, std::int64_t dy, std::int64_t w, std::int64_t h) {
    return Json{{"dx", dx}, {"dy", dy}, {"w", w}, {"h", h}};
}

const std::vector<std::string>& config_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> out;
        for (const auto& row : fields()) out.push_back(row.key);
        return out;
    }();
    return keys;
}

Json config_to_json(const AppConfig& config) {
    Json out = Json::object();
    for (const auto& row : fields()) out[row.key] = row.get(config);
    return out;
}

const Json& config_defaults() {
    static const Json defaults = config_to_json(AppConfig{});
    return defaults;
}

std::optional<Json> config_value(const AppConfig& config, std::string_view key) {
    const FieldAccess* row = find_field(key);
    if (!row) return std::nullopt;
    return row->get(config);
}

bool set_config_value(AppConfig& config, std::string_view key, const Json& value) {
    const FieldAccess* row = find_field(key);
    if (!row) return false;
    row->set(config, value);
    return true;
}

AppConfig load_config(const std::string& config_path) {
    Json user = Json::object();

    const fs::path main_file(config_path);
    const fs::path backup_file = with_suffix(config_path, ".bak");
    std::error_code ec;
    const fs::file_status status = fs::status(main_file, ec);
    if (status.type() == fs::file_type::not_found) {
        // Defaults, and the backup is not consulted. A backup left from an earlier file would be
        // replaced by the second save of the defaults, so it is kept under another name.
        if (fs::exists(backup_file, ec)) {
            try {
                set_aside(backup_file, "unused", fmt::format("has no {} beside it", main_file.filename().string()));
            } catch (const std::exception& e) {
                config_log().error("Failed to keep the backup {}: {}", backup_file.string(), e.what());
            }
        }
    } else if (ec) {
        throw ConfigError(fmt::format("Cannot read the configuration file {}: {}", main_file.string(), ec.message()));
    } else if (status.type() != fs::file_type::regular) {
        throw ConfigError(
            fmt::format("The configuration path {} is not a file{}: move it away or name another file "
                        "with --config",
                        main_file.string(), status.type() == fs::file_type::directory ? " (it is a folder)" : ""));
    } else {
        FileRead main = read_config_file(main_file);
        switch (main.outcome) {
            case FileRead::Outcome::Object: user = std::move(main.object); break;
            case FileRead::Outcome::CannotOpen:
                // Its content is unknown: replacing it with the backup could lose newer settings.
                throw ConfigError(
                    fmt::format("Cannot read the configuration file {}: {}", main_file.string(), main.problem));
            case FileRead::Outcome::OutOfRange: throw ConfigError(main.problem);
            case FileRead::Outcome::Broken: {
                // Whatever replaces the file, the user's text is kept first (an empty file holds
                // nothing to keep). A file that cannot be kept is not replaced either.
                if (is_nonempty_regular_file(main_file)) {
                    try {
                        set_aside(main_file, "broken", "cannot be read (" + main.problem + ")");
                    } catch (const std::exception& e) {
                        throw ConfigError(
                            fmt::format("The configuration file {} cannot be read ({}) and could not be "
                                        "moved aside: {}",
                                        main_file.string(), main.problem, e.what()));
                    }
                }
                std::optional<Json> content;
                if (fs::exists(backup_file, ec)) {
                    config_log().warning("Config corrupted, restoring from backup");
                    FileRead backup = read_config_file(backup_file);
                    if (backup.outcome == FileRead::Outcome::Object) {
                        content = std::move(backup.object);
                        try {
                            copy_file_keeping_time(backup_file, main_file);
                        } catch (const std::exception& e) {
                            config_log().error("Failed to restore backup: {}", e.what());
                        }
                    } else if (is_nonempty_regular_file(backup_file)) {
                        // Saves of the defaults would otherwise end up over it.
                        try {
                            set_aside(backup_file, "broken", "cannot be read (" + backup.problem + ")");
                        } catch (const std::exception& e) {
                            config_log().error("Failed to keep the backup {}: {}", backup_file.string(), e.what());
                        }
                    }
                }
                if (content) {
                    user = std::move(*content);
                } else {
                    config_log().error("Config and backup both unreadable, using defaults");
                }
                break;
            }
        }
    }
    return config_from_user_keys(user);
}

AppConfig config_from_text(std::string_view text) {
    FileRead read = parse_config_text(text);
    if (read.outcome != FileRead::Outcome::Object) throw ConfigError(read.problem);
    return config_from_user_keys(read.object);
}

std::string config_text(const AppConfig& config) {
    const Json object = config_to_json(config);
    try {
        return object.dump(2, ' ', true);
    } catch (const Json::type_error&) {
        // A text holding bytes that are not UTF-8 (a path read from the system, say): the file
        // stays JSON, with U+FFFD in their place.
        config_log().warning("A configuration text holds bytes that are not UTF-8; they are saved as U+FFFD");
        return object.dump(2, ' ', true, Json::error_handler_t::replace);
    }
}

namespace {

// The members of an object by name. An ordered object finds a name by going through its members
// one by one, which for every key of the record made each load take time that grows with the
// square of the number of keys.
std::unordered_map<std::string_view, Json*> member_index(Json& object) {
    std::unordered_map<std::string_view, Json*> index;
    auto& members = object.get_ref<Json::object_t&>();
    index.reserve(members.size());
    for (auto& [key, value] : members) index.emplace(key, &value);
    return index;
}

AppConfig config_from_user_keys(const Json& user) {
    Json merged = config_defaults();
    {
        // Keys the record does not know are left out here (they are dropped at the end anyway);
        // the migrations read the old ones from the user's own keys.
        const auto defaults = member_index(merged);
        for (const auto& [key, value] : user.items()) {
            if (auto known = defaults.find(key); known != defaults.end()) *known->second = value;
        }
    }

    migrate(merged, user);

    // From here on no member is added or removed, so the index stays valid.
    const auto members = member_index(merged);
    Json absent;
    auto member = [&](const std::string& key) -> Json& {
        const auto found = members.find(key);
        return found == members.end() ? absent = Json() : *found->second;
    };
    for (const auto& row : fields()) {
        if (!row.is_path) continue;
        Json& value = member(row.key);
        if (!value.is_string()) wrong_type(row.key, "a path text", value);
        const auto& text = value.get_ref<const std::string&>();
        if (text.find('\0') != std::string::npos) wrong_type(row.key, "a path text without NUL characters", value);
        if (!text.empty()) value = normalize_path(expand_user(text));
    }
    // SQLite opens an empty name or ":memory:" as a store that is gone when the program ends.
    if (const Json& store = member("database_path"); store == "" || store == ":memory:") {
        wrong_type("database_path", "the path of the store file", store);
    }

    AppConfig config;
    for (const auto& row : fields()) row.set(config, member(row.key));

    auto warnings = validate_config(config);
    if (!warnings.empty()) {
        std::string joined;
        for (const auto& w : warnings) joined += (joined.empty() ? "" : "; ") + w;
        config_log().warning("Warnings: {}", joined);
    }
    return config;
}

}  // namespace

namespace {

// save_config for a text already made.
bool write_config_text(const std::string& text, const std::string& config_path) {
    const fs::path main_file(config_path);
    const fs::path temp_file = with_suffix(config_path, ".tmp");
    const fs::path backup_file = with_suffix(config_path, ".bak");

    std::lock_guard lock(g_save_mutex);
    try {
        // The new content goes to disk first: a failure here leaves the file and its backup alone.
        write_file_durably(temp_file, text);
        if (is_nonempty_regular_file(main_file)) copy_file_keeping_time(main_file, backup_file);
        fs::rename(temp_file, main_file);
        return true;
    } catch (const std::exception& e) {
        config_log().error("Failed to save config: {}", e.what());
        std::error_code ignored;
        fs::remove(temp_file, ignored);
        return false;
    }
}

}  // namespace

bool save_config(const AppConfig& config, const std::string& config_path) {
    std::string text;
    try {
        text = config_text(config);
    } catch (const std::exception& e) {
        config_log().error("Failed to save config: {}", e.what());
        return false;
    }
    return write_config_text(text, config_path);
}

namespace {

enum class ChatLogProblem { None, NotSet, Missing, Folder };

ChatLogProblem chat_log_problem(const std::string& chat_log_path) {
    if (chat_log_path.empty()) return ChatLogProblem::NotSet;
    std::error_code ec;
    const fs::file_status status = fs::status(chat_log_path, ec);
    if (!fs::exists(status)) return ChatLogProblem::Missing;
    // A folder holds no chat lines: the watcher would read nothing and say nothing.
    if (status.type() == fs::file_type::directory) return ChatLogProblem::Folder;
    return ChatLogProblem::None;
}

}  // namespace

std::optional<std::string> chat_log_path_warning(const std::string& chat_log_path) {
    switch (chat_log_problem(chat_log_path)) {
        case ChatLogProblem::NotSet: return "chat_log_path is not set";
        case ChatLogProblem::Missing: return "chat_log_path does not exist: " + excerpt(chat_log_path);
        case ChatLogProblem::Folder: return "chat_log_path is a folder: " + excerpt(chat_log_path);
        case ChatLogProblem::None: break;
    }
    return std::nullopt;
}

std::optional<std::string> chat_log_path_notice(const std::string& chat_log_path) {
    switch (chat_log_problem(chat_log_path)) {
        case ChatLogProblem::NotSet: return "No chat log chosen: set the chat log path in Settings";
        case ChatLogProblem::Missing: return "Chat log not found: " + excerpt(chat_log_path);
        case ChatLogProblem::Folder:
            return "The chat log path is a folder, not the chat log file: " + excerpt(chat_log_path);
        case ChatLogProblem::None: break;
    }
    return std::nullopt;
}

std::vector<std::string> validate_config(const AppConfig& config) {
    std::vector<std::string> warnings;
    if (auto chat_log = chat_log_path_warning(config.chat_log_path)) warnings.push_back(std::move(*chat_log));
    if (!(config.overlay_opacity >= 0.0 && config.overlay_opacity <= 1.0)) {
        warnings.push_back("overlay_opacity must be 0.0-1.0, got " + format_real(config.overlay_opacity));
    }
    if (config.poll_interval_ms < 100) {
        warnings.push_back("poll_interval_ms must be >= 100, got " + std::to_string(config.poll_interval_ms));
    }
    if (!(config.ocr_confidence_threshold >= 0.0 && config.ocr_confidence_threshold <= 1.0)) {
        warnings.push_back("ocr_confidence_threshold must be 0.0-1.0, got " +
                           format_real(config.ocr_confidence_threshold));
    }
    auto one_of = [](const std::string& value, std::initializer_list<const char*> options) {
        for (const char* option : options)
            if (value == option) return true;
        return false;
    };
    if (!one_of(config.ocr_capture_backend, {"auto", "bitblt", "printwindow", "wgc"})) {
        warnings.push_back("ocr_capture_backend must be one of: auto, bitblt, printwindow, wgc (got " +
                           excerpt(config.ocr_capture_backend) + ")");
    }
    if (!one_of(config.clip_capture_backend, {"auto", "bitblt", "wgc"})) {
        warnings.push_back("clip_capture_backend must be one of: auto, bitblt, wgc (got " +
                           excerpt(config.clip_capture_backend) + ")");
    }
    if (!one_of(config.clip_scaling, {"area", "cubic", "lanczos", "linear", "nearest"})) {
        warnings.push_back("clip_scaling must be one of: area, cubic, lanczos, linear, nearest (got " +
                           excerpt(config.clip_scaling) + ")");
    }
    return warnings;
}

// ---- The record that saves itself -----------------------------------------------------------

struct SharedConfig::Writer {
    using Clock = std::chrono::steady_clock;

    // Guarded by the SharedConfig's mutex_.
    std::uint64_t changes = 0;        // changes made so far
    std::uint64_t taken = 0;          // changes included in the last record handed to a write
    std::uint64_t written = 0;        // changes the file is known to hold
    std::uint64_t flush_asked = 0;    // flush and close calls so far
    std::uint64_t flush_served = 0;   // calls answered by a write that began after them
    Clock::time_point first_pending;  // the first change after the last record taken
    Clock::time_point last_change;
    bool closing = false;
    bool started = false;
    bool ended = false;
    std::condition_variable wake;  // the writer waits on it for changes and flush calls
    std::condition_variable done;  // flush and close wait on it for writes and the writer's end

    // The writer thread's own: the text of the file as this record last wrote or loaded it.
    std::string last_text;

    std::mutex join_mutex;  // guards thread's join
    std::thread thread;

    std::mutex listeners_mutex;  // guards listeners and next_listener, held while they are called
    std::map<std::uint64_t, WriteListener> listeners;
    std::uint64_t next_listener = 1;
};

SharedConfig::SharedConfig(AppConfig initial, std::string path) : values_(std::move(initial)), path_(std::move(path)) {
    if (path_.empty()) return;
    writer_ = std::make_unique<Writer>();
    // What was loaded counts as written: a record nobody changes never rewrites the file.
    try {
        writer_->last_text = config_text(values_);
    } catch (const std::exception&) {
        // The first write then writes whatever the record holds.
    }
}

SharedConfig::~SharedConfig() {
    if (writer_) close_until(std::nullopt);
}

void SharedConfig::note_change() noexcept {
    if (!writer_) return;
    Writer& w = *writer_;
    const auto now = Writer::Clock::now();
    const bool was_idle = w.changes == w.taken;
    if (was_idle) w.first_pending = now;
    ++w.changes;
    w.last_change = now;
    if (w.closing) return;
    if (!w.started) {
        w.started = true;
        try {
            w.thread = start_thread("config-writer", [this] { write_loop(); });
        } catch (const std::exception& e) {
            // Without its thread the record stays in memory; the exit path reports it unsaved.
            w.ended = true;
            config_log().error("The configuration writer could not start: {}", e.what());
        }
        return;
    }
    if (was_idle) w.wake.notify_one();
}

void SharedConfig::write_loop() {
    Writer& w = *writer_;
    std::unique_lock lock(mutex_);
    for (;;) {
        const bool asked = w.flush_asked > w.flush_served;
        const bool pending = w.changes > w.taken;
        if (!asked && !pending) {
            if (w.closing) break;
            w.wake.wait(lock);
            continue;
        }
        if (!asked && !w.closing) {
            const auto due = std::min(w.last_change + WRITE_QUIET, w.first_pending + WRITE_LATEST);
            if (Writer::Clock::now() < due) {
                w.wake.wait_until(lock, due);
                continue;
            }
        }
        const std::uint64_t serving = w.flush_asked;
        const std::uint64_t generation = w.changes;
        w.taken = generation;
        // A flush with nothing new to write after a failed write tries that write again.
        const bool due = generation > w.written;
        std::optional<AppConfig> record;
        if (due) record = values_;
        lock.unlock();

        bool written = true;
        if (record) {
            try {
                std::string text = config_text(*record);
                if (text != w.last_text) {
                    written = write_config_text(text, path_);
                    if (written) w.last_text = std::move(text);
                }
            } catch (const std::exception& e) {
                config_log().error("Failed to save config: {}", e.what());
                written = false;
            }
            record.reset();
        }

        // The listeners hear of the write before a flush waiting for it returns.
        if (due) {
            std::lock_guard listeners(w.listeners_mutex);
            for (const auto& [id, listener] : w.listeners) {
                try {
                    listener(written);
                } catch (const std::exception& e) {
                    config_log().error("A configuration write listener failed: {}", e.what());
                }
            }
        }
        lock.lock();
        if (written) w.written = std::max(w.written, generation);
        w.flush_served = serving;
        w.done.notify_all();
    }
    w.ended = true;
    w.done.notify_all();
}

bool SharedConfig::flush(std::chrono::milliseconds limit) {
    if (!writer_) return true;
    Writer& w = *writer_;
    std::unique_lock lock(mutex_);
    const std::uint64_t target = w.changes;
    if (w.written >= target) return true;
    if (w.ended || !w.started) return false;
    const std::uint64_t ticket = ++w.flush_asked;
    w.wake.notify_one();
    w.done.wait_for(lock, limit, [&] { return w.written >= target || w.flush_served >= ticket || w.ended; });
    return w.written >= target;
}

bool SharedConfig::close(std::chrono::steady_clock::time_point deadline) { return close_until(deadline); }

bool SharedConfig::close_until(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!writer_) return true;
    Writer& w = *writer_;
    std::unique_lock lock(mutex_);
    const std::uint64_t target = w.changes;
    w.closing = true;
    if (!w.started) w.ended = true;
    if (!w.ended) {
        ++w.flush_asked;
        w.wake.notify_one();
        if (deadline) w.done.wait_until(lock, *deadline, [&] { return w.ended; });
        else w.done.wait(lock, [&] { return w.ended; });
    }
    const bool saved = w.written >= target;
    const bool ended = w.ended;
    lock.unlock();
    if (!ended) {
        config_log().error("The configuration was still being written when the program had to end");
    } else {
        std::lock_guard join(w.join_mutex);
        if (w.thread.joinable()) w.thread.join();
    }
    return saved;
}

std::uint64_t SharedConfig::add_write_listener(WriteListener listener) {
    if (!writer_) return 0;
    std::lock_guard lock(writer_->listeners_mutex);
    const std::uint64_t id = writer_->next_listener++;
    writer_->listeners.emplace(id, std::move(listener));
    return id;
}

void SharedConfig::remove_write_listener(std::uint64_t id) {
    if (!writer_) return;
    std::lock_guard lock(writer_->listeners_mutex);
    writer_->listeners.erase(id);
}

}  // namespace quillane
