#pragma once
// The update manifest ("manifest.json" in the install folder and on the update server) and the
// helpers around it: usable relative paths, the difference of two manifests, the changelog merge.
//
//   {"version": "1.2.0", "files": {"bin/quillane": {"sha256": "...", "size": 123, "group": "video"}},
//    "groups": {...}}
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane {

// Non-empty, relative, "/" between non-empty segments, no "." or ".." segment, no "\", ":" or
// control character. Anything else in a manifest or a removal list is refused: such a path could
// reach outside the install folder.
bool is_usable_path(std::string_view path);

// True when the manifest has a "files" object, every path in it is usable and every size it gives
// is possible (a whole number of bytes from 0 to 1 TiB; an impossible one is logged).
bool manifest_paths_usable(const Json& manifest);

// The manifest at path, or nullopt (logged as "Failed to load manifest at <path>: <error>").
std::optional<Json> load_manifest(const std::filesystem::path& path);

struct ManifestDiff {
    std::vector<std::string> added;
    std::vector<std::string> changed;
    std::vector<std::string> removed;
    std::uint64_t download_size = 0;  // sizes of the added and changed files
};

ManifestDiff compare_manifests(const Json& local, const Json& remote, const std::set<std::string>& skip_groups = {});

// "500.0 B", "1.5 KB", ... up to "TB".
std::string format_size(double bytes);

// Remote entries first, then the shipped ones; the first of each non-empty version kept; highest
// version first.
Json merge_changelogs(const Json& shipped, const Json& remote);

// The files member of a manifest (an empty object when missing or not an object).
const Json& manifest_files(const Json& manifest);

}  // namespace quillane
