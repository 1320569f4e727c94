#pragma once
// The update and optional-group events and their payloads.
#include <cstdint>
#include <optional>
#include <string>

#include "core/event.h"
#include "core/json.h"

namespace quillane {

// The changelog is a list of the service's changelog records (each with at least "version").
struct UpdateInfo {
    std::string version;
    std::string current_version;
    std::uint64_t download_size = 0;
    std::int64_t file_count = 0;
    Json changelog = Json::array();
};
QUILLANE_JSON_FIELDS(UpdateInfo, version, current_version, download_size, file_count, changelog)

struct UpdateProgressInfo {
    std::int64_t downloaded = 0;
    std::int64_t total = 0;
    std::string current_file;
};
QUILLANE_JSON_FIELDS(UpdateProgressInfo, downloaded, total, current_file)

struct UpdateReadyInfo {
    std::string version;
};
QUILLANE_JSON_FIELDS(UpdateReadyInfo, version)

struct UpdateErrorInfo {
    std::string error;
    std::optional<bool> critical;  // true only when the checks give up
};
inline void to_json(Json& j, const UpdateErrorInfo& info) {
    j = Json{{"error", info.error}};
    if (info.critical) j["critical"] = *info.critical;
}
inline void from_json(const Json& j, UpdateErrorInfo& info) {
    info.error = j.value("error", std::string());
    if (j.contains("critical")) info.critical = j["critical"].get<bool>();
}

// Progress carries downloaded, total and current_file; an error carries error.
struct GroupDownloadInfo {
    std::string group;
    std::optional<std::int64_t> downloaded;
    std::optional<std::int64_t> total;
    std::optional<std::string> current_file;
    std::optional<std::string> error;
};
inline void to_json(Json& j, const GroupDownloadInfo& info) {
    j = Json{{"group", info.group}};
    if (info.downloaded) j["downloaded"] = *info.downloaded;
    if (info.total) j["total"] = *info.total;
    if (info.current_file) j["current_file"] = *info.current_file;
    if (info.error) j["error"] = *info.error;
}

inline constexpr Event<UpdateInfo> EVENT_UPDATE_AVAILABLE{"update_available"};
inline constexpr Event<UpdateProgressInfo> EVENT_UPDATE_PROGRESS{"update_progress"};
inline constexpr Event<UpdateReadyInfo> EVENT_UPDATE_READY{"update_ready"};
inline constexpr Event<UpdateErrorInfo> EVENT_UPDATE_ERROR{"update_error"};
// Asks the checker to apply the staged update.
inline constexpr Event<void> EVENT_UPDATE_APPLY{"update_apply"};
inline constexpr Event<GroupDownloadInfo> EVENT_GROUP_DOWNLOAD_PROGRESS{"group_download_progress"};
inline constexpr Event<GroupDownloadInfo> EVENT_GROUP_DOWNLOAD_COMPLETE{"group_download_complete"};
inline constexpr Event<GroupDownloadInfo> EVENT_GROUP_DOWNLOAD_ERROR{"group_download_error"};

}  // namespace quillane
