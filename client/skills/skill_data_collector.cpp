/*
 * Uploads skill data of users who opted in: one snapshot of a scan with the gain history, then
 * deltas once enough gains have added up. Event handlers decide under mutex_ what is due and
 * launch an upload thread, which reads the rows from the database, sends them and moves the cursor
 * in the config. A last upload time of 0 means that no snapshot has gone out yet and holds deltas
 * back. The in-flight flags allow one upload of each kind at a time. Call start to subscribe and
 * stop to unsubscribe and wait for uploads.
 */
#include "skills/skill_data_collector.h"

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

#include "api/api_errors.h"
#include "api/quillane_client.h"
#include "api/token_provider.h"
#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/error_text.h"
#include "core/events.h"
#include "core/logging.h"
#include "core/threads.h"
#include "ocr/scanner/scanner_events.h"
#include "skills/skill_data_payloads.h"
#include "skills/skill_events.h"
#include "skills/skill_store.h"

namespace quillane {

namespace {

const Logger& collector_log() {
    static const Logger& log = get_logger("SkillDataCollector");
    return log;
}

// A missing key, a value that is not a boolean or an answer that is not an object counts as false,
// so a malformed answer never opts the user in.
bool member_true(const Json& answer, const char* key) {
    if (!answer.is_object()) return false;
    const auto it = answer.find(key);
    return it != answer.end() && it->is_boolean() && it->get<bool>();
}

// One past the newest gain time sent; floor when nothing was sent.
std::int64_t cursor_after(const std::vector<SkillGainRow>& sent, std::int64_t floor) {
    // Starting one below the floor makes an empty list return the floor itself. With floor 1,
    // times 5 and 9 give 10, and no rows give 1.
    std::int64_t newest = floor - 1;
    for (const SkillGainRow& g : sent) newest = std::max(newest, g.ts);
    return newest + 1;
}

}  // namespace

SkillDataCollector::SkillDataCollector(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Database& db,
                                       TokenProvider* oauth)
    : bus_(bus), web_client_(web_client), config_(config), db_(db), oauth_(oauth) {}

// Upload threads use this object, so they must be joined before its members go. stop returns early
// when nothing is subscribed, hence the separate join.
SkillDataCollector::~SkillDataCollector() {
    stop();
    join_uploads();
}

void SkillDataCollector::start() {
    {
        // Held while subscribing, so a handler that runs early on another thread waits at the lock
        // and then finds subscriptions_ set. A second start changes nothing.
        std::lock_guard lock(mutex_);
        if (subscriptions_) return;
        Subscriptions s;
        s.scan = bus_.subscribe(EVENT_OCR_COMPLETE, [this](const SkillScanResult& r) { on_scan_complete(r); });
        s.gain = bus_.subscribe(EVENT_SKILL_GAIN, [this](const SkillGainEvent& g) { on_skill_gain(g); });
        s.config = bus_.subscribe(EVENT_CONFIG_CHANGED, [this] { on_config_changed(); });
        s.answer = bus_.subscribe(EVENT_SKILL_DATA_OPTIN_RESULT, [this](const Json& a) { on_optin_result(a); });
        subscriptions_ = s;
    }
    // After the block, because reconcile takes the lock itself.
    reconcile();
    const AppConfig c = config_.snapshot();
    collector_log().info("Started (opted_in={}, accumulated={:.1f}, last_upload={})",
                         c.skill_data_opted_in ? "True" : "False", c.skill_data_accumulated_gains,
                         c.skill_data_last_upload_ts);
}

void SkillDataCollector::stop() {
    std::optional<Subscriptions> taken;
    {
        std::lock_guard lock(mutex_);
        if (!subscriptions_) return;
        // Emptying subscriptions_ under the lock turns away handlers that are already waiting for
        // it: they find none and launch nothing more.
        taken.swap(subscriptions_);
        pending_.reset();
    }
    // Outside the lock: unsubscribing waits for a callback running on another thread, which
    // takes the lock.
    bus_.unsubscribe(EVENT_OCR_COMPLETE, taken->scan);
    bus_.unsubscribe(EVENT_SKILL_GAIN, taken->gain);
    bus_.unsubscribe(EVENT_CONFIG_CHANGED, taken->config);
    bus_.unsubscribe(EVENT_SKILL_DATA_OPTIN_RESULT, taken->answer);
    join_uploads();
}

bool SkillDataCollector::subscribed() const {
    std::lock_guard lock(mutex_);
    return subscriptions_.has_value();
}

// Joins outside the lock, because an upload thread takes it to finish and would otherwise wait
// forever. Loops until the list is empty, in case another upload was added during the joins.
void SkillDataCollector::join_uploads() {
    for (;;) {
        std::vector<Upload> uploads;
        {
            std::lock_guard lock(mutex_);
            uploads.swap(uploads_);
        }
        if (uploads.empty()) return;
        for (Upload& u : uploads) u.thread.join();
    }
}

bool SkillDataCollector::awaiting_rescan() const {
    std::lock_guard lock(mutex_);
    return awaiting_rescan_;
}

bool SkillDataCollector::has_pending_result() const {
    std::lock_guard lock(mutex_);
    return pending_.has_value();
}

bool SkillDataCollector::delta_in_flight() const {
    std::lock_guard lock(mutex_);
    return delta_in_flight_;
}

bool SkillDataCollector::opted_in() const { return config_.get(&AppConfig::skill_data_opted_in); }

// The prompt is due only for a user who has neither opted in nor answered before. With no token
// provider the sign-in condition is dropped.
bool SkillDataCollector::prompt_test() const {
    const auto [opted, shown] = config_.read([](const AppConfig& c) {
        return std::pair{c.skill_data_opted_in, c.skill_data_prompt_shown};
    });
    if (opted || shown) return false;
    return oauth_ == nullptr || oauth_->is_authenticated();
}

// A scan has one of three uses: it ends the wait for a re-scan, it serves as the first snapshot of
// an opted-in user, or it is held while the user is asked. Scans that fail is_full_and_clean are
// dropped first and so do not end the wait.
void SkillDataCollector::on_scan_complete(const SkillScanResult& result) {
    if (!is_full_and_clean(result)) return;
    {
        std::lock_guard lock(mutex_);
        if (!subscriptions_) return;
        const auto [opted, last_upload] = config_.read([](const AppConfig& c) {
            return std::pair{c.skill_data_opted_in, c.skill_data_last_upload_ts};
        });
        if (awaiting_rescan_) {
            awaiting_rescan_ = false;
            // An opt-out since the answer ends the wait: nothing is sent.
            if (!opted) return;
            collector_log().info("Re-scan complete, uploading snapshot");
            start_snapshot_locked(result);
            return;
        }
        if (opted) {
            // A failed snapshot leaves the time at 0, so the next full scan tries again; after a
            // success, scans start no further snapshot.
            if (last_upload == 0) start_snapshot_locked(result);
            return;
        }
        if (!prompt_test()) return;
        // Held until the answer arrives. A newer scan replaces it while the prompt is still open.
        pending_ = result;
    }
    // Outside the lock: a subscriber that answers at once (on this thread) must not deadlock.
    bus_.publish(EVENT_SKILL_DATA_OPTIN_PROMPT, result);
}

// Records the answer, then sends the held scan, waits for a new one or drops it. Both answers mark
// the prompt as shown, so prompt_test does not ask again.
void SkillDataCollector::on_optin_result(const Json& answer) {
    const bool accepted = member_true(answer, "accepted");
    const bool skills_changed = member_true(answer, "skills_changed");
    config_.update([accepted](AppConfig& c) {
        c.skill_data_prompt_shown = true;
        if (accepted) c.skill_data_opted_in = true;
    });
    if (!accepted) {
        collector_log().info("User declined skill data contribution");
        std::lock_guard lock(mutex_);
        pending_.reset();
        return;
    }
    collector_log().info("User opted in to skill data contribution");
    std::lock_guard lock(mutex_);
    // The held scan no longer matches the user's skills, so it is dropped and the next full scan
    // is sent in its place.
    if (skills_changed) {
        awaiting_rescan_ = true;
        pending_.reset();
        collector_log().info("Awaiting re-scan before initial upload");
        return;
    }
    // Nothing is held if no scan came before the answer or stop has cleared it; the opt-in stays
    // recorded and a later full scan can start the first snapshot.
    if (pending_ && subscriptions_) {
        SkillScanResult result = std::move(*pending_);
        pending_.reset();
        start_snapshot_locked(std::move(result));
    }
}

// Adds the gain to a counter kept in the config and launches a delta once the counter reaches
// DELTA_THRESHOLD.
void SkillDataCollector::on_skill_gain(const SkillGainEvent& gain) {
    std::lock_guard lock(mutex_);
    if (!subscriptions_) return;
    const auto [opted, last_upload] = config_.read([](const AppConfig& c) {
        return std::pair{c.skill_data_opted_in, c.skill_data_last_upload_ts};
    });
    // Gains before the first snapshot are in its history already.
    if (!opted || last_upload == 0) return;
    const double counted = config_.update([&](AppConfig& c) {
        c.skill_data_accumulated_gains += gain.amount;
        return c.skill_data_accumulated_gains;
    });
    // Gains go on being counted during an upload. After a failed delta the counter is still at or
    // over the threshold, so the next gain launches another.
    if (counted < DELTA_THRESHOLD || delta_in_flight_) return;
    // Set before the thread exists and under the lock, so two gains in quick succession cannot
    // launch two deltas.
    delta_in_flight_ = true;
    launch_locked("skill-data-delta", [this] { run_delta(); });
}

void SkillDataCollector::on_config_changed() {
    std::lock_guard lock(mutex_);
    // Without this an opt-out followed by a new opt-in would still find the old wait in place.
    if (!opted_in()) awaiting_rescan_ = false;
}

// Brings the counter into line with the gains stored since the last upload; the database wins.
// With 12.5 in the config and 14.0 stored, the counter becomes 14.0. It has no meaning before the
// first snapshot, so it is left alone then.
void SkillDataCollector::reconcile() {
    const auto [opted, last_upload, counted] = config_.read([](const AppConfig& c) {
        return std::tuple{c.skill_data_opted_in, c.skill_data_last_upload_ts, c.skill_data_accumulated_gains};
    });
    if (!opted || last_upload == 0) return;
    try {
        double stored = 0.0;
        for (const auto& [skill_id, amount] : SkillStore(db_).get_skill_gains_since(last_upload)) stored += amount;
        if (stored == counted) return;
        collector_log().debug("Reconciled accumulator: config={:.1f}, db={:.1f}", counted, stored);
        std::lock_guard lock(mutex_);
        config_.set(&AppConfig::skill_data_accumulated_gains, stored);
    } catch (...) {
        // A failed read leaves the counter as it was and does not keep start from completing.
        collector_log().debug("Accumulator not reconciled: {}", current_error_text());
    }
}

// The caller holds mutex_, which guards the flag tested here. A request that comes while a
// snapshot is under way is dropped, not queued.
void SkillDataCollector::start_snapshot_locked(SkillScanResult result) {
    // One snapshot at a time: a second would send the same history twice.
    if (snapshot_in_flight_ || !opted_in()) return;
    snapshot_in_flight_ = true;
    launch_locked("skill-data-snapshot", [this, result = std::move(result)] { run_snapshot(result); });
}

// The caller holds mutex_, which guards uploads_. The body runs on a new thread and needs no lock
// from the caller.
void SkillDataCollector::launch_locked(const char* name, std::function<void()> body) {
    // Finished uploads are joined here, so the list stays as short as the uploads under way.
    std::erase_if(uploads_, [](Upload& u) {
        // Joining under the lock cannot deadlock here: done is set after the body has returned,
        // and the body's last use of the lock is before that.
        if (!u.done->load()) return false;
        u.thread.join();
        return true;
    });
    // Shared by the thread and its list entry, so moving entries about in the vector does not
    // disturb the flag the thread writes.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread = start_thread(name, [body = std::move(body), done] {
        body();
        done->store(true);
    });
    uploads_.push_back({std::move(done), std::move(thread)});
}

void SkillDataCollector::publish_status(const char* status) {
    bus_.publish(EVENT_SKILL_DATA_UPLOAD_STATUS, Json{{"status", status}, {"type", "snapshot"}});
}

void SkillDataCollector::run_snapshot(const SkillScanResult& result) {
    // Clears the flag on every way out, exceptions included; if it stayed set, no later snapshot
    // could start. It takes the lock, so the body must not hold it when it returns.
    struct Finish {
        SkillDataCollector& self;
        ~Finish() {
            std::lock_guard lock(self.mutex_);
            self.snapshot_in_flight_ = false;
        }
    } finish{*this};
    if (!opted_in()) return;
    publish_status("uploading");
    try {
        // From time 0, which asks for the whole stored history.
        std::vector<SkillGainRow> gains = SkillStore(db_).get_skill_gains_raw(0);
        const Json payload = build_skill_data_snapshot(result, gains);
        // Asked again just before sending, since the user may have opted out while the rows were
        // read and the payload was built.
        if (!opted_in()) {
            collector_log().info("Snapshot not sent: skill data contribution was switched off");
            publish_status("error");
            return;
        }
        // No client counts as a failed upload, like a client that returns nothing.
        const std::optional<Json> reply = web_client_ ? web_client_->ingest_skill_data(payload) : std::nullopt;
        if (!reply) {
            collector_log().warning("Snapshot upload got no result (client error)");
            publish_status("error");
            return;
        }
        {
            // The same lock on_skill_gain holds while it counts, so the cursor and the counter
            // change together from its point of view.
            std::lock_guard lock(mutex_);
            config_.update([&](AppConfig& c) {
                // The floor of 1 matters for an empty history: the time becomes 1 and not 0, so
                // the snapshot counts as sent and deltas can begin.
                c.skill_data_last_upload_ts = cursor_after(gains, 1);
                c.skill_data_accumulated_gains = 0.0;
            });
        }
        collector_log().info("Snapshot uploaded: {} skills, {} gain events", payload["skills"].size(), gains.size());
        publish_status("success");
    } catch (const RateLimitError& e) {
        collector_log().warning("Snapshot upload failed (will retry): {}", e.what());
        publish_status("error");
    } catch (const ServerError& e) {
        collector_log().warning("Snapshot upload failed (will retry): {}", e.what());
        publish_status("error");
    } catch (...) {
        collector_log().error("Snapshot upload failed: {}", current_error_text());
        publish_status("error");
    }
}

// Sends the gains since the cursor. Unlike a snapshot it publishes no status, so its outcome shows
// only in the log.
void SkillDataCollector::run_delta() {
    struct Finish {
        SkillDataCollector& self;
        ~Finish() {
            std::lock_guard lock(self.mutex_);
            self.delta_in_flight_ = false;
        }
    } finish{*this};
    if (!opted_in()) return;
    try {
        const std::int64_t since = config_.get(&AppConfig::skill_data_last_upload_ts);
        const std::vector<SkillGainRow> gains = SkillStore(db_).get_skill_gains_raw(since);
        // The counter reached the threshold but no rows are stored. Resetting it keeps every
        // further gain from launching another empty delta; the cursor stays where it is.
        if (gains.empty()) {
            {
                std::lock_guard lock(mutex_);
                config_.set(&AppConfig::skill_data_accumulated_gains, 0.0);
            }
            return;
        }
        const Json payload = build_skill_data_delta(since, gains);
        if (!opted_in()) {
            collector_log().info("Delta not sent: skill data contribution was switched off");
            return;
        }
        const std::optional<Json> reply = web_client_ ? web_client_->ingest_skill_data(payload) : std::nullopt;
        // Cursor and counter stay as they are, so the next delta covers the same gains again
        // together with newer ones.
        if (!reply) {
            collector_log().warning("Delta upload got no result (client error)");
            return;
        }
        {
            std::lock_guard lock(mutex_);
            config_.update([&](AppConfig& c) {
                // Moves past the newest row that was sent, not to the present time, so the cursor
                // depends on the uploaded data and not on how long the upload took.
                c.skill_data_last_upload_ts = cursor_after(gains, since);
                c.skill_data_accumulated_gains = 0.0;
            });
        }
        collector_log().info("Delta uploaded: {} gain events", gains.size());
    } catch (const RateLimitError& e) {
        collector_log().warning("Delta upload failed (will retry next threshold): {}", e.what());
    } catch (const ServerError& e) {
        collector_log().warning("Delta upload failed (will retry next threshold): {}", e.what());
    } catch (...) {
        collector_log().error("Delta upload failed: {}", current_error_text());
    }
}

}  // namespace quillane
