#pragma once
// The skill id map: skill names to the numeric ids under which skill gains are stored, rolled up and
// charted, and back. Read from "skill_reference.json" (a JSON list of objects with "id" and "name")
// on the first call, then kept for the life of the process. A missing, unreadable or malformed file,
// or an entry without id or name, raises SkillReferenceError and keeps nothing, so a later call
// reads the file again.
//
// It lives in core because the store's skill-gain migration needs it while the store opens.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillane {

class SkillReferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "client/data/skill_reference.json", beside the program.
inline constexpr const char* DEFAULT_SKILL_REFERENCE_PATH = "client/data/skill_reference.json";

// When two entries share a name the later id wins; when two share an id the later name wins.
const std::map<std::string, std::int64_t>& name_to_id_map();
const std::map<std::int64_t, std::string>& id_to_name_map();

// Exact match, letter case included.
std::optional<std::int64_t> skill_name_to_id(const std::string& name);
std::optional<std::string> skill_id_to_name(std::int64_t skill_id);

// Points the map at another file and forgets what was loaded (tests, and a program folder chosen
// at start-up).
void set_skill_reference_path(std::string path);

// True while the maps are not loaded because the last try found the file and refused it
// (malformed, or an entry without id or name), as against a file not written yet.
bool skill_reference_unreadable();

// The one place of the reference files: the skill reference file the map reads (and the skill
// scanner writes as its cache of the data API's skill list), and the rank file beside it.
std::string skill_reference_path();
std::string skill_ranks_path();

// Told by the writer of the reference file: a map that could not be loaded is tried again, and
// skill_reference_generation() moves on, so readers that gave up on a missing file ask again. A
// map already loaded stays as it is for the life of the process.
void note_skill_reference_written();
std::uint64_t skill_reference_generation();

}  // namespace quillane
