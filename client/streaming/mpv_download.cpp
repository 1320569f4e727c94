/*
 * Obtains the libmpv DLL on Windows and installs it in the bin folder. download_mpv_dll first
 * secures a 7-Zip through _ensure_7z, then reads the latest-release record, and goes on only if
 * pick_mpv_asset's choice is the pinned archive. Both downloads take the same path: fetch_into
 * streams the body through a size cap to a file in a temporary folder, check_file compares it with
 * its pin, and install_copy puts the result under its final name. Helpers report trouble by
 * throwing DownloadFailure, which the two download functions log and turn into an empty result.
 */
#include "streaming/mpv_download.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>

#include <QTemporaryDir>

#include "api/download_options.h"
#include "api/url_encoding.h"
#include "core/file_hash.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "platform/child_process.h"
#include "streaming/playback_availability.h"

namespace quillane {
namespace {

const Logger& download_log() {
    static const Logger& logger = get_logger("StreamPlayer");
    return logger;
}

// A record or a tool is small; a reply far beyond that is not what was asked for.
constexpr std::uint64_t RECORD_MAX_BYTES = 4u << 20;
// The cap when a pin gives no size (size 0): 256 << 20 is 268,435,456 bytes. With a known size,
// the pinned size itself is the cap.
constexpr std::uint64_t UNPINNED_MAX_BYTES = 256u << 20;

// Stays inside this file: _ensure_7z and download_mpv_dll catch it as std::exception, log its text
// and return none. The text therefore has to make sense as the end of a log line.
class DownloadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a transfer hands its bytes to: (bytes, count, total from Content-Length or 0); false
// aborts the transfer.
using ByteSink = std::function<bool(const char*, std::size_t, std::uint64_t)>;

// State of one transfer, handed to on_mpv_body through libcurl's void pointer. It owns nothing:
// curl and sink belong to fetch_into and its caller, and both outlive the transfer.
struct Transfer {
    CURL* curl = nullptr;
    const ByteSink* sink = nullptr;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_large = false;
};

// libcurl's write callback, which may run many times for one body. Returning a count other than
// the one received makes libcurl stop with a write error, and that is how both the size cap and a
// sink's false end the transfer.
std::size_t on_mpv_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Tested before the sink sees the bytes, so a sink gets at most max_bytes in total. With a cap
    // of 100 and 90 received, a piece of 10 passes and a piece of 20 aborts.
    if (transfer->received + n > transfer->max_bytes) {
        transfer->too_large = true;
        return 0;
    }
    transfer->received += n;
    // libcurl reports -1 when the server sent no Content-Length. That becomes a total of 0, which
    // sinks read as "unknown".
    curl_off_t length = -1;
    curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const std::uint64_t total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    return (*transfer->sink)(data, n, total) ? n : 0;
}

// A GET of an https address (or plain http on this machine's loopback), redirects followed to
// https only; throws DownloadFailure.
void fetch_into(const std::string& url, std::chrono::seconds timeout, std::uint64_t max_bytes, const ByteSink& sink) {
    if (!(url.starts_with("https://") || (url.starts_with("http://") && is_safe_for_credentials(url))))
        throw DownloadFailure("refusing an address that is not https: " + url);
    // The handle is released on every way out, including the throws below.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) throw DownloadFailure("cannot start a transfer");
    Transfer transfer{curl.get(), &sink, max_bytes};
    CURL* c = curl.get();
    set_download_options(c, url, static_cast<long>(timeout.count()));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Quillane");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_mpv_body);
    // libcurl keeps just the pointer. That is enough because curl_easy_perform blocks until the
    // transfer is over, while transfer and sink are still alive.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    const CURLcode code = curl_easy_perform(c);
    // Looked at before the curl code: a body over the cap also ends as a write error, and that
    // generic text would hide the real reason.
    if (transfer.too_large) throw DownloadFailure("the reply is larger than " + std::to_string(max_bytes) + " bytes");
    if (code != CURLE_OK) throw DownloadFailure(curl_easy_strerror(code));
    // The status is judged after the body has been passed on, so the sink may already hold an
    // error page. Callers must use what they collected only once fetch_into has returned normally.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) throw DownloadFailure("HTTP status " + std::to_string(status));
}

// Collects the whole body in memory, so max_bytes also bounds the memory used. On a failure the
// partial text is dropped with the exception.
std::string fetch_text(const std::string& url, std::chrono::seconds timeout, std::uint64_t max_bytes) {
    std::string body;
    fetch_into(url, timeout, max_bytes, [&body](const char* data, std::size_t n, std::uint64_t) {
        body.append(data, n);
        return true;
    });
    return body;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char may hold.
std::string lower_hex(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Called before the file itself is requested, so a pin without a full-length digest costs no
// transfer of that file. It tests the digest's length, not its characters.
void check_pin(const PinnedFile& pin) {
    if (pin.sha256.size() != 64 || pin.url.empty() || pin.name.empty())
        throw DownloadFailure("no pinned digest for " + (pin.name.empty() ? std::string("the download") : pin.name));
}

// Accepts a file by returning and rejects it by throwing. The size comes first because it needs no
// reading of the content; a pinned size of 0 means unknown and leaves the decision to the digest.
void check_file(const std::filesystem::path& file, const PinnedFile& pin) {
    std::error_code code;
    const std::uint64_t size = std::filesystem::file_size(file, code);
    if (code) throw DownloadFailure("cannot read " + file.string());
    if (pin.size > 0 && size != pin.size)
        throw DownloadFailure("expected " + std::to_string(pin.size) + " bytes, got " + std::to_string(size));
    const auto digest = compute_file_hash(file.string());
    if (!digest) throw DownloadFailure("cannot read " + file.string());
    // The comparison is of text, so the pin is lowered first and may be written with capital
    // hexadecimal digits.
    if (*digest != lower_hex(pin.sha256))
        throw DownloadFailure("SHA-256 mismatch: expected " + lower_hex(pin.sha256) + ", got " + *digest);
}

// Copies source beside target under a hidden name, then renames it over target.
void install_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
    // For "7zr.exe" the temporary name is ".7zr.exe.part". It lies in the target's own folder
    // because a rename works within one file system, and the source's temporary folder may be on
    // another. Until the rename, the target keeps its old content or stays absent, so no
    // half-copied file appears under the final name.
    const auto temp = target.parent_path() / ("." + target.filename().string() + ".part");
    std::error_code code;
    std::filesystem::copy_file(source, temp, std::filesystem::copy_options::overwrite_existing, code);
    if (!code) std::filesystem::rename(temp, target, code);
    if (code) {
        // A separate error code keeps the clean-up from overwriting the one whose message is
        // thrown next.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw DownloadFailure("cannot write " + target.string() + ": " + code.message());
    }
}

// A variable that is set but empty counts as unset and gives the fallback.
std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

MpvDownloadSetup default_mpv_download_setup() {
    MpvDownloadSetup setup;
#ifdef _WIN32
    // The platform is a field rather than a compile-time test further on, so the functions below
    // follow the setup they are given.
    setup.windows = true;
#endif
    setup.bin_dir = user_bin_dir();
    setup.releases_api = "https://api.github.com/repos/shinchiro/mpv-winbuild-cmake/releases/latest";
    // The pins name one release of each file; a file is fetched only once its digest is pinned
    // here, and a newer latest release is refused until it is.
    setup.libmpv = {.name = "", .url = "", .sha256 = "", .size = 0};
    setup.seven_zip = {.name = "7zr.exe", .url = "https://www.7-zip.org/a/7zr.exe", .sha256 = "", .size = 0};
    setup.search_path = env_or("PATH", "");
    setup.program_files = env_or("ProgramFiles", "C:\\Program Files");
    setup.program_files_x86 = env_or("ProgramFiles(x86)", "C:\\Program Files (x86)");
    return setup;
}

// Looks in order on the search path, in the program folders, then in the bin folder, and returns
// the first hit. A system 7-Zip therefore wins over a fetched one.
std::optional<std::filesystem::path> _find_7z(const MpvDownloadSetup& setup) {
    if (auto on_path = find_on_search_path(setup.windows ? "7z.exe" : "7z", setup.search_path, setup.windows))
        return on_path;
    // The overloads taking an error code do not throw, so a folder that cannot be read counts as
    // one without the tool.
    std::error_code code;
    for (const std::string& folder : {setup.program_files, setup.program_files_x86}) {
        // An empty folder would leave the relative path "7-Zip/7z.exe", looked up under the
        // working folder.
        if (folder.empty()) continue;
        const auto tool = std::filesystem::path(folder) / "7-Zip" / "7z.exe";
        if (std::filesystem::is_regular_file(tool, code)) return tool;
    }
    for (const std::string& name : {setup.seven_zip.name, std::string("7za.exe")}) {
        if (name.empty()) continue;
        const auto tool = setup.bin_dir / name;
        if (std::filesystem::is_regular_file(tool, code)) return tool;
    }
    return std::nullopt;
}

// Downloads only when _find_7z comes back empty; a later call then finds the stored tool in
// bin_dir under the same name. Failures in the download are logged and give none.
std::optional<std::filesystem::path> _ensure_7z(const MpvDownloadSetup& setup) {
    if (auto found = _find_7z(setup)) return found;
    try {
        check_pin(setup.seven_zip);
        download_log().info("Downloading {} from {}", setup.seven_zip.name, setup.seven_zip.url);
        QTemporaryDir private_dir;
        if (!private_dir.isValid()) throw DownloadFailure("cannot make a private temporary folder");
        const std::filesystem::path file = std::filesystem::path(private_dir.path().toStdString()) / "tool";
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            // With a known size, a longer body is cut off during the transfer; a shorter one is
            // caught by check_file.
            fetch_into(setup.seven_zip.url, setup.archive_timeout,
                       setup.seven_zip.size > 0 ? setup.seven_zip.size : UNPINNED_MAX_BYTES,
                       [&out](const char* data, std::size_t n, std::uint64_t) {
                           out.write(data, static_cast<std::streamsize>(n));
                           // A failed write makes the sink return false, which stops the transfer
                           // at once instead of fetching the rest for nothing.
                           return static_cast<bool>(out);
                       });
            // Closing flushes the stream's buffer, so a full disk may show up only here. The state
            // has to be tested after it, and the file closed before it is hashed.
            out.close();
            if (!out) throw DownloadFailure("cannot write " + file.string());
        }
        // The digest is checked before anything reaches bin_dir, since _find_7z would take any
        // regular file of that name there.
        check_file(file, setup.seven_zip);
        std::filesystem::create_directories(setup.bin_dir);
        const auto target = setup.bin_dir / setup.seven_zip.name;
        install_copy(file, target);
        // A file written through a stream has no execute permission on POSIX systems, and the copy
        // inherits that.
        std::filesystem::permissions(target,
                                     std::filesystem::perms::owner_exec | std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
        download_log().info("{} saved to {}", setup.seven_zip.name, target.string());
        return target;
    } catch (const std::exception& error) {
        download_log().warning("Failed to download {}: {}", setup.seven_zip.name, error.what());
        return std::nullopt;
    }
}

std::optional<std::string> pick_mpv_asset(const Json& release) {
    if (!release.is_object()) return std::nullopt;
    auto assets = release.find("assets");
    if (assets == release.end() || !assets->is_array()) return std::nullopt;
    for (const Json& asset : *assets) {
        // A malformed entry is passed over rather than failing the whole record. The tests run in
        // this order because each one makes the next access valid.
        if (!asset.is_object() || !asset.contains("name") || !asset["name"].is_string()) continue;
        const std::string name = asset["name"].get<std::string>();
        // The prefix alone is not enough: "mpv-dev-x86_64-v3-1.7z" begins with it too, and the
        // "-v3-" test drops it, while "mpv-dev-x86_64-1.7z" is taken.
        if (name.starts_with(MPV_ASSET_PREFIX) && name.ends_with(".7z") && name.find("-v3-") == std::string::npos &&
            name.find("-lgpl-") == std::string::npos)
            return name;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> download_mpv_dll(const MpvDownloadProgress& progress) {
    return download_mpv_dll(progress, default_mpv_download_setup());
}

std::optional<std::filesystem::path> download_mpv_dll(const MpvDownloadProgress& progress,
                                                      const MpvDownloadSetup& setup) {
    if (!setup.windows) {
        download_log().warning("mpv auto-download is only supported on Windows");
        return std::nullopt;
    }
    // Settled before any request for libmpv, because the archive is of no use without something to
    // unpack it.
    const auto seven_zip = _ensure_7z(setup);
    if (!seven_zip) {
        download_log().warning("7-Zip not found and could not be downloaded");
        return std::nullopt;
    }
    try {
        std::filesystem::create_directories(setup.bin_dir);
        const Json release =
            parse_json_or_throw(fetch_text(setup.releases_api, setup.record_timeout, RECORD_MAX_BYTES));
        const auto asset = pick_mpv_asset(release);
        if (!asset) {
            download_log().warning("No matching mpv-dev asset found in latest release");
            return std::nullopt;
        }
        // The record decides only whether to go on. The address, size and digest come from the
        // pin, not from the reply.
        if (*asset != setup.libmpv.name || setup.libmpv.name.empty()) {
            download_log().warning("The latest mpv-dev asset {} is not the pinned one; not downloaded", *asset);
            return std::nullopt;
        }
        check_pin(setup.libmpv);
        // Nothing under a fixed name in the shared temporary folder: the archive and what is
        // unpacked from it stay in a folder only this user may enter, removed at the end.
        QTemporaryDir private_dir;
        if (!private_dir.isValid()) throw DownloadFailure("cannot make a private temporary folder");
        const std::filesystem::path folder = private_dir.path().toStdString();
        const auto archive = folder / "mpv-dev.7z";
        download_log().info("Downloading {}", setup.libmpv.url);
        {
            std::ofstream out(archive, std::ios::binary | std::ios::trunc);
            std::string chunk;
            std::uint64_t downloaded = 0;
            std::uint64_t total = 0;
            // Writes and removes the first n bytes of chunk, so n must not exceed its size.
            // Progress is reported here, per written chunk, and not at all while the total is
            // unknown.
            auto write_chunk = [&](std::size_t n) {
                out.write(chunk.data(), static_cast<std::streamsize>(n));
                chunk.erase(0, n);
                downloaded += n;
                if (progress && total > 0) progress(downloaded, total);
                return static_cast<bool>(out);
            };
            fetch_into(setup.libmpv.url, setup.archive_timeout,
                       setup.libmpv.size > 0 ? setup.libmpv.size : UNPINNED_MAX_BYTES,
                       [&](const char* data, std::size_t n, std::uint64_t length) {
                           total = length;
                           chunk.append(data, n);
                           // Pieces from libcurl are gathered into chunks of 262,144 bytes. A body
                           // of 600,000 bytes gives two full writes here and leaves 75,712 bytes
                           // for the write after the transfer.
                           while (chunk.size() >= MPV_DOWNLOAD_CHUNK)
                               if (!write_chunk(MPV_DOWNLOAD_CHUNK)) return false;
                           return true;
                       });
            // The result can be ignored: a stream that failed stays failed, and the test after
            // close sees it.
            if (!chunk.empty()) write_chunk(chunk.size());
            out.close();
            if (!out) throw DownloadFailure("cannot write " + archive.string());
        }
        try {
            check_file(archive, setup.libmpv);
        } catch (const DownloadFailure&) {
            std::error_code ignored;
            std::filesystem::remove(archive, ignored);
            // Rethrows the same failure to the outer handler, which logs it; the rejected archive
            // is already gone by then.
            throw;
        }
        const auto unpacked = folder / "extract";
        std::filesystem::create_directories(unpacked);
        // "e" unpacks without the archive's folders, so the DLL lands directly in unpacked, where
        // the loop below looks. "-r" finds the names at any depth, "-o" takes its folder with no
        // space between, and "-y" answers prompts that would otherwise hold the child until its
        // timeout.
        const ChildResult run = run_child({seven_zip->string(), "e", archive.string(), "-o" + unpacked.string(),
                                           MPV_DLL_NAME, LIBMPV_DLL_NAME, "-r", "-y"},
                                          setup.unpack_timeout, true);
        if (!run.ok()) {
            download_log().warning("7z extraction failed (rc={}): {}", run.exit_code,
                                   text_tail(run.error_output.empty() ? run.error : run.error_output, 500));
            return std::nullopt;
        }
        std::filesystem::path library;
        // Either name will do; if both were unpacked, MPV_DLL_NAME wins. The file keeps the name
        // it had, and the default playback probe looks for both names in the user bin folder.
        for (const char* name : {MPV_DLL_NAME, LIBMPV_DLL_NAME}) {
            if (std::filesystem::is_regular_file(unpacked / name)) {
                library = unpacked / name;
                break;
            }
        }
        if (library.empty()) {
            download_log().warning("DLL not found after extraction");
            return std::nullopt;
        }
        const auto target = setup.bin_dir / library.filename();
        // Must happen before returning, as private_dir deletes the unpacked file when it goes out
        // of scope.
        install_copy(library, target);
        download_log().info("mpv-2.dll downloaded to {}", target.string());
        return target;
    } catch (const std::exception& error) {
        download_log().warning("Failed to download mpv: {}", error.what());
        return std::nullopt;
    }
}

// Units step by 1024: 1023 gives "1023 B", 1536 gives "1.5 KB". MB is the largest unit, so
// 2,147,483,648 bytes read "2048.0 MB".
std::string _format_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    if (bytes < 1'048'576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0);
}

}  // namespace quillane
