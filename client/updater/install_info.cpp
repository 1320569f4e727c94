/*
 * Locates the folder the program works from and reads the version text and changelog beside it.
 * resource_dir builds on get_app_dir and both readers build on resource_dir, so a development
 * build reads them from the working folder.
 */
#include "updater/install_info.h"

#include <fstream>
#include <sstream>

#include "core/build_info.h"
#include "core/json_parse.h"

namespace quillane {

std::optional<std::filesystem::path> get_app_dir() {
    if constexpr (is_dev_build()) return std::nullopt;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::string get_platform() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "macos";
#else
    return "linux";
#endif
}

std::filesystem::path resource_dir() {
    if (auto dir = get_app_dir()) return *dir;
    std::error_code ec;
    auto here = std::filesystem::current_path(ec);
    // If even the working folder cannot be read, the relative "." stands in for it.
    return ec ? std::filesystem::path(".") : here;
}

std::string get_local_version() {
    std::ifstream in(resource_dir() / "VERSION", std::ios::binary);
    if (!in) return "0.0.0";
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    auto first = text.find_first_not_of(" \t\r\n");
    auto last = text.find_last_not_of(" \t\r\n");
    // For " 1.4.2\n" first is 1 and last is 5, so five characters remain. A file of blanks alone
    // gives "", not "0.0.0".
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

Json load_bundled_changelog() {
    try {
        std::ifstream in(resource_dir() / "data" / "changelog.json", std::ios::binary);
        if (!in) return Json::array();
        Json list = parse_json_or_throw(in);
        return list.is_array() ? list : Json::array();
    } catch (...) {
        return Json::array();
    }
}

}  // namespace quillane
