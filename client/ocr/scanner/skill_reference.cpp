/*
 * Turns the data service's two answers into typed records, keeps them as JSON files, and hands out
 * either the fresh answer or the file's content. Data flows from a ReferenceSource through
 * reference_fetch and a converter, then through the text builders to reference_write. The load
 * functions try that path first and fall back to reading the file, while refresh_reference_files
 * uses the path only for its effect on the files. Problems while fetching or writing are logged
 * and absorbed, whereas a file that exists but cannot be read or parsed raises an exception to the
 * caller.
 */
#include "ocr/scanner/skill_reference.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "api/data_client.h"
#include "core/durable_file.h"
#include "core/error_text.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/skill_id_map.h"

namespace quillane {
namespace {

const Logger& reference_skills_log() { return get_logger("SkillMatcher"); }

const Logger& reference_ranks_log() { return get_logger("RankVerifier"); }

std::string reference_read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path.string());
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw std::runtime_error("Cannot read " + path.string());
    return buffer.str();
}

// Only JSON errors are reworded here to carry the path. A read failure already names the file and
// passes through unchanged.
Json reference_parse(const std::filesystem::path& path) {
    try {
        return parse_json_or_throw(reference_read_text(path));
    } catch (const Json::exception& e) {
        throw std::runtime_error("Malformed " + path.string() + ": " + e.what());
    }
}

// Written to a temporary name beside it and moved into place, so a reader never sees half a list.
void reference_write(const std::filesystem::path& path, const std::string& text) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    // The suffix is appended to the whole name, so "a.json" becomes "a.json.tmp" in the same
    // folder. That keeps the rename within one directory, where it can replace the old file in a
    // single step.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    write_file_durably(temporary, text);
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        // This reuses the error code, so the rename's own reason is gone by the time the exception
        // is built and the message carries just the path.
        std::filesystem::remove(temporary, error);
        throw std::runtime_error("Cannot replace " + path.string());
    }
}

// Dumping throws when a string is not valid UTF-8. The fetch functions build the text inside their
// try block, so such a name counts as a failed write and the fetched list is still returned.
std::string reference_dump(const Json& list) { return list.dump(2, ' ', true) + "\n"; }

// One stale-file step of both lists: fetch and convert; absent for a failed fetch.
template <class Records, class Convert>
std::optional<Records> reference_fetch(const ReferenceSource& source, const Logger& log, Convert convert) {
    std::optional<Json> answer;
    try {
        answer = source.fetch();
    } catch (...) {
        log.warning("API fetch failed: {}", current_error_text());
        return std::nullopt;
    }
    if (!answer) {
        log.warning("API fetch failed: {}", "no answer from the data service");
        return std::nullopt;
    }
    auto records = convert(*answer);
    if (!records) log.warning("API fetch failed: {}", "unexpected answer from the data service");
    return records;
}

}  // namespace

// Both requests capture the client by reference, so it must outlive the returned sources and every
// copy of them, including those held by a background refresher. A null reply becomes an absent
// answer; otherwise the JSON is copied out of the pointer.
ReferenceSources data_client_sources(DataClient& client, const std::string& api_base) {
    auto answer = [](JsonPtr value) -> std::optional<Json> {
        if (!value) return std::nullopt;
        return *value;
    };
    return {{api_base, [&client, answer] { return answer(client.get_skills()); }},
            {api_base, [&client, answer] { return answer(client.get_skill_ranks()); }}};
}

bool reference_file_is_stale(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    // Any error in reading the time counts as stale, not only a missing file.
    if (error) return true;
    const auto age = std::filesystem::file_time_type::clock::now() - written;
    // An age of exactly 86400 seconds is still fresh, and so is a write time in the future,
    // because its age is negative.
    return age > std::chrono::seconds(CACHE_MAX_AGE_SECONDS);
}

// The conversion is all or nothing: one item without a usable Id or Name refuses the whole list,
// so a damaged answer cannot replace the stored file with a shorter one.
std::optional<std::vector<SkillRefRecord>> skills_from_api(const Json& answer) {
    if (!answer.is_array()) return std::nullopt;
    std::vector<SkillRefRecord> skills;
    skills.reserve(answer.size());
    for (const Json& item : answer) {
        if (!item.is_object()) return std::nullopt;
        const auto id = item.find("Id");
        const auto name = item.find("Name");
        // The Id must be stored as an integer, so 12 passes while 12.0 and "12" refuse the list.
        if (id == item.end() || name == item.end() || !id->is_number_integer() || !name->is_string())
            return std::nullopt;
        const auto whole = json_whole<std::int64_t>(*id);
        if (!whole) return std::nullopt;
        SkillRefRecord record{*whole, name->get<std::string>(), "Unknown", false};
        // The optional parts are lenient. A category or hidden flag that is missing or of the
        // wrong type keeps the default set above and does not refuse the skill.
        if (const auto category = item.find("Category"); category != item.end() && category->is_object()) {
            if (const auto n = category->find("Name"); n != category->end() && n->is_string()) record.category = *n;
        }
        if (const auto properties = item.find("Properties"); properties != item.end() && properties->is_object()) {
            if (const auto h = properties->find("IsHidden"); h != properties->end() && h->is_boolean())
                record.hidden = h->get<bool>();
        }
        skills.push_back(std::move(record));
    }
    return skills;
}

// Empty and absent are different results: a missing or null table is a valid answer with no ranks,
// while a wrong type anywhere refuses it. The caller leaves the file alone in both cases, but only
// a refusal is logged as a failed fetch.
std::optional<std::vector<RankThreshold>> ranks_from_api(const Json& answer) {
    if (!answer.is_object()) return std::nullopt;
    std::vector<RankThreshold> ranks;
    const auto table = answer.find("Table");
    if (table == answer.end() || table->is_null()) return ranks;
    if (!table->is_object()) return std::nullopt;
    const auto rows = table->find("Rows");
    if (rows == table->end() || rows->is_null()) return ranks;
    if (!rows->is_array()) return std::nullopt;
    for (const Json& row : *rows) {
        if (!row.is_object()) return std::nullopt;
        const auto name = row.find("Name");
        const auto skill = row.find("Skill");
        if (name == row.end() || skill == row.end() || !name->is_string() || !skill->is_number()) return std::nullopt;
        // A fractional threshold counts from its whole part.
        const auto whole = json_whole<std::int64_t>(*skill, Fraction::Truncate);
        if (!whole) return std::nullopt;
        ranks.push_back({name->get<std::string>(), *whole});
    }
    std::stable_sort(ranks.begin(), ranks.end(),
                     [](const RankThreshold& a, const RankThreshold& b) { return a.threshold < b.threshold; });
    return ranks;
}

// The keys written here are the ones read_skill_reference looks up, so the two must change
// together. The same holds for rank_file_text and read_rank_file.
std::string skill_reference_text(const std::vector<SkillRefRecord>& skills) {
    Json list = Json::array();
    for (const auto& s : skills)
        list.push_back(Json{{"id", s.id}, {"name", s.name}, {"category", s.category}, {"hidden", s.hidden}});
    return reference_dump(list);
}

std::string rank_file_text(const std::vector<RankThreshold>& ranks) {
    Json list = Json::array();
    for (const auto& r : ranks) list.push_back(Json{{"name", r.name}, {"threshold", r.threshold}});
    return reference_dump(list);
}

// The id and name are required, while category and hidden may be missing. A present value of the
// wrong type throws even for the optional two, and the whole file is then reported as malformed.
std::vector<SkillRefRecord> read_skill_reference(const std::filesystem::path& path) {
    const Json list = reference_parse(path);
    if (!list.is_array()) throw std::runtime_error("Not a list: " + path.string());
    std::vector<SkillRefRecord> skills;
    try {
        for (const Json& item : list) {
            skills.push_back({item.at("id").get<std::int64_t>(), item.at("name").get<std::string>(),
                              item.value("category", std::string("Unknown")), item.value("hidden", false)});
        }
    } catch (const Json::exception& e) {
        throw std::runtime_error("Malformed " + path.string() + ": " + e.what());
    }
    return skills;
}

std::vector<RankThreshold> read_rank_file(const std::filesystem::path& path) {
    const Json list = reference_parse(path);
    if (!list.is_array()) throw std::runtime_error("Not a list: " + path.string());
    std::vector<RankThreshold> ranks;
    try {
        for (const Json& item : list)
            ranks.push_back({item.at("name").get<std::string>(), item.at("threshold").get<std::int64_t>()});
    } catch (const Json::exception& e) {
        throw std::runtime_error("Malformed " + path.string() + ": " + e.what());
    }
    // The file's order is not relied on: thresholds stored as 0, 500, 200 come back as 0, 200,
    // 500, the same order ranks_from_api gives.
    std::stable_sort(ranks.begin(), ranks.end(),
                     [](const RankThreshold& a, const RankThreshold& b) { return a.threshold < b.threshold; });
    return ranks;
}

namespace {

// Fetches a stale file's list; a non-empty one is written. The fetched list, or absent when the
// file is to be used (fresh, or the fetch failed or was empty).
std::optional<std::vector<SkillRefRecord>> reference_fetch_skills(const std::filesystem::path& path,
                                                                  const ReferenceSource& source, bool* written) {
    if (!source || !reference_file_is_stale(path)) return std::nullopt;
    reference_skills_log().info("Fetching skills from {}", source.address);
    auto skills = reference_fetch<std::vector<SkillRefRecord>>(source, reference_skills_log(), skills_from_api);
    if (!skills) return std::nullopt;
    reference_skills_log().info("Fetched {} skills from API", skills->size());
    // An empty answer is not stored, so the file keeps its old write time and the next call asks
    // again.
    if (skills->empty()) return std::nullopt;
    try {
        reference_write(path, skill_reference_text(*skills));
        reference_skills_log().info("Cached {} skills to {}", skills->size(), path.string());
        // The flag and the announcement follow the finished rename, so whoever reacts to them
        // finds the new file in place.
        if (written) *written = true;
        note_skill_reference_written();
    } catch (...) {
        reference_skills_log().warning("Could not cache skills to {}: {}", path.string(), current_error_text());
    }
    return skills;
}

// Follows the same steps as the skills version, but nothing is announced to the skill id map.
std::optional<std::vector<RankThreshold>> reference_fetch_ranks(const std::filesystem::path& path,
                                                                const ReferenceSource& source, bool* written) {
    if (!source || !reference_file_is_stale(path)) return std::nullopt;
    reference_ranks_log().info("Fetching ranks from {}", source.address);
    auto ranks = reference_fetch<std::vector<RankThreshold>>(source, reference_ranks_log(), ranks_from_api);
    if (!ranks) return std::nullopt;
    reference_ranks_log().info("Fetched {} rank thresholds from API", ranks->size());
    if (ranks->empty()) return std::nullopt;
    try {
        reference_write(path, rank_file_text(*ranks));
        reference_ranks_log().info("Cached {} ranks to {}", ranks->size(), path.string());
        if (written) *written = true;
    } catch (...) {
        reference_ranks_log().warning("Could not cache ranks to {}: {}", path.string(), current_error_text());
    }
    return ranks;
}

}  // namespace

std::optional<std::vector<SkillRefRecord>> load_skill_reference(const std::filesystem::path& path,
                                                                const ReferenceSource& source) {
    if (auto fetched = reference_fetch_skills(path, source, nullptr)) return fetched;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    reference_skills_log().info("Using cached skills from {}", path.string());
    // Reached for a fresh file and also for a stale one whose fetch brought nothing, so old data
    // is preferred to none. A malformed file throws here and does not count as absent.
    return read_skill_reference(path);
}

std::vector<RankThreshold> load_rank_thresholds(const std::filesystem::path& path, const ReferenceSource& source) {
    if (auto fetched = reference_fetch_ranks(path, source, nullptr)) return *fetched;
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        reference_ranks_log().warning("No rank data available — cross-verification disabled");
        return {};
    }
    reference_ranks_log().info("Using cached ranks from {}", path.string());
    return read_rank_file(path);
}

// The two fetches run one after the other on the calling thread, and a failed request for skills
// does not keep the ranks from being tried. The returned lists are dropped. A flag left false may
// mean a fresh file, a failed or empty fetch, or a failed write.
ReferenceRefresh refresh_reference_files(const std::filesystem::path& skills_path,
                                         const std::filesystem::path& ranks_path, const ReferenceSources& sources) {
    ReferenceRefresh done;
    reference_fetch_skills(skills_path, sources.skills, &done.skills_written);
    reference_fetch_ranks(ranks_path, sources.ranks, &done.ranks_written);
    return done;
}

}  // namespace quillane
