#pragma once
// Fetching libmpv for Windows, where the program does not ship it: the pinned developer archive
// of a public libmpv Windows build, checked by its size and SHA-256 in a private temporary folder
// before 7-Zip (found on the system, or the pinned 7-Zip console tool fetched and checked first)
// unpacks the library into the per-user bin folder. Elsewhere the system's package provides
// libmpv and the download is refused. Blocks: the download dialog's worker thread only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

inline constexpr const char* MPV_ASSET_PREFIX = "mpv-dev-x86_64-";
inline constexpr std::size_t MPV_DOWNLOAD_CHUNK = 262'144;

// One fixed file: its name, address, SHA-256 (64 hexadecimal digits) and size in bytes. A file
// without a digest is never fetched.
struct PinnedFile {
    std::string name;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
};

struct MpvDownloadSetup {
    bool windows = false;
    std::filesystem::path bin_dir;  // where libmpv and a fetched 7-Zip go
    // The latest-release record of the libmpv build project: its newest matching asset must be
    // the pinned archive, which is then fetched from its pinned address.
    std::string releases_api;
    PinnedFile libmpv;
    // The 7-Zip console tool, stored under its name in bin_dir.
    PinnedFile seven_zip;
    std::string search_path;        // PATH
    std::string program_files;      // %ProgramFiles%, "C:\Program Files" when unset
    std::string program_files_x86;  // %ProgramFiles(x86)%, "C:\Program Files (x86)" when unset
    std::chrono::seconds record_timeout{15};
    std::chrono::seconds archive_timeout{30};
    std::chrono::seconds unpack_timeout{60};
};
MpvDownloadSetup default_mpv_download_setup();

// progress(downloaded bytes, total bytes), on the downloading thread, after every chunk while
// the total is known.
using MpvDownloadProgress = std::function<void(std::uint64_t, std::uint64_t)>;

// An existing 7-Zip: "7z" on the search path, 7-Zip in the two program-files folders, the
// fetched tool in the bin folder.
std::optional<std::filesystem::path> _find_7z(const MpvDownloadSetup& setup);
// _find_7z, else the pinned tool fetched, checked and stored in the bin folder.
std::optional<std::filesystem::path> _ensure_7z(const MpvDownloadSetup& setup);

// The installed library's path, or none on any failure (each is logged).
std::optional<std::filesystem::path> download_mpv_dll(const MpvDownloadProgress& progress = {});
std::optional<std::filesystem::path> download_mpv_dll(const MpvDownloadProgress& progress,
                                                      const MpvDownloadSetup& setup);

// The wanted asset of a release record: the first whose name begins with MPV_ASSET_PREFIX, ends
// with ".7z" and holds neither "-v3-" nor "-lgpl-"; its name, or none.
std::optional<std::string> pick_mpv_asset(const Json& release);

// "1023 B", "1.0 KB", "3.2 MB".
std::string _format_size(std::uint64_t bytes);

}  // namespace quillane
