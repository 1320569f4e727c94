#pragma once
// The texts of the loadout editor's figures panel, made from one evaluation on the evaluation's
// own thread so that the GUI thread only sets them: the 39 figures by display label, the active
// effects by kind with their cap lines, and the mining flag. Plain code over the theme's colour
// names; touches no widget, any thread.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "loadout/entity_catalog.h"
#include "loadout/loadout_stats.h"

namespace quillane {

// How a figure is written (see fmt_stat).
enum class StatKind { Str, Int, Pec, Pct, PctRaw, Hit, Plain };

struct StatDef {
    std::string_view label;
    std::string_view suffix;
    StatKind kind;
};

// The figures in table order: the top strip, then Offense, Economy, Defense, Healing, Skill.
extern const std::array<StatDef, 39> STAT_DEFS;

// The display groups with their rows in display order.
struct StatGroup {
    std::string_view title;
    std::vector<std::string_view> rows;
};
const std::vector<StatGroup>& stat_groups();
inline constexpr std::array<std::string_view, 3> TOP_STATS = {"Efficiency", "DPS", "DPP"};

// A number (absent gives "-") in the kind's form with the suffix; fixed decimals round the binary
// value exactly, as printf does.
std::string fmt_stat(std::optional<double> value, std::string_view suffix, StatKind kind);
// A text figure: "-" when absent or empty.
std::string fmt_stat_text(const std::optional<std::string>& value);

struct EffectRow {
    std::string markup;        // rich text of the row
    std::string button_style;  // style sheet of its button
    bool has_caps = false;
    std::string key;                     // name "::" unit: what stays expanded across evaluations
    std::vector<std::string> cap_lines;  // rich text, at most three
};

struct EffectGroup {
    std::string title;
    std::vector<EffectRow> rows;
};

struct StatsDisplay {
    std::map<std::string, std::string, std::less<>> texts;  // display label -> text
    std::vector<EffectGroup> effects;
    bool is_mining_weapon = false;
    // Said above the figures when the weapon cannot be evaluated; empty otherwise.
    std::string weapon_notice;
};

StatsDisplay prepare_display_data(const loadout::LoadoutStats& stats);

// A weapon the catalogue lacks evaluates as no weapon, to zeros that read as a useless weapon:
// the notice names it instead, and its figures (the strip, Offense, Economy) read "-". Nothing
// changes without a weapon, when the catalogue has it, or when the evaluation still gave damage.
void mark_unknown_weapon(StatsDisplay& display, const loadout::LoadoutStats& stats, const Json& record,
                         const loadout::EntityCatalog& catalog);

}  // namespace quillane
