/*
 * Finds and loads libmpv at run time, finds the stream resolver program, and answers whether
 * playback is possible. One process-wide PlaybackProbe holds the setup and the results. The public
 * queries lock its mutex and go through probed(), which searches on the first call and serves the
 * stored answer afterwards, failures included. _try_import_mpv searches again after a failure, for
 * instance once a DLL has been installed, and set_playback_probe_setup discards the results. The
 * mutex is not recursive, so code that holds it must not call one of these public functions.
 */
#include "streaming/mpv_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/assets_dir.h"
#include "core/logging.h"
#include "core/paths.h"
#include "streaming/playback_availability.h"

namespace quillane {
namespace {

const Logger& mpv_library_log() {
    static const Logger& logger = get_logger("StreamPlayer");
    return logger;
}

struct PlaybackProbe {
    std::mutex mutex;  // guards everything below
    // Empty until a setup is given or the first probe fills in the default one.
    std::optional<PlaybackProbeSetup> setup;
    // Says that a search has been made, not that it succeeded; mpv_available holds the outcome.
    bool probed = false;
    bool mpv_available = false;
    bool dll_missing = false;
    bool resolver_checked = false;
    // None means "not found" only once resolver_checked is true.
    std::optional<std::filesystem::path> resolver;
    MpvApi api;
};

// Built on first use and kept at one address for the process's life, which is why mpv_api may hand
// out a pointer into it.
PlaybackProbe& playback_probe() {
    static PlaybackProbe probe;
    return probe;
}

// Returns the library's handle, or null with the reason in *error, which must not be a null
// pointer.
void* open_mpv_library(const std::filesystem::path& path, std::string* error) {
#ifdef _WIN32
    // With this flag Windows looks for the DLL's own dependencies in the DLL's folder instead of
    // the program's. It needs an absolute path, which probe_mpv checks for a Windows setup.
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) *error = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
#else
    // RTLD_NOW binds all functions during loading, so a library with missing dependencies fails
    // here and not in the middle of playback. RTLD_LOCAL keeps its symbols from being used to
    // resolve those of libraries loaded later.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* text = dlerror();
        *error = text ? text : "cannot be opened";
    }
    return library;
#endif
}

// Function is deduced from the MpvApi field passed in, so the cast follows the field's declared
// type. That type has to match libmpv's real signature, as nothing checks it at run time.
template <class Function>
bool resolve_mpv(void* library, const char* name, Function& function) {
#ifdef _WIN32
    // Through void*: FARPROC's own function type matches none of libmpv's.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)));
#else
    function = reinterpret_cast<Function>(dlsym(library, name));
#endif
    return function != nullptr;
}

// Stops at the first function that is missing and then leaves api partly filled, so the caller
// must not use it after false.
bool resolve_all(void* library, MpvApi& api) {
    return resolve_mpv(library, "mpv_create", api.create) && resolve_mpv(library, "mpv_initialize", api.initialize) &&
           resolve_mpv(library, "mpv_terminate_destroy", api.terminate_destroy) &&
           resolve_mpv(library, "mpv_set_option_string", api.set_option_string) &&
           resolve_mpv(library, "mpv_set_property_string", api.set_property_string) &&
           resolve_mpv(library, "mpv_command", api.command) &&
           resolve_mpv(library, "mpv_request_log_messages", api.request_log_messages) &&
           resolve_mpv(library, "mpv_wait_event", api.wait_event) && resolve_mpv(library, "mpv_wakeup", api.wakeup) &&
           resolve_mpv(library, "mpv_error_string", api.error_string);
}

// Runs with the probe's lock held. Opens the first library of the list that loads with every
// function; once loaded, libmpv stays (instances and their threads use it for the process's life).
bool probe_mpv(PlaybackProbe& probe, const std::filesystem::path& first) {
    if (!probe.setup) probe.setup = default_playback_probe_setup();
    // Set before the outcome is known, so a failed search is remembered too and probed() does not
    // repeat it at each query.
    probe.probed = true;
    // A loaded library is never replaced by a later call, even when first names another file.
    if (probe.mpv_available) return true;
    std::vector<std::filesystem::path> candidates;
    // Goes ahead of the configured list, so a path the caller names is preferred.
    if (!first.empty()) candidates.push_back(first);
    candidates.insert(candidates.end(), probe.setup->libraries.begin(), probe.setup->libraries.end());
    std::string last_error = "no library to try";
    for (const auto& candidate : candidates) {
        // On Windows only a file that is there is opened, by its absolute path.
        if (probe.setup->windows && (!candidate.is_absolute() || !std::filesystem::is_regular_file(candidate)))
            continue;
        std::string error;
        void* library = open_mpv_library(candidate, &error);
        if (!library) {
            last_error = candidate.string() + ": " + error;
            continue;
        }
        // A new table for each candidate, copied to the probe only when complete; functions of two
        // libraries never mix.
        MpvApi api;
        if (!resolve_all(library, api)) {
            last_error = candidate.string() + ": not a usable libmpv";
            continue;
        }
        probe.api = api;
        probe.mpv_available = true;
        probe.dll_missing = false;
        mpv_library_log().debug("libmpv loaded from {}", candidate.string());
        return true;
    }
    mpv_library_log().debug("libmpv not loaded: {}", last_error);
    probe.mpv_available = false;
    // On Windows any failed search counts as a missing DLL, including one where a file was there
    // but did not load.
    probe.dll_missing = probe.setup->windows;
    return false;
}

// Call with the probe's mutex held. It runs the library search first because that also fills in
// setup, which the resolver lookup reads.
PlaybackProbe& probed() {
    PlaybackProbe& probe = playback_probe();
    if (!probe.probed) probe_mpv(probe, {});
    if (!probe.resolver_checked) {
        // Marked before the lookup, so a resolver that was not found is not searched for again
        // until a new setup is given.
        probe.resolver_checked = true;
        if (probe.setup->find_resolver) probe.resolver = probe.setup->find_resolver();
    }
    return probe;
}

}  // namespace

std::filesystem::path user_bin_dir() { return user_data_dir() / "bin"; }

// Returns the first match in path order. On "/usr/bin:/bin" the first round takes "/usr/bin" (end
// is 8) and leaves "/bin"; the second finds no separator, takes the rest and ends the loop. An
// empty search path gives one empty entry, which is skipped.
std::optional<std::filesystem::path> find_on_search_path(const std::string& name, const std::string& search_path,
                                                         bool windows) {
    const char separator = windows ? ';' : ':';
    std::string_view rest = search_path;
    while (true) {
        const auto end = rest.find(separator);
        const std::string_view folder = rest.substr(0, end);
        // An entry that is not absolute ("", ".", "bin") names a folder under the working folder,
        // which may be anyone's: never searched.
        const std::filesystem::path entry(std::string{folder});
        if (entry.is_absolute()) {
            std::filesystem::path candidate = entry / name;
            std::error_code code;
            if (std::filesystem::is_regular_file(candidate, code)) {
#ifdef _WIN32
                return candidate;
#else
                // Elsewhere than on Windows a file counts only if this user may execute it; a
                // setup with Windows rules skips that test.
                if (windows || ::access(candidate.c_str(), X_OK) == 0) return candidate;
#endif
            }
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

PlaybackProbeSetup default_playback_probe_setup() {
    PlaybackProbeSetup setup;
#ifdef _WIN32
    setup.windows = true;
    // The order is the preference: the user's bin folder comes first, so a downloaded library is
    // tried before those beside the program or installed separately.
    std::vector<std::filesystem::path> folders{user_bin_dir(), executable_dir() / "mpv", executable_dir()};
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
        folders.push_back(std::filesystem::path(local) / "Programs" / "mpv");
    if (const char* programs = std::getenv("ProgramFiles"); programs && *programs)
        folders.push_back(std::filesystem::path(programs) / "mpv");
    folders.push_back(executable_dir() / "assets" / "mpv");
    for (const auto& folder : folders) {
        // Both names are tried in one folder before the next folder is considered.
        setup.libraries.push_back(folder / MPV_DLL_NAME);
        setup.libraries.push_back(folder / LIBMPV_DLL_NAME);
    }
#else
    setup.libraries.push_back(LINUX_LIBMPV_NAME);
#endif
    const bool windows = setup.windows;
    // Captures a copy of the flag because setup is gone by the time this runs. PATH is read at the
    // call, not when the setup is made.
    setup.find_resolver = [windows]() -> std::optional<std::filesystem::path> {
        const char* path = std::getenv("PATH");
        // The search compares whole file names, so the extension has to be added for Windows.
        return find_on_search_path(windows ? std::string(RESOLVER_PROGRAM) + ".exe" : RESOLVER_PROGRAM,
                                   path ? path : "", windows);
    };
    return setup;
}

void set_playback_probe_setup(PlaybackProbeSetup setup) {
    PlaybackProbe& probe = playback_probe();
    std::lock_guard lock(probe.mutex);
    probe.setup = std::move(setup);
    // All results go together with the old setup. A leftover mpv_available would make probe_mpv
    // return early and never look at the new library list.
    probe.probed = false;
    probe.mpv_available = false;
    probe.dll_missing = false;
    probe.resolver_checked = false;
    probe.resolver.reset();
    probe.api = MpvApi{};
}

// Playback needs both parts: libmpv to show the video and the resolver program.
bool is_available() {
    PlaybackProbe& probe = playback_probe();
    std::lock_guard lock(probe.mutex);
    probed();
    return probe.mpv_available && probe.resolver.has_value();
}

bool is_mpv_dll_missing() {
    PlaybackProbe& probe = playback_probe();
    std::lock_guard lock(probe.mutex);
    return probed().dll_missing;
}

std::vector<std::string> missing_components() {
    PlaybackProbe& probe = playback_probe();
    std::lock_guard lock(probe.mutex);
    probed();
    std::vector<std::string> missing;
    if (!probe.resolver) {
        missing.push_back(probe.setup->windows
                              ? "streamlink (live-stream resolver): install it from streamlink.github.io"
                              : "streamlink (live-stream resolver): install Debian's package streamlink");
    }
    // A DLL counted as missing is left out here and reported by is_mpv_dll_missing instead.
    if (!probe.mpv_available && !probe.dll_missing) {
        missing.push_back(probe.setup->windows ? "libmpv (video playback): this build has no playback support"
                                               : "libmpv (video playback): install Debian's package libmpv2");
    }
    return missing;
}

bool _try_import_mpv(const std::filesystem::path& library) {
    PlaybackProbe& probe = playback_probe();
    std::lock_guard lock(probe.mutex);
    // Makes sure the ordinary search and the resolver lookup have run. If libmpv was found there,
    // the next call returns true without opening library; otherwise it tries library first and
    // then the whole list again.
    probed();
    return probe_mpv(probe, library);
}

std::optional<std::filesystem::path> resolver_program() {
    PlaybackProbe& probe = playback_probe();
    std::lock_guard lock(probe.mutex);
    return probed().resolver;
}

// Null while libmpv is not loaded. Otherwise it points into the probe itself, so the caller must
// not free it.
const MpvApi* mpv_api() {
    PlaybackProbe& probe = playback_probe();
    std::lock_guard lock(probe.mutex);
    return probed().mpv_available ? &probe.api : nullptr;
}

}  // namespace quillane
