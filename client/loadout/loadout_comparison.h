#pragma once
// What the loadout comparison computes away from its table: the columns and their formats, the
// labels of loadouts and gear sets, and the combinations of a loadout's gear sets, made one at a
// time so that only those taken are ever copied. Plain functions over loadout records; any thread.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "loadout/loadout_stats.h"

namespace quillane::loadout {

inline constexpr std::size_t MAX_PERMUTATIONS = 500;
inline constexpr std::array<std::string_view, 4> SET_SECTIONS = {"Weapon", "Armor", "Healing", "Accessories"};

// Which direction of a difference is the good one; None is never shown as a difference.
enum class Better { Higher, Lower, None };

struct CompareColumn {
    std::string_view header;
    std::string_view field;  // of LoadoutStats; empty for the name column
    Better better;
    bool shown_at_start;
};
// In table order, the name column first.
extern const std::array<CompareColumn, 14> ALL_WEAPON_COLUMNS;
extern const std::array<CompareColumn, 5> ALL_ARMOR_COLUMNS;

// The figure of a field, nothing for a text field or an unknown one.
std::optional<double> stat_number(const LoadoutStats& stats, std::string_view field);
// A figure as its column shows it; "-" without stats.
std::string format_value(std::string_view field, const LoadoutStats* stats);
// A difference (row minus anchor) as its column shows it: "+1.00", "-0.50", "0.00".
std::string format_delta(std::string_view field, double difference);

// The label of a loadout in the table of all loadouts.
std::string compare_loadout_label(const Json& loadout);
// The label of the set at index of a section (its name unless it is a default "Set N").
std::string set_label(std::string_view section, const Json& set, std::size_t index);
// Puts a set's gear and markups into a loadout copy.
void put_set_into(Json& loadout, std::string_view section, const Json& set);

struct SetCombination {
    // A deep copy with the chosen sets put in and Id "<Id>::perm::<n>"; without the Sets, which no
    // evaluation reads and which would make each copy many times larger.
    Json loadout;
    std::string label;
    std::map<std::string, int> set_indices;
};

// The combinations of a loadout's sets in the ticked sections, the last section varying fastest.
class SetCombinations {
public:
    // sections are taken in SET_SECTIONS order whatever their order here.
    SetCombinations(const Json& loadout, const std::vector<std::string>& sections);
    // The next combination; nothing once all were given.
    std::optional<SetCombination> next();

private:
    struct Choice {
        int index = -1;  // -1: the neutral choice of a section without sets
        std::string label;
    };
    Json loadout_;  // without its Sets
    Json sets_;
    std::vector<std::string> sections_;
    std::vector<std::vector<Choice>> choices_;
    std::vector<std::size_t> position_;
    std::size_t made_ = 0;
    bool done_ = false;
};

}  // namespace quillane::loadout
