#pragma once
// The skill scanner's reference lists: every skill of the game and the rank thresholds, kept as
// 24-hour caches of the data API's lists in two JSON files beside the program (the skill reference
// file is the one the skill id map reads). A stale or missing file is fetched again; a failed or
// empty fetch leaves the file as it is, so the next start tries again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillane {

class DataClient;

// One skill of the reference list.
struct SkillRefRecord {
    std::int64_t id = 0;
    std::string name;
    std::string category;
    bool hidden = false;

    bool operator==(const SkillRefRecord&) const = default;
};

// One rank and the skill points at which it begins.
struct RankThreshold {
    std::string name;
    std::int64_t threshold = 0;

    bool operator==(const RankThreshold&) const = default;
};

inline constexpr std::int64_t CACHE_MAX_AGE_SECONDS = 86'400;

// Where a list comes from: the address shown in the log and the request. The request answers the
// service's reply, or absent when there was none (network or service failure).
struct ReferenceSource {
    std::string address;
    std::function<std::optional<Json>()> fetch;

    explicit operator bool() const { return static_cast<bool>(fetch); }
};

struct ReferenceSources {
    ReferenceSource skills;
    ReferenceSource ranks;
};

// The two lists through the data client, so its address and its response cache apply.
ReferenceSources data_client_sources(DataClient& client, const std::string& api_base);

// Whether the file is missing or was last written more than CACHE_MAX_AGE_SECONDS ago.
bool reference_file_is_stale(const std::filesystem::path& path);

// The API's skill list as records: absent when the answer is not a list of objects with Id and
// Name. A skill without a category is "Unknown"; one without properties is not hidden.
std::optional<std::vector<SkillRefRecord>> skills_from_api(const Json& answer);
// The API's rank table (Table.Rows, Name and Skill), sorted by threshold, equal thresholds in the
// answer's order; a missing table or row list is empty, an answer of another shape absent.
std::optional<std::vector<RankThreshold>> ranks_from_api(const Json& answer);

// The files' own forms: lists of objects with exactly these keys, written with an indentation of
// two and every character outside ASCII escaped. Reading raises std::runtime_error for a file that
// cannot be read or parsed.
std::string skill_reference_text(const std::vector<SkillRefRecord>& skills);
std::string rank_file_text(const std::vector<RankThreshold>& ranks);
std::vector<SkillRefRecord> read_skill_reference(const std::filesystem::path& path);
std::vector<RankThreshold> read_rank_file(const std::filesystem::path& path);

// The lists a scanner works from. With a source, a stale file is fetched first and a non-empty
// answer written (a failed write is logged and the fetched list still used). Without usable data
// skills is absent; ranks is then empty.
std::optional<std::vector<SkillRefRecord>> load_skill_reference(const std::filesystem::path& path,
                                                                const ReferenceSource& source);
std::vector<RankThreshold> load_rank_thresholds(const std::filesystem::path& path, const ReferenceSource& source);

// What a background refresh did to each file.
struct ReferenceRefresh {
    bool skills_written = false;
    bool ranks_written = false;
};

// Fetches each stale file and writes a non-empty answer; fresh files cost no request. A written
// skill reference file is announced to the skill id map. Meant for a background thread: each
// request may take as long as the data client waits.
ReferenceRefresh refresh_reference_files(const std::filesystem::path& skills_path,
                                         const std::filesystem::path& ranks_path, const ReferenceSources& sources);

}  // namespace quillane
