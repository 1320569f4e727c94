/*
 * Reads update manifests, decides whether their contents are acceptable, and works out what
 * differs between the installed and the remote one. Loading only establishes that the JSON is an
 * object; the path and size check is a separate step, which the comparison does not run itself.
 * The small readers of single entries turn missing or mistyped fields into empty or zero values,
 * so comparing needs no error path. Changelog merging and size formatting stand apart from this.
 * The functions share no mutable state.
 */
#include "updater/update_manifest.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/json_parse.h"
#include "core/logging.h"
#include "core/text_format.h"

namespace quillane {
namespace {

const Logger& update_manifest_log() { return get_logger("Updater"); }

// An entry without a group yields "", so it is skipped only if the skip set itself contains "".
std::string group_of(const Json& entry) {
    if (entry.is_object() && entry.contains("group") && entry["group"].is_string())
        return entry["group"].get<std::string>();
    return {};
}

std::string sha_of(const Json& entry) {
    if (entry.is_object() && entry.contains("sha256") && entry["sha256"].is_string())
        return entry["sha256"].get<std::string>();
    return {};
}

// No file of an update comes near this; a larger size can only be a broken manifest.
constexpr std::uint64_t MAX_FILE_SIZE = std::uint64_t{1} << 40;  // 1 TiB

// The entry's size in bytes: 0 when it gives none, nullopt when the size is impossible (negative,
// not whole, or larger than any file).
std::optional<std::uint64_t> checked_size_of(const Json& entry) {
    // A size that is absent or not a number, such as the string "12", counts as not given and is
    // accepted.
    if (!entry.is_object() || !entry.contains("size") || !entry["size"].is_number()) return 0;
    const auto size = json_whole<std::uint64_t>(entry["size"]);
    if (!size || *size > MAX_FILE_SIZE) return std::nullopt;
    return size;
}

// An impossible size becomes 0 here, so a total can be formed even from a manifest that was not
// checked.
std::uint64_t size_of(const Json& entry) { return checked_size_of(entry).value_or(0); }

// A version as whole numbers; a part that is not a whole number counts as 0, so the merge never fails.
std::vector<long long> version_parts(const std::string& version) {
    std::vector<long long> parts;
    std::stringstream in(version);
    std::string part;
    while (std::getline(in, part, '.')) {
        try {
            std::size_t used = 0;
            long long value = std::stoll(part, &used);
            // stoll stops at the first non-digit, so the whole part must have been used: "1.10.0"
            // gives {1, 10, 0}, but "1.2-beta" gives {1, 0}.
            parts.push_back(used == part.size() ? value : 0);
        } catch (...) {
            parts.push_back(0);
        }
    }
    return parts;
}

}  // namespace

bool is_usable_path(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    for (char c : path) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and wrongly fall below
        // 0x20.
        auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == ':' || u < 0x20 || u == 0x7f) return false;
    }
    std::size_t start = 0;
    // The bound includes size() so that a trailing slash is caught: for "bin/" start becomes 4,
    // and the last segment is empty.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

const Json& manifest_files(const Json& manifest) {
    // Static because a reference is returned. In the other case the reference points into the
    // argument, which must outlive its use.
    static const Json EMPTY = Json::object();
    if (manifest.is_object() && manifest.contains("files") && manifest["files"].is_object()) return manifest["files"];
    return EMPTY;
}

bool manifest_paths_usable(const Json& manifest) {
    // Tested directly, since manifest_files would turn a missing "files" into an empty object that
    // passes.
    if (!manifest.is_object() || !manifest.contains("files") || !manifest["files"].is_object()) return false;
    for (const auto& [path, entry] : manifest["files"].items()) {
        if (!is_usable_path(path)) return false;
        // Only an entry that has a numeric "size" can fail here, so reading entry["size"] for the
        // log is valid.
        if (!checked_size_of(entry)) {
            update_manifest_log().warning("Manifest entry {} has an impossible size {}", excerpt(path),
                                          json_excerpt(entry["size"]));
            return false;
        }
    }
    return true;
}

std::optional<Json> load_manifest(const std::filesystem::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open the file");
        Json manifest = parse_json_or_throw(in);
        if (!manifest.is_object()) throw std::runtime_error("not a JSON object");
        return manifest;
    } catch (const std::exception& e) {
        update_manifest_log().warning("Failed to load manifest at {}: {}", path.string(), e.what());
        return std::nullopt;
    }
}

ManifestDiff compare_manifests(const Json& local, const Json& remote, const std::set<std::string>& skip_groups) {
    ManifestDiff diff;
    const Json& local_files = manifest_files(local);
    const Json& remote_files = manifest_files(remote);
    for (const auto& [path, entry] : remote_files.items()) {
        if (skip_groups.contains(group_of(entry))) continue;
        if (!local_files.contains(path)) {
            // New and changed files fall through to the size sum below; unchanged ones leave the
            // loop early.
            diff.added.push_back(path);
        } else if (sha_of(local_files[path]) != sha_of(entry)) {
            diff.changed.push_back(path);
        } else {
            continue;
        }
        const std::uint64_t size = size_of(entry);
        // The sum stops at UINT64_MAX instead of wrapping round to a small total.
        diff.download_size = size > UINT64_MAX - diff.download_size ? UINT64_MAX : diff.download_size + size;
    }
    for (const auto& [path, entry] : local_files.items()) {
        if (remote_files.contains(path)) continue;
        // Uses the local entry's group, so installed files of a skipped group are not listed for
        // removal.
        if (skip_groups.contains(group_of(entry))) continue;
        diff.removed.push_back(path);
    }
    return diff;
}

std::string format_size(double bytes) {
    static constexpr const char* UNITS[] = {"B", "KB", "MB", "GB"};
    for (const char* unit : UNITS) {
        // 1536 fails this test once, is divided to 1.5 and returns "1.5 KB".
        if (std::abs(bytes) < 1024.0) return fmt::format("{:.1f} {}", bytes, unit);
        bytes /= 1024.0;
    }
    return fmt::format("{:.1f} TB", bytes);
}

Json merge_changelogs(const Json& shipped, const Json& remote) {
    std::vector<Json> kept;
    std::set<std::string> seen;
    // The order decides duplicates: a shipped entry whose version text was already seen is
    // dropped.
    for (const Json* list : {&remote, &shipped}) {
        if (!list->is_array()) continue;
        for (const auto& entry : *list) {
            if (!entry.is_object() || !entry.contains("version") || !entry["version"].is_string()) continue;
            std::string version = entry["version"].get<std::string>();
            if (version.empty() || !seen.insert(version).second) continue;
            kept.push_back(entry);
        }
    }
    // Parts compare as numbers, so "1.10" precedes "1.9". Stability keeps remote entries first
    // when different texts give equal parts, as "1.0" and "1.x" do.
    std::stable_sort(kept.begin(), kept.end(), [](const Json& a, const Json& b) {
        return version_parts(a["version"].get<std::string>()) > version_parts(b["version"].get<std::string>());
    });
    Json merged = Json::array();
    for (auto& entry : kept) merged.push_back(std::move(entry));
    return merged;
}

}  // namespace quillane
