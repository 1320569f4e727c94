/*
 * Builds candidate paths from the executable's folder and tests them on disk to find the asset
 * folder. executable_dir asks the operating system where the program runs, and find_assets_dir
 * turns that into an ordered list and takes the first entry that is a folder. assets_lookup keeps
 * the answer in a static, so a folder created after the first call goes unnoticed there.
 * program_file_places only builds paths and leaves testing them to its caller.
 */
#include "core/assets_dir.h"

#include <system_error>

#if defined(_WIN32)
extern "C" __declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* name,
                                                                            unsigned long size);
#endif

namespace quillane {

namespace {

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool is_folder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// ".." is removed by text alone: "/opt/q/bin" gives "/opt/q/share/quillane/assets", with no
// symlink followed.
std::filesystem::path installed_assets(const std::filesystem::path& executable_dir) {
    return (executable_dir / ".." / "share" / "quillane" / "assets").lexically_normal();
}

}  // namespace

std::filesystem::path executable_dir() {
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const unsigned long n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<unsigned long>(buffer.size()));
    // The call returns the length without the terminator, and 0 on failure, which leaves an empty
    // path.
    buffer.resize(n);
    return std::filesystem::path(buffer).parent_path();
#else
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path();
#endif
}

AssetsLookup find_assets_dir(const std::filesystem::path& executable_dir,
                             const std::filesystem::path& development_assets) {
    AssetsLookup lookup;
    std::vector<std::filesystem::path> places;
    std::filesystem::path beside;
    if (!executable_dir.empty()) {
        places.push_back(installed_assets(executable_dir));
        beside = executable_dir / "assets";
        places.push_back(beside);
    }
    if (!development_assets.empty()) places.push_back(development_assets);
    // Filled before the search, so a failed lookup also lists each place.
    for (const auto& place : places) lookup.places.push_back(place.generic_string());
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (!is_folder(places[i])) continue;
        lookup.folder = places[i].generic_string();
        lookup.found = true;
        // Without an executable folder, index 0 is development_assets, which is not an installed
        // place.
        lookup.installed = !executable_dir.empty() && i == 0;
        return lookup;
    }
    lookup.folder = (beside.empty() ? development_assets : beside).generic_string();
    return lookup;
}

bool is_installed_program(const std::filesystem::path& executable_dir) {
    return !executable_dir.empty() && is_folder(installed_assets(executable_dir));
}

const AssetsLookup& assets_lookup() {
#if defined(QUILLANE_ASSETS_DIR)
    static const AssetsLookup lookup = find_assets_dir(executable_dir(), std::filesystem::path(QUILLANE_ASSETS_DIR));
#else
    static const AssetsLookup lookup = find_assets_dir(executable_dir(), {});
#endif
    return lookup;
}

const std::string& assets_dir() { return assets_lookup().folder; }

std::vector<std::filesystem::path> program_file_places(const std::filesystem::path& executable_dir,
                                                       std::string_view name) {
    if (executable_dir.empty()) return {};
    return {executable_dir / name, (executable_dir / ".." / "lib" / "quillane" / name).lexically_normal()};
}

}  // namespace quillane
