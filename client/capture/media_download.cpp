/*
 * Downloads a file into memory, proves it is the expected one, and only then installs it in the
 * user bin folder. Both public downloads run the same chain: make_folder, then fetch_verified,
 * which calls fetch_body and checks size and digest, then write_file_replacing; FFmpeg has an
 * extra step that unpacks one program from the ZIP held in memory. Inside fetch_body a Transfer on
 * the stack links the two libcurl callbacks, on_progress supplying the total that on_body needs to
 * report progress. Failures travel as an error text that the outermost function logs before it
 * answers none.
 */
#include "capture/media_download.h"

#include <curl/curl.h>
#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "api/download_options.h"
#include "api/url_encoding.h"
#include "core/durable_file.h"
#include "core/file_hash.h"
#include "core/logging.h"

namespace quillane {
namespace {

const Logger& download_log() { return get_logger("FFmpeg"); }

// Far above the real archive (about 100 MB) and model (under 1 MB), so only a wrong or hostile
// reply is cut off.
constexpr std::size_t FFMPEG_ARCHIVE_MAX_BYTES = 512u << 20;
// Bounds the unpacked program separately from the archive, since a small compressed body can
// expand to a far larger one.
constexpr std::size_t FFMPEG_MEMBER_MAX_BYTES = 512u << 20;
constexpr std::size_t RNNOISE_MODEL_MAX_BYTES = 16u << 20;

// State of one fetch_body call, reached by both callbacks through their user pointer. It lives on
// that call's stack, which suffices because curl_easy_perform returns only when the transfer is
// over.
struct Transfer {
    const HttpsDownload* request = nullptr;
    std::string body;
    std::size_t told = 0;  // bytes at the last progress call
    std::uint64_t total = 0;
    bool too_large = false;
};

// Collects the body chunk by chunk. libcurl treats any return value other than n as a failure,
// which is how an oversized body is stopped while it is still arriving.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Checked before appending, so the body held in memory never exceeds max_bytes; a body of
    // exactly max_bytes passes.
    if (transfer->body.size() + n > transfer->request->max_bytes) {
        transfer->too_large = true;
        return 0;  // aborts the transfer
    }
    transfer->body.append(data, n);
    const auto& progress = transfer->request->progress;
    // At least 1, because a block size of 0 would divide by zero below.
    const std::size_t block = std::max<std::size_t>(1, transfer->request->block_size);
    // Reports when a block boundary was crossed since the last report. With blocks of 262,144
    // bytes, a body of 262,143 gives 0 > 0 and stays silent, and 262,144 gives 1 > 0 and reports.
    // A chunk that crosses several boundaries causes one report.
    if (progress && transfer->total > 0 && transfer->body.size() / block > transfer->told / block) {
        transfer->told = transfer->body.size();
        progress(transfer->body.size(), transfer->total);
    }
    return n;
}

// Only records the announced size. libcurl passes 0 while the size is unknown, and then total
// stays 0 and on_body reports nothing. Returning 0 lets the transfer go on.
int on_progress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (total > 0) transfer->total = static_cast<std::uint64_t>(total);
    return 0;
}

// A ZIP archive held in memory, read through minizip's file functions.
struct MemoryFile {
    std::string_view bytes;
    std::uint64_t at = 0;
};

voidpf ZCALLBACK mem_open(voidpf opaque, const void*, int) { return opaque; }
// Reads at most what is left. With 100 bytes and at = 90, a request for 20 copies 10 and moves at
// to 100; the next read returns 0, which minizip takes as the end.
uLong ZCALLBACK mem_read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* file = static_cast<MemoryFile*>(stream);
    std::uint64_t left = file->bytes.size() > file->at ? file->bytes.size() - file->at : 0;
    uLong n = static_cast<uLong>(std::min<std::uint64_t>(size, left));
    std::memcpy(buffer, file->bytes.data() + file->at, n);
    file->at += n;
    return n;
}
uLong ZCALLBACK mem_write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK mem_tell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->at; }
// Handles the three origins by their base: 0 for the start, at for the current position, the
// archive size for the end.
long ZCALLBACK mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MemoryFile*>(stream);
    std::uint64_t base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = file->at;
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = file->bytes.size();
    // A position equal to the size is allowed, because seeking to the end and asking mem_tell is
    // how the length of an archive is found. It also keeps at within the archive, as mem_read's
    // pointer arithmetic requires.
    if (base + offset > file->bytes.size()) return -1;
    file->at = base + offset;
    return 0;
}
// Nothing to release: the MemoryFile belongs to zip_member_ending_with and the bytes to its
// caller.
int ZCALLBACK mem_close(voidpf, voidpf) { return 0; }
int ZCALLBACK mem_error(voidpf, voidpf) { return 0; }

// The body of source, its digest checked; none with the reason in *error.
std::optional<std::string> fetch_verified(const DownloadSource& source, std::size_t max_bytes,
                                          const DownloadProgress& progress, std::string* error) {
    // Without a full digest nothing could be verified, so the request is refused before any
    // network traffic.
    if (source.sha256.size() != 64) {
        *error = "no expected digest for " + source.url;
        return std::nullopt;
    }
    HttpsDownload request;
    request.url = source.url;
    // A known size tightens the limit: the model's 299,693 bytes replace the general 16,777,216,
    // so a longer reply is cut off early.
    request.max_bytes = source.size > 0 ? std::min<std::size_t>(max_bytes, source.size) : max_bytes;
    request.progress = progress;
    auto reply = fetch_body(request);
    if (!reply.ok) {
        *error = reply.error;
        return std::nullopt;
    }
    // Mostly catches short bodies, since the limit above already stops longer ones.
    if (source.size > 0 && reply.body.size() != source.size) {
        *error = "expected " + std::to_string(source.size) + " bytes, got " + std::to_string(reply.body.size());
        return std::nullopt;
    }
    auto digest = compute_bytes_hash(reply.body);
    // The comparison is exact, so a digest pinned in capitals is lowered first. The lambda takes
    // unsigned char because std::tolower is undefined for negative values.
    std::string expected = source.sha256;
    std::transform(expected.begin(), expected.end(), expected.begin(), [](unsigned char c) { return std::tolower(c); });
    if (digest != expected) {
        *error = "SHA-256 mismatch: expected " + expected + ", got " + digest;
        return std::nullopt;
    }
    // The explicit move matters: a member of a local object is not moved automatically on return,
    // and the whole body would be copied.
    return std::move(reply.body);
}

bool make_folder(const std::filesystem::path& folder, std::string* error) {
    std::error_code code;
    // An existing folder is no error, so repeated downloads pass here.
    std::filesystem::create_directories(folder, code);
    if (code) *error = code.message();
    return !code;
}

}  // namespace

DownloadSource ffmpeg_archive_source() {
    // One fixed release, so its digest stays valid; the digest is pinned when the release is.
    return {"https://github.com/GyanD/codexffmpeg/releases/download/7.1/ffmpeg-7.1-essentials_build.zip", ""};
}

DownloadSource rnnoise_model_source() {
    return {
        "https://raw.githubusercontent.com/GregorR/rnnoise-models/3eee541a283fd3b8f81b85b1748e3b9ccbefa04d/"
        "beguiling-drafter-2018-08-30/bd.rnnn",
        "ae3f7411e1e6a884f839a4a145c394408398f09854dbc1216ee02faafc98a17b", 299'693};
}

bool is_allowed_download_url(std::string_view url) {
    // The match is case-sensitive, so a scheme in capitals is refused.
    return url.starts_with("https://") || (url.starts_with("http://") && is_safe_for_credentials(url));
}

DownloadedBody fetch_body(const HttpsDownload& request) {
    DownloadedBody result;
    if (!is_allowed_download_url(request.url)) {
        result.error = "refusing a download over plain http: " + request.url;
        return result;
    }
    // Owns the handle, so every early return below cleans it up.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.error = "cannot start a transfer";
        return result;
    }
    Transfer transfer;
    transfer.request = &request;
    CURL* c = curl.get();
    set_download_options(c, request.url, request.timeout_s);
    // Lets libcurl refuse a reply by its announced size; on_body enforces the same limit on
    // replies that announce none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // libcurl leaves the progress callback off by default. Without this line total would stay 0
    // and no progress would ever be told.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(c);
    // Tested before the general error: an abort by on_body reaches us as a mere write error, and
    // the flag is what reveals the real reason.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = "the reply is larger than " + std::to_string(request.max_bytes) + " bytes";
        return result;
    }
    if (code != CURLE_OK) {
        result.error = curl_easy_strerror(code);
        return result;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // By default libcurl counts a delivered error page as a success, so the status must be checked
    // before the body is accepted.
    if (status < 200 || status >= 300) {
        result.error = "HTTP status " + std::to_string(status);
        return result;
    }
    // Tells the final size unless the last block report already did. The 299,693-byte model
    // crosses one boundary at 262,144, so its end would otherwise go unreported.
    if (request.progress && transfer.total > 0 && transfer.told != transfer.body.size())
        request.progress(transfer.body.size(), transfer.total);
    result.ok = true;
    result.body = std::move(transfer.body);
    return result;
}

std::optional<std::string> zip_member_ending_with(std::string_view archive, std::string_view suffix,
                                                  std::size_t max_bytes) {
    MemoryFile file{archive, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = &mem_open;
    functions.zread_file = &mem_read;
    functions.zwrite_file = &mem_write;
    functions.ztell64_file = &mem_tell;
    functions.zseek64_file = &mem_seek;
    functions.zclose_file = &mem_close;
    functions.zerror_file = &mem_error;
    // mem_open returns this pointer as the stream, ignoring the name "memory", so file must stay
    // alive until unzClose.
    functions.opaque = &file;
    unzFile zip = unzOpen2_64("memory", &functions);
    if (!zip) return std::nullopt;
    std::optional<std::string> found;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (!std::string_view(name).ends_with(suffix)) continue;
        // This is the size the archive claims; the loop below counts what really comes out. The
        // first matching name decides, so a refusal here ends the search.
        if (info.uncompressed_size > max_bytes || unzOpenCurrentFile(zip) != UNZ_OK) break;
        std::string bytes;
        // Follows the size check, so a false claim cannot reserve more than max_bytes.
        bytes.reserve(static_cast<std::size_t>(info.uncompressed_size));
        char buffer[65536];
        int n = 0;
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
            if (bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
                // Marks the member as failed: only n == 0, a regular end of data, is accepted
                // below.
                n = -1;
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        // A member that ends early or fails its CRC is no member.
        if (unzCloseCurrentFile(zip) == UNZ_OK && n == 0) found = std::move(bytes);
        break;
    }
    unzClose(zip);
    return found;
}

std::optional<std::string> download_ffmpeg(const DownloadProgress& progress) {
    return download_ffmpeg(progress, {ffmpeg_archive_source(), default_ffmpeg_places()});
}

std::optional<std::string> download_ffmpeg(const DownloadProgress& progress, const ComponentDownload& setup) {
    if (!setup.places.windows) {
        download_log().warning("Auto-download is only supported on Windows");
        return std::nullopt;
    }
    std::string error;
    // Done before the transfer, so an unusable folder fails at once and not after a long download.
    if (!make_folder(setup.places.user_bin, &error)) {
        download_log().error("Failed to download FFmpeg: {}", error);
        return std::nullopt;
    }
    download_log().info("Downloading FFmpeg from {}", setup.source.url);
    auto body = fetch_verified(setup.source, FFMPEG_ARCHIVE_MAX_BYTES, progress, &error);
    if (!body) {
        download_log().error("Failed to download FFmpeg: {}", error);
        return std::nullopt;
    }
    // Matching the end of the name makes the archive's top folder irrelevant:
    // "build/bin/ffmpeg.exe" is found whatever "build" is called.
    auto program = zip_member_ending_with(*body, "bin/ffmpeg.exe", FFMPEG_MEMBER_MAX_BYTES);
    if (!program) {
        download_log().error("ffmpeg.exe not found in downloaded archive");
        return std::nullopt;
    }
    auto target = setup.places.user_bin / "ffmpeg.exe";
    if (!write_file_replacing(target, *program, &error)) {
        download_log().error("Failed to download FFmpeg: {}", error);
        return std::nullopt;
    }
    download_log().info("FFmpeg downloaded to {}", target.string());
    return target.string();
}

std::optional<std::filesystem::path> download_rnnoise_model() {
    return download_rnnoise_model({rnnoise_model_source(), default_ffmpeg_places()});
}

// Unlike download_ffmpeg it has no platform check, as the model is plain data, and it reports no
// progress.
std::optional<std::filesystem::path> download_rnnoise_model(const ComponentDownload& setup) {
    std::string error;
    if (!make_folder(setup.places.user_bin, &error)) {
        download_log().error("Failed to download RNNoise model: {}", error);
        return std::nullopt;
    }
    download_log().info("Downloading RNNoise model from {}", setup.source.url);
    auto body = fetch_verified(setup.source, RNNOISE_MODEL_MAX_BYTES, {}, &error);
    auto target = setup.places.user_bin / std::string(RNNOISE_MODEL_NAME);
    // The order protects *body, which is read only when the fetch succeeded. Either failure has
    // left its reason in error.
    if (!body || !write_file_replacing(target, *body, &error)) {
        download_log().error("Failed to download RNNoise model: {}", error);
        return std::nullopt;
    }
    download_log().info("RNNoise model downloaded to {}", target.string());
    return target;
}

// Goes to the network only when no model is found locally, and answers none if the download fails
// as well.
std::optional<std::filesystem::path> ensure_rnnoise_model() {
    if (auto found = find_rnnoise_model()) return found;
    return download_rnnoise_model();
}

}  // namespace quillane
