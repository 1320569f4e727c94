/*
 * Keeps a map of skill points in memory in step with a local store and a remote service. Each
 * changing operation takes the operation lock, updates the map under the data lock, writes the
 * store, and then uploads the whole map if there is a service. Corrections, scans and imports are
 * stored as dirty first; an accepted upload writes the same values again as clean, and after a
 * failed one the dirty rows wait for the next sync to merge and push them. The data lock is
 * released before store and network calls, so plain reads don't wait on either. Metadata and ranks
 * are fetched on first use, each behind a load lock of its own.
 */
#include "skills/skill_data_manager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "core/logging.h"
#include "core/text_format.h"
#include "skills/skill_store.h"

namespace quillane {
namespace {

const Logger& skill_sync_log() {
    static const Logger& logger = get_logger("SkillSync");
    return logger;
}

// isfinite rejects NaN and both infinities, which must not reach the store or the service; 0 is a
// valid value.
bool acceptable_points(double points) { return std::isfinite(points) && points >= 0; }

Json values_json(const std::map<std::string, double>& values) { return json_object_of_distinct(values); }

// The readings as one value each, in scan order (a later reading of a skill replaces an earlier one).
Json readings_json(const std::vector<SkillReading>& readings) {
    Json out = Json::object();
    for (const SkillReading& reading : readings)
        if (!reading.points_unreadable) out[reading.skill_name] = reading.current_points;
    return out;
}

}  // namespace

SkillDataManager::SkillDataManager(DataClient& data_client, QuillaneClient* service_client, Database* database)
    : data_client_(data_client),
      service_(service_client),
      store_(database ? std::make_unique<SkillStore>(*database) : nullptr) {}

// Defined here, where SkillStore is a complete type: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
SkillDataManager::~SkillDataManager() = default;

// Returns the held lock, so the caller must keep it in a local until its last write. The mutex is
// not recursive: helpers that run inside an operation, such as sync_to_remote and
// persist_local_values, must not call this again. It is taken before mutex_, never while holding
// it.
std::unique_lock<std::mutex> SkillDataManager::begin_operation() {
    // Counted before blocking, so an operation shows up as waiting while another holds the lock; a
    // caller that finds the lock free is counted only for a moment.
    ++waiting_operations_;
    std::unique_lock lock(operation_mutex_);
    --waiting_operations_;
    return lock;
}

// ---- reads ----

std::map<std::string, double> SkillDataManager::skill_values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

double SkillDataManager::get_skill_value(const std::string& skill_name) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(skill_name);
    // An unknown skill reads as 0.0, the same as a skill held at 0; a caller that must tell them
    // apart needs the map from skill_values.
    return found == values_.end() ? 0.0 : found->second;
}

std::map<std::string, double> SkillDataManager::get_all_values() const { return skill_values(); }

void SkillDataManager::set_live_value(const std::string& skill_name, double points) {
    std::lock_guard lock(mutex_);
    live_values_[skill_name] = points;
}

std::map<std::string, double> SkillDataManager::live_values() const {
    std::lock_guard lock(mutex_);
    return live_values_;
}

void SkillDataManager::clear_live_values() {
    std::lock_guard lock(mutex_);
    live_values_.clear();
}

// ---- metadata and ranks ----

void SkillDataManager::ensure_metadata() {
    // Held across the whole load, so a second first-time reader waits here and then finds the flag
    // set instead of fetching again. The inner block must end before refresh_metadata, which locks
    // mutex_ itself.
    std::lock_guard load(metadata_load_mutex_);
    {
        std::lock_guard lock(mutex_);
        if (metadata_loaded_) return;
    }
    refresh_metadata();
}

std::vector<SkillMeta> SkillDataManager::skill_metadata() {
    ensure_metadata();
    std::lock_guard lock(mutex_);
    return skill_metadata_;
}

std::vector<ProfessionMeta> SkillDataManager::professions() {
    ensure_metadata();
    std::lock_guard lock(mutex_);
    return professions_;
}

bool SkillDataManager::refresh_metadata() {
    // Each list replaces its predecessor only once it is built, so a failure keeps what it held.
    bool ok = true;
    std::size_t skill_count = 0;
    std::size_t profession_count = 0;
    try {
        // Fetched and parsed before mutex_ is taken, so readers of values aren't held up by the
        // request.
        JsonPtr skills = data_client_.get_skills();
        auto built = skill_metadata_from_api(skills ? *skills : Json());
        std::lock_guard lock(mutex_);
        skill_metadata_ = std::move(built);
        skill_count = skill_metadata_.size();
    } catch (const std::exception& e) {
        skill_sync_log().error("Failed to refresh metadata: {}", e.what());
        ok = false;
    }
    // The professions are requested only after the skills succeeded. If they then fail, the new
    // skill list stays next to the earlier professions and the result is false.
    if (ok) {
        try {
            JsonPtr professions = data_client_.get_professions();
            auto built = professions_from_api(professions ? *professions : Json());
            std::lock_guard lock(mutex_);
            professions_ = std::move(built);
            profession_count = professions_.size();
        } catch (const std::exception& e) {
            skill_sync_log().error("Failed to refresh metadata: {}", e.what());
            ok = false;
        }
    }
    {
        // Set after a failure too: later reads return what is held rather than repeating a failing
        // request each time. A direct call of refresh_metadata still tries again.
        std::lock_guard lock(mutex_);
        metadata_loaded_ = true;
    }
    if (ok) skill_sync_log().info("Metadata refreshed: {} skills, {} professions", skill_count, profession_count);
    return ok;
}

Json SkillDataManager::skill_ranks() {
    std::lock_guard load(ranks_load_mutex_);
    {
        std::lock_guard lock(mutex_);
        if (ranks_) return *ranks_;
    }
    JsonPtr fetched = data_client_.get_skill_ranks();
    // A null answer is cached as an empty list and not asked for again. If the fetch throws,
    // ranks_ stays unset and the next call fetches once more.
    Json ranks = fetched && !fetched->is_null() ? *fetched : Json::array();
    std::lock_guard lock(mutex_);
    ranks_ = ranks;
    return ranks;
}

// ---- persistence and upload ----

void SkillDataManager::persist_local_values(const Json& values, const std::string& source, bool dirty,
                                            const std::optional<std::string>& imported_at) {
    // Without a store or without values there is nothing to write. A failed write is logged and
    // not reported to the caller, so the result of an operation speaks of the upload, not of the
    // store.
    if (!store_ || values.empty()) return;
    try {
        store_->upsert_local_skill_values(values, source, dirty, imported_at);
    } catch (const std::exception& e) {
        skill_sync_log().error("Failed to persist local skill values ({}): {}", source, e.what());
    }
}

// Runs inside the caller's operation, so no other operation can change the map between the copy
// and the clean write. Since the whole map goes out, an accepted upload also delivers values left
// pending by earlier failures.
bool SkillDataManager::sync_to_remote(bool track_import) {
    if (!service_) return true;
    const std::map<std::string, double> snapshot = skill_values();
    const Json uploaded = values_json(snapshot);
    try {
        if (!service_->upload_skills(uploaded, track_import)) return false;
    } catch (const std::exception& e) {
        skill_sync_log().error("Failed to upload skills: {}", e.what());
        return false;
    }
    // Writes the copy that was sent, not the current map, so only values the service accepted are
    // marked clean.
    persist_local_values(uploaded, "remote_sync", false);
    return true;
}

// ---- operations ----

bool SkillDataManager::sync_from_quillane() {
    if (!service_) return false;
    auto operation = begin_operation();
    try {
        std::map<std::string, double> local;
        std::map<std::string, double> dirty;
        if (store_) {
            try {
                local = store_->get_local_skill_values();
                dirty = store_->get_dirty_local_skill_values();
            } catch (const std::exception& e) {
                skill_sync_log().warning("Failed to read local skill cache before sync: {}", e.what());
                local.clear();
                dirty.clear();
            }
        }

        std::optional<Json> answer = service_->get_skills();
        if (!answer || !answer->is_object()) return false;
        auto remote = answer->find("skills");
        if (remote == answer->end() || !remote->is_object()) return false;

        // Built in rising priority: service values, then stored ones only where the service has
        // none (emplace keeps an existing entry), then pending ones over both. With service A=10,
        // stored A=12 and B=5, the merge is A=10, B=5 if A is clean, and A=12, B=5 if A is
        // pending.
        std::map<std::string, double> merged;
        for (const auto& [name, value] : remote->items())
            if (value.is_number()) merged[name] = value.get<double>();
        for (const auto& [name, points] : local) merged.emplace(name, points);
        for (const auto& [name, points] : dirty) merged[name] = points;

        {
            std::lock_guard lock(mutex_);
            // An empty merge would wipe the values in memory, so they are kept; the service did
            // answer, hence true.
            if (merged.empty() && !values_.empty()) {
                skill_sync_log().warning("Merge produced empty skills but {} in-memory values exist — keeping current",
                                         values_.size());
                return true;
            }
            // Replaced before the push, so readers see the merge even when the upload then fails.
            values_ = merged;
        }

        const Json merged_json = values_json(merged);
        if (!dirty.empty()) {
            bool pushed = false;
            try {
                pushed = service_->upload_skills(merged_json, true).has_value();
            } catch (const std::exception& e) {
                skill_sync_log().error("Failed to upload skills: {}", e.what());
            }
            if (pushed) {
                persist_local_values(merged_json, "sync_pull_push", false);
                skill_sync_log().info("Synced {} skills from Quillane and pushed {} pending local changes",
                                      merged.size(), dirty.size());
            } else {
                // The push failed, so the merge is stored in two parts: service and clean local
                // values as clean, pending ones as dirty again. Storing it all as clean would lose
                // the pending edits at the next sync; storing it all as dirty would let old
                // service values override newer ones.
                Json pulled = Json::object();
                for (const auto& [name, points] : merged)
                    if (!dirty.count(name)) pulled[name] = points;
                persist_local_values(pulled, "sync_pull", false);
                persist_local_values(values_json(dirty), "sync_pending", true);
                skill_sync_log().warning("Synced {} skills from Quillane but {} local changes are still pending upload",
                                         merged.size(), dirty.size());
            }
        } else {
            persist_local_values(merged_json, "sync_pull", false);
            skill_sync_log().info("Synced {} skills from Quillane", merged.size());
        }
        return true;
    } catch (const std::exception& e) {
        skill_sync_log().error("Failed to sync from Quillane: {}", e.what());
        return false;
    }
}

bool SkillDataManager::load_from_local() {
    if (!store_) return false;
    auto operation = begin_operation();
    try {
        std::map<std::string, double> stored = store_->get_local_skill_values();
        // An empty store returns false and leaves the map alone; otherwise the stored values
        // replace the whole map, not just the skills they name.
        if (stored.empty()) return false;
        const std::size_t count = stored.size();
        {
            std::lock_guard lock(mutex_);
            values_ = std::move(stored);
        }
        skill_sync_log().info("Loaded {} skills from local DB", count);
        return true;
    } catch (const std::exception& e) {
        skill_sync_log().error("Failed to load skills from local DB: {}", e.what());
        return false;
    }
}

bool SkillDataManager::apply_correction(const std::string& skill_name, double new_value) {
    // Checked before the lock, so a refused value neither waits for a running sync nor touches the
    // map.
    if (!acceptable_points(new_value)) {
        skill_sync_log().warning("Refused correction of {}: {} is not a skill value", skill_name, new_value);
        return false;
    }
    auto operation = begin_operation();
    {
        std::lock_guard lock(mutex_);
        values_[skill_name] = new_value;
    }
    // Stored as dirty before the upload, so the edit survives a failed request and the next
    // sync_from_quillane pushes it. With no service it stays dirty although the call returns true.
    persist_local_values(Json{{skill_name, new_value}}, "manual_correction", true);
    if (!service_) return true;
    const bool sent = sync_to_remote(false);
    if (!sent) skill_sync_log().error("Failed to save correction to remote API");
    return sent;
}

ScanSyncDelta SkillDataManager::sync_scan_results(const std::vector<SkillReading>& readings) {
    // Against the stored values: while a scan runs the map may be ahead of them.
    std::map<std::string, double> stored;
    if (store_) {
        try {
            stored = store_->get_local_skill_values();
        } catch (const std::exception&) {
            stored.clear();
        }
    }
    ScanSyncDelta delta;
    // Counts every reading, including unreadable and repeated ones, so it can exceed the number of
    // changes.
    delta.total_scanned = static_cast<int>(readings.size());
    for (const SkillReading& reading : readings) {
        if (reading.points_unreadable) continue;  // no value was read
        auto found = stored.find(reading.skill_name);
        // A skill the store doesn't know counts as 0, so its first reading above 0 is a change and
        // never a loss.
        const double old_points = found == stored.end() ? 0.0 : found->second;
        if (reading.current_points == old_points) continue;
        delta.changes[reading.skill_name] = reading.current_points;
        // The last differing reading of a skill decides whether it went down; it keeps its first place.
        auto shrunk = std::find_if(delta.shrunk.begin(), delta.shrunk.end(),
                                   [&](const ShrunkSkill& s) { return s.skill_name == reading.skill_name; });
        const bool lower = reading.current_points < old_points;
        // With 50 stored, readings of 48 then 47 leave one entry, 50 to 47; readings of 48 then 52
        // remove the entry, and changes holds 52.
        if (shrunk != delta.shrunk.end()) {
            if (lower) shrunk->new_points = reading.current_points;
            else delta.shrunk.erase(shrunk);
        } else if (lower) {
            delta.shrunk.push_back({reading.skill_name, old_points, reading.current_points});
        }
    }
    return delta;
}

bool SkillDataManager::apply_scan_results(const std::vector<SkillReading>& readings) {
    auto operation = begin_operation();
    {
        std::lock_guard lock(mutex_);
        for (const SkillReading& reading : readings) {
            values_[reading.skill_name] = reading.current_points;
            live_values_.erase(reading.skill_name);
        }
    }
    persist_local_values(readings_json(readings), "scan_complete", true);
    if (!service_) return true;
    const bool sent = sync_to_remote(true);
    if (!sent) skill_sync_log().error("Failed to upload scan results to remote API");
    return sent;
}

bool SkillDataManager::apply_imported_values(const Json& imported, const std::optional<std::string>& imported_at) {
    // Returns before taking the lock, so an empty import neither waits, writes nor uploads.
    if (imported.is_object() && imported.empty()) return true;
    if (!imported.is_object()) return false;
    // The members of an object have distinct names already.
    std::vector<std::pair<std::string, double>> accepted;
    accepted.reserve(imported.size());
    for (const auto& [name, raw] : imported.items()) {
        // Every entry is checked before anything is changed: {"A": 5, "B": -1} is refused as a
        // whole and A keeps its old value. Booleans are turned away before the conversion, so true
        // can't pass as a number of points.
        std::optional<double> points = raw.is_boolean() ? std::nullopt : skill_points_from_json(raw);
        if (!points || !acceptable_points(*points)) {
            skill_sync_log().warning("Refused import: {} has no skill value ({})", excerpt(name), excerpt(raw.dump()));
            return false;
        }
        accepted.emplace_back(name, *points);
    }
    const Json values = json_object_of_distinct(accepted);
    auto operation = begin_operation();
    {
        std::lock_guard lock(mutex_);
        // Imported skills overwrite their entries; skills the import doesn't name keep their
        // values and go out with the same upload.
        for (const auto& [name, points] : values.items()) values_[name] = points.get<double>();
    }
    persist_local_values(values, "manual_import", true, imported_at);
    if (!service_) return true;
    const bool sent = sync_to_remote(true);
    if (!sent) skill_sync_log().error("Imported values saved locally but failed to sync to remote API");
    return sent;
}

std::optional<Json> SkillDataManager::get_skill_history(const std::optional<std::vector<std::string>>& skill_names,
                                                        const std::optional<std::string>& from_date,
                                                        const std::optional<std::string>& to_date) {
    if (service_) {
        try {
            std::optional<Json> answer = service_->get_skill_history(skill_names, from_date, to_date);
            // Any answer other than null is final, even an empty list; the store is asked only
            // after null, no answer or an exception.
            if (answer && !answer->is_null()) return answer;
        } catch (const std::exception& e) {
            skill_sync_log().error("Failed to fetch skill history from server: {}", e.what());
        }
    }
    if (store_) {
        try {
            std::vector<Json> rows = store_->get_local_skill_history(skill_names, from_date, to_date);
            if (!rows.empty()) return Json(rows);
        } catch (const std::exception& e) {
            skill_sync_log().error("Failed to fetch skill history from local DB: {}", e.what());
        }
    }
    return std::nullopt;
}

}  // namespace quillane
