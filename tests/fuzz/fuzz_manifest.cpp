// An update manifest as the update server could send it, compared with a shipped one.
#include <cstdint>
#include <string_view>

#include "updater/update_manifest.h"

// Parses the input as an update manifest and runs it through path checking, comparison with a
// fixed local manifest, size formatting and changelog merging, with a crash or an escaping
// exception as the only failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quillane::Json;
    const Json remote = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    static const Json local = Json::parse(R"({"version": "1.0.0", "files": {
        "quillane": {"sha256": "aa", "size": 100},
        "lib/libmpv.so.2": {"sha256": "bb", "size": 2000, "group": "video"}}})");
    quillane::manifest_paths_usable(remote);
    const auto diff = quillane::compare_manifests(local, remote, {"video"});
    quillane::format_size(static_cast<double>(diff.download_size));
    // The key is tested first because operator[] on a const Json must not be given a missing key.
    if (remote.is_object() && remote.contains("changelog"))
        quillane::merge_changelogs(Json::array(), remote["changelog"]);
    return 0;
}
