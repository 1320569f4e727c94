/*
 * Sets up both sides of an update in one object: install() writes the local state, serve() scripts
 * the remote one, and options() points the updater at the folder. The constructor subscribes to
 * the update and group events before a test can start any work, so early events are recorded too.
 * Handlers append to one list under a mutex, and events(), payloads() and wait_for_event() read it
 * under the same mutex.
 */
#pragma once
// An install folder, a fake update server and a bus that records what the updater publishes.
#include <openssl/evp.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/json.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "updater/install_info.h"
#include "updater/update_checker.h"
#include "updater/update_events.h"

namespace quillane::testing {

// Where the service keeps this platform's release: "/client/<platform>/<rest>".
inline std::string release_path(const std::string& rest) { return "/client/" + get_platform() + "/" + rest; }

inline std::string sha256_hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first, so byte 0x3f becomes "3f". SHA-256 gives 32 bytes and therefore 64
        // lower-case digits.
        text += DIGITS[digest[i] >> 4];
        text += DIGITS[digest[i] & 0xf];
    }
    return text;
}

// Hash and size come from the same content, so the entry matches a file served or installed with
// that content. Without a group the key is left out, not stored empty.
inline Json file_entry(const std::string& content, const std::string& group = "") {
    Json entry{{"sha256", sha256_hex(content)}, {"size", content.size()}};
    if (!group.empty()) entry["group"] = group;
    return entry;
}

class UpdaterFixture {
public:
    TempDir root;
    // Must stay declared after root, because its initializer calls root.path() and members are
    // built in declaration order.
    std::filesystem::path app_dir;
    FakeService service;
    SharedConfig config;
    EventBus bus;

    explicit UpdaterFixture(const std::string& install_name = "install") : app_dir(root.path() / install_name) {
        std::filesystem::create_directories(app_dir);
        config.set(&AppConfig::quillane_base_url, service.base_url() + "/");
        for (auto event : {EVENT_UPDATE_AVAILABLE.name, EVENT_UPDATE_PROGRESS.name, EVENT_UPDATE_READY.name,
                           EVENT_UPDATE_ERROR.name, EVENT_GROUP_DOWNLOAD_PROGRESS.name,
                           EVENT_GROUP_DOWNLOAD_COMPLETE.name, EVENT_GROUP_DOWNLOAD_ERROR.name}) {
            // The handler captures this, so the fixture must outlive whatever publishes on the
            // bus. The name is copied into the handler because the loop variable is gone by the
            // time an event arrives.
            bus.subscribe(event, [this, name = std::string(event)](const Payload& payload) {
                {
                    std::lock_guard lock(mutex_);
                    events_.push_back({name, payload.to_json()});
                }
                // Notifies after the inner block has released the mutex, so a woken waiter can
                // take it at once.
                changed_.notify_all();
            });
        }
    }

    UpdaterOptions options() {
        UpdaterOptions options;
        options.app_dir = app_dir;
        options.exe_name = "quillane";
        return options;
    }

    // Serves the remote manifest and the files it names under this platform's release folder.
    void serve(const Json& manifest, const std::map<std::string, std::string>& files) {
        service.reply("GET", release_path("manifest.json"), 200, manifest.dump());
        // The manifest and the files are not checked against each other, so a test can serve
        // content that disagrees with its manifest.
        for (const auto& [path, content] : files)
            service.script("GET", release_path("") + path,
                           {FakeService::Reply(200, content, "application/octet-stream")});
        // The changelog sits beside the platform folders, not inside one.
        service.reply("GET", "/client/changelog.json", 200, R"([{"version": "2.0.0", "notes": "new"}])");
    }

    void install(const Json& manifest, const std::map<std::string, std::string>& files) {
        for (const auto& [path, content] : files) {
            // A path such as "lib/a.so" needs its folder before the file can be written.
            std::filesystem::create_directories((app_dir / path).parent_path());
            write_file(app_dir / path, content);
        }
        write_file(app_dir / "manifest.json", manifest.dump(2));
    }

    struct Event {
        std::string name;
        Json payload;
    };
    // Returns a copy, so callers can walk it while handlers keep appending.
    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Json> payloads(std::string_view name) const {
        std::vector<Json> out;
        // events() takes the lock itself. Holding mutex_ here as well would deadlock, as it is not
        // recursive.
        for (const auto& e : events())
            if (e.name == name) out.push_back(e.payload);
        return out;
    }
    // Blocks until an event of that name arrived (or the deadline passed).
    bool wait_for_event(std::string_view name, std::chrono::seconds deadline = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        // The list is searched before the first sleep, so an event that has already arrived
        // returns true at once. For the same reason, a second wait for the same name does not wait
        // for a new event.
        return changed_.wait_for(lock, deadline, [&] {
            for (const auto& e : events_)
                if (e.name == name) return true;
            return false;
        });
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;  // guards events_
    std::condition_variable changed_;
    std::vector<Event> events_;
};

}  // namespace quillane::testing
