#pragma once
// The configuration record and its file "config.json".
//
// AppConfig is a plain record with one field per key of the file (config_fields.h lists them
// in file order with their defaults). The one live record of the process is held by SharedConfig,
// which guards it with a lock: threads read fields with get() or take a snapshot(), and change
// them with set() or update(); the SharedConfig writes the file itself, off the caller's thread.
// EVENT_CONFIG_CHANGED carries the SharedConfig itself.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_fields.h"
#include "core/json.h"

namespace quillane {

using IntPair = std::array<std::int64_t, 2>;
using IntQuad = std::array<std::int64_t, 4>;
using TextList = std::vector<std::string>;
using TextListMap = std::map<std::string, TextList>;

// How each kind of key is held in the record. JsonList and JsonMap keep whatever the file held
// (lists of grid entries, region maps, rule lists).
namespace config_kind {
struct Text {
    using type = std::string;
};
struct Int {
    using type = std::int64_t;
};
struct Real {
    using type = double;
};
struct Bool {
    using type = bool;
};
struct IntPair {
    using type = quillane::IntPair;
};
struct OptIntQuad {
    using type = std::optional<IntQuad>;
};
struct OptText {
    using type = std::optional<std::string>;
};
struct OptJson {
    using type = std::optional<Json>;
};
struct TextList {
    using type = quillane::TextList;
};
struct TextListMap {
    using type = quillane::TextListMap;
};
struct JsonList {
    using type = Json;
};
struct JsonMap {
    using type = Json;
};
}  // namespace config_kind

// The host of the web service's short links (the wiki's Copy Link), without a scheme or a trailing
// "/": a value of the deployment, like the default of quillane_base_url (config_fields.h).
inline constexpr const char* SHORT_LINK_ORIGIN = "qln.to";

// Current layout version of the skill scanner's region overrides.
inline constexpr std::int64_t SCAN_ROI_VERSION = 5;
inline constexpr std::size_t CONFIG_KEY_COUNT = 228;

std::string default_chat_log_path();
Json region(std::int64_t dx, std::int64_t dy, std::int64_t w, std::int64_t h);

struct AppConfig {
#define QUILLANE_CONFIG_FIELD(kind, key, default_value) config_kind::kind::type key = default_value;
    QUILLANE_CONFIG_FIELDS(QUILLANE_CONFIG_FIELD)
#undef QUILLANE_CONFIG_FIELD

    bool operator==(const AppConfig&) const = default;
};

// A configuration the program cannot run on; load_config raises it and start-up ends with exit
// code 1. A value of the wrong type, a number its field cannot hold, an unusable store path, a
// configuration path that is not a file or a file that cannot be opened.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The keys in file order.
const std::vector<std::string>& config_keys();

// The defaults as the JSON object the file would hold, in file order.
const Json& config_defaults();

// The record as the JSON object written to the file (pairs and quadruples as arrays).
Json config_to_json(const AppConfig& config);

// One field by key as JSON; nullopt for an unknown key.
std::optional<Json> config_value(const AppConfig& config, std::string_view key);

// Sets one field by key from JSON. Throws ConfigError for a value of the wrong type; returns
// false for an unknown key.
bool set_config_value(AppConfig& config, std::string_view key, const Json& value);

// Builds the record from the defaults and the file (backup restore, migrations, unknown keys
// dropped). Throws ConfigError (see there).
//
// No file the user may want back is replaced or lost: a file that is not JSON, not an object or
// nested deeper than any real file is moved to "<path>.broken-<local time>" before the backup is
// restored over it or the defaults are used; a backup that cannot be read either is moved to
// "<path>.bak.broken-<time>", and a backup without its file to "<path>.bak.unused-<time>", so
// that saves of the defaults never land on it. Each move is logged as a warning.
AppConfig load_config(const std::string& config_path = "config.json");

// Writes the whole record (".tmp", ".bak", atomic rename). Never throws; failures are logged and
// leave the previous file and its backup as they were. Saves from several threads are serialised.
// Bytes of a text that are not UTF-8 are written as U+FFFD (with a warning). Returns whether the
// file was written. The program's record writes itself through SharedConfig; this is the writer
// it uses, and what makes a file from a record where there is no SharedConfig (tests).
bool save_config(const AppConfig& config, const std::string& config_path = "config.json");

// The same record from a configuration text alone, without any file: what load_config builds
// from a file holding text. A text that is not a JSON object (not JSON, nested too deeply) throws
// ConfigError with what is wrong, as do the values load_config refuses.
AppConfig config_from_text(std::string_view text);

// The text save_config writes for the record (two-space indentation, ASCII only).
std::string config_text(const AppConfig& config);

// Warning texts for values outside their range; changes nothing. Outside values are quoted
// shortened (excerpt, core/text_format.h).
std::vector<std::string> validate_config(const AppConfig& config);

// What is wrong with a chat_log_path, as validate_config says it: "chat_log_path is not set",
// "chat_log_path does not exist: <path>" or "chat_log_path is a folder: <path>"; absent when the
// path names a file.
std::optional<std::string> chat_log_path_warning(const std::string& chat_log_path);
// The same in the user's words, for the status bar: "No chat log chosen: set the chat log path in
// Settings", "Chat log not found: <path>" or "The chat log path is a folder, not the chat log file:
// <path>".
std::optional<std::string> chat_log_path_notice(const std::string& chat_log_path);

// The one configuration record of the process, shared by every thread, which saves itself.
//
// Every set() and update() marks the record changed; a thread of its own, "config-writer", writes
// the whole record to path() (save_config's way: ".tmp", ".bak", rename) once the changes have
// paused for WRITE_QUIET, and at the latest WRITE_LATEST after the first unwritten one while they
// keep coming. A record equal to the one last written is not written again. So no caller saves,
// no caller waits for the disk, and a change nobody announced is written all the same. What the
// file can miss after the process is killed outright: the changes of the last WRITE_QUIET
// (WRITE_LATEST in a stream of changes) plus the time the write itself takes.
//
// A failed write is logged (save_config's "Failed to save config") and reported to the write
// listeners; it is tried again at the next change and at close(). The exit path calls close(),
// which writes what is left before the process ends. Built without a path, the record lives in
// memory only and nothing is written.
class SharedConfig {
public:
    static constexpr std::chrono::milliseconds WRITE_QUIET{250};
    static constexpr std::chrono::milliseconds WRITE_LATEST{1000};

    explicit SharedConfig(AppConfig initial = {}, std::string path = {});
    // Writes what is not written yet, waiting as long as that takes, and stops the writer.
    ~SharedConfig();

    SharedConfig(const SharedConfig&) = delete;
    SharedConfig& operator=(const SharedConfig&) = delete;

    // A copy of one field.
    template <class T>
    T get(T AppConfig::*field) const {
        std::lock_guard lock(mutex_);
        return values_.*field;
    }

    template <class T, class V>
    void set(T AppConfig::*field, V&& value) {
        std::lock_guard lock(mutex_);
        values_.*field = std::forward<V>(value);
        note_change();
    }

    // A copy of the whole record, consistent across fields.
    AppConfig snapshot() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

    // Reads or changes several fields under one lock hold. fn must not call back into this object.
    template <class F>
    decltype(auto) read(F&& fn) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(fn)(static_cast<const AppConfig&>(values_));
    }
    template <class F>
    decltype(auto) update(F&& fn) {
        std::lock_guard lock(mutex_);
        // Marked even when fn throws half-way: what it changed is written like any change.
        struct Mark {
            SharedConfig& config;
            ~Mark() { config.note_change(); }
        } mark{*this};
        return std::forward<F>(fn)(values_);
    }

    // The file this record was loaded from and is written to; empty for a record in memory only.
    const std::string& path() const { return path_; }

    // Writes the changes not written yet now, without the pause, and waits up to limit for the
    // write. True when the file then holds the record as it was at the call (always without a
    // path). For the exit path and for tests: a component never needs it.
    bool flush(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The last write: what is not written yet is written at once, the call waits until deadline
    // at most, and the writer then ends. Changes after it stay in memory. Safe to call twice, on
    // two threads at once (the SIGINT clean-up and the normal shutdown). Returns what flush does.
    bool close(std::chrono::steady_clock::time_point deadline);

    // Told, on the writer thread, after each write whether it succeeded. A listener must not call
    // back into the writer's controls (flush, close, the listener calls). Once
    // remove_write_listener returns, the listener runs nowhere and is never called again.
    using WriteListener = std::function<void(bool written)>;
    std::uint64_t add_write_listener(WriteListener listener);
    void remove_write_listener(std::uint64_t id);

private:
    struct Writer;

    // With mutex_ held: counts a change and wakes the writer (started by the first change).
    void note_change() noexcept;
    void write_loop();
    bool close_until(std::optional<std::chrono::steady_clock::time_point> deadline);

    mutable std::mutex mutex_;  // guards values_ and the writer's state
    AppConfig values_;
    const std::string path_;
    std::unique_ptr<Writer> writer_;  // null for a record in memory only
};

}  // namespace quillane

#include "core/payload.h"

namespace quillane {

// The payload of EVENT_CONFIG_CHANGED: the one shared record itself, never a copy.
inline Payload config_changed_payload(const SharedConfig& config) {
    return Payload(std::shared_ptr<const SharedConfig>(std::shared_ptr<const void>(), &config));
}

// Generic consumers see the record's current values.
inline void to_json(Json& out, const SharedConfig& config) { out = config_to_json(config.snapshot()); }

}  // namespace quillane
