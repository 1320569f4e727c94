/*
 * Builds the client's identification string from the version in a manifest file, falling back to a
 * fixed version when no folder supplies one.
 */
#include "api/user_agent.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/json_parse.h"

namespace quillane {

std::string manifest_version(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        std::ifstream in(folder / "manifest.json", std::ios::binary);
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        const Json manifest = parse_json(text.str());
        // A manifest without a textual version does not end the search; the next folder is tried.
        if (manifest.is_object() && manifest.contains("version") && manifest["version"].is_string()) {
            return manifest["version"].get<std::string>();
        }
    }
    return "0.0.0";
}

const std::string& user_agent() {
    static const std::string agent = [] {
        std::vector<std::filesystem::path> folders;
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        // If the link cannot be read, the list stays empty and the version is "0.0.0".
        if (!ec) folders.push_back(exe.parent_path());
        return "QuillaneClient/" + manifest_version(folders);
    }();
    return agent;
}

}  // namespace quillane
