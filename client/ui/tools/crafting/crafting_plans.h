#pragma once
// The crafting calculator's records away from its widgets: blueprint ids, the crafting time text,
// and the plan file of the Local source. No widgets; any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

// The Local source's plan file in the cache folder (beside loadouts.json).
std::filesystem::path local_plans_file();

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
Json make_new_plan(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The file's text: the array, two-space indentation, non-ASCII characters as they are.
std::string plan_file_text(const Json& plans);
// Writes the plans through a temporary file moved into place; the folder is made when missing.
// Throws std::runtime_error (or a filesystem error) when it cannot be written.
void write_plan_file(const std::filesystem::path& file, const Json& plans);
// The stored plans; an empty array when the file is missing, broken or not an array (error then
// says what was wrong with a file that is there).
Json read_plan_file(const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace quillane
