/*
 * Keeps a local list of JSON records in step with a service. Edits reported to mark_dirty() start
 * a timer; push() then copies the changed records into a job for a worker thread, and apply_push()
 * takes in the answers on the GUI thread. poll_now() fetches the service's list in the background
 * and merge() joins it with the local one. Ids pass through dirty_, in_flight_ and unsent_, saved_
 * holds the server time last seen for each, and generation_ exposes lists fetched around a push.
 * Call load_local() before start(), so that leftover changes get scheduled.
 */
#include "api/tool_sync_manager.h"

#include <exception>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "core/durable_file.h"
#include "core/json_field.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

namespace {

const Logger& sync_log() { return get_logger("ToolSync"); }

bool is_local_id(const std::string& id) { return id.rfind(SYNC_LOCAL_PREFIX, 0) == 0; }

// Gives nullopt both for a missing file and for one that does not parse; only the second is
// logged, as a first run has no file yet.
std::optional<Json> read_json_file(const std::filesystem::path& file) {
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string problem;
    Json parsed = parse_json(text.str(), &problem);
    if (parsed.is_discarded()) {
        sync_log().warning("Could not read {}: {}", file.string(), problem);
        return std::nullopt;
    }
    return parsed;
}

// Runs fn on the GUI thread after the events of this moment, while the manager exists.
template <class Fn>
void post_to(QPointer<ToolSyncManager> target, Fn fn) {
    // Without an application object there is no event loop to deliver to, so the result is
    // dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [target = std::move(target), fn = std::move(fn)]() mutable {
            if (target) fn(target.data());
        },
        Qt::QueuedConnection);
}

}  // namespace

// One push: the records taken on the GUI thread and what the service answered for each.
struct ToolSyncManager::PushJob {
    // Two members tell three endings apart: not sent (the call threw or was never reached), sent
    // without a result (no answer), and sent with the record the service returned.
    struct Item {
        std::string id;
        Json record;
        std::optional<Json> result;
        bool sent = false;
    };
    std::vector<Item> items;
    std::optional<std::string> error;  // what ended the batch early
    // flush() may apply a job whose queued delivery is still to come; whichever gets there first
    // sets this and the other does nothing.
    std::atomic<bool> applied{false};
};

ToolSyncManager::ToolSyncManager(SyncIO io, std::filesystem::path cache_path, QObject* parent)
    : ToolSyncManager(std::move(io), std::move(cache_path), Options{}, parent) {}

ToolSyncManager::ToolSyncManager(SyncIO io, std::filesystem::path cache_path, Options options, QObject* parent)
    : QObject(parent), io_(std::move(io)), cache_path_(std::move(cache_path)), options_(options) {
    // Fills in a label so that merge() can call record_label without checking for it.
    if (!io_.record_label)
        io_.record_label = [](const Json& record) {
            const Json& name = json_member(record, "name");
            return name.is_string() ? name.get<std::string>() : std::string("record");
        };
    save_timer_ = new QTimer(this);
    // Single shot, and restarted by each mark_dirty(): a run of quick edits leads to one push,
    // save_debounce_ms after the last of them.
    save_timer_->setSingleShot(true);
    save_timer_->setInterval(options_.save_debounce_ms);
    connect(save_timer_, &QTimer::timeout, this, [this] { push(); });
    poll_timer_ = new QTimer(this);
    poll_timer_->setInterval(options_.poll_interval_ms);
    connect(poll_timer_, &QTimer::timeout, this, [this] { poll_now(); });
}

ToolSyncManager::~ToolSyncManager() { stop(); }

// Sits beside the cache: data/plans.json gets data/plans.dirty.json.
std::filesystem::path ToolSyncManager::dirty_file() const {
    return cache_path_.parent_path() / (cache_path_.stem().string() + ".dirty.json");
}

std::string ToolSyncManager::id_of(const Json& record) const {
    if (!io_.record_id) return {};
    return io_.record_id(record).value_or(std::string());
}

std::string ToolSyncManager::stamp_of(const Json& record) const {
    if (!io_.record_timestamp) return {};
    return io_.record_timestamp(record).value_or(std::string());
}

// The pointer leads into records_ and is good only until that list is changed. An empty id finds
// nothing, so records without one are never mixed up.
Json* ToolSyncManager::find(const std::string& id) {
    if (id.empty()) return nullptr;
    for (Json& record : records_)
        if (id_of(record) == id) return &record;
    return nullptr;
}

// An id counts as changed until the service has confirmed it, so those being sent and those left
// unanswered are included.
bool ToolSyncManager::is_dirty(const std::string& id) const {
    return dirty_.count(id) > 0 || unsent_.count(id) > 0 || in_flight_.count(id) > 0;
}

bool ToolSyncManager::save_scheduled() const { return save_timer_->isActive(); }

bool ToolSyncManager::polling() const { return poll_timer_->isActive(); }

void ToolSyncManager::start() {
    poll_timer_->start();
    if (!dirty_.empty() || !unsent_.empty()) save_timer_->start();
}

void ToolSyncManager::stop() {
    save_timer_->stop();
    poll_timer_->stop();
}

Json ToolSyncManager::load_local() {
    const std::optional<Json> stored = read_json_file(cache_path_);
    // Anything but an array is treated as no cache, and records_ keeps what it had.
    if (!stored || !stored->is_array()) return Json::array();
    records_ = *stored;
    saved_.clear();
    for (const Json& record : records_)
        if (const std::string id = id_of(record); !id.empty()) saved_[id] = stamp_of(record);
    // The records a past run could not push are pushed now and count as changed until then; the
    // server time they were last seen at comes with them (the cached record's own time is that of
    // its last edit here).
    if (const std::optional<Json> left = read_json_file(dirty_file()); left && left->is_object())
        for (const auto& [id, seen] : left->items()) {
            // An id whose record is no longer in the cache has nothing to push.
            if (find(id) == nullptr) continue;
            dirty_.insert(id);
            if (seen.is_string()) saved_[id] = seen.get<std::string>();
        }
    return records_;
}

// Stores the list but marks nothing as changed; without mark_dirty() an edit would not be pushed.
void ToolSyncManager::write_local(const Json& records) {
    records_ = records.is_array() ? records : Json::array();
    write_files();
}

void ToolSyncManager::write_files() {
    try {
        // Invalid UTF-8 is replaced instead of making dump() throw, so one bad name cannot stop
        // the whole cache from being written.
        replace_file(cache_path_, records_.dump(2, ' ', false, Json::error_handler_t::replace), false);
    } catch (const std::exception& error) {
        sync_log().warning("Local cache write failed: {}", error.what());
        emit sync_error(QString::fromStdString(std::string("Local cache write failed: ") + error.what()));
    }
    write_dirty_file();
}

void ToolSyncManager::write_dirty_file() {
    Json ids = Json::object();  // id -> the server time last seen for it
    // Ids being sent are listed too: if the program ends in mid-push, the next start sends them
    // again.
    std::set<std::string> all = dirty_;
    all.insert(unsent_.begin(), unsent_.end());
    all.insert(in_flight_.begin(), in_flight_.end());
    for (const std::string& id : all) {
        auto seen = saved_.find(id);
        ids[id] = seen == saved_.end() ? std::string() : seen->second;
    }
    std::error_code ignored;
    try {
        if (ids.empty()) {
            std::filesystem::remove(dirty_file(), ignored);
        } else {
            replace_file(dirty_file(), ids.dump(), false);
        }
    } catch (const std::exception& error) {
        sync_log().warning("Writing {} failed: {}", dirty_file().string(), error.what());
    }
}

void ToolSyncManager::mark_dirty(const std::string& id) {
    if (id.empty()) return;
    dirty_.insert(id);
    // Written at once, not when the timer fires, so an edit survives a crash during the delay.
    write_dirty_file();
    save_timer_->start();
}

// --- Push ---------------------------------------------------------------------------------------

void ToolSyncManager::run_push_calls(PushJob& job) const {
    for (PushJob::Item& item : job.items) {
        try {
            // A local id means that the service has not seen the record, so it is created; any
            // other is saved under its id.
            item.result = is_local_id(item.id) ? io_.create_remote(item.record) : io_.save_remote(item.id, item.record);
            item.sent = true;
        } catch (const std::exception& error) {
            // The first exception ends the batch. Items after it keep sent as false, and
            // apply_push() puts them back among the changed ones.
            job.error = error.what();
            return;
        }
    }
}

void ToolSyncManager::push() {
    if (save_in_flight_) return;  // the ids stay dirty; the push's end starts another
    std::set<std::string> ids = dirty_;
    ids.insert(unsent_.begin(), unsent_.end());
    if (ids.empty()) return;
    // Emptied before sending, so that whatever is in dirty_ when the push ends was edited
    // meanwhile.
    dirty_.clear();
    unsent_.clear();
    auto job = std::make_shared<PushJob>();
    for (const std::string& id : ids) {
        const Json* record = find(id);
        if (record == nullptr) continue;  // deleted meanwhile
        // The job gets a copy, so the worker never touches records_, which the GUI thread may go
        // on changing.
        job->items.push_back({id, *record, std::nullopt, false});
        in_flight_.insert(id);
    }
    save_in_flight_ = true;
    // Raised here and again when the push ends, so a poll begun before or during it no longer
    // matches in merge().
    ++generation_;
    emit saving_state_changed(true);
    write_dirty_file();
    push_job_ = job;
    if (save_thread_.joinable()) save_thread_.join();  // the last push is over: its result was applied
    QPointer<ToolSyncManager> self(this);
    save_thread_ = start_jthread("tool-sync-save", [this, self, job](std::stop_token) {
        run_push_calls(*job);  // reads io_ only, which never changes
        post_to(self, [job](ToolSyncManager* manager) { manager->apply_push(job); });
    });
}

void ToolSyncManager::apply_push(const std::shared_ptr<PushJob>& job) {
    if (job->applied.exchange(true)) return;
    for (const PushJob::Item& item : job->items) {
        in_flight_.erase(item.id);
        if (!item.sent) {
            dirty_.insert(item.id);  // the batch ended before it: it goes with the next push
            continue;
        }
        Json* record = find(item.id);
        // Kept apart from dirty_ on purpose: only dirty_ restarts the timer after a push, so an
        // unreachable service is not asked again and again.
        if (!item.result) {
            // No answer (signed out, the service down): sent again with the next push.
            if (record != nullptr) unsent_.insert(item.id);
            continue;
        }
        const std::string stamp = stamp_of(*item.result);
        if (is_local_id(item.id)) {
            const std::string new_id = id_of(*item.result);
            if (record != nullptr) {
                // The record takes on the service's id in place. With local id L and an answer
                // holding 17, L becomes 17 here, and pending changes and the signal follow.
                if (!new_id.empty()) (*record)["id"] = new_id;
                if (!stamp.empty()) (*record)["last_update"] = stamp;
            }
            const std::string id = new_id.empty() ? item.id : new_id;
            if (!stamp.empty()) saved_[id] = stamp;
            if (!new_id.empty()) {
                // Changes made while the create was out belong to the record under its new id.
                if (dirty_.erase(item.id) > 0) dirty_.insert(new_id);
                if (unsent_.erase(item.id) > 0) unsent_.insert(new_id);
                emit plan_saved(QString::fromStdString(item.id), QString::fromStdString(new_id));
            }
        } else if (!stamp.empty()) {
            saved_[item.id] = stamp;
            if (record != nullptr) (*record)["last_update"] = stamp;
            emit record_stamped(QString::fromStdString(item.id), QString::fromStdString(stamp));
        }
    }
    in_flight_.clear();
    if (job->error) {
        sync_log().warning("Save failed: {}", *job->error);
        emit sync_error(QString::fromStdString("Save failed: " + *job->error));
        write_dirty_file();
    } else {
        write_files();
    }
    // A job made by flush() is not held in push_job_, hence the comparison.
    if (push_job_ == job) push_job_.reset();
    save_in_flight_ = false;
    ++generation_;
    emit saving_state_changed(false);
    // Changes made during the push go out without waiting for another edit.
    if (!dirty_.empty()) save_timer_->start();
}

void ToolSyncManager::flush() {
    save_timer_->stop();
    if (save_thread_.joinable()) {
        save_thread_.join();
        // Applied directly, because the queued delivery needs an event loop that may not run
        // again.
        if (push_job_) apply_push(push_job_);
    }
    if (!dirty_.empty() || !unsent_.empty()) {
        // The program is ending: the pending push is made now, on this thread.
        std::set<std::string> ids = dirty_;
        ids.insert(unsent_.begin(), unsent_.end());
        dirty_.clear();
        unsent_.clear();
        auto job = std::make_shared<PushJob>();
        for (const std::string& id : ids)
            if (const Json* record = find(id)) {
                job->items.push_back({id, *record, std::nullopt, false});
                in_flight_.insert(id);
            }
        write_dirty_file();  // if the push is cut off, the next start makes it
        save_in_flight_ = true;
        // Runs on the calling thread and blocks it until the calls are done.
        run_push_calls(*job);
        apply_push(job);
    }
    write_files();
}

// --- Poll and merge -----------------------------------------------------------------------------

void ToolSyncManager::poll_now() {
    // Taken before the fetch starts; merge() compares it with the value at delivery.
    const std::uint64_t generation = generation_;
    QPointer<ToolSyncManager> self(this);
    polls_.post("tool-sync-poll", [this, self, generation](std::stop_token) {
        std::optional<Json> list;
        std::optional<std::string> error;
        try {
            list = io_.fetch_remote();  // reads io_ only, which never changes
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        if (error) {
            post_to(self, [error](ToolSyncManager* manager) {
                sync_log().warning("Sync fetch failed: {}", *error);
                emit manager->sync_error(QString::fromStdString("Sync fetch failed: " + *error));
            });
        } else if (list) {
            post_to(self, [list = std::move(*list), generation](ToolSyncManager* manager) mutable {
                try {
                    manager->merge(std::move(list), generation);
                } catch (const std::exception& failure) {
                    sync_log().warning("Sync fetch failed: {}", failure.what());
                    emit manager->sync_error(
                        QString::fromStdString(std::string("Sync fetch failed: ") + failure.what()));
                }
            });
        }
    });
}

void ToolSyncManager::merge(Json server, std::uint64_t generation) {
    ++polls_answered_;
    // A push that began or ended since the fetch started makes its list older than ours.
    if (save_in_flight_ || generation != generation_ || !server.is_array()) return;
    // The local records' ids, read once; a server record finds the first local one of its id.
    std::vector<std::string> local_ids;
    local_ids.reserve(records_.size());
    std::unordered_map<std::string, std::size_t> local_at;
    for (std::size_t i = 0; i < records_.size(); ++i) {
        local_ids.push_back(id_of(records_[i]));
        // emplace() keeps the first entry, so a later local record with the same id does not
        // displace it.
        if (!local_ids.back().empty()) local_at.emplace(local_ids.back(), i);
    }
    std::vector<bool> taken(records_.size(), false);  // moved into the merged list
    std::set<std::string> listed;
    Json merged = Json::array();
    struct Conflict {
        std::string id;
        Json local;
        Json remote;
    };
    std::vector<Conflict> conflicts;
    for (Json& remote : server) {
        const std::string id = id_of(remote);
        // Server records without an id are skipped, as are repeats of one already listed.
        if (id.empty() || !listed.insert(id).second) continue;
        const std::string server_stamp = stamp_of(remote);
        auto at = local_at.find(id);
        if (at == local_at.end()) {
            merged.push_back(std::move(remote));
            saved_[id] = server_stamp;
            continue;
        }
        Json& local = records_[at->second];
        auto remembered = saved_.find(id);
        const std::string seen = remembered == saved_.end() ? std::string() : remembered->second;
        // A change on the server is assumed only if both times are known and differ. Seen t1 and
        // now t2: an unedited record is replaced, an edited one becomes a conflict. If either is
        // unknown, the local record stays.
        if (!seen.empty() && !server_stamp.empty() && seen != server_stamp) {
            if (dirty_.count(id) > 0 || unsent_.count(id) > 0) {
                // The local record must be copied here before the next line moves it away. saved_
                // is left at the old time, so the difference is still noticed by the next poll.
                conflicts.push_back({id, local, std::move(remote)});
                merged.push_back(std::move(local));
                taken[at->second] = true;
            } else {
                merged.push_back(std::move(remote));
                saved_[id] = server_stamp;
            }
        } else {
            merged.push_back(std::move(local));
            taken[at->second] = true;
        }
    }
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (taken[i]) continue;
        const std::string& id = local_ids[i];
        // What is left had no match or was replaced. Records never sent stay; a record the server
        // does not list is dropped, with a warning if it had changes.
        if (id.empty() || is_local_id(id)) {
            merged.push_back(std::move(records_[i]));
        } else if (listed.count(id) == 0 && (dirty_.count(id) > 0 || unsent_.count(id) > 0)) {
            sync_log().warning("{} was changed here but the server no longer lists it; it is dropped",
                               io_.record_label(records_[i]));
            dirty_.erase(id);
            unsent_.erase(id);
        }
    }
    records_ = std::move(merged);
    write_files();
    emit plans_replaced(records_);
    for (const Conflict& conflict : conflicts)
        emit conflict_detected(QString::fromStdString(conflict.id), conflict.local, conflict.remote);
}

// Keeping the local version simply schedules a push. Otherwise the change marks go, and since
// saved_ still holds the old time, the next accepted poll takes the server's record.
void ToolSyncManager::resolve_conflict(const std::string& id, bool keep_local) {
    if (keep_local) {
        mark_dirty(id);
        return;
    }
    dirty_.erase(id);
    unsent_.erase(id);
    write_dirty_file();
    poll_now();
}

}  // namespace quillane
