/*
 * Translates skill names to ids and back through a pair of maps held in one mutex-guarded state.
 * Lookups go through maps(), which reads the file if no pair is loaded. A loaded pair is
 * immutable, so callers read it without the lock. Changing the path retires the pair, and a
 * generation counter lets readers notice a new path or a newly written file.
 */
#include "core/skill_id_map.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "core/json.h"
#include "core/json_parse.h"

namespace quillane {
namespace {

// With duplicates the two maps need not mirror each other: id 1 "A" followed by id 2 "A" leaves
// by_name with A as 2, while by_id holds both ids.
struct SkillMaps {
    std::map<std::string, std::int64_t> by_name;
    std::map<std::int64_t, std::string> by_id;
};

struct SkillMapState {
    std::mutex mutex;  // guards path and maps
    std::string path = DEFAULT_SKILL_REFERENCE_PATH;
    std::shared_ptr<const SkillMaps> maps;  // set once loaded; never changed afterwards
    // Maps replaced by set_skill_reference_path stay alive: callers may still hold references.
    std::vector<std::shared_ptr<const SkillMaps>> retired;
    // Moves on when the path is set or the file is reported written, not when maps are loaded.
    std::uint64_t generation = 0;
    bool unreadable = false;  // the last load found the file and refused it
};

SkillMapState& skill_map_state() {
    // Built on first use, which the language makes thread-safe.
    static SkillMapState instance;
    return instance;
}

std::shared_ptr<const SkillMaps> read_maps(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SkillReferenceError("Cannot read skill reference file: " + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) throw SkillReferenceError("Cannot read skill reference file: " + path);
    Json list;
    try {
        list = parse_json_or_throw(buffer.str());
    } catch (const Json::exception& e) {
        throw SkillReferenceError("Malformed skill reference file " + path + ": " + e.what());
    }
    if (!list.is_array()) throw SkillReferenceError("Skill reference file is not a list: " + path);
    // Filled locally, so a bad entry halfway through throws the partial maps away and the shared
    // state never sees them.
    auto maps = std::make_shared<SkillMaps>();
    for (const Json& entry : list) {
        // The contains checks must come first: operator[] on a const Json must not be given a
        // missing key.
        if (!entry.is_object() || !entry.contains("id") || !entry.contains("name") ||
            !entry["id"].is_number_integer() || !entry["name"].is_string())
            throw SkillReferenceError("Skill reference entry without id or name in " + path);
        const auto id = json_whole<std::int64_t>(entry["id"]);
        if (!id) throw SkillReferenceError("Skill reference entry with an id out of range in " + path);
        const auto& name = entry["name"].get_ref<const std::string&>();
        maps->by_name[name] = *id;
        maps->by_id[*id] = name;
    }
    return maps;
}

// The maps are loaded under the lock, so threads asking at the same time all get complete maps.
const SkillMaps& maps() {
    auto& s = skill_map_state();
    std::lock_guard lock(s.mutex);
    if (!s.maps) {
        try {
            s.maps = read_maps(s.path);
            s.unreadable = false;
        } catch (const SkillReferenceError&) {
            std::error_code ec;
            // Tells a refused file from an absent one. The error_code overload keeps exists from
            // throwing in place of the error being passed on.
            s.unreadable = std::filesystem::exists(s.path, ec);
            throw;
        }
    }
    // The reference stays valid after the lock is released, because a replaced pair moves to
    // retired instead of being freed.
    return *s.maps;
}

}  // namespace

const std::map<std::string, std::int64_t>& name_to_id_map() { return maps().by_name; }

const std::map<std::int64_t, std::string>& id_to_name_map() { return maps().by_id; }

std::optional<std::int64_t> skill_name_to_id(const std::string& name) {
    const auto& by_name = name_to_id_map();
    auto found = by_name.find(name);
    if (found == by_name.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> skill_id_to_name(std::int64_t skill_id) {
    const auto& by_id = id_to_name_map();
    auto found = by_id.find(skill_id);
    if (found == by_id.end()) return std::nullopt;
    return found->second;
}

void set_skill_reference_path(std::string path) {
    auto& s = skill_map_state();
    std::lock_guard lock(s.mutex);
    s.path = std::move(path);
    if (s.maps) s.retired.push_back(std::move(s.maps));
    s.maps.reset();
    s.unreadable = false;
    ++s.generation;
}

bool skill_reference_unreadable() {
    auto& s = skill_map_state();
    std::lock_guard lock(s.mutex);
    return !s.maps && s.unreadable;
}

std::string skill_reference_path() {
    auto& s = skill_map_state();
    std::lock_guard lock(s.mutex);
    return s.path;
}

std::string skill_ranks_path() {
    // Worked out on each call, so it follows the current path: "client/data/skill_reference.json"
    // gives "client/data/skill_ranks.json".
    return (std::filesystem::path(skill_reference_path()).parent_path() / "skill_ranks.json").string();
}

void note_skill_reference_written() {
    auto& s = skill_map_state();
    std::lock_guard lock(s.mutex);
    // Only the counter needs to change, since maps() reads the file again by itself while nothing
    // is loaded.
    ++s.generation;
}

std::uint64_t skill_reference_generation() {
    auto& s = skill_map_state();
    std::lock_guard lock(s.mutex);
    return s.generation;
}

}  // namespace quillane
