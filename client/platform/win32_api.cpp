/*
 * Converts text between UTF-8 and the UTF-16 of the Windows W functions, and keeps the per-user
 * autostart entry in the registry. The registry functions take their status from the return code,
 * open the key for each call and close it before they return. Failures to update or read the entry
 * are logged, not thrown.
 */
#include "platform/win32_api.h"

#ifdef _WIN32
#include "core/logging.h"

extern "C" {
__declspec(dllimport) int __stdcall MultiByteToWideChar(unsigned, unsigned long, const char*, int, wchar_t*, int);
__declspec(dllimport) int __stdcall WideCharToMultiByte(unsigned, unsigned long, const wchar_t*, int, char*, int,
                                                        const char*, int*);
}

namespace quillane::win32 {
namespace {

constexpr unsigned CP_UTF8 = 65001;
const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* RUN_VALUE = L"Quillane Client";
const wchar_t* LEGACY_RUN_VALUE = L"Quillane";

const Logger& win32_api_log() { return get_named_logger("autostart"); }

}  // namespace

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    // The first call, without a buffer, only measures; the second fills a string of exactly that
    // size. As the length is passed explicitly, no terminator is counted. Empty text returns
    // earlier because Windows rejects a length of 0.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string module_file_name() {
    // Large enough for Windows' extended-length paths. The call returns the length without the
    // terminator, or 0 on failure, which makes the result empty.
    std::wstring buffer(32768, L'\0');
    Dword n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<Dword>(buffer.size()));
    buffer.resize(n);
    return narrow(buffer);
}

void set_run_value(bool enabled, const std::string& command) {
    Handle key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        // Runs whether autostart is being turned on or off. The old value is normally absent, so a
        // failed delete is not reported.
        if (RegDeleteValueW(key, LEGACY_RUN_VALUE) == ERROR_SUCCESS)
            win32_api_log().info("Removed legacy autostart entry '{}'", "Quillane");
        RegCloseKey(key);
    }
    key = nullptr;
    Long rc = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS) {
        win32_api_log().warning("Failed to update autostart registry: {}", fmt::format("error {}", rc));
        return;
    }
    if (enabled) {
        std::wstring value = widen(command);
        // The size is in bytes and includes the terminator: a command of 10 characters gives (10 +
        // 1) * 2 = 22.
        rc = RegSetValueExW(key, RUN_VALUE, 0, REG_SZ, reinterpret_cast<const unsigned char*>(value.c_str()),
                            static_cast<Dword>((value.size() + 1) * sizeof(wchar_t)));
        if (rc == ERROR_SUCCESS) win32_api_log().info("Auto-start enabled (registry): {}", command);
    } else {
        rc = RegDeleteValueW(key, RUN_VALUE);
        // Deleting a value that is not there already has the wanted result.
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
        if (rc == ERROR_SUCCESS) win32_api_log().info("Auto-start disabled (registry)");
    }
    if (rc != ERROR_SUCCESS)
        win32_api_log().warning("Failed to update autostart registry: {}", fmt::format("error {}", rc));
    RegCloseKey(key);
}

bool run_value_exists() {
    Handle key = nullptr;
    Long rc = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) {
        win32_api_log().warning("Failed to read autostart registry: {}", fmt::format("error {}", rc));
        return false;
    }
    // With null for type, data and size, the call only tells whether the value exists.
    rc = RegQueryValueExW(key, RUN_VALUE, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (rc == ERROR_SUCCESS) return true;
    if (rc != ERROR_FILE_NOT_FOUND)
        win32_api_log().warning("Failed to read autostart registry: {}", fmt::format("error {}", rc));
    return false;
}

}  // namespace quillane::win32
#endif
