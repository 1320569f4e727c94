#pragma once
// Keeps a release build current by delta updates: every hour the installed manifest is compared
// with the update server's; an update is reported, its added and changed files are downloaded
// into "_update" beside the program and checked against their SHA-256, and the user's apply
// request starts the apply script and quits. Also serves the optional file groups ("video").
//
// Runs on the thread "update-checker"; group downloads on "download-group-<name>". The checker
// owns these threads: stop() ends their waits and calls, and the destructor joins them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/event_bus.h"
#include "core/json.h"
#include "updater/update_manifest.h"

namespace quillane {

class HttpTransport;
class SharedConfig;

struct UpdaterOptions {
    // The install folder; by default the executable's folder in a release build, none otherwise.
    std::optional<std::filesystem::path> app_dir;
    // File name of the program the apply script restarts; by default the running executable's.
    std::string exe_name;
    // Quits the windowed application after the apply script was started.
    std::function<void()> quit;
    // The process the apply script waits for; 0 is this one.
    long pid = 0;
    std::chrono::milliseconds initial_delay{5000};
    std::chrono::milliseconds check_interval{3'600'000};
    std::chrono::milliseconds retry_interval{300'000};
};

class UpdateChecker {
public:
    enum class CheckResult { UpToDate, Unreachable, UpdateAvailable, Failed };

    UpdateChecker(SharedConfig& config, EventBus& bus, UpdaterOptions options = {});
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    void start();
    // Any thread, any number of times.
    void stop();

    // One check (the run loop's step); publishes EVENT_UPDATE_AVAILABLE when there is an update.
    CheckResult check();
    // Downloads the update of the last check into the staging folder; true when it is ready.
    bool download();
    // The handler of EVENT_UPDATE_APPLY.
    void apply();
    // Logs and removes what an earlier apply left behind (only when "_update.log" exists).
    void cleanup_previous_update();

    bool is_group_installed(const std::string& group) const;
    std::uint64_t get_group_download_size(const std::string& group);
    // Returns at once; the download runs on "download-group-<group>".
    void download_group(const std::string& group);
    // The group download itself, on the calling thread.
    void run_group_download(const std::string& group);

    bool running() const { return running_.load(); }

private:
    void run_loop();
    bool wait_for(std::chrono::milliseconds delay);
    std::shared_ptr<const Json> fetch_remote_manifest();
    std::string fetch_file(const std::string& rel_path, const Json& entry, const std::filesystem::path& target);
    std::string url_for(const std::string& tail) const;
    std::set<std::string> skipped_groups() const;

    SharedConfig& config_;
    EventBus& bus_;
    UpdaterOptions options_;
    std::optional<std::filesystem::path> app_dir_;
    std::string platform_;
    std::unique_ptr<HttpTransport> http_;
    SubscriptionId apply_subscription_ = 0;
    std::atomic<bool> subscribed_{false};

    std::atomic<bool> running_{false};
    std::atomic<bool> stop_requested_{false};
    std::mutex wait_mutex_;  // guards the stop wake-up of the waits
    std::condition_variable wait_cv_;
    std::atomic<bool> thread_done_{true};

    mutable std::mutex state_mutex_;               // guards remote_manifest_, diff_ and skipped_
    std::shared_ptr<const Json> remote_manifest_;  // replaced whole, read by the group workers
    ManifestDiff diff_;
    std::set<std::string> skipped_;
    std::atomic<bool> download_complete_{false};

    // Last: joined while everything the threads use is still there.
    std::mutex threads_mutex_;  // guards loop_thread_ and group_threads_
    std::jthread loop_thread_;
    std::vector<std::jthread> group_threads_;
};

}  // namespace quillane
