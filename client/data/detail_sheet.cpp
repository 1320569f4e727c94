/*
 * Turns a wiki record into a flat, ordered list of display items: sections, rows, bars, badges and
 * buttons. details_sheet looks up the builder for the page type and runs it, or falls back to
 * generic_sheet with the caller's config. A builder reads the record through small lookup helpers
 * that turn missing or mistyped values into null or empty ones, appends finished texts to a
 * SheetWriter in display order, and hands the list over with take. Several helpers return
 * references or pointers into the record, so the record must stay alive and unchanged while a
 * builder runs.
 */
#include "data/detail_sheet.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/rounding.h"
#include "core/waypoint.h"
#include "data/mob_figures.h"
#include "data/wiki_formatters.h"
#include "data/wiki_formulas.h"
#include "data/wiki_values.h"
#include "maps/mob_area.h"

namespace quillane::card {

using wiki::armor_total_absorption;
using wiki::armor_total_defense;
using wiki::as_number;
using wiki::as_strict_number;
using wiki::blueprint_cost;
using wiki::DAMAGE_TYPES;
using wiki::DamageGroup;
using wiki::deep_find;
using wiki::excavator_eff_per_ped;
using wiki::fmt_bool;
using wiki::fmt_fixed;
using wiki::fmt_int;
using wiki::format_maturity_label;
using wiki::get_damage_groups;
using wiki::maturity_stats;
using wiki::MaturityStats;
using wiki::medical_hpp;
using wiki::medical_hps;
using wiki::weapon_cost_per_use;
using wiki::weapon_dpp;
using wiki::weapon_dps;
using wiki::weapon_effective_damage;
using wiki::weapon_reload;
using wiki::weapon_total_damage;
using wiki::weapon_total_uses;
using wiki::WikiSum;

namespace {

using Path = std::initializer_list<std::string_view>;

// One shared empty array lets list return a reference even when the record has no array, so
// callers can loop over the result or ask its size without a null check.
const Json& empty_list() {
    static const Json list = Json::array();
    return list;
}

// A number, yes/no value or text at the path; lists and maps where a plain value belongs are absent.
Json scalar(const Json& record, Path path) {
    // Null is the one sign of absence here. Callers test is_null when a 0 or false must still be
    // shown, and non_empty when it must not.
    const Json* found = deep_find(record, path);
    if (found == nullptr) return Json();
    if (found->is_number() || found->is_boolean() || found->is_string()) return *found;
    return Json();
}

// A number (or yes/no value, counted 1 and 0) at the path; anything else is absent.
Json number(const Json& record, Path path) {
    // The value comes back as found rather than converted, so an absent number stays distinct from
    // a real 0 and the "_or_dash" helpers can tell the two apart.
    const Json* found = deep_find(record, path);
    if (found == nullptr || !as_number(*found)) return Json();
    return *found;
}

// An empty string stands for a missing text, an empty text and a value of another type alike, so
// optional rows need just one empty() test.
std::string text(const Json& record, Path path) {
    const Json* found = deep_find(record, path);
    return found != nullptr && found->is_string() ? found->get<std::string>() : std::string();
}

// The reference points into the record or at the shared empty list. Don't pass a temporary record,
// since the result would outlive it.
const Json& list(const Json& record, Path path) {
    const Json* found = deep_find(record, path);
    return found != nullptr && found->is_array() ? *found : empty_list();
}

// Works like list, but for maps: the fallback is a static empty object, which further lookups can
// search and find nothing in. Chained calls such as StartLocation and then Coordinates therefore
// need no check in between.
const Json& map_at(const Json& record, Path path) {
    static const Json none = Json::object();
    const Json* found = deep_find(record, path);
    return found != nullptr && found->is_object() ? *found : none;
}

// A truth test for fields that may hold a flag, a number or a text: null, false, 0, "" and empty
// containers fail. A text counts by its length and not its meaning, so "0" passes while the number
// 0 doesn't.
bool non_empty(const Json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string() || value.is_array() || value.is_object()) return !value.empty();
    return true;
}

// Whatever as_number can't read counts as 0, which suits sums, sorting and comparisons. Where
// absent and 0 must differ, test the Json for null first, as fmt_time_window does.
double number_value(const Json& value) {
    const auto as = as_number(value);
    return as ? as->value : 0;
}

// Zero, negative and absent values fail alike, so a row behind this test, such as Ammo Burn, is
// left out for them instead of showing "0" or a dash.
bool above_zero(const Json& value) { return !value.is_null() && number_value(value) > 0; }

// Stricter than non_empty: true and the number 1 pass, while 2 or a text such as "true" doesn't.
// The sheets use it to decide whether a row is highlighted.
bool is_true(const Json& value) {
    return (value.is_boolean() && value.get<bool>()) || (value.is_number() && value.get<double>() == 1);
}

// d decimals, the unit after the "-" as well.
std::string dec(const Json& value, int decimals, std::string_view unit = {}) {
    // For a null value the unit still follows the dash, so "%" gives "-%". Use dec_or_dash where
    // the dash should stand alone.
    return fmt_fixed(value, decimals) + std::string(unit);
}
// d decimals and the unit, or "-" alone.
std::string dec_or_dash(const Json& value, int decimals, std::string_view unit) {
    return value.is_null() ? std::string("-") : dec(value, decimals, unit);
}
// The counterpart of dec without a decimals argument: the unit follows whatever fmt_int returns,
// for an absent value too.
std::string plain(const Json& value, std::string_view unit = {}) { return fmt_int(value) + std::string(unit); }
std::string plain_or_dash(const Json& value, std::string_view unit) {
    return value.is_null() ? std::string("-") : plain(value, unit);
}
std::string text_or_dash(const std::string& value) { return value.empty() ? std::string("-") : value; }

// The nested pairs build a JSON object because the first element of both is a string. A type that
// isn't a text is stored as null, so the Type key is present in either case.
Json entity_ref(const std::string& name, const Json& type) {
    return Json{{"Name", name}, {"Type", type.is_string() ? type : Json()}};
}

// Collects the items of one sheet in the order of the calls, which is the order of display. A
// section or sub title is an item of its own and not a container, so rows belong to the title that
// was added before them. Use one writer per sheet and finish with take.
class SheetWriter {
public:
    void section(std::string title) { add(SheetItem::Kind::Section, std::move(title)); }
    void sub_title(std::string title) { add(SheetItem::Kind::SubTitle, std::move(title)); }
    void row(std::string label, std::string value, bool highlight = false) {
        SheetItem& item = add(SheetItem::Kind::Row, std::move(label));
        item.value = std::move(value);
        item.highlight = highlight;
    }
    // A row opening the entity {Name: name, Type: type}; a plain row when the name is empty.
    void link(std::string label, std::string value, const std::string& name, const Json& type) {
        // The value shown and the entity name are separate arguments, since they often differ: a
        // material row shows an amount but opens the item, and a hidden skill shows a marked label
        // but opens the plain name.
        SheetItem& item = add(SheetItem::Kind::Row, std::move(label));
        item.value = std::move(value);
        if (!name.empty()) item.entity = entity_ref(name, type);
    }
    void bars(const Json& damage, std::string title, bool is_pct, bool show_total) {
        // The damage map goes in unmeasured; damage_bars holds the arithmetic for bar lengths.
        // is_pct and show_total are passed on as display choices: flat damage and defense use
        // false and true, a mob's damage spread the reverse.
        SheetItem& item = add(SheetItem::Kind::Bars, std::move(title));
        item.damage = damage;
        item.is_pct = is_pct;
        item.show_total = show_total;
    }
    void badge(std::string label, Rgb color) {
        SheetItem& item = add(SheetItem::Kind::Badge, std::move(label));
        item.red = color.r;
        item.green = color.g;
        item.blue = color.b;
    }
    void buttons(const Json& planet, const Json& coordinates, const Json& waypoint_name, std::string map_planet,
                 const Json& location_id, bool map_button) {
        SheetItem& item = add(SheetItem::Kind::Buttons, {});
        // A planet that isn't an object is replaced by null, here and in the waypoint below, so
        // both helpers see either a map or null. Callers that use map_at pass an empty object when
        // the record has no planet.
        item.waypoint_planet = planet_technical_name(planet.is_object() ? planet : Json());
        item.coordinates = coordinates;
        item.waypoint_name = waypoint_name;
        // The waypoint text is made here from the same planet and coordinates that the item
        // carries separately. Longitude and latitude were already checked by coordinates_of in the
        // callers, but Altitude may be absent and then goes in as null.
        item.waypoint =
            format_waypoint(planet.is_object() ? planet : Json(), number(coordinates, {"Longitude"}),
                            number(coordinates, {"Latitude"}), number(coordinates, {"Altitude"}), waypoint_name);
        // Without a map button, map_planet and location_id keep the defaults of a new item.
        if (map_button) {
            item.map_planet = std::move(map_planet);
            const auto id = as_strict_number(location_id);
            // The Id must be a whole number: 512 is kept, while a real or unreadable Id becomes 0.
            // An Id of 0 then clears map_planet, so the item doesn't name a map planet without a
            // location to go with it.
            item.location_id = id && !id->real ? id->whole : 0;
            if (item.location_id == 0) item.map_planet.clear();
        }
    }
    // Moves the items out, so this must be the last call on the writer.
    DetailSheet take() { return std::move(items_); }

private:
    // Appends an item and returns a reference to it for the caller to fill in. The next append may
    // move the stored items, so the reference must not be kept past the method that asked for it.
    SheetItem& add(SheetItem::Kind kind, std::string label) {
        SheetItem item;
        item.kind = kind;
        item.label = std::move(label);
        items_.push_back(std::move(item));
        return items_.back();
    }
    DetailSheet items_;
};

// Shared by the weapon, medical and tool sheets. It writes nothing, not even the title, when the
// record has neither a SiB value nor a Profession or ProfessionHit name, so callers can call it
// unconditionally.
void add_skill_section(SheetWriter& out, const Json& record) {
    const Json sib = scalar(record, {"Properties", "Skill", "IsSiB"});
    const std::string profession = text(record, {"Profession", "Name"});
    const std::string hit = text(record, {"ProfessionHit", "Name"});
    const std::string dmg = text(record, {"ProfessionDmg", "Name"});
    Json start = number(record, {"Properties", "Skill", "Hit", "LearningIntervalStart"});
    // The interval under Hit comes first. A Hit value of 0 counts as unset and gives way to the
    // general one, and start and end fall back independently of each other. A general value of 0
    // is kept, because the range below tests for null.
    if (!non_empty(start)) start = number(record, {"Properties", "Skill", "LearningIntervalStart"});
    Json end = number(record, {"Properties", "Skill", "Hit", "LearningIntervalEnd"});
    if (!non_empty(end)) end = number(record, {"Properties", "Skill", "LearningIntervalEnd"});
    if (sib.is_null() && profession.empty() && hit.empty()) return;
    out.section("Skill");
    if (!sib.is_null()) out.row("SiB", fmt_bool(sib), is_true(sib));
    if (!hit.empty()) out.row("Hit Prof.", hit);
    // A profession equal to the hit profession would repeat the row above, so one name shared by
    // hit and damage appears once, as "Hit Prof.".
    if (!dmg.empty() && dmg != hit) out.row("Dmg Prof.", dmg);
    if (!profession.empty() && profession != hit) out.row("Profession", profession);
    // The range needs SiB to be set as well as present: a false SiB still gets its own row above
    // but no range. One known end is enough to show it.
    if (non_empty(sib) && (!start.is_null() || !end.is_null()))
        out.row("Level Range", plain(start) + " - " + plain(end));
}

std::string effects_title(std::string_view key) {
    if (key == "EffectsOnEquip") return "On Equip";
    if (key == "EffectsOnUse") return "On Use";
    if (key == "EffectsOnConsume") return "On Consume";
    if (key == "Effects") return "Effects";
    // An unlisted key serves as its own title, so a new key in a config still gets a readable
    // heading.
    return std::string(key);
}

// Two passes: the first finds which keys hold effects, because the title and the sub titles depend
// on how many do. The stored pointers lead into the record, or would lead to the shared empty
// list, which the empty() test filters out.
void add_effects_section(SheetWriter& out, const Json& record, const std::vector<std::string>& keys) {
    std::vector<std::pair<std::string, const Json*>> taken;
    for (const std::string& key : keys) {
        const Json& effects = list(record, {key});
        if (!effects.empty()) taken.emplace_back(key, &effects);
    }
    if (taken.empty()) return;
    out.section("Effects");
    for (const auto& [key, effects] : taken) {
        // Sub titles appear when two or more keys have effects. With one, its effects follow the
        // section title directly.
        if (taken.size() > 1) out.sub_title(effects_title(key));
        for (const Json& effect : *effects) {
            std::string name = text(effect, {"Name"});
            const Json strength = scalar(effect, {"Strength"});
            // Two leading spaces indent the effect under its title. A strength that is absent, 0,
            // false or "" leaves the value blank rather than showing a dash.
            out.row("  " + (name.empty() ? std::string("Unknown") : name),
                    non_empty(strength) ? value_text(strength) : "");
        }
    }
}

// The test is for an empty map and not for zero values: a map whose numbers are all 0 still opens
// the section. The vehicle sheet checks the total beforehand for that reason. The bars get no
// title of their own, since the section title names them.
void add_damage_bars_section(SheetWriter& out, const Json& record, std::string title, std::string_view key) {
    const Json& damage = map_at(record, {"Properties", key});
    if (damage.empty()) return;
    out.section(std::move(title));
    out.bars(damage, {}, false, true);
}

// The coordinates {Longitude, Latitude, ...} when both are numbers.
const Json* coordinates_of(const Json& holder) {
    // Returns the address of its argument, so pass a reference into the record and not a
    // temporary. The empty object that map_at gives for a missing path fails the number test and
    // yields nullptr.
    if (!holder.is_object()) return nullptr;
    if (number(holder, {"Longitude"}).is_null() || number(holder, {"Latitude"}).is_null()) return nullptr;
    return &holder;
}

void add_coordinates(SheetWriter& out, const Json& coordinates) {
    out.row("Coordinates",
            fmt_fixed(number(coordinates, {"Longitude"}), 0) + ", " + fmt_fixed(number(coordinates, {"Latitude"}), 0));
}

// Entries sorted by weight from high to low, equal weights in the record's order.
std::vector<const Json*> by_weight(const Json& entries) {
    // The pointers refer to the entries inside the record, which saves copying them but ties the
    // result to the record's life. An entry without a readable weight sorts as 0, after those with
    // a positive weight. Callers that cut the list short must do so after this sort to keep the
    // heaviest entries.
    std::vector<const Json*> sorted;
    for (const Json& entry : entries) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Json* a, const Json* b) {
        return number_value(number(*a, {"Weight"})) > number_value(number(*b, {"Weight"}));
    });
    return sorted;
}

// A weight of 0 reads as a dash, the same as an absent one; 12.5 reads "12.5%".
std::string weight_text(const Json& entry) {
    const Json weight = number(entry, {"Weight"});
    return non_empty(weight) ? dec(weight, 1, "%") : std::string("-");
}

// Tries the nested name first and then the flat one, so both shapes of an entry work. The result
// isn't empty: "?" stands in when neither path holds a text.
std::string first_text(const Json& entry, Path first, Path second) {
    std::string name = text(entry, first);
    if (name.empty()) name = text(entry, second);
    return name.empty() ? std::string("?") : name;
}

std::string time_of_day(double fraction) {
    const double t = fraction * 24;
    // Floor rather than a cast, so a negative fraction still leaves a remainder from 0 up to 1 and
    // the minutes can't turn negative.
    const double whole = std::floor(t);
    long long minutes = round_half_even((t - whole) * 60);
    long long hour = static_cast<long long>(whole);
    if (minutes == 60) {  // 23:59.5 and the like read as the next hour, not as ":60"
        minutes = 0;
        ++hour;
    }
    // Wraps the hour into 0 to 23: 1.0 gives hour 24 and reads "00:00", -0.25 gives -6 and reads
    // "18:00". Adding 24 before the second remainder is needed because % keeps the sign of a
    // negative hour.
    hour = ((hour % 24) + 24) % 24;
    // "HH:MM" and the closing null take six bytes, so eight are enough once the hour is wrapped
    // and the minutes are below 60.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", hour, minutes);
    return buffer;
}

}  // namespace

// Works in two passes, since the lengths are relative to the largest value, which is known after
// the first. The bars follow the order of DAMAGE_TYPES and not that of the record, and a key
// outside that list gets no bar.
std::vector<DamageBar> damage_bars(const Json& damage) {
    std::vector<DamageBar> bars;
    if (!damage.is_object()) return bars;
    for (const std::string_view type : DAMAGE_TYPES) {
        const double value = number_value(number(damage, {type}));
        // Types with no positive number are dropped here, which also guarantees that largest is
        // above 0 whenever the division below runs.
        if (value > 0) bars.push_back({std::string(type), value, 0});
    }
    double largest = 0;
    for (const DamageBar& bar : bars) largest = std::max(largest, bar.value);
    // Length in whole percent of the largest bar, cut down but at least 1 so that a small value
    // stays visible. Values 20, 5 and 0.1 give 100, 25 and 1, the last from 0.5 cut to 0.
    for (DamageBar& bar : bars) bar.stretch = std::max(static_cast<int>(bar.value / largest * 100), 1);
    return bars;
}

// Sums the unscaled values and not the stretches, so the total covers exactly the bars that are
// shown.
double damage_total(const std::vector<DamageBar>& bars) {
    double total = 0;
    for (const DamageBar& bar : bars) total += bar.value;
    return total;
}

std::string fmt_time_window(const Json& window) {
    const Json start = number(window, {"Start"});
    const Json end = number(window, {"End"});
    // Both ends are needed. The test is for null because a Start of 0 is valid and reads "00:00".
    if (start.is_null() || end.is_null()) return "Unknown";
    return time_of_day(number_value(start)) + " - " + time_of_day(number_value(end));
}

// Text for values whose type varies between records. A text passes through unchanged; null, lists
// and maps give an empty string, so callers that want "?" or "0" for an absent value test for null
// first.
std::string value_text(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    if (value.is_number()) return fmt_int(value);
    return {};
}

// The page type is unused here but must stay in the signature, since sheet_builder stores the
// builders as one SheetBuilder type.
DetailSheet weapon_sheet(const Json& record, std::string_view) {
    SheetWriter out;
    out.section("Key Stats");
    out.row("DPS", dec(weapon_dps(record), 2));
    out.row("DPP", dec(weapon_dpp(record), 2));
    out.row("Efficiency", dec(number(record, {"Properties", "Economy", "Efficiency"}), 1, "%"));
    out.section("Performance");
    const Json total = weapon_total_damage(record);
    // The range runs from half the total to the total: a total of 40 reads "20.0 - 40.0". A total
    // of 0 or none gives a single dash instead of a range.
    out.row("Damage",
            above_zero(total) ? fmt_fixed(Json(number_value(total) / 2), 1) + " - " + dec(total, 1) : std::string("-"));
    out.row("Eff. Damage", dec(weapon_effective_damage(record), 2));
    out.row("Range", plain_or_dash(number(record, {"Properties", "Range"}), "m"));
    out.row("Uses/Min", plain(number(record, {"Properties", "UsesPerMinute"})));
    out.row("Cost/Use", dec_or_dash(weapon_cost_per_use(record), 4, " PEC"));
    out.section("Economy");
    out.row("Max TT", dec_or_dash(number(record, {"Properties", "Economy", "MaxTT"}), 2, " PED"));
    out.row("Decay", dec_or_dash(number(record, {"Properties", "Economy", "Decay"}), 2, " PEC"));
    const std::string ammo = text(record, {"Ammo", "Name"});
    if (!ammo.empty()) out.row("Ammo", ammo);
    const Json burn = number(record, {"Properties", "Economy", "AmmoBurn"});
    if (above_zero(burn)) out.row("Ammo Burn", plain(burn));
    out.row("Uses", plain(weapon_total_uses(record)));
    add_damage_bars_section(out, record, "Damage", "Damage");
    add_skill_section(out, record);
    return out.take();
}

// Uses the same weapon formulas as weapon_sheet on the amplifier's own record, but leaves out the
// range, the ammo name and the skill section.
DetailSheet amplifier_sheet(const Json& record, std::string_view) {
    SheetWriter out;
    out.section("Key Stats");
    out.row("Efficiency", dec(number(record, {"Properties", "Economy", "Efficiency"}), 1, "%"));
    out.row("DPS", dec(weapon_dps(record), 2));
    out.row("DPP", dec(weapon_dpp(record), 2));
    out.section("Performance");
    out.row("Total Damage", dec(weapon_total_damage(record), 1));
    out.row("Eff. Damage", dec(weapon_effective_damage(record), 2));
    out.section("Economy");
    out.row("Max TT", dec_or_dash(number(record, {"Properties", "Economy", "MaxTT"}), 2, " PED"));
    out.row("Decay", dec_or_dash(number(record, {"Properties", "Economy", "Decay"}), 2, " PEC"));
    const Json burn = number(record, {"Properties", "Economy", "AmmoBurn"});
    if (above_zero(burn)) out.row("Ammo Burn", plain(burn));
    out.row("Cost/Use", dec_or_dash(weapon_cost_per_use(record), 4, " PEC"));
    out.row("Uses", plain(weapon_total_uses(record)));
    add_damage_bars_section(out, record, "Damage", "Damage");
    return out.take();
}

DetailSheet armor_sheet(const Json& record, std::string_view) {
    SheetWriter out;
    out.section("Key Stats");
    out.row("Total Defense", dec(armor_total_defense(record), 1));
    // Absorption is rounded to whole numbers, and " HP" follows the dash too when it can't be
    // worked out.
    out.row("Absorption", dec(armor_total_absorption(record), 0, " HP"));
    add_damage_bars_section(out, record, "Defense", "Defense");
    out.section("Economy");
    out.row("Max TT", dec_or_dash(number(record, {"Properties", "Economy", "MaxTT"}), 2, " PED"));
    out.row("Min TT", dec_or_dash(number(record, {"Properties", "Economy", "MinTT"}), 2, " PED"));
    out.row("Durability", dec(number(record, {"Properties", "Economy", "Durability"}), 1));
    out.row("Weight", plain_or_dash(number(record, {"Properties", "Weight"}), " kg"));
    const Json& set_effects = list(record, {"SetEffects"});
    const Json& armors = list(record, {"Armors"});
    // The piece count stands in for the Set Effects section below: it shows when the record lists
    // Armors but no effects.
    if (set_effects.empty() && !armors.empty()) out.row("Pieces", std::to_string(armors.size()));
    if (!set_effects.empty()) {
        out.section("Set Effects");
        for (const Json& effect : set_effects) {
            const Json pieces = scalar(effect, {"MinSetPieces"});
            const std::string name = text(effect, {"Name"});
            // The threshold is the label and the effect the value, so a MinSetPieces of 3 reads
            // "3-piece". An absent one reads "?-piece".
            out.row("  " + (pieces.is_null() ? std::string("?") : value_text(pieces)) + "-piece",
                    name.empty() ? std::string("Unknown") : name);
        }
    }
    return out.take();
}

// Serves two page types. For "medicalchips" it adds the ammo burn row and the Mindforce section;
// any other page type, "medicaltools" included, gets the common part alone.
DetailSheet medical_sheet(const Json& record, std::string_view page_type) {
    const bool chip = page_type == "medicalchips";
    SheetWriter out;
    out.section("Key Stats");
    out.row("HPS", dec(medical_hps(record), 1));
    out.row("HPP", dec(medical_hpp(record), 1));
    out.section("Healing");
    out.row("Max Heal", dec(number(record, {"Properties", "MaxHeal"}), 1));
    out.row("Min Heal", dec(number(record, {"Properties", "MinHeal"}), 1));
    out.row("Uses/Min", plain(number(record, {"Properties", "UsesPerMinute"})));
    out.row("Interval", dec_or_dash(weapon_reload(record), 2, "s"));
    out.section("Economy");
    out.row("Max TT", dec_or_dash(number(record, {"Properties", "Economy", "MaxTT"}), 2, " PED"));
    out.row("Decay", dec_or_dash(number(record, {"Properties", "Economy", "Decay"}), 2, " PEC"));
    const Json burn = number(record, {"Properties", "Economy", "AmmoBurn"});
    if (chip && above_zero(burn)) out.row("Ammo Burn", plain(burn));
    out.row("Cost/Use", dec_or_dash(weapon_cost_per_use(record), 4, " PEC"));
    out.row("Uses", plain(weapon_total_uses(record)));
    add_skill_section(out, record);
    if (chip) {
        const Json level = scalar(record, {"Properties", "Mindforce", "Level"});
        const Json concentration = scalar(record, {"Properties", "Mindforce", "Concentration"});
        const Json cooldown = scalar(record, {"Properties", "Mindforce", "Cooldown"});
        const Json range = number(record, {"Properties", "Range"});
        // The title is written when at least one of the four values is present, and the rows then
        // test theirs again. A present 0 still gets its row, as the tests are for null.
        if (!level.is_null() || !concentration.is_null() || !cooldown.is_null() || !range.is_null()) {
            out.section("Mindforce");
            if (!level.is_null()) out.row("Level", plain(level));
            // Concentration and Cooldown are read with scalar, so they may be texts; value_text
            // keeps a text as written, and "s" follows in both cases.
            if (!concentration.is_null()) out.row("Concentration", value_text(concentration) + "s");
            if (!range.is_null()) out.row("Range", plain(range, "m"));
            if (!cooldown.is_null()) out.row("Cooldown", value_text(cooldown) + "s");
        }
    }
    add_effects_section(out, record, {"EffectsOnEquip", "EffectsOnUse"});
    return out.take();
}

// Serves finders, excavators and the other tool pages registered in sheet_builder. The page type
// picks the Key Stats rows, and the later sections make up for what that choice left out, so a
// change to one branch usually needs a matching change below.
DetailSheet tool_sheet(const Json& record, std::string_view page_type) {
    const bool finder = page_type == "finders";
    const bool excavator = page_type == "excavators";
    const Json depth = number(record, {"Properties", "Depth"});
    const Json range = number(record, {"Properties", "Range"});
    const Json efficiency = number(record, {"Properties", "Efficiency"});
    const Json max_tt = number(record, {"Properties", "Economy", "MaxTT"});
    SheetWriter out;
    out.section("Key Stats");
    if (finder) {
        out.row("Depth", plain(depth, "m"));
        out.row("Range", plain(range, "m"));
    } else if (excavator) {
        out.row("Efficiency", plain(efficiency));
        out.row("Eff/PED", dec(excavator_eff_per_ped(record), 1));
    } else {
        out.row("Uses/Min", plain(number(record, {"Properties", "UsesPerMinute"})));
        out.row("Max TT", dec_or_dash(max_tt, 2, " PED"));
    }
    // Finders and excavators have their headline figures in Key Stats already. Other tools get
    // this section if they have at least one of the three values, with rows for those present.
    if (!finder && !excavator && (!depth.is_null() || !range.is_null() || !efficiency.is_null())) {
        out.section("Performance");
        if (!depth.is_null()) out.row("Depth", plain(depth, "m"));
        if (!range.is_null()) out.row("Range", plain(range, "m"));
        if (!efficiency.is_null()) out.row("Efficiency", plain(efficiency));
    }
    out.section("Economy");
    // The other tools show Max TT under Key Stats, so it's repeated for neither group.
    if (finder || excavator) out.row("Max TT", dec_or_dash(max_tt, 2, " PED"));
    out.row("Min TT", dec_or_dash(number(record, {"Properties", "Economy", "MinTT"}), 2, " PED"));
    out.row("Decay", dec_or_dash(number(record, {"Properties", "Economy", "Decay"}), 2, " PEC"));
    const Json burn = number(record, {"Properties", "Economy", "AmmoBurn"});
    if (above_zero(burn)) out.row("Ammo Burn", plain(burn));
    const Json cost = weapon_cost_per_use(record);
    // Unlike on the weapon sheet, an unknown cost drops the row instead of showing a dash.
    if (!cost.is_null()) out.row("Cost/Use", dec(cost, 4, " PEC"));
    out.row("Uses", plain(weapon_total_uses(record)));
    add_skill_section(out, record);
    const Json cooldown = scalar(record, {"Properties", "Mindforce", "Cooldown"});
    const Json group = scalar(record, {"Properties", "Mindforce", "CooldownGroup"});
    if (!cooldown.is_null() || !group.is_null()) {
        out.section("Mindforce");
        if (!cooldown.is_null()) out.row("Cooldown", value_text(cooldown) + "s");
        if (!group.is_null()) out.row("CD Group", value_text(group));
    }
    add_effects_section(out, record, {"EffectsOnEquip", "EffectsOnUse"});
    return out.take();
}

DetailSheet blueprint_sheet(const Json& record, std::string_view) {
    SheetWriter out;
    out.section("Key Stats");
    out.row("Cost", dec_or_dash(blueprint_cost(record), 2, " PED"));
    out.row("Level", plain(number(record, {"Properties", "Level"})));
    out.section("General");
    out.row("Type", text_or_dash(text(record, {"Properties", "Type"})));
    const std::string product = text(record, {"Product", "Name"});
    // The product's Type goes along with its name so that the link says which kind of entity to
    // open. It becomes null when the record holds no text there.
    if (!product.empty()) out.link("Product", product, product, scalar(record, {"Product", "Type"}));
    const std::string profession = text(record, {"Profession", "Name"});
    if (!profession.empty()) out.link("Profession", profession, profession, "Profession");
    const Json near = scalar(record, {"Properties", "NearSuccessRate"});
    if (!near.is_null()) out.row("Near Success", value_text(near) + "%");
    const Json start = number(record, {"Properties", "Skill", "LearningIntervalStart"});
    const Json end = number(record, {"Properties", "Skill", "LearningIntervalEnd"});
    if (!start.is_null() || !end.is_null()) {
        out.row("Skill Interval", (start.is_null() ? std::string("?") : plain(start)) + " \u2013 " +
                                      (end.is_null() ? std::string("?") : plain(end)));
    }
    const Json& materials = list(record, {"Materials"});
    if (!materials.empty()) {
        out.section("Materials");
        std::size_t shown = 0;
        for (const Json& material : materials) {
            // Stops at the eleventh material, so at most ten rows appear, in the record's order.
            // Nameless entries count toward the ten.
            if (shown++ == 10) break;
            const std::string name = text(material, {"Item", "Name"});
            const Json amount = scalar(material, {"Amount"});
            const std::string amount_text = amount.is_null() ? std::string("0") : value_text(amount);
            // An entry without an item name becomes a plain "Unknown" row, as there is nothing to
            // open.
            if (name.empty()) out.row("Unknown", amount_text);
            else out.link(name, amount_text, name, scalar(material, {"Item", "Properties", "Type"}));
        }
    }
    return out.take();
}

// Values expected on a vehicle keep their rows and show a dash when absent, while Spawned Wt. and
// Defense are optional and vanish.
DetailSheet vehicle_sheet(const Json& record, std::string_view) {
    SheetWriter out;
    out.section("Key Stats");
    out.row("Max Speed", plain_or_dash(number(record, {"Properties", "MaxSpeed"}), " km/h"));
    out.row("Passengers", plain(number(record, {"Properties", "PassengerCount"})));
    out.row("Max SI", plain(number(record, {"Properties", "MaxStructuralIntegrity"})));
    out.section("General");
    out.row("Type", text_or_dash(text(record, {"Properties", "Type"})));
    out.row("Weight", plain_or_dash(number(record, {"Properties", "Weight"}), " kg"));
    const Json spawned = number(record, {"Properties", "SpawnedWeight"});
    if (!spawned.is_null()) out.row("Spawned Wt.", plain(spawned, " kg"));
    out.section("Economy");
    out.row("Max TT", dec_or_dash(number(record, {"Properties", "Economy", "MaxTT"}), 2, " PED"));
    out.row("Min TT", dec_or_dash(number(record, {"Properties", "Economy", "MinTT"}), 2, " PED"));
    // The total is tested first because add_damage_bars_section looks only for an empty map, and a
    // vehicle may carry a Defense map of zeros.
    if (above_zero(armor_total_defense(record))) add_damage_bars_section(out, record, "Defense", "Defense");
    return out.take();
}

// Apart from Type, the rows here are optional, so a sparse record gives a short sheet rather than
// a column of dashes.
DetailSheet pet_sheet(const Json& record, std::string_view) {
    SheetWriter out;
    out.section("General");
    out.row("Type", text_or_dash(text(record, {"Properties", "Type"})));
    const Json rarity = scalar(record, {"Properties", "Rarity"});
    if (non_empty(rarity)) out.row("Rarity", value_text(rarity));
    Json training = scalar(record, {"Properties", "TrainingDifficulty"});
    // TrainingDifficulty wins over Training when it holds a non-empty value.
    if (!non_empty(training)) training = scalar(record, {"Properties", "Training"});
    if (non_empty(training)) out.row("Training", value_text(training));
    const Json taming = scalar(record, {"Properties", "TamingLevel"});
    // Tested for null and not with non_empty, so a taming level of 0 is shown.
    if (!taming.is_null()) out.row("Taming Level", value_text(taming));
    const Json exportable = number(record, {"Properties", "ExportableLevel"});
    if (above_zero(exportable)) out.row("Exportable", "Lvl " + plain(exportable));
    const Json max_tt = number(record, {"Properties", "Economy", "MaxTT"});
    if (!max_tt.is_null()) out.row("Max TT", dec(max_tt, 2, " PED"));
    const Json capacity = number(record, {"Properties", "NutrioCapacity"});
    // The stored figure is divided by 100 before the " PED" unit is added: 1250 reads "12.50 PED".
    // The hourly figure below is scaled the same way, so the two rows can be compared.
    if (!capacity.is_null()) out.row("Nutrio Cap.", dec(Json(number_value(capacity) / 100), 2, " PED"));
    const Json hourly = number(record, {"Properties", "NutrioConsumptionPerHour"});
    if (!hourly.is_null()) out.row("Nutrio/Hour", dec(Json(number_value(hourly) / 100), 2, " PED"));
    const std::string planet = text(record, {"Planet", "Name"});
    if (!planet.empty()) out.row("Planet", planet);
    return out.take();
}

// Asteroids share this builder but take a shorter path: no attack or aggression rows, and the
// sheet ends after General.
DetailSheet mob_sheet(const Json& record, std::string_view) {
    const bool asteroid = text(record, {"Type"}) == "Asteroid";
    const MaturityStats stats = maturity_stats(record);
    SheetWriter out;
    out.section("Key Stats");
    // Zero counts as unknown here, so a missing value and a 0 both read "N/A".
    const bool per_level = stats.min_hp_per_level && *stats.min_hp_per_level != 0;
    out.row("Avg HP/Lvl", per_level ? fmt_fixed(Json(*stats.min_hp_per_level), 2) : std::string("N/A"));
    if (stats.level) {
        // Equal ends collapse into a single figure: 5 and 5 give "Level 5", 5 and 9 give "Level
        // Range 5 - 9". HP follows the same rule.
        if (stats.level->first == stats.level->second) out.row("Level", plain(stats.level->first));
        else out.row("Level Range", plain(stats.level->first) + " - " + plain(stats.level->second));
    }
    if (stats.health) {
        if (stats.health->first == stats.health->second) out.row("HP", plain(stats.health->first));
        else out.row("HP Range", plain(stats.health->first) + " - " + plain(stats.health->second));
    }
    out.section("General");
    const std::string species = text(record, {"Species", "Name"});
    if (!species.empty()) out.row("Species", species);
    const std::string planet = text(record, {"Planet", "Name"});
    if (!planet.empty()) out.row("Planet", planet);
    out.row("Type", text_or_dash(text(record, {"Type"})));
    if (!asteroid) {
        const Json apm = number(record, {"Properties", "AttacksPerMinute"});
        if (!apm.is_null()) out.row("APM", dec(apm, 1));
        const Json attack = number(record, {"Properties", "AttackRange"});
        if (!attack.is_null()) out.row("Attack Range", dec(attack, 1, "m"));
        const Json aggro = number(record, {"Properties", "AggressionRange"});
        if (!aggro.is_null()) out.row("Aggro Range", dec(aggro, 1, "m"));
    }
    const Json sweatable = scalar(record, {"Properties", "IsSweatable"});
    // This row stays even when the value is absent, and it's highlighted when the mob is marked
    // sweatable.
    out.row("Sweatable", fmt_bool(sweatable), is_true(sweatable));

    const Json& maturities = list(record, {"Maturities"});
    // Leaves before the damage and skill parts for an asteroid, whatever its record holds there.
    if (asteroid) return out.take();
    if (!maturities.empty()) {
        bool titled = false;
        for (const char* attack : {"Primary", "Secondary", "Tertiary"}) {
            const auto groups = get_damage_groups(maturities, attack);
            if (!groups || groups->empty()) continue;
            // The title waits for the first attack that has groups, and the flag keeps the later
            // attacks under the same title. With no groups at all, no Damage title appears.
            if (!titled) out.section("Damage");
            titled = true;
            for (const DamageGroup& group : *groups) {
                // The number of maturities goes along with the group's names for the label to be
                // built from. An empty label leaves the bare attack name; otherwise the two
                // combine, as in "Primary (label)".
                const std::string label = format_maturity_label(group.names, maturities.size());
                out.bars(group.spread, label.empty() ? std::string(attack) : std::string(attack) + " (" + label + ")",
                         true, false);
            }
        }
    }
    const std::string defense = text(record, {"DefensiveProfession", "Name"});
    const std::string scanning = text(record, {"Species", "Properties", "ScanningProfession"});
    const std::string looting = text(record, {"Species", "Properties", "LootingProfession"});
    // One profession is enough to open the section, and the rows then appear one by one. The links
    // name the type "Profession" themselves, because the record holds only a name text at these
    // paths.
    if (!defense.empty() || !scanning.empty() || !looting.empty()) {
        out.section("Skills");
        if (!defense.empty()) out.link("Defense", defense, defense, "Profession");
        if (!scanning.empty()) out.link("Scanning", scanning, scanning, "Profession");
        if (!looting.empty()) out.link("Looting", looting, looting, "Profession");
    }
    return out.take();
}

DetailSheet location_sheet(const Json& record, std::string_view) {
    SheetWriter out;
    out.section("General");
    const std::string type = text(record, {"Properties", "Type"});
    out.row("Type", text_or_dash(type));
    const std::string planet = text(record, {"Planet", "Name"});
    if (!planet.empty()) out.row("Planet", planet);
    // Without both coordinates there is neither a Coordinates row nor buttons, since a waypoint
    // needs the two numbers.
    if (const Json* coordinates = coordinates_of(map_at(record, {"Properties", "Coordinates"}))) {
        add_coordinates(out, *coordinates);
        out.buttons(map_at(record, {"Planet"}), *coordinates, scalar(record, {"Name"}), planet, scalar(record, {"Id"}),
                    true);
    }
    const std::string parent = text(record, {"ParentLocation", "Name"});
    if (!parent.empty()) out.link("Parent", parent, parent, "Location");
    // Read before the branches because the Mobs section at the end tests it too, whatever the
    // location's Type is.
    const std::string area_type = text(record, {"Properties", "AreaType"});
    // The branches match the Type text exactly and exclude one another. A type outside these three
    // adds no rows of its own.
    if (type == "Teleporter") {
        const std::string destination = text(record, {"Properties", "Destination", "Name"});
        if (!destination.empty()) out.link("Destination", destination, destination, "Location");
        const Json fee = number(record, {"Properties", "Fee"});
        if (!fee.is_null()) out.row("Fee", dec(fee, 2, " PED"));
    } else if (type == "Estate") {
        const std::string estate = text(record, {"Properties", "EstateType"});
        if (!estate.empty()) out.row("Estate Type", estate);
        const std::string owner = text(record, {"Owner", "Name"});
        if (!owner.empty()) out.row("Owner", owner);
    } else if (type == "Area") {
        if (!area_type.empty()) out.row("Area Type", area_type);
        const Json& waves = list(record, {"Waves"});
        // The count is shown for wave event areas alone, even if another area's record lists
        // Waves.
        if (area_type == "WaveEventArea" && !waves.empty()) out.row("Waves", std::to_string(waves.size()));
    }
    const Json& facilities = list(record, {"Facilities"});
    if (!facilities.empty()) {
        out.section("Facilities");
        std::size_t shown = 0;
        for (const Json& facility : facilities) {
            // Shows eight facilities at most, in the record's order, labelled by Name, else Type,
            // else "?".
            if (shown++ == 8) break;
            out.row(first_text(facility, {"Name"}, {"Type"}), "");
        }
    }
    // Needs the area type as well as data: either Maturities or Spawns must have entries, so an
    // empty mob area shows no bare title.
    if (area_type == "MobArea" && (!list(record, {"Maturities"}).empty() || !list(record, {"Spawns"}).empty())) {
        out.section("Mobs");
        // The badge is optional. An area without a difficulty, or with one whose label is empty,
        // goes straight to its mob rows.
        if (const auto difficulty = mob_area_difficulty(record); difficulty && !difficulty->label.empty())
            out.badge(difficulty->label, difficulty_color(difficulty->band));
        for (const MobGroup& group : format_mob_area_maturities(record)) {
            // The link opens the mob by its own name, while the value shows the group's display
            // text.
            out.link(group.mob, group.display, group.mob, "Mob");
        }
    }
    return out.take();
}

DetailSheet profession_sheet(const Json& record, std::string_view) {
    const Json& skills = list(record, {"Skills"});
    // The hidden flag sits on the nested skill and not on the entry. The same test serves the
    // count and the row marks, so the two agree.
    const auto hidden = [](const Json& entry) { return non_empty(scalar(entry, {"Skill", "Properties", "IsHidden"})); };
    SheetWriter out;
    out.section("General");
    const std::string category = text(record, {"Properties", "Category"});
    if (!category.empty()) out.row("Category", category);
    const auto hidden_count =
        static_cast<std::size_t>(std::count_if(skills.begin(), skills.end(), [&](const Json& e) { return hidden(e); }));
    // Hidden skills are taken out of the first figure: 12 entries with 3 hidden read "9 + 3
    // hidden". Without hidden ones the plain size is shown. The count can't exceed the size, so
    // the unsigned subtraction doesn't wrap.
    out.row("Skills", hidden_count > 0 ? std::to_string(skills.size() - hidden_count) + " + " +
                                             std::to_string(hidden_count) + " hidden"
                                       : std::to_string(skills.size()));
    WikiSum weights;
    // Hidden skills add to the total as well, so it can exceed the sum of the visible weights.
    for (const Json& entry : skills) weights.add(number(entry, {"Weight"}));
    if (!skills.empty() && weights.result().value > 0) out.row("Total Weight", fmt_fixed(weights.result().json(), 1));
    if (!skills.empty()) {
        out.section("Skills");
        for (const Json* entry : by_weight(skills)) {
            const std::string name = first_text(*entry, {"Skill", "Name"}, {"Name"});
            // The mark goes on the label and not into the link's name, which must stay the plain
            // skill name for the entity to be found.
            out.link(hidden(*entry) ? name + "  \u2022 hidden" : name, weight_text(*entry), name, "Skill");
        }
    }
    return out.take();
}

DetailSheet skill_sheet(const Json& record, std::string_view) {
    SheetWriter out;
    out.section("General");
    const std::string category = text(record, {"Properties", "Category"});
    if (!category.empty()) out.row("Category", category);
    // Both rows are written in any case, so an absent flag reads as "Visible" here and "No" below.
    out.row("Visibility", non_empty(scalar(record, {"Properties", "IsHidden"})) ? "Hidden" : "Visible");
    out.row("Extractable", non_empty(scalar(record, {"Properties", "IsExtractable"})) ? "Yes" : "No");
    const Json hp = number(record, {"Properties", "HealthPointsPerLevel"});
    // The Health section exists for skills that raise health; 0 or no value leaves it out, title
    // included.
    if (above_zero(hp)) {
        out.section("Health");
        out.row("HP/Point", dec(hp, 4));
    }
    const Json& professions = list(record, {"Professions"});
    if (!professions.empty()) {
        out.section("Professions");
        std::size_t shown = 0;
        for (const Json* entry : by_weight(professions)) {
            // The cut comes after the sort, so the eight professions shown are those with the
            // highest weights. Profession sheets, by contrast, list all their skills.
            if (shown++ == 8) break;
            const std::string name = first_text(*entry, {"Profession", "Name"}, {"Name"});
            out.link(name, weight_text(*entry), name, "Profession");
        }
    }
    return out.take();
}

DetailSheet vendor_sheet(const Json& record, std::string_view) {
    SheetWriter out;
    out.section("General");
    const std::string planet = text(record, {"Planet", "Name"});
    if (!planet.empty()) out.row("Planet", planet);
    const std::string location = text(record, {"Location", "Name"});
    if (!location.empty()) out.link("Location", location, location, "Location");
    const Json& offers = list(record, {"Offers"});
    // Written even for no offers, when it reads "0"; Limited below appears from one limited offer
    // on.
    out.row("Offers", std::to_string(offers.size()));
    const auto limited = std::count_if(offers.begin(), offers.end(),
                                       [](const Json& offer) { return non_empty(scalar(offer, {"IsLimited"})); });
    if (limited > 0) out.row("Limited", std::to_string(limited));
    if (const Json* coordinates = coordinates_of(map_at(record, {"Properties", "Coordinates"}))) {
        add_coordinates(out, *coordinates);
        // Passes the vendor's own Id and name, so the waypoint carries the vendor's name. The map
        // button is requested in any case, and buttons drops the map planet if the Id isn't a
        // usable whole number.
        out.buttons(map_at(record, {"Planet"}), *coordinates, scalar(record, {"Name"}), planet, scalar(record, {"Id"}),
                    true);
    }
    return out.take();
}

DetailSheet mission_sheet(const Json& record, std::string_view) {
    SheetWriter out;
    out.section("General");
    out.row("Type", text_or_dash(text(record, {"Properties", "Type"})));
    const std::string planet = text(record, {"Planet", "Name"});
    if (!planet.empty()) out.row("Planet", planet);
    const std::string area = text(record, {"Area", "Name"});
    if (!area.empty()) out.link("Area", area, area, "Area");
    // Steps win, and Objectives fill in when Steps is missing or empty. Both sides of the choice
    // are references into the record or the shared empty list, so nothing is copied.
    const Json& steps = list(record, {"Steps"}).empty() ? list(record, {"Objectives"}) : list(record, {"Steps"});
    if (!steps.empty()) out.row("Steps", std::to_string(steps.size()));
    const std::string chain = text(record, {"MissionChain", "Name"});
    if (!chain.empty()) out.link("Chain", chain, chain, "MissionChain");

    const Json& start = map_at(record, {"StartLocation"});
    const Json* coordinates = coordinates_of(map_at(start, {"Coordinates"}));
    // The coordinates may lie directly on the start location or under its Properties. The direct
    // ones win, and the second place is tried if they lack a longitude or latitude.
    if (coordinates == nullptr) coordinates = coordinates_of(map_at(start, {"Properties", "Coordinates"}));
    if (coordinates != nullptr) {
        out.section("Start Location");
        const std::string name = text(start, {"Name"});
        if (!name.empty()) out.link("Location", name, name, "Location");
        add_coordinates(out, *coordinates);
        const Json id = scalar(start, {"Id"});
        // The waypoint takes the start location's name, or the mission's own when that is empty.
        // The map button needs the start location's Id and not the mission's, so a start without
        // one gets the waypoint but no map button.
        out.buttons(map_at(record, {"Planet"}), *coordinates, name.empty() ? scalar(record, {"Name"}) : Json(name),
                    planet, id, non_empty(id));
    }
    return out.take();
}

SheetBuilder sheet_builder(std::string_view page_type) {
    // Built once, on the first call, and then shared. std::less<> lets find compare a string_view
    // with the stored keys directly, without making a string for the lookup. Two page types share
    // medical_sheet and six share tool_sheet, which is why builders receive the page type.
    static const std::map<std::string, SheetBuilder, std::less<>> builders = {
        {"weapons", &weapon_sheet},
        {"weaponamplifiers", &amplifier_sheet},
        {"armorsets", &armor_sheet},
        {"mobs", &mob_sheet},
        {"medicaltools", &medical_sheet},
        {"medicalchips", &medical_sheet},
        {"finders", &tool_sheet},
        {"excavators", &tool_sheet},
        {"scanners", &tool_sheet},
        {"refiners", &tool_sheet},
        {"teleportationchips", &tool_sheet},
        {"misctools", &tool_sheet},
        {"blueprints", &blueprint_sheet},
        {"vehicles", &vehicle_sheet},
        {"pets", &pet_sheet},
        {"locations", &location_sheet},
        {"professions", &profession_sheet},
        {"skills", &skill_sheet},
        {"vendors", &vendor_sheet},
        {"missions", &mission_sheet},
    };
    const auto found = builders.find(page_type);
    // A null result means the page type has no builder of its own; details_sheet relies on that to
    // choose the generic sheet.
    return found != builders.end() ? found->second : nullptr;
}

// Builds a sheet from data instead of code: the config lists the sections, and its rows carry a
// function from the record to a text. The defense bars and effects follow in fixed order when the
// config asks for them.
DetailSheet generic_sheet(const Json& record, std::string_view page_type, const GenericConfig& config) {
    SheetWriter out;
    for (const GenericSection& section : config.sections) {
        out.section(section.title);
        for (const GenericRow& row : section.rows) {
            std::string value = row.value ? row.value(record) : std::string();
            // Rows without a value are skipped, as are those whose function is unset. The
            // comparison is exact, so a row function must return the dash alone for an absent
            // value: "-%" would be shown.
            if (value.empty() || value == "-") continue;
            out.row(row.label, std::move(value));
        }
    }
    if (config.defense_grid) add_damage_bars_section(out, record, "Defense", "Defense");
    add_effects_section(out, record, config.effects_keys);
    // Clothing is the one page type with an extra part here. It reads the set's effects from
    // EffectsOnSetEquip inside Set, unlike the armor sheet, which reads SetEffects from the record
    // itself.
    if (page_type == "clothing") {
        const Json& set = map_at(record, {"Set"});
        if (!set.empty()) {
            out.section("Set");
            const std::string name = text(set, {"Name"});
            if (!name.empty()) out.row("Set", name);
            for (const Json& effect : list(set, {"EffectsOnSetEquip"})) {
                const Json pieces = scalar(effect, {"MinSetPieces"});
                const std::string effect_name = text(effect, {"Name"});
                out.row("  " + (pieces.is_null() ? std::string("?") : value_text(pieces)) + "-piece",
                        effect_name.empty() ? std::string("Unknown") : effect_name);
            }
        }
    }
    return out.take();
}

DetailSheet details_sheet(const Json& record, std::string_view page_type, const GenericConfig& config) {
    // A page type with its own builder ignores the config, so changing the config for such a type
    // has no effect on its sheet.
    if (const SheetBuilder builder = sheet_builder(page_type)) return builder(record, page_type);
    return generic_sheet(record, page_type, config);
}

}  // namespace quillane::card
