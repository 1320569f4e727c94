#pragma once
// Fetching the media components the user agreed to download: a Windows build of FFmpeg (a ZIP
// whose "bin/ffmpeg.exe" member is installed) and the RNNoise model "bd.rnnn" of the microphone
// noise filter. Every body is checked against its full SHA-256 digest before anything is written;
// a mismatch installs nothing. Runs on the caller's thread (the download dialog's worker).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "capture/ffmpeg_discovery.h"

namespace quillane {

// progress(downloaded bytes, total bytes), on the downloading thread; only when the total is known.
using DownloadProgress = std::function<void(std::uint64_t, std::uint64_t)>;

// One fixed file on a release host, its expected digest (64 hexadecimal digits) and, when known,
// its size in bytes (0: unknown); a body of another size or digest is refused.
struct DownloadSource {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
};
// The 64-bit Windows build of FFmpeg (its digest is not pinned yet, so its download is refused).
DownloadSource ffmpeg_archive_source();
// The RNNoise model "bd.rnnn" of FFmpeg's "arnndn" filter: the file of one fixed commit of a
// public repository of RNNoise models, so that its size and digest stay valid.
DownloadSource rnnoise_model_source();

// What a component download needs: the source, where it goes, and the platform (the archive holds
// Windows programs, so elsewhere download_ffmpeg answers absent).
struct ComponentDownload {
    DownloadSource source;
    FfmpegPlaces places;
};

// Downloads and installs "ffmpeg.exe" into the user bin folder; its path, or none.
std::optional<std::string> download_ffmpeg(const DownloadProgress& progress = {});
std::optional<std::string> download_ffmpeg(const DownloadProgress& progress, const ComponentDownload& setup);

// Downloads "bd.rnnn" into the user bin folder (every platform); its path, or none.
std::optional<std::filesystem::path> download_rnnoise_model();
std::optional<std::filesystem::path> download_rnnoise_model(const ComponentDownload& setup);
// find_rnnoise_model, else download_rnnoise_model.
std::optional<std::filesystem::path> ensure_rnnoise_model();

// --- the pieces, for the dialogs and tests ---

struct HttpsDownload {
    std::string url;
    std::size_t max_bytes = 0;         // a longer body fails the download
    std::size_t block_size = 262'144;  // progress is told after each block
    long timeout_s = 30;               // connecting, and the longest stall while reading
    DownloadProgress progress;
};
struct DownloadedBody {
    bool ok = false;
    std::string body;
    std::string error;  // why not, for the log
};
// An https address, or plain http to this machine's loopback interface (a local test host).
bool is_allowed_download_url(std::string_view url);
// A GET over libcurl: TLS verified, redirects followed only to https, an HTTP error status fails.
DownloadedBody fetch_body(const HttpsDownload& request);

// The first member of a ZIP archive held in memory whose name ends with suffix; none when there
// is none or the archive is unreadable. A member larger than max_bytes is refused.
std::optional<std::string> zip_member_ending_with(std::string_view archive, std::string_view suffix,
                                                  std::size_t max_bytes);

}  // namespace quillane
