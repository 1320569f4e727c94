#include "chat_parser/chat_log_watcher.h"

#include <openssl/evp.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_tables.h"
#include "chat_parser/file_change_observer.h"
#include "core/build_info.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/store/database.h"
#include "core/store/database_claim.h"
#include "core/threads.h"
#include "core/utf8_text.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const Logger& chat_log_watcher_log() { return get_logger("Watcher"); }

constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr std::size_t READ_CHUNK = 256 << 10;  // each block is held in memory with the partial line before it
constexpr std::size_t READ_SLACK = 64 << 10;   // a partial line carried over, in nearly every log
constexpr int PROGRESS_STEP = 200;
constexpr std::int64_t PROGRESS_THRESHOLD = 20'000;

// A seek that reaches past 2 GiB on every platform (long is 32 bits on some).
bool seek_to(std::FILE* file, std::int64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    static_assert(sizeof(off_t) >= sizeof(std::int64_t), "64-bit file offsets are required");
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

std::optional<std::int64_t> file_size(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

// Splits raw bytes into lines the way the watcher reads them: LF, CRLF and a lone CR each end a
// line. Calls on_line(bytes, end_offset) for every complete line; returns how many bytes it used
// (the rest is an incomplete last line). A CR that is the last byte counts as a line end only
// when at_eof; else it waits for the next byte. Line ends are found with memchr; most logs hold
// no CR at all, which one search over the block finds out.
template <class F>
std::size_t split_lines(std::string_view data, bool at_eof, F&& on_line) {
    const char* const base = data.data();
    const std::size_t size = data.size();
    auto find = [&](char c, std::size_t from, std::size_t to) {
        if (from >= to) return to;
        const void* hit = std::memchr(base + from, c, to - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : to;
    };
    std::size_t next_cr = find('\r', 0, size);
    std::size_t pos = 0;
    while (pos < size) {
        if (next_cr < pos) next_cr = find('\r', pos, size);
        const std::size_t end = find('\n', pos, next_cr);
        if (end == size) break;
        std::size_t next = end + 1;
        if (data[end] == '\r') {
            if (next == size && !at_eof) break;
            if (next < size && data[next] == '\n') ++next;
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

ChatLogWatcher::FileIdentity ChatLogWatcher::identity_of(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return {};  // the fingerprint alone tells a replaced file there
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino), true};
#endif
}

std::optional<std::string> chat_log_fingerprint(const std::string& path) {
    auto text = fingerprint_text(path);
    if (!text) return std::nullopt;
    return sha256_hex(text->text);
}

ChatLogWatcher::ChatLogWatcher(SharedConfig& config, EventBus& bus, Database& db, bool authenticated)
    : claim_(StoreReaderClaim::acquire(db.path())),
      owned_store_(std::make_unique<ChatTables>(db)),
      store_(*owned_store_),
      bus_(bus),
      path_(normalize_path(expand_user(config.get(&AppConfig::chat_log_path)))),
      classifier_(bus, store_, authenticated) {
    read_dev_hooks();
    resolve_start_position();
}

ChatLogWatcher::ChatLogWatcher(std::string chat_log_path, EventBus& bus, ChatStore& store, bool authenticated,
                               SkillIdResolver skill_resolver, LocalClock clock)
    : store_(store),
      bus_(bus),
      path_(normalize_path(expand_user(chat_log_path))),
      classifier_(bus, store_, authenticated, std::move(skill_resolver), std::move(clock)) {
    read_dev_hooks();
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

std::uint64_t ChatLogWatcher::store_failures() const {
    return classifier_.store_failures() + store_.rows_refused_at_commit();
}

bool ChatLogWatcher::store_unavailable() const {
    std::lock_guard guard(lock_);
    return store_failed_;
}

// Test-only switches of development builds: stop the process hard after a number of lines (a
// kill at a chosen moment), or wait after the first commit past a number of lines while a file
// exists. Release builds never read them.
void ChatLogWatcher::read_dev_hooks() {
    if constexpr (!is_dev_build()) return;
    auto number = [](const char* name) -> std::int64_t {
        const char* text = std::getenv(name);
        return text ? std::strtoll(text, nullptr, 10) : 0;
    };
    if (const std::int64_t lines = number("QUILLANE_DEV_KILL_AFTER_LINES"); lines > 0) dev_kill_at_line_ = lines;
    dev_pause_after_lines_ = number("QUILLANE_DEV_PAUSE_AFTER_LINES");
    if (const char* file = std::getenv("QUILLANE_DEV_PAUSE_FILE")) dev_pause_file_ = file;
}

void ChatLogWatcher::dev_kill() {
#ifdef _WIN32
    // As sudden as SIGKILL: no handler, no flush, no destructor runs.
    std::_Exit(137);
#else
    std::raise(SIGKILL);
    std::abort();  // SIGKILL is not caught; never reached
#endif
}

void ChatLogWatcher::dev_hooks_after_commit() {
    if constexpr (is_dev_build()) {
        if (dev_pause_after_lines_ <= 0 || dev_pause_file_.empty() || lines_handled_ < dev_pause_after_lines_) return;
        dev_pause_after_lines_ = 0;
        std::ofstream(dev_pause_file_ + ".paused") << lines_handled_ << '\n';
        while (fs::exists(dev_pause_file_)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChatLogWatcher::resolve_start_position() {
    std::lock_guard guard(lock_);
    file_identity_ = identity_of(path_);
    const auto saved = store_.get_parser_state(path_);
    if (saved) {
        const auto text = fingerprint_text(path_);
        const std::optional<std::string> current = text ? std::optional(sha256_hex(text->text)) : std::nullopt;
        if (current && saved->file_hash && *current != *saved->file_hash &&
            !is_fingerprint_of_prefix(text->text, *saved->file_hash)) {
            chat_log_watcher_log().warning("Chat log file changed (rotated/replaced), resetting to beginning");
            fingerprint_ = current;
            fingerprint_short_ = text->lines < FINGERPRINT_LINES;
        } else {
            offset_ = saved->byte_offset;
            line_number_ = saved->last_line_number;
            fingerprint_ = current ? current : saved->file_hash;
            fingerprint_short_ = current && text->lines < FINGERPRINT_LINES;
            chat_log_watcher_log().info("Resuming from byte {}, line {}", offset_, line_number_);
        }
    }
    committed_ = current_position();
}

void ChatLogWatcher::refresh_short_fingerprint() {
    if (!fingerprint_short_) return;
    if (const auto text = fingerprint_text(path_)) {
        fingerprint_ = sha256_hex(text->text);
        fingerprint_short_ = text->lines < FINGERPRINT_LINES;
    }
}

ChatLogWatcher::Position ChatLogWatcher::current_position() const {
    return Position{offset_, line_number_, skip_lf_, fingerprint_, fingerprint_short_};
}

void ChatLogWatcher::change_quiet(bool quiet) {
    quiet_ = quiet;
    classifier_.set_catching_up(quiet);
}

void ChatLogWatcher::commit_position() {
    const Position now = current_position();
    if (now == committed_) return;
    store_.save_parser_state(path_, offset_, line_number_, fingerprint_);
    store_.commit_batch();
    committed_ = now;
    lines_since_commit_ = 0;
    dev_hooks_after_commit();
}

void ChatLogWatcher::reset_to_start() {
    offset_ = 0;
    line_number_ = 0;
    skip_lf_ = false;
    fingerprint_ = chat_log_fingerprint(path_);
    fingerprint_short_ = true;
    refresh_short_fingerprint();
    file_identity_ = identity_of(path_);
    // Nothing of the new reading is committed yet; a failure before the first commit reads the
    // file from its start again.
    committed_ = Position{0, 0, false, fingerprint_, fingerprint_short_};
    replay_until_ = 0;
}

bool ChatLogWatcher::file_was_replaced() {
    const FileIdentity now = identity_of(path_);
    if (!now.known) return false;  // missing, or no identity on this platform
    if (file_identity_.known && now != file_identity_) return true;
    file_identity_ = now;
    // The same file rewritten in place: its first lines are others now.
    if (offset_ > 0 && fingerprint_ && !fingerprint_short_) {
        const auto current = chat_log_fingerprint(path_);
        if (current && *current != *fingerprint_) return true;
    }
    return false;
}

void ChatLogWatcher::rewind(const std::exception& error, std::int64_t failed_line_end) {
    try {
        store_.rollback_batch();
    } catch (const std::exception& e) {
        chat_log_watcher_log().error("Discarding the uncommitted chat rows failed: {}", e.what());
    }
    classifier_.discard_pending();
    replay_until_ = std::max({replay_until_, offset_, failed_line_end});
    const std::int64_t failed_line = line_number_;
    offset_ = committed_.offset;
    line_number_ = committed_.line_number;
    skip_lf_ = committed_.skip_lf;
    fingerprint_ = committed_.fingerprint;
    fingerprint_short_ = committed_.fingerprint_short;
    lines_since_commit_ = 0;
    store_failed_ = true;
    last_store_error_ = error.what();
    // The first failure in full; while it lasts, one line now and then.
    if (++store_failure_passes_ == 1 || store_failure_passes_ % 100 == 0) {
        chat_log_watcher_log().error(
            "Chat-log line {} could not be stored ({}); reading again from line {} once the store can "
            "take it",
            failed_line, error.what(), line_number_ + 1);
    }
}

bool ChatLogWatcher::read_pass(bool last_line_is_whole) {
    if (file_was_replaced()) {
        chat_log_watcher_log().warning("Chat log file replaced by another file, reading the new one from its start");
        reset_to_start();
    }
    const auto size = file_size(path_);
    if (!size) return true;
    if (*size < offset_) {
        chat_log_watcher_log().warning("File appears truncated, resetting to beginning");
        reset_to_start();
    }
    if (*size <= offset_) return true;
    if (!fingerprint_) {
        fingerprint_short_ = true;
        refresh_short_fingerprint();
    }

    const std::int64_t start_offset = offset_;
    const std::int64_t pending = *size - start_offset;
    bool error = false;
    std::string error_text;
    std::int64_t pass_lines = 0;
    std::int64_t line_end = offset_;  // end of the line being handled
    bool stopped = false;
    bool store_ok = true;

    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (!file || !seek_to(file, offset_)) {
        error = true;
        error_text = std::strerror(errno);
    }
    // Bytes read and not yet consumed are buffer[0, held); buffer[0] lies at data_offset. Blocks
    // are read into it directly and lines are handed on in place.
    // Its room is taken at once for a block and a partial line before it: growing from one block
    // to a block and a line would hold both copies at that moment (a peak of twice the block).
    std::vector<char> buffer;
    buffer.reserve(READ_CHUNK + READ_SLACK);
    buffer.resize(READ_CHUNK);
    std::size_t held = 0;
    std::int64_t data_offset = offset_;
    std::string decoded;     // a line repaired to UTF-8
    std::string references;  // a message with its character references decoded
    LineView parsed;
    bool at_eof = false;
    auto handle_line = [&](std::string_view text, std::int64_t end, bool may_hold_references = true) {
        line_end = end;
        set_quiet(catching_up_.load() || end <= replay_until_);
        ++line_number_;
        ++pass_lines;
        ++lines_since_commit_;
        if (parser_.parse_view(text, line_number_, parsed, references, may_hold_references))
            classifier_.classify_and_handle(parsed);
        offset_ = end;
        dev_hooks_after_line();
        if (catching_up_.load() && pending > PROGRESS_THRESHOLD && pass_lines % PROGRESS_STEP == 0) {
            bus_.publish(EVENT_CATCHUP_PROGRESS, CatchupProgress{offset_ - start_offset, pending});
        }
        // Commits fall between loot groups, unless one runs on too long.
        if (lines_since_commit_ >= BATCH_COMMIT_INTERVAL) {
            if (classifier_.has_pending() && lines_since_commit_ < BATCH_COMMIT_INTERVAL + LOOT_COMMIT_WAIT_LINES)
                return;
            classifier_.flush();
            commit_position();
        }
    };

    store_.begin_batch();
    try {
        while (!error && !stopped && !at_eof) {
            // Room for a whole block after what is held (a line longer than a block grows it).
            if (buffer.size() - held < READ_CHUNK) buffer.resize(held + READ_CHUNK);
            const std::size_t got = std::fread(buffer.data() + held, 1, READ_CHUNK, file);
            if (got < READ_CHUNK) {
                if (std::ferror(file)) {
                    error = true;
                    error_text = std::strerror(errno);
                    break;
                }
                at_eof = true;
            }
            held += got;
            const std::string_view data(buffer.data(), held);
            std::size_t skip = 0;
            if (data_offset == 0 && data.starts_with(BOM)) skip = BOM.size();
            if (skip_lf_ && !data.empty()) {
                if (data[0] == '\n') skip = 1;
                skip_lf_ = false;
            }
            // Only the first chunk skips bytes (a byte-order mark, the LF of a CR read before):
            // they are consumed whatever follows.
            if (skip > 0) offset_ = data_offset + static_cast<std::int64_t>(skip);
            const std::string_view view = data.substr(skip);
            // The block is checked for UTF-8 once: lines inside its valid part are text as they
            // stand (nearly all of them); a line past it is repaired on its own, and the check
            // goes on after it. No sequence spans a line end (line ends are ASCII).
            std::size_t valid_end = valid_utf8_prefix(view);
            // Character references ("&") are rare: they are looked for in the block, not in each line.
            auto reference_from = [&view](std::size_t from) {
                const void* found = std::memchr(view.data() + from, '&', view.size() - from);
                return found ? static_cast<std::size_t>(static_cast<const char*>(found) - view.data()) : view.size();
            };
            std::size_t next_reference = reference_from(0);
            const std::size_t used = split_lines(view, at_eof, [&](std::string_view bytes, std::size_t next) {
                if (stop_requested_.load()) {
                    chat_log_watcher_log().info("Shutdown requested at line {}, saving progress", line_number_);
                    stopped = true;
                    return false;
                }
                std::string_view text = bytes;
                const auto start = static_cast<std::size_t>(bytes.data() - view.data());
                if (start + bytes.size() > valid_end) {
                    text = utf8_text_of(bytes, decoded);
                    valid_end = next + valid_utf8_prefix(view.substr(next));
                }
                if (next_reference < start) next_reference = reference_from(start);
                handle_line(text, data_offset + static_cast<std::int64_t>(skip + next),
                            next_reference < start + bytes.size());
                if (at_eof && next == view.size() && view[next - 1] == '\r') skip_lf_ = true;
                return true;
            });
            if (stopped) break;
            const std::size_t consumed = skip + used;
            std::memmove(buffer.data(), buffer.data() + consumed, held - consumed);
            held -= consumed;
            data_offset += static_cast<std::int64_t>(consumed);
            if (at_eof && held > 0 && last_line_is_whole && !stop_requested_.load()) {
                handle_line(utf8_text_of(std::string_view(buffer.data(), held), decoded),
                            data_offset + static_cast<std::int64_t>(held));
                held = 0;
            }
            // A last line without its end stays unread: the position does not pass it, and a later
            // pass reads it whole once the game has completed it.
        }
        if (error) chat_log_watcher_log().error("Error reading file: {}", error_text);
        // The pass read everything there was: a loot group still open is complete.
        classifier_.flush();
        refresh_short_fingerprint();
        commit_position();
        if (store_failed_) {
            chat_log_watcher_log().info("The store takes chat rows again (line {})", line_number_);
            store_failed_ = false;
            store_failure_passes_ = 0;
        }
    } catch (const std::exception& e) {
        if (!is_store_state_error(e)) {
            if (file) std::fclose(file);
            rewind(e, line_end);
            store_.end_batch();
            throw;
        }
        rewind(e, line_end);
        store_ok = false;
    }
    if (file) std::fclose(file);
    store_.end_batch();
    set_quiet(catching_up_.load());
    return store_ok;
}

void ChatLogWatcher::parse_file(std::chrono::milliseconds store_wait) {
    std::lock_guard guard(lock_);
    const auto began = Clock::now();
    auto pause = std::chrono::milliseconds(200);
    while (!read_pass(true)) {
        if (Clock::now() - began >= store_wait) {
            throw ChatStoreUnavailable(fmt::format(
                "{}, and that did not clear within {:g} s. {} lines of {} are stored; the next run reads on from "
                "there",
                last_store_error_, std::chrono::duration<double>(store_wait).count(), line_number_, path_));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(5000));
    }
}

void ChatLogWatcher::start() {
    std::lock_guard control(control_mutex_);
    if (running_.load()) return;
    stop_requested_.store(false);
    const std::string folder = fs::path(path_).parent_path().string();
    observer_ = make_file_change_observer();
    observer_->start(folder.empty() ? "." : folder, [this](const std::string& p) { on_file_change(p); });
    running_.store(true);
    reparse_subscription_ = bus_.subscribe(EVENT_REPARSE_REQUESTED, [this] {
        std::lock_guard guard(control_mutex_);
        if (!running_.load()) return;
        if (reparse_thread_.joinable()) reparse_thread_.join();
        reparse_thread_ = start_thread("watcher-reparse", [this] { run_reparse(); });
    });
    chat_log_watcher_log().info("Watching {}", path_);
    catch_up_thread_ = start_thread("watcher-catchup", [this] { run_catch_up(); });
}

// One read pass with chat events held back (catch-up and re-parse). Caller holds lock_.
std::optional<std::string> ChatLogWatcher::quiet_read_pass(const char* what) {
    catching_up_.store(true);
    set_quiet(true);
    std::optional<std::string> error;
    try {
        read_pass();
        if (store_failed_) error = "the local database did not take the rows: " + last_store_error_;
    } catch (const std::exception& e) {
        chat_log_watcher_log().error("{} failed: {}", what, e.what());
        error = e.what();
    }
    catching_up_.store(false);
    set_quiet(false);
    return error;
}

void ChatLogWatcher::run_catch_up() {
    chat_log_watcher_log().info("Catching up on new lines...");
    {
        // The completion goes out before the lock is let go: a live pass waits for it, so every
        // subscriber hears it before the first live line, and the watcher's publications never
        // run on two threads at once.
        std::lock_guard guard(lock_);
        quiet_read_pass("Catch-up");
        if (!running_.load()) {
            chat_log_watcher_log().info("Catch-up interrupted at line {}, will resume next startup", line_number_);
            return;
        }
        chat_log_watcher_log().info("Catch-up complete (line {}, offset {})", line_number_, offset_);
        if (hooks_.before_completion) hooks_.before_completion();
        bus_.publish(EVENT_CATCHUP_COMPLETE);
    }
    std::lock_guard control(control_mutex_);
    if (running_.load() && !poll_thread_.joinable()) {
        poll_done_ = false;
        poll_thread_ = start_jthread("watcher-poll", [this](std::stop_token stop) { run_poll(stop); });
    }
}

std::unique_lock<std::mutex> ChatLogWatcher::lock_for_live_pass() {
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        if (hooks_.live_pass_waits) hooks_.live_pass_waits();
        guard.lock();
    }
    return guard;
}

void ChatLogWatcher::run_poll(std::stop_token stop) {
    chat_log_watcher_log().info("Periodic poll fallback started ({:.1f}s interval)", POLL_FALLBACK_S);
    std::unique_lock wait_lock(poll_mutex_);
    while (!stop.stop_requested()) {
        poll_wake_.wait_for(wait_lock, stop, std::chrono::duration<double>(POLL_FALLBACK_S), [] { return false; });
        if (stop.stop_requested()) break;
        wait_lock.unlock();
        if (running_.load() && !catching_up_.load()) {
            const auto size = file_size(path_);
            const auto guard = lock_for_live_pass();
            // A pass also when nothing grew: a replaced file, or a store that failed last time.
            if (size && (*size != offset_ || store_failed_)) {
                try {
                    read_pass();
                } catch (const std::exception& e) {
                    chat_log_watcher_log().error("Poll read failed: {}", e.what());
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
        const auto guard = lock_for_live_pass();
        try {
            read_pass();
        } catch (const std::exception& e) {
            chat_log_watcher_log().error("Read after a change failed: {}", e.what());
        }
    }
    const double took = std::chrono::duration<double>(Clock::now() - began).count();
    if (took > 1.0)
        chat_log_watcher_log().warning("_on_file_change took {:.3f}s (possible capture delay source)", took);
}

void ChatLogWatcher::run_reparse() {
    chat_log_watcher_log().info("Re-parsing chat.log from beginning...");
    // Held from the clearing to the completion: a live pass in between would store lines that
    // the re-parse then reads again, and publish them before the completion.
    std::lock_guard guard(lock_);
    chat_log_watcher_log().info("Clearing non-deduped tables before reparse...");
    try {
        store_.clear_parsed_data();
    } catch (const std::exception& e) {
        chat_log_watcher_log().error("Clearing before the reparse failed: {}", e.what());
        // Nothing was cleared: the rows stay as they were, and whoever asked is told.
        bus_.publish(EVENT_REPARSE_COMPLETE,
                     ReparseResult{std::string("clearing the parsed rows failed: ") + e.what()});
        return;
    }
    reset_to_start();
    std::optional<std::string> error = quiet_read_pass("Re-parse");
    if (!running_.load()) {
        chat_log_watcher_log().info("Re-parse interrupted at line {}, will resume next startup", line_number_);
        return;
    }
    if (error) chat_log_watcher_log().warning("Re-parse stopped at line {}: {}", line_number_, *error);
    else chat_log_watcher_log().info("Re-parse complete (line {}, offset {})", line_number_, offset_);
    if (hooks_.before_completion) hooks_.before_completion();
    bus_.publish(EVENT_REPARSE_COMPLETE, ReparseResult{std::move(error)});
    bus_.publish(EVENT_CATCHUP_COMPLETE);
}

void ChatLogWatcher::stop() {
    std::unique_lock control(control_mutex_);
    running_.store(false);
    stop_requested_.store(true);
    if (reparse_subscription_ != 0) {
        // Unsubscribing waits for a request being handled on another thread, and that handler
        // takes control_mutex_ (it then sees that the watcher no longer runs).
        const SubscriptionId subscription = std::exchange(reparse_subscription_, 0);
        control.unlock();
        bus_.unsubscribe(EVENT_REPARSE_REQUESTED, subscription);
        control.lock();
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
        else join_in_background(std::move(poll_thread_));
    }
    control.unlock();
    std::lock_guard guard(lock_);
    // Every pass writes its loot and commits its position; this covers a pass that never ran to
    // its end.
    store_.begin_batch();
    try {
        classifier_.flush();
        commit_position();
    } catch (const std::exception& e) {
        chat_log_watcher_log().error("Saving the chat-log position failed: {}", e.what());
        try {
            store_.rollback_batch();
        } catch (const std::exception&) {
            // The store is going away; what was not committed is read again at the next start.
        }
    }
    store_.end_batch();
    chat_log_watcher_log().info("Stopped");
}

}  // namespace quillane
