#pragma once
// The crafting calculator's records away from its widgets: blueprint ids, the crafting time text,
// and the plan file of the Local source. No widgets; any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace quillane {

// The Local source's plan file in the cache folder (beside loadouts.json).
std::filesystem::path local_plans_file();
// The Online source's mirror of the service's plans, beside it.
std::filesystem::path online_plans_file();

// The blueprint id of a game-data blueprint record: its Id less 6,000,000 when above that, else
// the Id as it is; nothing without a whole-number Id.
std::optional<std::int64_t> blueprint_id(const Json& record);
// A copy of the record whose Id is the blueprint id (the record itself is left alone).
Json normalised_blueprint(const Json& record);

// A duration as the crafting views show it: "13s", "7m 5s", "1h 11m", "2h". Whole minutes and
// hours round down, the rest to the nearest with halves to even, and a part that reaches 60
// carries into the next unit.
std::string format_time(double seconds);

// A new plan: a random id, "New Plan", created and changed now, no targets and empty settings.
// A prefix given goes before the id ("local-" for an online plan the server has not made yet).
Json make_new_plan(std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                   std::string_view id_prefix = {});

inline constexpr int PLAN_NAME_MAX_LENGTH = 120;
inline constexpr const char* NEW_PLAN_NAME = "New Plan";
inline constexpr const char* PLAN_LOCAL_PREFIX = "local-";

// A whole number of a record (an id, a count); absent for anything else.
std::optional<std::int64_t> whole_value(const Json& value);
// The Id of a tree node's or step's blueprint.
std::optional<std::int64_t> node_blueprint_id(const Json& node);

// The key of a blueprint in the settings maps keyed by id (nonFailChances, conditionPercents and
// the ownership map): its decimal text, the one form a Json object key can take.
std::string blueprint_key(std::int64_t id);
// The whole-number value of a settings map for the blueprint; absent when none is set.
std::optional<std::int64_t> keyed_whole(const Json& map, std::int64_t id);
// A plan's settings (data.config), an empty object when it has none.
const Json& plan_config(const Json& plan);
// The plan's settings for writing: data.config and its three maps made where missing.
Json& ensure_plan_config(Json& plan);
// A whole-number setting (rollChance, certainty) of the settings, else the fallback.
std::int64_t config_whole(const Json& config, std::string_view key, std::int64_t fallback);

// A copy of the plan under a new id (with the prefix when given), named "<name> (copy)", its
// data a deep copy, created and changed now.
Json clone_plan(const Json& plan, std::string_view id_prefix = {},
                std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// The name a rename gives: trimmed, cut to 120 characters, "New Plan" when nothing is left.
std::string plan_name_from_input(std::string_view typed);
// The plan's name, or the fallback when it has none.
std::string plan_name(const Json& plan, std::string_view fallback = "Plan");
// The plan's id, empty when it has none.
std::string plan_id(const Json& plan);

// The file's text: the array, two-space indentation, non-ASCII characters as they are.
std::string plan_file_text(const Json& plans);
// Writes the plans through a temporary file moved into place; the folder is made when missing.
// Throws std::runtime_error (or a filesystem error) when it cannot be written.
void write_plan_file(const std::filesystem::path& file, const Json& plans);
// The stored plans; an empty array when the file is missing, broken or not an array (error then
// says what was wrong with a file that is there).
Json read_plan_file(const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace quillane
