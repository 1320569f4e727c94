#pragma once
// The opt-in skill-data contribution. After the first full and clean scan while signed in the
// collector asks once (the skills page shows the dialog on the GUI thread and publishes the answer);
// with consent it uploads one snapshot of the scan with the whole stored gain history on
// "skill-data-snapshot", then a delta of the gains stored since on "skill-data-delta" each time
// another DELTA_THRESHOLD points of gains were counted, one delta at a time.
//
// Its state lives in the configuration: skill_data_opted_in, skill_data_prompt_shown,
// skill_data_accumulated_gains and skill_data_last_upload_ts. The last is the upload cursor: after
// a success it moves to one past the newest gain time sent (1 when a snapshot carried no gains), so
// gains stored while a request was out go with the next delta and none goes twice; 0 means no
// snapshot yet. Consent is read from the configuration before an upload starts and again on its
// thread before it sends: after an opt-out nothing goes out.
//
// Handlers run on their publishers' threads (scans on "ocr-scan", gains on the chat watcher's, the
// answer on the GUI thread). The collector owns its upload threads and joins them in stop; the
// shutdown closes the web client first, so a request under way ends at once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/event_bus.h"
#include "core/json.h"
#include "core/worker.h"
#include "ocr/scanner/skill_records.h"

namespace quillane {

class Database;
class QuillaneClient;
class SharedConfig;
class TokenProvider;
struct SkillGainEvent;

inline constexpr double DELTA_THRESHOLD = 1000.0;

class SkillDataCollector : public Worker {
public:
    // oauth, when given, must report a signed-in user before the collector asks; web_client absent
    // means every upload gets no result.
    SkillDataCollector(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Database& db,
                       TokenProvider* oauth = nullptr);
    ~SkillDataCollector() override;

    std::string worker_name() const override { return "SkillDataCollector"; }
    // Subscribes and reconciles the gain count with the store.
    void start() override;
    // Unsubscribes and waits for the uploads under way. Safe twice and from two threads at once.
    void stop() override;

    bool subscribed() const;
    // Returns once every upload started so far has finished.
    void join_uploads();

    bool awaiting_rescan() const;
    bool has_pending_result() const;
    bool delta_in_flight() const;

private:
    struct Subscriptions {
        SubscriptionId scan = 0;
        SubscriptionId gain = 0;
        SubscriptionId config = 0;
        SubscriptionId answer = 0;
    };
    struct Upload {
        std::shared_ptr<std::atomic<bool>> done;
        std::thread thread;
    };

    void on_scan_complete(const SkillScanResult& result);
    void on_optin_result(const Json& answer);
    void on_skill_gain(const SkillGainEvent& gain);
    void on_config_changed();

    bool opted_in() const;
    bool prompt_test() const;
    void reconcile();

    // Callers hold mutex_.
    void start_snapshot_locked(SkillScanResult result);
    void launch_locked(const char* name, std::function<void()> body);

    void run_snapshot(const SkillScanResult& result);
    void run_delta();
    void publish_status(const char* status);

    EventBus& bus_;
    QuillaneClient* web_client_;
    SharedConfig& config_;
    Database& db_;
    TokenProvider* oauth_;

    // Guards everything below, and every change of the accumulated gains and the upload cursor.
    mutable std::mutex mutex_;
    std::optional<Subscriptions> subscriptions_;  // set while started
    bool awaiting_rescan_ = false;
    std::optional<SkillScanResult> pending_;
    bool delta_in_flight_ = false;
    bool snapshot_in_flight_ = false;
    std::vector<Upload> uploads_;
};

}  // namespace quillane
