#include "core/assets_dir.h"

#include <system_error>

#if defined(_WIN32)
extern "C" __declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* name,
                                                                            unsigned long size);
#endif

namespace quillane {

std::filesystem::path executable_dir() {
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    const unsigned long n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<unsigned long>(buffer.size()));
    buffer.resize(n);
    return std::filesystem::path(buffer).parent_path();
#else
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path();
#endif
}

std::string find_assets_dir(const std::filesystem::path& executable_dir, const std::filesystem::path& fallback) {
    if (!executable_dir.empty()) {
        const auto beside = executable_dir / "assets";
        std::error_code error;
        if (std::filesystem::is_directory(beside, error)) return beside.generic_string();
    }
    return fallback.generic_string();
}

const std::string& assets_dir() {
    static const std::string dir = find_assets_dir(executable_dir(), std::filesystem::path(QUILLANE_ASSETS_DIR));
    return dir;
}

}  // namespace quillane
