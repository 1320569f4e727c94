/*
 * Compares the installed manifest with the server's, stages the files that differ and hands the
 * staged folder to the apply script. The loop thread repeats check until there is an update, runs
 * download once and ends; the apply event starts the script only after a complete download.
 * remote_manifest_, diff_ and skipped_ pass from check to download under state_mutex_, while
 * wait_mutex_ and wait_cv_ carry the stop request and the loop's end. File groups are fetched on
 * threads of their own, straight into the program's folder, through the same manifest and
 * fetch_file.
 */
#include "updater/update_checker.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "api/http_transport.h"
#include "api/url_encoding.h"
#include "core/config.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/program_folder.h"
#include "core/threads.h"
#include "updater/apply_script.h"
#include "updater/install_info.h"
#include "updater/update_events.h"

namespace quillane {
namespace {

const Logger& update_checker_log() { return get_logger("Updater"); }

constexpr std::chrono::milliseconds MANIFEST_TIMEOUT{15'000};
constexpr std::chrono::milliseconds DOWNLOAD_TIMEOUT{60'000};
constexpr std::size_t CHUNK_SIZE = 65'536;
static_assert(BODY_PIECE_SIZE == CHUNK_SIZE, "downloads are read in pieces of 64 KiB");
constexpr int MAX_CONSECUTIVE_FAILURES = 3;
// Limits the wait in stop() only; the destructor joins without a limit.
constexpr std::chrono::seconds STOP_JOIN_WAIT{3};
const std::string VIDEO_GROUP = "video";

// A missing or wrongly typed hash gives "", which fetch_file treats as an error before it sends
// anything.
std::string checker_sha_of(const Json& entry) {
    if (entry.is_object() && entry.contains("sha256") && entry["sha256"].is_string())
        return entry["sha256"].get<std::string>();
    return {};
}

// An empty result means the file belongs to no group. The skip set holds at most the video group,
// so ungrouped files stay in the staged manifest.
std::string checker_group_of(const Json& entry) {
    if (entry.is_object() && entry.contains("group") && entry["group"].is_string())
        return entry["group"].get<std::string>();
    return {};
}

// The fallback is the same version that check() gives to an installation without a manifest.
std::string version_of(const Json& manifest) {
    if (manifest.is_object() && manifest.contains("version") && manifest["version"].is_string())
        return manifest["version"].get<std::string>();
    return "0.0.0";
}

// Each segment of a relative path percent-encoded, "/" kept between them.
std::string encode_rel_path(const std::string& rel_path) {
    std::string out;
    std::size_t start = 0;
    // The <= lets a final empty segment through, so "a/" keeps its slash. For "maps/a.bin" the
    // segments start at 0 and 5; start then becomes 11, past the size of 10, and the loop ends.
    while (start <= rel_path.size()) {
        std::size_t end = rel_path.find('/', start);
        if (end == std::string::npos) end = rel_path.size();
        if (!out.empty() || start > 0) out += '/';
        out += percent_encode(rel_path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Writes a sibling file and renames it over the target, so a failed write leaves the old file as
// it was. The inner block closes the stream before the rename.
bool write_json(const std::filesystem::path& path, const Json& value) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << value.dump(2);
        out.flush();
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

// Writes the high four bits first, so the byte 0x3f becomes "3f". The digits are lower case, and
// fetch_file compares the text exactly.
std::string hex(const unsigned char* digest, unsigned int length) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += DIGITS[digest[i] >> 4];
        text += DIGITS[digest[i] & 0xf];
    }
    return text;
}

std::string running_exe_name() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("quillane") : exe.filename().string();
}

}  // namespace

// Members are initialised in the order of their declaration, and app_dir_ reads options_ after the
// move, so options_ must stay declared before app_dir_. A folder given in the options wins over
// the detected one.
UpdateChecker::UpdateChecker(SharedConfig& config, EventBus& bus, UpdaterOptions options)
    : config_(config),
      bus_(bus),
      options_(std::move(options)),
      app_dir_(options_.app_dir ? options_.app_dir : get_app_dir()),
      platform_(get_platform()),
      http_(std::make_unique<HttpTransport>()) {
    apply_subscription_ = bus_.subscribe(EVENT_UPDATE_APPLY, [this] { apply(); });
    subscribed_.store(true);
}

UpdateChecker::~UpdateChecker() {
    stop();
    // stop() waits only a bounded time; the threads use this object, so they are joined here.
    std::vector<std::jthread> threads;
    {
        // The threads are moved out under the lock and joined after it is released, so a thread
        // that needs threads_mutex_ cannot block the join. loop_thread_ may be empty, hence the
        // joinable test.
        std::lock_guard lock(threads_mutex_);
        threads = std::move(group_threads_);
        threads.push_back(std::move(loop_thread_));
    }
    for (auto& thread : threads)
        if (thread.joinable()) thread.join();
}

// Tails begin with a slash, so one trailing slash of the base is dropped to avoid a double one.
// The base is read from the config at each call.
std::string UpdateChecker::url_for(const std::string& tail) const {
    std::string base = config_.get(&AppConfig::quillane_base_url);
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base + tail;
}

std::set<std::string> UpdateChecker::skipped_groups() const {
    if (!config_.get(&AppConfig::capture_enabled)) return {VIDEO_GROUP};
    return {};
}

void UpdateChecker::start() {
    if (!app_dir_) {
        update_checker_log().info("Not running from frozen app — skipping update checks");
        return;
    }
    // Updates are staged and applied in the program's folder: an installed program's folder
    // belongs to the system's package manager, which updates it.
    if (!keeps_files_in_program_folder(*app_dir_)) {
        update_checker_log().info(
            "The program's folder {} is installed for the system or not writable — skipping "
            "update checks",
            app_dir_->string());
        return;
    }
    // Runs before the config test, so the remains and the log of an applied update are dealt with
    // even when update checks are turned off.
    cleanup_previous_update();
    if (!config_.get(&AppConfig::check_for_updates)) {
        update_checker_log().info("Update checks disabled in config");
        return;
    }
    // The exchange makes a second start() return while a loop is running; stop() and the end of
    // the loop both clear the flag.
    if (running_.exchange(true)) return;
    stop_requested_.store(false);
    thread_done_.store(false);
    std::lock_guard threads_lock(threads_mutex_);
    // A loop from before a stop has ended or is about to: joined before the new one starts.
    if (loop_thread_.joinable()) loop_thread_.join();
    loop_thread_ = start_jthread("update-checker", [this](std::stop_token) {
        run_loop();
        {
            // The flags change under wait_mutex_, so stop() cannot test thread_done_, miss the
            // change and then sleep through the notification.
            std::lock_guard lock(wait_mutex_);
            thread_done_.store(true);
            running_.store(false);
        }
        wait_cv_.notify_all();
    });
    update_checker_log().info("Update checker started");
}

// The stop flag is set under wait_mutex_ so that a thread about to sleep in wait_for() still sees
// it. After that the transport is closed and the wait for the loop's end is bounded. The
// destructor calls this again, which is harmless for the event subscription because the exchange
// lets it be removed only once.
void UpdateChecker::stop() {
    running_.store(false);
    {
        std::lock_guard lock(wait_mutex_);
        stop_requested_.store(true);
    }
    wait_cv_.notify_all();
    http_->close();
    if (subscribed_.exchange(false)) bus_.unsubscribe(EVENT_UPDATE_APPLY, apply_subscription_);
    std::unique_lock lock(wait_mutex_);
    wait_cv_.wait_for(lock, STOP_JOIN_WAIT, [this] { return thread_done_.load(); });
}

// Returns true when the whole delay passed and false when a stop was requested. The condition
// variable returns the predicate's value, hence the negation; a stop requested beforehand returns
// at once.
bool UpdateChecker::wait_for(std::chrono::milliseconds delay) {
    std::unique_lock lock(wait_mutex_);
    return !wait_cv_.wait_for(lock, delay, [this] { return stop_requested_.load(); });
}

void UpdateChecker::run_loop() {
    if (!wait_for(options_.initial_delay)) return;
    int failures = 0;
    while (running_.load() && !stop_requested_.load()) {
        bool failed = false;
        try {
            switch (check()) {
                // The loop ends here whether or not the download worked, so further checks need
                // another start().
                case CheckResult::UpdateAvailable: download(); return;
                case CheckResult::Unreachable: failed = true; break;
                case CheckResult::UpToDate: failures = 0; break;
                case CheckResult::Failed: failed = true; break;
            }
        } catch (const std::exception& e) {
            failed = true;
            update_checker_log().error("Update check failed: {}", e.what());
            bus_.publish(EVENT_UPDATE_ERROR, UpdateErrorInfo{e.what(), std::nullopt});
        }
        // The counter rises only on a failure, and an up-to-date answer sets it back to 0. Two
        // failures, one good check and another failure leave it at 1; three failures in a row
        // publish the final error and end the loop.
        if (failed && ++failures >= MAX_CONSECUTIVE_FAILURES) {
            update_checker_log().error("Update checks failed {} times — giving up", failures);
            bus_.publish(EVENT_UPDATE_ERROR,
                         UpdateErrorInfo{"Update checks are failing repeatedly. You may need to download the latest "
                                         "version manually.",
                                         true});
            return;
        }
        if (!wait_for(failed ? options_.retry_interval : options_.check_interval)) return;
    }
}

// Returns nullptr on any standard exception and then leaves an earlier remote_manifest_ in place.
// The shared pointer to const lets a reader keep its manifest while another thread stores a newer
// one.
std::shared_ptr<const Json> UpdateChecker::fetch_remote_manifest() {
    std::string url = url_for("/client/" + platform_ + "/manifest.json");
    update_checker_log().info("Checking for updates: {}", url);
    try {
        HttpRequest request;
        request.url = url;
        request.timeout = MANIFEST_TIMEOUT;
        request.retry = false;
        HttpResponse response = http_->send(request);
        if (!response.ok()) throw std::runtime_error(fmt::format("HTTP {}", response.status));
        auto manifest = std::make_shared<Json>(parse_json_or_throw(response.body));
        // A path that could leave the install folder makes the whole manifest unusable.
        if (!manifest_paths_usable(*manifest)) throw std::runtime_error("the manifest holds an unusable file path");
        std::lock_guard lock(state_mutex_);
        remote_manifest_ = manifest;
        return manifest;
    } catch (const std::exception& e) {
        update_checker_log().warning("Failed to fetch remote manifest: {}", e.what());
        return nullptr;
    }
}

UpdateChecker::CheckResult UpdateChecker::check() {
    auto remote = fetch_remote_manifest();
    if (!remote) return CheckResult::Unreachable;

    std::optional<Json> local;
    if (app_dir_ && std::filesystem::exists(*app_dir_ / "manifest.json"))
        local = load_manifest(*app_dir_ / "manifest.json");
    // A missing and an unreadable manifest are treated alike: the empty file table gives the
    // comparison nothing installed to match.
    if (!local) {
        update_checker_log().warning("No local manifest — full update required");
        local = Json{{"version", "0.0.0"}, {"files", Json::object()}};
    }
    std::string local_version = version_of(*local);
    std::string remote_version = version_of(*remote);
    // Versions are compared for equality, not order: with 1.3.0 installed and 1.2.9 on the server,
    // the check goes on to the file comparison.
    if (local_version == remote_version) {
        update_checker_log().info("Already up to date (v{})", local_version);
        return CheckResult::UpToDate;
    }
    auto skip = skipped_groups();
    ManifestDiff diff = compare_manifests(*local, *remote, skip);
    // The local manifest keeps its old version in this case, so the next check passes the version
    // test and compares the files again.
    if (diff.added.empty() && diff.changed.empty() && diff.removed.empty()) {
        update_checker_log().info("Version changed ({} -> {}) but no file differences", local_version, remote_version);
        return CheckResult::UpToDate;
    }
    std::size_t count = diff.added.size() + diff.changed.size();
    update_checker_log().info("Update available: v{} -> v{} ({} files, {})", local_version, remote_version, count,
                              format_size(static_cast<double>(diff.download_size)));

    // The changelog is optional: when it cannot be fetched or is not a list, the update is still
    // announced, with an empty array.
    Json changelog = Json::array();
    try {
        HttpRequest request;
        request.url = url_for("/client/changelog.json");
        request.timeout = MANIFEST_TIMEOUT;
        request.retry = false;
        HttpResponse response = http_->send(request);
        if (!response.ok()) throw std::runtime_error(fmt::format("HTTP {}", response.status));
        Json list = parse_json_or_throw(response.body);
        if (list.is_array()) changelog = std::move(list);
    } catch (const std::exception& e) {
        update_checker_log().warning("Failed to fetch remote changelog: {}", e.what());
    }
    {
        // The skip set is stored with the diff so that download() builds its manifest from the
        // same choice, even if the capture setting changes in between. The lock is released before
        // publishing, so a subscriber may call methods that take state_mutex_.
        std::lock_guard lock(state_mutex_);
        diff_ = diff;
        skipped_ = skip;
    }
    bus_.publish(EVENT_UPDATE_AVAILABLE, UpdateInfo{remote_version, local_version, diff.download_size,
                                                    static_cast<std::int64_t>(count), changelog});
    return CheckResult::UpdateAvailable;
}

// Returns "" on success and a message otherwise, and passes transport exceptions on, so callers
// need both the test and a catch. The data is collected in a ".tmp" file beside the target and
// takes the target's name only once its hash matches.
std::string UpdateChecker::fetch_file(const std::string& rel_path, const Json& entry,
                                      const std::filesystem::path& target) {
    std::string expected = checker_sha_of(entry);
    if (expected.empty()) return "the manifest gives no SHA-256 for " + rel_path;
    HttpRequest request;
    request.url = url_for("/client/" + platform_ + "/" + encode_rel_path(rel_path));
    request.timeout = DOWNLOAD_TIMEOUT;
    request.retry = false;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    std::filesystem::path temp = target;
    temp += ".tmp";
    // The deleter frees the digest context on every return path and when an exception passes
    // through.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) return "SHA-256 unavailable";
    // The body goes to the temporary file piece by piece as it arrives, hashed on the way: a
    // file of any size holds at most one piece in memory.
    std::ofstream out;
    // Remembers that the disk caused the abort, so that an exception from send() after a refused
    // piece is reported as a write error and not as a network one.
    bool write_failed = false;
    request.on_body = [&](std::string_view piece) {
        // Opened on the first piece, so a response without a body creates no file here; the open
        // after the status test covers that case.
        if (!out.is_open()) out.open(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            write_failed = true;
            return false;
        }
        EVP_DigestUpdate(digest.get(), piece.data(), piece.size());
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        write_failed = !out;
        return !write_failed;
    };
    // Closes the stream first, because Windows does not delete a file that is open in the ordinary
    // way. Errors are ignored, as the caller is already reporting a failure.
    auto discard = [&] {
        if (out.is_open()) out.close();
        std::filesystem::remove(temp, ec);
    };
    HttpResponse response;
    try {
        response = http_->send(request);
    } catch (...) {
        discard();
        if (write_failed) return "cannot write " + temp.string();
        throw;
    }
    // The status is tested after the transfer, so an error page that was already written must be
    // discarded.
    if (!response.ok()) {
        discard();
        return fmt::format("HTTP {}", response.status);
    }
    if (!out.is_open()) out.open(temp, std::ios::binary | std::ios::trunc);  // an empty file
    // The hash comes from the pieces in memory and not from the file, so a full disk would not
    // show in it. Flushing forces the buffered bytes out and lets the stream's state reveal the
    // failure.
    out.flush();
    if (!out) {
        discard();
        return "cannot write " + temp.string();
    }
    out.close();
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), value, &length);
    std::string actual = hex(value, length);
    // An exact text comparison: a manifest hash in upper case would not match.
    if (actual != expected) {
        std::filesystem::remove(temp, ec);
        return fmt::format("Hash mismatch for {}: expected {}..., got {}...", rel_path, expected.substr(0, 12),
                           actual.substr(0, 12));
    }
    // The rename overwrites ec, so a target that does not exist yet, or one that could not be
    // removed, counts only if the rename itself fails.
    std::filesystem::remove(target, ec);
    std::filesystem::rename(temp, target, ec);
    if (ec) return ec.message();
    return {};
}

// Fills "_update" from the diff that check() stored. A failed file empties the folder again; a
// cancelled run leaves its files, which the next download clears before it begins.
bool UpdateChecker::download() {
    if (!app_dir_) return false;
    std::shared_ptr<const Json> remote;
    ManifestDiff diff;
    std::set<std::string> skip;
    {
        // Works on copies, so the lock is not held during the transfers.
        std::lock_guard lock(state_mutex_);
        remote = remote_manifest_;
        diff = diff_;
        skip = skipped_;
    }
    if (!remote) return false;
    const std::filesystem::path staging = *app_dir_ / "_update";
    std::error_code ec;
    // Files left from an earlier attempt must not be installed along with the new ones.
    std::filesystem::remove_all(staging, ec);

    std::vector<std::string> files = diff.added;
    files.insert(files.end(), diff.changed.begin(), diff.changed.end());
    const Json& remote_files = manifest_files(*remote);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The stop request is looked at between files, not within one.
        if (stop_requested_.load()) {
            update_checker_log().warning("Download cancelled");
            return false;
        }
        const std::string& rel_path = files[i];
        // Published before the file is fetched and counted from 0: three files report 0, 1 and 2
        // of 3, and the ready event marks the end.
        bus_.publish(EVENT_UPDATE_PROGRESS, UpdateProgressInfo{static_cast<std::int64_t>(i),
                                                               static_cast<std::int64_t>(files.size()), rel_path});
        std::string error;
        try {
            // remote_files is const, so looking up a path requires that it exists; the diff and
            // the manifest must therefore come from the same check.
            error = fetch_file(rel_path, remote_files[rel_path], staging / rel_path);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty()) {
            update_checker_log().error("Failed to download {}: {}", rel_path, error);
            bus_.publish(EVENT_UPDATE_ERROR,
                         UpdateErrorInfo{fmt::format("Failed to download {}: {}", rel_path, error), std::nullopt});
            std::filesystem::remove_all(staging, ec);
            return false;
        }
    }
    // An update that only removes files has downloaded nothing, so the folder may not exist yet.
    std::filesystem::create_directories(staging, ec);
    if (!diff.removed.empty()) write_json(staging / "_removals.json", Json(diff.removed));

    // The manifest to install: the remote one without the skipped groups' files, plus the local
    // entries of skipped groups, so installed files of those groups stay described as they are.
    Json install = Json::object();
    for (const auto& [key, value] : remote->items()) {
        if (key != "files") install[key] = value;
    }
    Json install_files = Json::object();
    for (const auto& [path, entry] : remote_files.items()) {
        if (!skip.contains(checker_group_of(entry))) install_files[path] = entry;
    }
    if (!skip.empty()) {
        std::optional<Json> local;
        if (std::filesystem::exists(*app_dir_ / "manifest.json")) local = load_manifest(*app_dir_ / "manifest.json");
        if (local) {
            for (const auto& [path, entry] : manifest_files(*local).items()) {
                // The remote entry, already in the table, wins over the local one.
                if (install_files.contains(path)) continue;
                std::string remote_group = remote_files.contains(path) ? checker_group_of(remote_files[path]) : "";
                std::string local_group = checker_group_of(entry);
                // A file is kept if either side places it in a skipped group. An installed video
                // file keeps its old hash here even if the server has a newer one, so the manifest
                // still matches what is on disk.
                if (!skip.contains(local_group) && !skip.contains(remote_group)) continue;
                Json kept = entry;
                // An entry without a group gets here only through the server's group, which it
                // takes over: with "video" on the server it is stored as "video", and later checks
                // can recognise it.
                if (local_group.empty() && kept.is_object()) kept["group"] = remote_group;
                install_files[path] = kept;
            }
        }
    }
    install["files"] = install_files;
    if (!write_json(staging / "manifest.json", install)) {
        update_checker_log().error("Failed to download {}: {}", "manifest.json", "cannot write the staged manifest");
        bus_.publish(
            EVENT_UPDATE_ERROR,
            UpdateErrorInfo{"Failed to download manifest.json: cannot write the staged manifest", std::nullopt});
        std::filesystem::remove_all(staging, ec);
        return false;
    }
    // Set before the ready event, because a subscriber may answer at once with the apply event,
    // and apply() does nothing while this is false.
    download_complete_.store(true);
    std::string version = version_of(*remote);
    update_checker_log().info("Update v{} downloaded and ready to apply", version);
    bus_.publish(EVENT_UPDATE_READY, UpdateReadyInfo{version});
    return true;
}

// Handles the apply event. It returns without effect before a complete download, and a failure
// before the script starts leaves the program running.
void UpdateChecker::apply() {
    if (!download_complete_.load() || !app_dir_) return;
    const std::filesystem::path staging = *app_dir_ / "_update";
    if (!std::filesystem::is_directory(staging)) {
        update_checker_log().error("Staging directory missing");
        return;
    }
    ApplyScriptValues values;
    values.exe = options_.exe_name.empty() ? running_exe_name() : options_.exe_name;
    values.app_dir = *app_dir_;
    values.pid = options_.pid ? options_.pid : static_cast<long>(::getpid());
    // Read now and written into the script as separate deletions, so the script itself does not
    // have to parse JSON.
    values.removals = read_removals(staging);
#ifdef _WIN32
    const std::filesystem::path script = *app_dir_ / "_apply_update.cmd";
    const std::string text = build_cmd_apply_script(values);
#else
    const std::filesystem::path script = *app_dir_ / "_apply_update.sh";
    const std::string text = build_bash_apply_script(values);
#endif
    std::string error;
    {
        // The block closes the stream, so the whole script is on disk before the shell opens it.
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) error = "cannot write " + script.string();
    }
    if (error.empty()) {
        std::error_code ec;
        // A failure here is ignored: the script's path is passed to the shell as an argument, so
        // it runs without the execute bit.
        std::filesystem::permissions(script, std::filesystem::perms(0755), ec);
        error = spawn_apply_script(script, *app_dir_);
    }
    if (!error.empty()) {
        update_checker_log().error("Failed to spawn apply script: {}", error);
        return;
    }
    update_checker_log().info("Apply script spawned — exiting for update");
    // The script waits for the program to end before it copies, so without a quit callback the
    // update waits until the program closes in some other way.
    if (options_.quit) options_.quit();
}

// The log file is the sign that an apply script has run; without it nothing is touched, not even a
// staging folder. Its text is copied into the program's own log before the file goes.
void UpdateChecker::cleanup_previous_update() {
    if (!app_dir_) return;
    const std::filesystem::path log_path = *app_dir_ / "_update.log";
    std::error_code ec;
    if (!std::filesystem::exists(log_path, ec)) return;
    try {
        std::ifstream in(log_path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        auto first = text.find_first_not_of(" \t\r\n");
        auto last = text.find_last_not_of(" \t\r\n");
        if (first != std::string::npos)
            update_checker_log().info("Previous update log:\n{}", text.substr(first, last - first + 1));
        // Closed before the removal, since an open file cannot be deleted on every platform.
        in.close();
        if (!std::filesystem::remove(log_path)) throw std::runtime_error("cannot delete the file");
        update_checker_log().info("Cleaned up _update.log");
    } catch (const std::exception& e) {
        update_checker_log().warning("Failed to clean up _update.log: {}", e.what());
    }
    // Runs even if the log could not be deleted. It also drops the staging folder that a failed
    // copy left behind; files that do not exist are no error.
    std::filesystem::remove_all(*app_dir_ / "_update", ec);
    std::filesystem::remove(*app_dir_ / "_apply_update.cmd", ec);
    std::filesystem::remove(*app_dir_ / "_apply_update.sh", ec);
}

// Answers from the local manifest, not from the files on disk. Without a program folder the answer
// is yes, without a readable manifest no, and a single entry of the group is enough for yes.
bool UpdateChecker::is_group_installed(const std::string& group) const {
    if (!app_dir_) return true;
    std::error_code ec;
    if (!std::filesystem::exists(*app_dir_ / "manifest.json", ec)) return false;
    auto local = load_manifest(*app_dir_ / "manifest.json");
    if (!local) return false;
    if (!local->contains("groups")) return true;  // an installation from before groups has every file
    for (const auto& [path, entry] : manifest_files(*local).items()) {
        if (checker_group_of(entry) == group) return true;
    }
    return false;
}

// May send a request on the caller's thread when no manifest has been fetched yet. A result of 0
// means either that nothing is left to fetch or that the server could not be reached.
std::uint64_t UpdateChecker::get_group_download_size(const std::string& group) {
    std::shared_ptr<const Json> remote;
    {
        std::lock_guard lock(state_mutex_);
        remote = remote_manifest_;
    }
    if (!remote) remote = fetch_remote_manifest();
    if (!remote) return 0;
    Json local_files = Json::object();
    if (app_dir_ && std::filesystem::exists(*app_dir_ / "manifest.json")) {
        if (auto local = load_manifest(*app_dir_ / "manifest.json")) local_files = manifest_files(*local);
    }
    std::uint64_t total = 0;
    for (const auto& [path, entry] : manifest_files(*remote).items()) {
        if (checker_group_of(entry) != group) continue;
        if (app_dir_ && local_files.contains(path) && checker_sha_of(local_files[path]) == checker_sha_of(entry))
            continue;
        // Comparing a one-entry manifest with an empty one yields the download size of that file
        // alone.
        ManifestDiff one = compare_manifests(Json{{"files", Json::object()}}, Json{{"files", {{path, entry}}}});
        total += one.download_size;
    }
    return total;
}

// The finished threads stay in the list until the destructor joins them, so the object outlives
// their use of it.
void UpdateChecker::download_group(const std::string& group) {
    if (!app_dir_) return;
    std::lock_guard lock(threads_mutex_);
    group_threads_.push_back(
        start_jthread("download-group-" + group, [this, group](std::stop_token) { run_group_download(group); }));
}

// Fetches the group's files whose hash differs from the local manifest or that it does not list,
// writing each straight to its place in the program's folder. Exactly one complete or error event
// ends a run that had a program folder and met no exception outside the transfers.
void UpdateChecker::run_group_download(const std::string& group) {
    if (!app_dir_) return;
    std::shared_ptr<const Json> remote;
    {
        std::lock_guard lock(state_mutex_);
        remote = remote_manifest_;
    }
    if (!remote) remote = fetch_remote_manifest();
    if (!remote) {
        bus_.publish(EVENT_GROUP_DOWNLOAD_ERROR, GroupDownloadInfo{group, std::nullopt, std::nullopt, std::nullopt,
                                                                   "Could not reach the update server."});
        return;
    }
    const std::filesystem::path manifest_path = *app_dir_ / "manifest.json";
    Json local_files = Json::object();
    if (std::filesystem::exists(manifest_path)) {
        if (auto local = load_manifest(manifest_path)) local_files = manifest_files(*local);
    }
    std::vector<std::string> wanted;
    const Json& remote_files = manifest_files(*remote);
    for (const auto& [path, entry] : remote_files.items()) {
        if (checker_group_of(entry) != group) continue;
        if (local_files.contains(path) && checker_sha_of(local_files[path]) == checker_sha_of(entry)) continue;
        wanted.push_back(path);
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const std::string& rel_path = wanted[i];
        bus_.publish(EVENT_GROUP_DOWNLOAD_PROGRESS,
                     GroupDownloadInfo{group, static_cast<std::int64_t>(i), static_cast<std::int64_t>(wanted.size()),
                                       rel_path, std::nullopt});
        std::string error;
        try {
            error = fetch_file(rel_path, remote_files[rel_path], *app_dir_ / rel_path);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty()) {
            update_checker_log().error("Group download failed for {}: {}", group, error);
            bus_.publish(EVENT_GROUP_DOWNLOAD_ERROR,
                         GroupDownloadInfo{group, std::nullopt, std::nullopt, std::nullopt,
                                           fmt::format("Failed to download {}: {}", rel_path, error)});
            // Files fetched before the failure stay, but the manifest is not updated, so the next
            // attempt counts them as wanted and downloads them again.
            return;
        }
    }
    if (!wanted.empty()) {
        std::optional<Json> local;
        // Read again after the transfers, so the new entries are merged into the manifest as it is
        // now and not as it was before a long download.
        if (std::filesystem::exists(manifest_path)) local = load_manifest(manifest_path);
        // Without a manifest the new one lists just these files, under the version from "VERSION".
        if (!local) local = Json{{"version", get_local_version()}, {"files", Json::object()}};
        if (!local->contains("files") || !(*local)["files"].is_object()) (*local)["files"] = Json::object();
        for (const auto& path : wanted) (*local)["files"][path] = remote_files[path];
        // The key has to exist, even if empty: is_group_installed() takes a manifest without
        // "groups" as one that has every file.
        if (!local->contains("groups") || !(*local)["groups"].is_object()) (*local)["groups"] = Json::object();
        if (remote->contains("groups") && (*remote)["groups"].is_object()) {
            for (const auto& [name, description] : (*remote)["groups"].items()) (*local)["groups"][name] = description;
        }
        write_json(manifest_path, *local);
        update_checker_log().info("Group '{}' downloaded: {} files", group, wanted.size());
    }
    // Also published when nothing was wanted, so a group that is already present still gets its
    // answer.
    bus_.publish(EVENT_GROUP_DOWNLOAD_COMPLETE,
                 GroupDownloadInfo{group, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
}

}  // namespace quillane
