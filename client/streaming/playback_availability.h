#pragma once
// Whether live streams can play here: libmpv, opened at run time and never linked (the program
// starts without it, and a missing library is reported or, on Windows, fetched), and the
// live-stream address resolver, Debian's streamlink, an outside program. The flags are
// process-wide and change only through the probe, which runs at the first question and again in
// _try_import_mpv. Any thread may ask.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillane {

inline constexpr const char* MPV_DLL_NAME = "mpv-2.dll";
inline constexpr const char* LIBMPV_DLL_NAME = "libmpv-2.dll";
// Debian's libmpv2 (libmpv-dev brings the header the build uses).
inline constexpr const char* LINUX_LIBMPV_NAME = "libmpv.so.2";
inline constexpr const char* RESOLVER_PROGRAM = "streamlink";

// "~/.quillane/bin", where a fetched libmpv and 7-Zip go (not created here).
std::filesystem::path user_bin_dir();

// Where the probe looks; default_playback_probe_setup() is this machine's.
struct PlaybackProbeSetup {
    // Windows: a library that cannot be opened counts as a missing file, which the download
    // dialog can fetch. Elsewhere the system's package provides it, so it counts as playback
    // support that is absent.
    bool windows = false;
    // Tried in order. A bare name goes through the system's library search (Linux); a path is
    // opened as it is (Windows: absolute paths only, so nothing is taken from the working folder).
    std::vector<std::filesystem::path> libraries;
    // The resolver program; none when it is not installed.
    std::function<std::optional<std::filesystem::path>()> find_resolver;
};
PlaybackProbeSetup default_playback_probe_setup();
// Replaces the setup and forgets the flags, so that the next question probes again (tests). A
// library opened before stays open, as libraries do for the process's life.
void set_playback_probe_setup(PlaybackProbeSetup setup);

// libmpv is loaded and the resolver is present.
bool is_available();
// Playback support is there but the libmpv library file could not be loaded (Windows).
bool is_mpv_dll_missing();
// What is missing, one readable line each with how to install it: the resolver first, then
// libmpv (unless only its file is missing, which the download dialog handles). Empty otherwise.
std::vector<std::string> missing_components();
// Probes libmpv again, trying library first when given (the absolute path of a file just
// installed); true when libmpv is now loaded.
bool _try_import_mpv(const std::filesystem::path& library = {});

// The resolver program found at the first question, if any.
std::optional<std::filesystem::path> resolver_program();

// The first executable file named name in the absolute folders of a search path ("a:b", ";" on
// Windows); entries that are not absolute are skipped. None when none.
std::optional<std::filesystem::path> find_on_search_path(const std::string& name, const std::string& search_path,
                                                         bool windows = false);

}  // namespace quillane
