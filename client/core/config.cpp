#include "core/config.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "core/logging.h"
#include "core/paths.h"
#include "core/text_format.h"

namespace quillane {
namespace fs = std::filesystem;

namespace {

const Logger& log() { return get_logger("Config"); }

std::string json_type_name(const Json& value) { return value.type_name(); }

[[noreturn]] void wrong_type(std::string_view key, std::string_view expected, const Json& value) {
    throw ConfigError(fmt::format("{}: expected {}, got {} ({})", key, expected, json_type_name(value),
                                  value.dump(-1, ' ', true)));
}

std::int64_t read_int(std::string_view key, const Json& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (std::isfinite(d) && std::floor(d) == d) return static_cast<std::int64_t>(d);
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
    static const std::set<std::string_view> keys{"chat_log_path", "database_path", "js_utils_path",
                                                 "screenshot_directory", "clip_directory", "ffmpeg_path"};
    return keys;
}

const std::vector<FieldAccess>& fields() {
    static const std::vector<FieldAccess> table = [] {
        std::vector<FieldAccess> rows;
#define QUILLANE_CONFIG_FIELD(kind, key, default_value)                                                 \
    rows.push_back(FieldAccess{                                                                         \
        #key, [](const AppConfig& c) { return to_json_value(c.key); },                                  \
        [](AppConfig& c, const Json& v) { c.key = from_json(config_kind::kind{}, #key, v); }, false});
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

// Reads one file as a JSON object; nullopt (with a warning) when it is unreadable or not an object.
std::optional<Json> read_config_file(const fs::path& path) {
    Json parsed;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error(std::strerror(errno));
        std::stringstream buffer;
        buffer << in.rdbuf();
        parsed = Json::parse(buffer.str());
    } catch (const std::exception& e) {
        log().warning("Failed to read {}: {}", path.string(), e.what());
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        log().warning("Config file {} is not a JSON object", path.string());
        return std::nullopt;
    }
    return parsed;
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
            std::int64_t seconds = read_int("trade_chat_cooldown_seconds", user["trade_chat_cooldown_seconds"]);
            std::int64_t minutes = seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
            merged["trade_chat_cooldown_minutes"] = std::max<std::int64_t>(1, minutes);
        }
        merged.erase("trade_chat_cooldown_seconds");
    }

    if (present("clip_webcam_position")) {
        if (!present("clip_webcam_position_x")) {
            static const std::map<std::string, std::pair<double, double>> corners{
                {"top_left", {0.12, 0.15}},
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

// Writes text to path and forces it to disk before returning.
void write_file_durably(const fs::path& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error(fmt::format("cannot open {}: {}", path.string(), std::strerror(errno)));
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(fileno(file)) == 0 && ok;
    int saved_errno = errno;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) throw std::runtime_error(fmt::format("cannot write {}: {}", path.string(), std::strerror(saved_errno)));
}

std::mutex g_save_mutex;  // serialises save_config: one writer of any ".tmp" file at a time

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
    Json merged = config_defaults();
    Json user = Json::object();

    const fs::path main_file(config_path);
    const fs::path backup_file = with_suffix(config_path, ".bak");
    std::error_code ec;
    if (fs::exists(main_file, ec)) {
        std::optional<Json> content = read_config_file(main_file);
        if (!content && fs::exists(backup_file, ec)) {
            log().warning("Config corrupted, restoring from backup");
            content = read_config_file(backup_file);
            if (content) {
                try {
                    copy_file_keeping_time(backup_file, main_file);
                } catch (const std::exception& e) {
                    log().error("Failed to restore backup: {}", e.what());
                }
            }
        }
        if (content) {
            user = std::move(*content);
        } else {
            log().error("Config and backup both unreadable, using defaults");
        }
        for (const auto& [key, value] : user.items()) merged[key] = value;
    }

    migrate(merged, user);

    for (const auto& row : fields()) {
        if (!row.is_path) continue;
        Json& value = merged[row.key];
        if (!value.is_string()) wrong_type(row.key, "a path text", value);
        const auto& text = value.get_ref<const std::string&>();
        if (!text.empty()) value = normalize_path(expand_user(text));
    }

    AppConfig config;
    for (const auto& row : fields()) row.set(config, merged[row.key]);

    auto warnings = validate_config(config);
    if (!warnings.empty()) {
        std::string joined;
        for (const auto& w : warnings) joined += (joined.empty() ? "" : "; ") + w;
        log().warning("Warnings: {}", joined);
    }
    return config;
}

bool save_config(const AppConfig& config, const std::string& config_path) {
    const std::string text = config_to_json(config).dump(2, ' ', true);
    const fs::path main_file(config_path);
    const fs::path temp_file = with_suffix(config_path, ".tmp");
    const fs::path backup_file = with_suffix(config_path, ".bak");

    std::lock_guard lock(g_save_mutex);
    try {
        // The new content goes to disk first: a failure here leaves the file and its backup alone.
        write_file_durably(temp_file, text);
        std::error_code ec;
        if (fs::is_regular_file(main_file, ec) && fs::file_size(main_file, ec) > 0 && !ec) {
            copy_file_keeping_time(main_file, backup_file);
        }
        fs::rename(temp_file, main_file);
        return true;
    } catch (const std::exception& e) {
        log().error("Failed to save config: {}", e.what());
        std::error_code ignored;
        fs::remove(temp_file, ignored);
        return false;
    }
}

std::vector<std::string> validate_config(const AppConfig& config) {
    std::vector<std::string> warnings;
    std::error_code ec;
    if (config.chat_log_path.empty()) {
        warnings.emplace_back("chat_log_path is not set");
    } else if (!fs::exists(config.chat_log_path, ec)) {
        warnings.push_back("chat_log_path does not exist: " + config.chat_log_path);
    }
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
                           config.ocr_capture_backend + ")");
    }
    if (!one_of(config.clip_capture_backend, {"auto", "bitblt", "wgc"})) {
        warnings.push_back("clip_capture_backend must be one of: auto, bitblt, wgc (got " +
                           config.clip_capture_backend + ")");
    }
    if (!one_of(config.clip_scaling, {"area", "cubic", "lanczos", "linear", "nearest"})) {
        warnings.push_back("clip_scaling must be one of: area, cubic, lanczos, linear, nearest (got " +
                           config.clip_scaling + ")");
    }
    return warnings;
}

}  // namespace quillane
