#pragma once
// The player's skill values, local-first: a value map in memory, the last known value of every
// skill in the store with a pending-upload flag and a history row per change, and the user's copy
// on the Quillane service, merged at every sync and updated whenever it can be reached. It also
// holds the skill and profession metadata and the rank enumeration of the data API.
//
// Threads: the GUI thread, the skills page's loaders and sync, corrections and "skill-sync" all use
// it. The mutating operations (syncs, loads, corrections, imports, applied scans) run one at a
// time under one operation lock held across their read, merge, write and upload, so one that
// arrives while a sync waits on the service runs after it and is neither overwritten nor marked
// sent unsent. Reads take a copy under the data lock and never wait for the service.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "skills/skill_metadata.h"
#include "skills/skill_scan_data.h"

namespace quillane {

class DataClient;
class Database;
class QuillaneClient;
class SkillStore;

class SkillDataManager : public SkillScanData {
public:
    // Nothing is loaded here. Without a service client every upload counts as done; without a
    // database nothing is persisted.
    explicit SkillDataManager(DataClient& data_client, QuillaneClient* service_client = nullptr,
                              Database* database = nullptr);
    ~SkillDataManager() override;
    SkillDataManager(const SkillDataManager&) = delete;
    SkillDataManager& operator=(const SkillDataManager&) = delete;

    // The synced and stored values (live readings are not among them).
    std::map<std::string, double> skill_values() const;
    // Loaded on first read; empty when nothing could be loaded.
    std::vector<SkillMeta> skill_metadata();
    std::vector<ProfessionMeta> professions();
    // The data API's "Skill Ranks" enumeration as it answered ({"Table": {"Rows": [...]}}), fetched
    // once for the life of the manager; an empty list when that fetch gave nothing.
    Json skill_ranks();

    bool refresh_metadata();
    // Merges the service's values with the stored ones (pending local values win) and pushes the
    // merge when there were pending values; true when the service answered with a value map.
    bool sync_from_quillane();
    bool load_from_local();
    // One manual edit, sent with trackImport false. A value that is not finite or below 0 is
    // refused (false) and changes nothing. True when it reached the service or there is none.
    bool apply_correction(const std::string& skill_name, double new_value);

    double get_skill_value(const std::string& skill_name) const;
    std::map<std::string, double> get_all_values() const override;

    // A reading shown while a scan runs: kept apart from the values, never persisted, uploaded or
    // counted as synced. Applying a scan drops the live readings of the skills it applied.
    void set_live_value(const std::string& skill_name, double points);
    std::map<std::string, double> live_values() const;
    void clear_live_values();

    bool has_service_client() const { return service_ != nullptr; }

    ScanSyncDelta sync_scan_results(const std::vector<SkillReading>& readings) override;
    bool apply_scan_results(const std::vector<SkillReading>& readings) override;
    // imported: skill name -> points (numbers or numeric text), all finite and 0 or more, else the
    // whole import is refused (false) and nothing changes; an empty object is accepted as is.
    // imported_at (ISO-8601) stamps the history rows. True when it reached the service or there is none.
    bool apply_imported_values(const Json& imported, const std::optional<std::string>& imported_at = std::nullopt);

    // [{imported_at, skill_name, new_value}] from the service, else from the store (newest first);
    // null when neither has any.
    std::optional<Json> get_skill_history(const std::optional<std::vector<std::string>>& skill_names = std::nullopt,
                                          const std::optional<std::string>& from_date = std::nullopt,
                                          const std::optional<std::string>& to_date = std::nullopt);

    // How many mutating operations wait for the one under way.
    int waiting_operations() const { return waiting_operations_.load(); }

private:
    std::unique_lock<std::mutex> begin_operation();
    void persist_local_values(const Json& values, const std::string& source, bool dirty,
                              const std::optional<std::string>& imported_at = std::nullopt);
    // Uploads the whole value map; on acceptance persists that copy as "remote_sync", clean.
    bool sync_to_remote(bool track_import);
    void ensure_metadata();

    DataClient& data_client_;
    QuillaneClient* service_;
    std::unique_ptr<SkillStore> store_;  // null without a database

    std::mutex operation_mutex_;  // held by one mutating operation from its first read to its last write
    std::atomic<int> waiting_operations_{0};
    std::mutex metadata_load_mutex_;  // makes the first read of the metadata load it once
    std::mutex ranks_load_mutex_;     // makes the first read of the ranks fetch them once

    mutable std::mutex mutex_;  // guards values_, live_values_, skill_metadata_, professions_, metadata_loaded_, ranks_
    std::map<std::string, double> values_;
    std::map<std::string, double> live_values_;
    std::vector<SkillMeta> skill_metadata_;
    std::vector<ProfessionMeta> professions_;
    bool metadata_loaded_ = false;
    std::optional<Json> ranks_;
};

}  // namespace quillane
