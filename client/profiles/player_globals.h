#pragma once
// A player's globals as the service sums them up (the reply of the player globals call), and the
// texts both globals views show: PED amounts, type labels and colours, ages, and the lines of the
// top sections in their Total and Best modes. A missing object or list counts as empty, a missing
// number as 0, a missing name as "Unknown". Plain values, any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane {

struct GlobalsSummary {
    std::int64_t total_count = 0;
    double total_value = 0;
    std::int64_t hof_count = 0;
    std::int64_t kill_count = 0;
    std::int64_t team_kill_count = 0;
    std::int64_t deposit_count = 0;
    std::int64_t craft_count = 0;
    std::int64_t fish_count = 0;
    std::int64_t hunting() const { return kill_count + team_kill_count; }
};
// None when the reply has no summary object: a player without globals.
std::optional<GlobalsSummary> globals_summary(const Json& reply);

struct RecentGlobal {
    std::string target;
    double value = 0;
    std::string type;
    bool hof = false;
    std::string timestamp;
};
// The first limit entries of `recent`, in the reply's order.
std::vector<RecentGlobal> recent_globals(const Json& reply, std::size_t limit);

// "1,235": the value rounded to a whole number (a tie to the even one), "," between groups.
std::string ped_amount(double value);
// "1,235 PED".
std::string ped_text(double value);

// "team_kill" reads "Team Kill", "pvp" "Pvp".
std::string global_type_label(std::string_view type);
// The type's colour, "" for a type without one (shown dim).
std::string global_type_colour(std::string_view type);

// "1m ago" and the like: whole seconds from the time to now_unix (seconds), below a minute in
// seconds, below an hour in minutes, below a day in hours, else in days; a time ahead of now reads
// "0s ago". None for an empty text, one that does not parse and one without a zone designator.
std::optional<std::string> age_text(std::string_view timestamp, std::int64_t now_unix);

enum class TopSection { Hunting, Mining, Crafting, Fishing };
enum class TopMode { Total, Best };

struct TopSectionInfo {
    TopSection section;
    const char* overlay_title;  // "TOP HUNTING"
    const char* count_key;      // "kills"
    const char* count_word;     // "kills"
};
const TopSectionInfo& top_section_info(TopSection section);
// The section's list in the reply: hunting, mining.resources, crafting.items, fishing.targets.
const Json& top_list(const Json& reply, TopSection section);

struct TopLine {
    std::string target;
    std::string sub_text;
};
// The first limit lines of a section: in Total mode in the reply's order with "N kills", the
// separator and the total's PED text; in Best mode by best value, highest first (equal ones in
// reply order), with the best value's PED text, for hunting after the best maturity's name and
// the separator when that name is set and not the mob's own. The overlay's separator is " · ",
// the page's " -- ".
std::vector<TopLine> top_lines(const Json& reply, TopSection section, TopMode mode, std::size_t limit,
                               std::string_view separator);

}  // namespace quillane
