#include "chat_parser/chat_log_watcher.h"

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "chat_parser/chat_records.h"
#include "chat_parser/database_chat_store.h"
#include "chat_parser/file_change_observer.h"
#include "chat_parser/utf8_text.h"
#include "core/config.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/threads.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const Logger& log() { return get_logger("Watcher"); }

constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::size_t READ_CHUNK = 1 << 20;
constexpr int PROGRESS_STEP = 200;
constexpr std::int64_t PROGRESS_THRESHOLD = 20'000;

std::optional<std::int64_t> file_size(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

// Splits raw bytes into lines the way the watcher reads them: LF, CRLF and a lone CR each end a
// line. Calls on_line(bytes, end_offset) for every complete line; returns how many bytes it used
// (the rest is an incomplete last line). A CR that is the last byte counts as a line end only
// when at_eof; else it waits for the next byte.
template <class F>
std::size_t split_lines(std::string_view data, bool at_eof, F&& on_line) {
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t end = pos;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r') ++end;
        if (end == data.size()) break;
        std::size_t next = end + 1;
        if (data[end] == '\r') {
            if (next == data.size() && !at_eof) break;
            if (next < data.size() && data[next] == '\n') ++next;
        }
        if (!on_line(data.substr(pos, end - pos), next)) return next;
        pos = next;
    }
    return pos;
}

std::string hex_of(const unsigned char* digest, unsigned int size) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

// The decoded text of the first FINGERPRINT_LINES lines (each with its LF; the last one without
// when the file ends there), and how many lines it holds.
struct FingerprintText {
    std::string text;
    int lines = 0;
};

std::optional<FingerprintText> fingerprint_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string raw;
    std::vector<char> buf(64 * 1024);
    FingerprintText result;
    std::string decoded;
    bool first = true;
    while (result.lines < FINGERPRINT_LINES) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const auto got = in.gcount();
        if (got <= 0) break;
        raw.append(buf.data(), static_cast<std::size_t>(got));
        if (first && raw.size() >= BOM.size()) {
            if (std::string_view(raw).starts_with(BOM)) raw.erase(0, BOM.size());
            first = false;
        }
        if (first) continue;
        const std::size_t used = split_lines(raw, false, [&](std::string_view line, std::size_t) {
            decode_utf8_lossy(line, decoded);
            result.text += decoded;
            result.text += '\n';
            return ++result.lines < FINGERPRINT_LINES;
        });
        raw.erase(0, used);
    }
    if (in.bad()) return std::nullopt;
    if (first && std::string_view(raw).starts_with(BOM)) raw.erase(0, BOM.size());
    if (result.lines < FINGERPRINT_LINES && !raw.empty()) {
        // The rest of the file: complete lines (a final CR counts now), then a last line without end.
        const std::size_t used = split_lines(raw, true, [&](std::string_view line, std::size_t) {
            decode_utf8_lossy(line, decoded);
            result.text += decoded;
            result.text += '\n';
            return ++result.lines < FINGERPRINT_LINES;
        });
        if (result.lines < FINGERPRINT_LINES && used < raw.size()) {
            decode_utf8_lossy(std::string_view(raw).substr(used), decoded);
            result.text += decoded;
            ++result.lines;
        }
    }
    if (result.text.empty()) return std::nullopt;
    return result;
}

std::string sha256_hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    return hex_of(digest, size);
}

// Whether hash is the fingerprint of some beginning of text: a log fingerprinted while it was
// still short has grown since, and is the same file.
bool is_fingerprint_of_prefix(std::string_view text, const std::string& hash) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_MD_CTX* probe = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    bool found = false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    for (std::size_t i = 0; i < text.size() && !found; ++i) {
        EVP_DigestUpdate(ctx, text.data() + i, 1);
        EVP_MD_CTX_copy_ex(probe, ctx);
        EVP_DigestFinal_ex(probe, digest, &size);
        found = hex_of(digest, size) == hash;
    }
    EVP_MD_CTX_free(probe);
    EVP_MD_CTX_free(ctx);
    return found;
}

}  // namespace

std::optional<std::string> chat_log_fingerprint(const std::string& path) {
    auto text = fingerprint_text(path);
    if (!text) return std::nullopt;
    return sha256_hex(text->text);
}

ChatLogWatcher::ChatLogWatcher(SharedConfig& config, EventBus& bus, Database& db, bool authenticated)
    : owned_store_(std::make_unique<DatabaseChatStore>(db)),
      store_(*owned_store_),
      bus_(bus),
      path_(normalize_path(expand_user(config.get(&AppConfig::chat_log_path)))),
      classifier_(bus, store_, authenticated) {
    resolve_start_position();
}

ChatLogWatcher::ChatLogWatcher(std::string chat_log_path, EventBus& bus, ChatStore& store, bool authenticated,
                               SkillIdResolver skill_resolver, LocalClock clock)
    : store_(store),
      bus_(bus),
      path_(normalize_path(expand_user(chat_log_path))),
      classifier_(bus, store_, authenticated, std::move(skill_resolver), std::move(clock)) {
    resolve_start_position();
}

ChatLogWatcher::~ChatLogWatcher() {
    if (running_.load()) stop();
    stop_requested_.store(true);
    if (catch_up_thread_.joinable()) catch_up_thread_.join();
    if (reparse_thread_.joinable()) reparse_thread_.join();
}

void ChatLogWatcher::set_item_resolver(ItemResolver resolver) {
    std::lock_guard guard(lock_);
    classifier_.set_item_resolver(std::move(resolver));
}

std::int64_t ChatLogWatcher::byte_offset() const {
    std::lock_guard guard(lock_);
    return offset_;
}

std::int64_t ChatLogWatcher::line_number() const {
    std::lock_guard guard(lock_);
    return line_number_;
}

void ChatLogWatcher::resolve_start_position() {
    std::lock_guard guard(lock_);
    const auto saved = store_.get_parser_state(path_);
    if (!saved) return;
    const auto text = fingerprint_text(path_);
    const std::optional<std::string> current = text ? std::optional(sha256_hex(text->text)) : std::nullopt;
    if (current && saved->file_hash && *current != *saved->file_hash &&
        !is_fingerprint_of_prefix(text->text, *saved->file_hash)) {
        log().warning("Chat log file changed (rotated/replaced), resetting to beginning");
        fingerprint_ = current;
        fingerprint_short_ = text->lines < FINGERPRINT_LINES;
        return;
    }
    offset_ = saved->byte_offset;
    line_number_ = saved->last_line_number;
    fingerprint_ = current ? current : saved->file_hash;
    fingerprint_short_ = current && text->lines < FINGERPRINT_LINES;
    log().info("Resuming from byte {}, line {}", offset_, line_number_);
}

void ChatLogWatcher::refresh_short_fingerprint() {
    if (!fingerprint_short_) return;
    if (const auto text = fingerprint_text(path_)) {
        fingerprint_ = sha256_hex(text->text);
        fingerprint_short_ = text->lines < FINGERPRINT_LINES;
    }
}

void ChatLogWatcher::save_position() {
    store_.save_parser_state(path_, offset_, line_number_, fingerprint_);
}

void ChatLogWatcher::read_pass() {
    const auto size = file_size(path_);
    if (!size) return;
    if (*size < offset_) {
        log().warning("File appears truncated, resetting to beginning");
        offset_ = 0;
        line_number_ = 0;
        fragment_.clear();
        skip_lf_ = false;
        fingerprint_ = chat_log_fingerprint(path_);
        fingerprint_short_ = true;
        refresh_short_fingerprint();
    }
    if (*size <= offset_) return;
    if (!fingerprint_) {
        fingerprint_short_ = true;
        refresh_short_fingerprint();
    }

    const std::int64_t start_offset = offset_;
    const std::int64_t pending = *size - start_offset;
    std::string prefix = std::move(fragment_);
    fragment_.clear();
    bool error = false;
    std::string error_text;
    std::int64_t pass_lines = 0;
    bool stopped = false;

    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (!file || std::fseek(file, static_cast<long>(offset_), SEEK_SET) != 0) {
        error = true;
        error_text = std::strerror(errno);
    }
    std::string data;       // bytes read and not yet consumed; data[0] lies at data_offset
    std::int64_t data_offset = offset_;
    std::string decoded;
    std::string joined;
    ParsedLine parsed;
    std::vector<char> chunk(READ_CHUNK);
    bool at_eof = false;
    while (!error && !stopped && !at_eof) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got < chunk.size()) {
            if (std::ferror(file)) {
                error = true;
                error_text = std::strerror(errno);
                break;
            }
            at_eof = true;
        }
        data.append(chunk.data(), got);
        std::size_t skip = 0;
        if (data_offset == 0 && std::string_view(data).starts_with(BOM)) skip = BOM.size();
        if (skip_lf_ && !data.empty()) {
            if (data[0] == '\n') skip = 1;
            skip_lf_ = false;
        }
        const std::string_view view = std::string_view(data).substr(skip);
        const std::size_t used = split_lines(view, at_eof, [&](std::string_view bytes, std::size_t next) {
            if (stop_requested_.load()) {
                log().info("Shutdown requested at line {}, saving progress", line_number_);
                stopped = true;
                return false;
            }
            std::string_view line = bytes;
            if (!prefix.empty()) {
                joined = std::move(prefix);
                prefix.clear();
                joined.append(bytes);
                line = joined;
            }
            // Valid text (nearly every line) is parsed in place; only a line that needs repair is copied.
            const std::string_view text = utf8_text_of(line, decoded);
            ++line_number_;
            ++pass_lines;
            if (parser_.parse_into(text, line_number_, parsed)) classifier_.classify_and_handle(parsed);
            offset_ = data_offset + static_cast<std::int64_t>(skip + next);
            if (at_eof && next == view.size() && view[next - 1] == '\r') skip_lf_ = true;
            if (catching_up_.load() && pending > PROGRESS_THRESHOLD && pass_lines % PROGRESS_STEP == 0) {
                bus_.publish(EVENT_CATCHUP_PROGRESS, CatchupProgress{offset_ - start_offset, pending});
            }
            if (in_batch_run_ && pass_lines % BATCH_COMMIT_INTERVAL == 0) {
                store_.end_batch();
                save_position();
                store_.begin_batch();
            }
            return true;
        });
        if (stopped) break;
        data.erase(0, skip + used);
        data_offset += static_cast<std::int64_t>(skip + used);
        if (at_eof && !data.empty()) {
            // A last line without its end yet: held until the game completes it.
            prefix.append(data);
            offset_ = data_offset + static_cast<std::int64_t>(data.size());
            data.clear();
        }
    }
    if (file) std::fclose(file);
    fragment_ = std::move(prefix);
    if (error) {
        log().error("Error reading file: {}", error_text);
        return;
    }
    refresh_short_fingerprint();
    save_position();
}

void ChatLogWatcher::parse_file() {
    std::lock_guard guard(lock_);
    // Stored in bulk like a catch-up, so a large log costs one commit per group of rows.
    store_.begin_batch();
    in_batch_run_ = true;
    try {
        read_pass();
    } catch (...) {
        in_batch_run_ = false;
        store_.end_batch();
        throw;
    }
    in_batch_run_ = false;
    store_.end_batch();
    classifier_.flush();
    save_position();
}

void ChatLogWatcher::start() {
    std::lock_guard control(control_mutex_);
    if (running_.load()) return;
    stop_requested_.store(false);
    const std::string folder = fs::path(path_).parent_path().string();
    observer_ = make_file_change_observer();
    observer_->start(folder.empty() ? "." : folder, [this](const std::string& p) { on_file_change(p); });
    running_.store(true);
    reparse_subscription_ = bus_.subscribe(EVENT_REPARSE_REQUESTED, [this](const Payload&) {
        std::lock_guard guard(control_mutex_);
        if (!running_.load()) return;
        if (reparse_thread_.joinable()) reparse_thread_.join();
        reparse_thread_ = start_thread("watcher-reparse", [this] { run_reparse(); });
    });
    log().info("Watching {}", path_);
    catch_up_thread_ = start_thread("watcher-catchup", [this] { run_catch_up(); });
}

// One read pass as a batch run with chat events held back (catch-up and re-parse). Caller holds lock_.
void ChatLogWatcher::quiet_read_pass(const char* what) {
    catching_up_.store(true);
    classifier_.set_catching_up(true);
    store_.begin_batch();
    in_batch_run_ = true;
    try {
        read_pass();
    } catch (const std::exception& e) {
        log().error("{} failed: {}", what, e.what());
    }
    in_batch_run_ = false;
    store_.end_batch();
    classifier_.set_catching_up(false);
    catching_up_.store(false);
}

void ChatLogWatcher::run_catch_up() {
    log().info("Catching up on new lines...");
    {
        std::lock_guard guard(lock_);
        quiet_read_pass("Catch-up");
    }
    if (!running_.load()) {
        log().info("Catch-up interrupted at line {}, will resume next startup", line_number());
        return;
    }
    log().info("Catch-up complete (line {}, offset {})", line_number(), byte_offset());
    bus_.publish(EVENT_CATCHUP_COMPLETE);
    std::lock_guard control(control_mutex_);
    if (running_.load() && !poll_thread_.joinable()) {
        poll_done_ = false;
        poll_thread_ = start_jthread("watcher-poll", [this](std::stop_token stop) { run_poll(stop); });
    }
}

void ChatLogWatcher::run_poll(std::stop_token stop) {
    log().info("Periodic poll fallback started ({:.1f}s interval)", POLL_FALLBACK_S);
    std::unique_lock wait_lock(poll_mutex_);
    while (!stop.stop_requested()) {
        poll_wake_.wait_for(wait_lock, stop, std::chrono::duration<double>(POLL_FALLBACK_S), [] { return false; });
        if (stop.stop_requested()) break;
        wait_lock.unlock();
        if (running_.load() && !catching_up_.load()) {
            const auto size = file_size(path_);
            std::lock_guard guard(lock_);
            if (size && *size > offset_) {
                try {
                    read_pass();
                    classifier_.flush();
                } catch (const std::exception& e) {
                    log().error("Poll read failed: {}", e.what());
                }
            }
        }
        wait_lock.lock();
    }
    poll_done_ = true;
    poll_wake_.notify_all();
}

void ChatLogWatcher::on_file_change(const std::string& changed_path) {
    if (normalize_path(changed_path) != path_) return;
    const auto began = Clock::now();
    {
        std::lock_guard guard(lock_);
        try {
            read_pass();
            if (!catching_up_.load()) classifier_.flush();
        } catch (const std::exception& e) {
            log().error("Read after a change failed: {}", e.what());
        }
    }
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    if (took > 1.0) log().warning("_on_file_change took {:.3f}s (possible capture delay source)", took);
}

void ChatLogWatcher::run_reparse() {
    log().info("Re-parsing chat.log from beginning...");
    log().info("Clearing non-deduped tables before reparse...");
    try {
        store_.clear_parsed_data();
    } catch (const std::exception& e) {
        log().error("Clearing before the reparse failed: {}", e.what());
        return;
    }
    {
        std::lock_guard guard(lock_);
        offset_ = 0;
        line_number_ = 0;
        fragment_.clear();
        skip_lf_ = false;
        fingerprint_ = chat_log_fingerprint(path_);
        fingerprint_short_ = true;
        refresh_short_fingerprint();
        quiet_read_pass("Re-parse");
    }
    if (!running_.load()) {
        log().info("Re-parse interrupted at line {}, will resume next startup", line_number());
        return;
    }
    log().info("Re-parse complete (line {}, offset {})", line_number(), byte_offset());
    bus_.publish(EVENT_REPARSE_COMPLETE);
    bus_.publish(EVENT_CATCHUP_COMPLETE);
}

void ChatLogWatcher::stop() {
    std::unique_lock control(control_mutex_);
    running_.store(false);
    stop_requested_.store(true);
    if (reparse_subscription_ != 0) {
        bus_.unsubscribe(EVENT_REPARSE_REQUESTED, reparse_subscription_);
        reparse_subscription_ = 0;
    }
    if (observer_) {
        observer_->stop(2000);
        observer_.reset();
    }
    if (poll_thread_.joinable()) {
        poll_thread_.request_stop();
        std::unique_lock wait_lock(poll_mutex_);
        const bool ended = poll_wake_.wait_for(wait_lock, std::chrono::seconds(2), [this] { return poll_done_; });
        wait_lock.unlock();
        if (ended) poll_thread_.join();
        else poll_thread_.detach();
    }
    control.unlock();
    std::lock_guard guard(lock_);
    try {
        classifier_.flush();
        save_position();
    } catch (const std::exception& e) {
        log().error("Saving the chat-log position failed: {}", e.what());
    }
    log().info("Stopped");
}

}  // namespace quillane
