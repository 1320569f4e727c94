/*
 * Opens a module through the platform's loader and looks up one function in it. The handle is
 * never closed, so the returned pointer stays valid, and asking again for a loaded module does not
 * load a second copy.
 */
#include "core/run_time_module.h"

#ifdef _WIN32
#include <windows.h>

#include <system_error>
#else
#include <dlfcn.h>
#endif

namespace quillane {

std::string module_file_name(std::string_view target) {
#ifdef _WIN32
    return "lib" + std::string(target) + ".dll";
#else
    return "lib" + std::string(target) + ".so";
#endif
}

void* module_function(const std::filesystem::path& module, const char* name, std::string* error) {
#ifdef _WIN32
    // The module's own folder is searched for what it loads in turn.
    HMODULE handle = ::LoadLibraryExW(module.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle) {
        if (error) *error = std::system_category().message(static_cast<int>(::GetLastError()));
        return nullptr;
    }
    void* function = reinterpret_cast<void*>(::GetProcAddress(handle, name));
    if (!function && error) *error = std::string(name) + " not found";
    return function;
#else
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // module's symbols from resolving those of libraries loaded afterwards.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* function = handle ? ::dlsym(handle, name) : nullptr;
    if (!function && error) {
        // Covers a failed dlopen as well as a failed dlsym.
        const char* why = ::dlerror();
        *error = why ? why : std::string(name) + " not found";
    }
    return function;
#endif
}

}  // namespace quillane
