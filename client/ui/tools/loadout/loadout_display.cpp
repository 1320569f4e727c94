/*
 * Turns one evaluation's LoadoutStats into finished strings and rich text. prepare_display_data
 * has derive work out the figures the record does not hold, then walks STAT_DEFS, takes each
 * number through the getter that sources() keeps under the same label, and has fmt_stat write it;
 * the effect lists go through effect_row and cap_line. The display label is the key that ties
 * these tables, stat_groups() and the text map together, so it must be spelled alike wherever it
 * appears. mark_unknown_weapon overwrites finished texts, so it has to run after
 * prepare_display_data.
 */
#include "ui/tools/loadout/loadout_display.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "core/text_format.h"
#include "gui_base/theme.h"
#include "loadout/value_functions.h"

namespace quillane {

namespace {

using loadout::EffectSummary;
using loadout::LoadoutStats;

// Rounding works on the stored binary value: fixed(2.675, 2) gives "2.67", as the nearest double
// lies just below 2.675.
std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Figures derived from several fields of the record.
struct Derived {
    // An empty value means the figure does not apply or cannot be worked out, and fmt_stat writes
    // it as "-"; a plain 0 would read "0" here.
    std::optional<double> instant_heal, hot_heal, hot_hps, total_hps, ped_per_repair, ped_per_hour, hours_to_break;
};

Derived derive(const LoadoutStats& s) {
    Derived d;
    if (s.hot_breakdown) {
        d.instant_heal = s.hot_breakdown->instantHeal;
        d.hot_heal = s.hot_breakdown->hotHeal;
        d.hot_hps = s.hot_breakdown->hotHPS;
    }
    // A zero rate counts as none. With hps 20 and lifesteal 3 the total is 23; with only a
    // heal-over-time rate it is 20, the same as hps; with neither it stays empty and the row reads
    // "-".
    const bool lifesteal = s.lifesteal_hps && *s.lifesteal_hps != 0;
    const bool hot = d.hot_hps && *d.hot_hps != 0;
    // The heal-over-time rate is not added: hps already spreads the whole effective heal over the
    // heal reload.
    if (lifesteal || hot) d.total_hps = s.hps + (lifesteal ? *s.lifesteal_hps : 0.0);
    const double uses = static_cast<double>(s.lowest_total_uses);
    const double cost = s.cost;
    const double reload = s.reload;
    // Cost is in PEC, 100 to the PED, and reload in seconds. With 5000 uses, a cost of 12 and a
    // reload of 0.5, a repair covers 5000 * 12 / 100 = 600 PED, an hour takes 3600 / 0.5 * 12 /
    // 100 = 864 PED, and the break comes after 5000 * 0.5 / 3600 = 0.69 hours. The guards avoid a
    // division by zero and leave a figure empty when an input is 0.
    if (uses != 0 && cost != 0) d.ped_per_repair = uses * cost / 100;
    if (reload != 0 && cost != 0) d.ped_per_hour = 3600 / reload * cost / 100;
    if (uses != 0 && reload != 0) d.hours_to_break = uses * reload / 3600;
    return d;
}

using Source = std::function<std::optional<double>(const LoadoutStats&, const Derived&)>;

// The source of each numeric figure, by display label.
const std::map<std::string_view, Source>& sources() {
    // Built once, on the first call, which the language guards when several threads arrive
    // together. The string_view keys point at literals, so they outlive the map. Top Types has no
    // entry because it is text; any other label in STAT_DEFS needs one, or the at() in
    // prepare_display_data throws.
    static const std::map<std::string_view, Source> table = [] {
        std::map<std::string_view, Source> t;
        auto field = [](double LoadoutStats::*member) -> Source {
            return [member](const LoadoutStats& s, const Derived&) { return std::optional<double>(s.*member); };
        };
        auto whole = [](std::int64_t LoadoutStats::*member) -> Source {
            return [member](const LoadoutStats& s, const Derived&) {
                return std::optional<double>(static_cast<double>(s.*member));
            };
        };
        auto optional = [](std::optional<double> LoadoutStats::*member) -> Source {
            return [member](const LoadoutStats& s, const Derived&) { return s.*member; };
        };
        auto derived = [](std::optional<double> Derived::*member) -> Source {
            return [member](const LoadoutStats&, const Derived& d) { return d.*member; };
        };
        t["Efficiency"] = field(&LoadoutStats::efficiency);
        t["DPS"] = field(&LoadoutStats::dps);
        t["DPP"] = field(&LoadoutStats::dpp);
        t["Total Damage"] = field(&LoadoutStats::total_damage);
        t["Effective Damage"] = field(&LoadoutStats::effective_damage);
        t["Crit Chance"] = field(&LoadoutStats::crit_chance);
        t["Crit Damage"] = field(&LoadoutStats::crit_damage);
        t["Range"] = field(&LoadoutStats::range);
        t["Reload"] = field(&LoadoutStats::reload);
        t["Cost"] = field(&LoadoutStats::cost);
        t["Decay"] = field(&LoadoutStats::decay);
        t["Ammo Burn"] = field(&LoadoutStats::ammo_burn);
        t["Weapon Cost"] = field(&LoadoutStats::weapon_cost);
        t["Total Uses"] = whole(&LoadoutStats::lowest_total_uses);
        t["PED/repair"] = derived(&Derived::ped_per_repair);
        t["PED/h"] = derived(&Derived::ped_per_hour);
        t["Time to break"] = derived(&Derived::hours_to_break);
        t["Armor Defense"] = field(&LoadoutStats::armor_defense);
        t["Plate Defense"] = field(&LoadoutStats::plate_defense);
        t["Total Defense"] = field(&LoadoutStats::total_defense);
        t["Total Absorption"] = field(&LoadoutStats::total_absorption);
        t["Block Chance"] = field(&LoadoutStats::block_chance);
        t["Total Heal"] = field(&LoadoutStats::total_heal);
        t["Effective Heal"] = field(&LoadoutStats::effective_heal);
        t["Instant Heal"] = derived(&Derived::instant_heal);
        t["HoT Heal"] = derived(&Derived::hot_heal);
        t["Heal Reload"] = field(&LoadoutStats::heal_reload);
        t["Heal Decay"] = field(&LoadoutStats::heal_decay);
        t["Heal Ammo Burn"] = optional(&LoadoutStats::heal_ammo_burn);
        t["Heal Cost"] = optional(&LoadoutStats::heal_cost);
        t["HPS"] = field(&LoadoutStats::hps);
        t["HoT HPS"] = derived(&Derived::hot_hps);
        t["Lifesteal HPS"] = optional(&LoadoutStats::lifesteal_hps);
        t["Total HPS"] = derived(&Derived::total_hps);
        t["HPP"] = field(&LoadoutStats::hpp);
        t["Heal Total Uses"] = whole(&LoadoutStats::heal_total_uses);
        t["Hit Ability"] = field(&LoadoutStats::hit_ability);
        t["Crit Ability"] = field(&LoadoutStats::crit_ability);
        return t;
    }();
    return table;
}

// The warning colour goes by the size of raw without its sign, so -25 against a cap of 20 is
// marked, while the text keeps the minus: "-25.00% / 20.00%". The margin of 0.0001 keeps
// floating-point noise from marking a value that sits right on its cap.
std::string cap_line(std::string_view title, double raw, double cap, const std::string& unit) {
    const char* colour = std::fabs(raw) > cap + 0.0001 ? theme::WARNING : theme::TEXT_MUTED;
    std::string upper(title);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
           "<td style=\"color:" +
           std::string(theme::TEXT_MUTED) + "; font-size:10px; font-weight:600; letter-spacing:0.3px;\">" + upper +
           "</td><td align=\"right\" style=\"font-size:10px; color:" + colour + ";\">" + fixed(raw, 2) +
           escape_html(unit) + " / " + fixed(cap, 2) + escape_html(unit) + "</td></tr></table>";
}

EffectRow effect_row(const EffectSummary& effect) {
    EffectRow row;
    const std::string& unit = effect.unit;
    const loadout::EffectCaps caps = effect.caps.value_or(loadout::EffectCaps{});
    // A cap of 0 is treated like a missing one and gets no line. The same test guards each
    // dereference of a cap below.
    auto present = [](const std::optional<double>& cap) { return cap && *cap != 0; };
    row.has_caps = present(caps.item) || present(caps.action) || present(caps.total);
    // The sign is dropped and the colour gives the direction instead: a signedTotal of -12.5 in %
    // reads "12.50%", or "[12.50%]" when cappedAny is set. A polarity that is absent or neither
    // positive nor negative gets the normal text colour.
    std::string value = fixed(std::fabs(effect.signedTotal), 2) + unit;
    if (effect.cappedAny) value = "[" + value + "]";
    const std::string polarity = effect.polarity.value_or("");
    const char* colour = polarity == "positive" ? theme::ACCENT : polarity == "negative" ? theme::ERROR : theme::TEXT;
    row.markup = "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr><td style=\"font-size:12px;\">" +
                 escape_html(effect.name) +
                 "</td><td align=\"right\" style=\"font-size:12px; font-weight:600; color:" + colour + ";\">" +
                 escape_html(value) + "</td></tr></table>";
    row.button_style =
        "QPushButton { background: transparent; border: none; border-left: 3px solid transparent;"
        " text-align: left; padding: 2px 4px; font-size: 12px; border-radius: 3px; }";
    if (row.has_caps) row.button_style += " QPushButton:hover { background: " + std::string(theme::HOVER) + "; }";
    // The unit is part of the key so that two effects of one name, say one in % and one flat, stay
    // apart.
    row.key = effect.name + "::" + unit;
    if (row.has_caps) {
        if (present(caps.item)) row.cap_lines.push_back(cap_line("Item", effect.rawItem, *caps.item, unit));
        if (present(caps.action)) row.cap_lines.push_back(cap_line("Action", effect.rawAction, *caps.action, unit));
        // The total is weighed after the item and action parts have had their own caps. With a raw
        // item part of 30 capped to 25, an action part of 10 and a bonus of 5, the item line shows
        // 30 but this one 25 + 10 + 5 = 40.
        if (present(caps.total))
            row.cap_lines.push_back(
                cap_line("Total", effect.cappedItem + effect.cappedAction + effect.rawBonus, *caps.total, unit));
    }
    return row;
}

}  // namespace

// Pct figures are held as fractions and PctRaw ones as percentages already, though both end in %.
// A suffix carries its own leading space where it needs one. The size is also written in the
// header; a list shorter than it would leave trailing entries with an empty label.
const std::array<StatDef, 39> STAT_DEFS = {{
    {"Efficiency", "%", StatKind::PctRaw},
    {"DPS", "", StatKind::Plain},
    {"DPP", "", StatKind::Plain},
    {"Total Damage", "", StatKind::Plain},
    {"Effective Damage", "", StatKind::Plain},
    {"Crit Chance", "%", StatKind::Pct},
    {"Crit Damage", "%", StatKind::Pct},
    {"Range", " m", StatKind::Plain},
    {"Reload", " s", StatKind::Plain},
    {"Cost", " PEC", StatKind::Pec},
    {"Decay", " PEC", StatKind::Pec},
    {"Ammo Burn", "", StatKind::Int},
    {"Weapon Cost", " PEC", StatKind::Pec},
    {"Total Uses", "", StatKind::Int},
    {"PED/repair", " PED", StatKind::Plain},
    {"PED/h", " PED", StatKind::Plain},
    {"Time to break", "h", StatKind::Plain},
    {"Armor Defense", "", StatKind::Plain},
    {"Plate Defense", "", StatKind::Plain},
    {"Total Defense", "", StatKind::Plain},
    {"Top Types", "", StatKind::Str},
    {"Total Absorption", " HP", StatKind::Plain},
    {"Block Chance", "%", StatKind::PctRaw},
    {"Total Heal", "", StatKind::Plain},
    {"Effective Heal", "", StatKind::Plain},
    {"Instant Heal", "", StatKind::Plain},
    {"HoT Heal", "", StatKind::Plain},
    {"Heal Reload", " s", StatKind::Plain},
    {"Heal Decay", " PEC", StatKind::Pec},
    {"Heal Ammo Burn", "", StatKind::Int},
    {"Heal Cost", " PEC", StatKind::Pec},
    {"HPS", "", StatKind::Plain},
    {"HoT HPS", "", StatKind::Plain},
    {"Lifesteal HPS", "", StatKind::Plain},
    {"Total HPS", "", StatKind::Plain},
    {"HPP", "", StatKind::Plain},
    {"Heal Total Uses", "", StatKind::Int},
    {"Hit Ability", "/10.0", StatKind::Hit},
    {"Crit Ability", "/10.0", StatKind::Hit},
}};

// The order differs from STAT_DEFS, which has Defense before Healing, and the three TOP_STATS
// belong to no group. mark_unknown_weapon finds its groups by the titles Offense and Economy, so
// renaming either needs a change there too.
const std::vector<StatGroup>& stat_groups() {
    static const std::vector<StatGroup> groups = {
        {"Offense", {"Total Damage", "Range", "Crit Chance", "Crit Damage", "Effective Damage", "Reload", "Cost"}},
        {"Economy", {"Decay", "Ammo Burn", "Weapon Cost", "Total Uses", "PED/repair", "PED/h", "Time to break"}},
        {"Healing",
         {"Total Heal", "Effective Heal", "Instant Heal", "HoT Heal", "Heal Reload", "Heal Decay", "Heal Ammo Burn",
          "Heal Cost", "HPS", "HoT HPS", "Lifesteal HPS", "Total HPS", "HPP", "Heal Total Uses"}},
        {"Defense",
         {"Armor Defense", "Plate Defense", "Total Defense", "Block Chance", "Total Absorption", "Top Types"}},
        {"Skill", {"Hit Ability", "Crit Ability"}},
    };
    return groups;
}

// Zero is written by kind: Plain gives "0" and the suffix without decimals, as in "0 m", the
// others "-". The test is for exact zero, so a Plain 0.001 reads "0.00". NaN counts as absent.
std::string fmt_stat(std::optional<double> value, std::string_view suffix, StatKind kind) {
    if (!value || std::isnan(*value)) return "-";
    const double v = *value;
    const std::string tail(suffix);
    switch (kind) {
        case StatKind::Str: return "-";
        case StatKind::Int: {
            if (v == 0) return "-";
            // Cuts instead of rounding: 1234.9 reads "1234". The zero test came first, so 0.4
            // reads "0" and not "-".
            double whole = std::trunc(v);
            if (whole == 0) whole = 0;  // -0.5 reads "0", not "-0"
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.0f", whole);
            return buffer + tail;
        }
        case StatKind::Pec: return v == 0 ? "-" : fixed(v, 4) + tail;
        // Pct scales a fraction, so 0.125 reads "12.5%"; PctRaw and Hit write the number as it
        // stands.
        case StatKind::Pct: return v == 0 ? "-" : fixed(v * 100, 1) + tail;
        case StatKind::PctRaw:
        case StatKind::Hit: return v == 0 ? "-" : fixed(v, 1) + tail;
        case StatKind::Plain: return v == 0 ? "0" + tail : fixed(v, 2) + tail;
    }
    return "-";
}

std::string fmt_stat_text(const std::optional<std::string>& value) {
    return value && !value->empty() ? *value : std::string("-");
}

// Every label of STAT_DEFS gets a text, "-" where there is no value, so a reader can count on
// finding it. An effect kind without entries gets no group, and weapon_notice stays empty.
StatsDisplay prepare_display_data(const LoadoutStats& stats) {
    StatsDisplay display;
    const Derived derived = derive(stats);
    const auto& table = sources();
    for (const StatDef& def : STAT_DEFS) {
        std::string text;
        if (def.kind == StatKind::Str) {
            text = fmt_stat_text(stats.top_defense_types);
        } else {
            text = fmt_stat(table.at(def.label)(stats, derived), def.suffix, def.kind);
        }
        display.texts.emplace(std::string(def.label), std::move(text));
    }
    for (auto [title, list] : {std::pair{"Offensive Effects", &stats.offensive_effects},
                               {"Defensive Effects", &stats.defensive_effects},
                               {"Utility Effects", &stats.utility_effects}}) {
        if (list->empty()) continue;
        EffectGroup group{title, {}};
        group.rows.reserve(list->size());
        for (const EffectSummary& effect : *list) group.rows.push_back(effect_row(effect));
        display.effects.push_back(std::move(group));
    }
    display.is_mining_weapon = stats.is_mining_weapon;
    return display;
}

// Looks for Gear, Weapon and Name level by level, since a record may lack one or hold another type
// there; each such case, like an empty name, leaves the display as it is.
void mark_unknown_weapon(StatsDisplay& display, const LoadoutStats& stats, const Json& record,
                         const loadout::EntityCatalog& catalog) {
    if (stats.total_damage > 0 || stats.dps > 0) return;
    const Json* name = nullptr;
    if (const auto gear = record.find("Gear"); record.is_object() && gear != record.end() && gear->is_object()) {
        if (const auto weapon = gear->find("Weapon"); weapon != gear->end() && weapon->is_object()) {
            if (const auto found = weapon->find("Name"); found != weapon->end() && found->is_string()) name = &*found;
        }
    }
    if (!name || name->get_ref<const std::string&>().empty()) return;
    const std::string& weapon = name->get_ref<const std::string&>();
    const loadout::Value weapons = catalog.list("weapons");
    if (loadout::find_named(weapons, loadout::Value(weapon)).truthy()) return;
    // With an empty list no name could be found, so the text points to the list that has not
    // arrived and not to the weapon.
    display.weapon_notice = weapons.size() == 0 ? "The weapon list has not been loaded yet, so " + weapon +
                                                      " cannot be evaluated: its damage and cost are unknown."
                                                : "Unknown weapon: " + weapon +
                                                      " is not in the weapon list, so its damage and cost are unknown.";
    // These are 3 + 7 + 7 = 17 labels. The Healing, Defense and Skill texts and the effects stay
    // as evaluated.
    std::vector<std::string_view> labels(TOP_STATS.begin(), TOP_STATS.end());
    for (const StatGroup& group : stat_groups())
        if (group.title == "Offense" || group.title == "Economy")
            labels.insert(labels.end(), group.rows.begin(), group.rows.end());
    for (std::string_view label : labels) display.texts[std::string(label)] = "-";
}

}  // namespace quillane
