#pragma once
// What the detail overlay's Details tab shows for one entity, as plain data: a list of section
// titles, label and value rows (some of them links to another entity), effect sub-titles, damage
// and defence bars, a difficulty badge and waypoint and map buttons, in display order. One
// function per kind of entity reads its record; the overlay turns the sheet into widgets. The
// figures are the wiki's formulas, so the card and the wiki agree.
//
// Pure functions of the record; any thread. A missing field, a missing level of a path, and a
// value of the wrong kind (a list where a map belongs, a text where a number belongs) count as
// absent: a row then shows its absent text or is left out, and nothing throws.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane::card {

struct SheetItem {
    enum class Kind { Section, Row, SubTitle, Bars, Badge, Buttons };
    Kind kind = Kind::Row;
    std::string label;  // section and sub-title text, row label, badge text, bars title
    std::string value;  // row value
    bool highlight = false;
    Json entity;  // a row's link: {Name, Type}; null when the row opens nothing
    // Bars: the damage or defence map, percentages or absolute values, with a total row or not.
    Json damage;
    bool is_pct = false;
    bool show_total = false;
    // Badge colour, r, g, b.
    int red = 0, green = 0, blue = 0;
    // Buttons: the waypoint text to copy, what it is made of (the planet's waypoint name, the
    // coordinates and the place's name), and the map's planet and location id (0: no map button).
    std::string waypoint;
    std::string waypoint_planet;
    Json coordinates;
    Json waypoint_name;
    std::string map_planet;
    std::int64_t location_id = 0;
};
using DetailSheet = std::vector<SheetItem>;

// One bar of a damage map: the type, its value and the fill's stretch out of 100.
struct DamageBar {
    std::string type;
    double value = 0;
    int stretch = 0;
};
// The types above 0 in the standard order, the largest filling its track and every one at least
// 1; and their sum.
std::vector<DamageBar> damage_bars(const Json& damage);
double damage_total(const std::vector<DamageBar>& bars);

// "HH:MM - HH:MM" of a day-cycle window {Start, End} (fractions of the day), minutes rounded
// with halves to even; "Unknown" without a window or without either end.
std::string fmt_time_window(const Json& window);

// A text from a value given "as the record gives it": a text unchanged, a number's plain text, a
// yes/no value as "True"/"False"; "" for anything else.
std::string value_text(const Json& value);

// The builders of the kinds with a layout of their own, by the page type id that picks them.
using SheetBuilder = DetailSheet (*)(const Json& record, std::string_view page_type);
DetailSheet weapon_sheet(const Json& record, std::string_view page_type);
DetailSheet amplifier_sheet(const Json& record, std::string_view page_type);
DetailSheet armor_sheet(const Json& record, std::string_view page_type);
DetailSheet medical_sheet(const Json& record, std::string_view page_type);
DetailSheet tool_sheet(const Json& record, std::string_view page_type);
DetailSheet blueprint_sheet(const Json& record, std::string_view page_type);
DetailSheet vehicle_sheet(const Json& record, std::string_view page_type);
DetailSheet pet_sheet(const Json& record, std::string_view page_type);
DetailSheet mob_sheet(const Json& record, std::string_view page_type);
DetailSheet location_sheet(const Json& record, std::string_view page_type);
DetailSheet profession_sheet(const Json& record, std::string_view page_type);
DetailSheet skill_sheet(const Json& record, std::string_view page_type);
DetailSheet vendor_sheet(const Json& record, std::string_view page_type);
DetailSheet mission_sheet(const Json& record, std::string_view page_type);

// The builder of a page type; none for the page types the generic sheet shows.
SheetBuilder sheet_builder(std::string_view page_type);

// A generic configuration: titled sections of (label, value rule) rows, the effect lists to show
// under them, and whether the defence bars follow.
struct GenericRow {
    std::string label;
    std::function<std::string(const Json& record)> value;
};
struct GenericSection {
    std::string title;
    std::vector<GenericRow> rows;
};
struct GenericConfig {
    std::vector<GenericSection> sections;
    std::vector<std::string> effects_keys;
    bool defense_grid = false;
};
// Every section title; a row whose text is "" or exactly "-" is left out; the defence bars when
// asked for; the effect lists; for "clothing" the set and its effects.
DetailSheet generic_sheet(const Json& record, std::string_view page_type, const GenericConfig& config);

// The generic configuration of a page type without a builder of its own (19 of them); the default
// one (Economy rows and the equip and use effects) for any other, such as "strongboxes".
GenericConfig generic_config(std::string_view page_type);

// The sheet of any page type: its builder's, else the generic one with the configuration given.
DetailSheet details_sheet(const Json& record, std::string_view page_type, const GenericConfig& config);
// The same with the page type's own generic configuration.
DetailSheet details_sheet(const Json& record, std::string_view page_type);

}  // namespace quillane::card
