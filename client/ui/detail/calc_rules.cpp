/*
 * Picks out the catalogue records that suit a weapon and turns a set of picks into a loadout
 * record. load_calc_data reads the client's lists, finds the weapon's record by name, derives the
 * narrower lists with the filters, and attaches a catalogue that a mutex-guarded cache shares
 * between calls. build_calc_loadout works apart from that: it takes picks by name and needs the
 * clothing list only to look up slots. The filters copy matching records into new arrays in list
 * order, and input that is not an array gives an empty result.
 */
#include "ui/detail/calc_rules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include "data/wiki_formatters.h"
#include "data/wiki_values.h"

namespace quillane::card {

namespace {

// Only these keys of Properties.Damage are summed. A type that is not listed adds nothing to a
// total, and so has no weight in the overcap rules either.
constexpr std::array<const char*, 9> DAMAGE_TYPES = {"Impact", "Cut",  "Stab", "Penetration", "Shrapnel",
                                                     "Burn",   "Cold", "Acid", "Electric"};

// A number, object or null at the path reads as empty text, so callers can compare the result
// without a type check.
std::string text_at(const Json& record, std::initializer_list<std::string_view> path) {
    const Json value = wiki::deep_get(record, path);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// A damage entry that is null or text counts as 0, where get<double> would throw.
double number_or_zero(const Json& value) { return value.is_number() ? value.get<double>() : 0.0; }

std::string lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, so each byte is taken as
    // unsigned char; the bytes of non-ASCII UTF-8 text would be negative where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool non_empty_list(const Json& value) { return value.is_array() && !value.empty(); }

// The amplifier type that fits a weapon's class and type; "" for none.
std::string compatible_amplifier_type(const Json& weapon) {
    const std::string weapon_class = text_at(weapon, {"Properties", "Class"});
    const std::string type = text_at(weapon, {"Properties", "Type"});
    if (weapon_class == "Ranged") {
        if (type == "BLP") return "BLP";
        if (type == "Explosive") return "Explosive";
        // rfind with position 0 can match only at the start, so this is a prefix test and text
        // after "Mining Laser" does not matter.
        if (type.rfind("Mining Laser", 0) == 0) return "Mining";
        // The fallback for every other ranged type, an empty one included. The special types have
        // to be tested before it.
        return "Energy";
    }
    if (weapon_class == "Melee") return "Melee";
    if (weapon_class == "Mindforce") return "Mindforce";
    return {};
}

}  // namespace

std::string item_name(const Json& record) { return wiki::get_item_name(record); }

double item_total_damage(const Json& record) {
    const Json damage = wiki::deep_get(record, {"Properties", "Damage"});
    if (!damage.is_object()) return 0;
    double total = 0;
    for (const char* type : DAMAGE_TYPES)
        if (auto it = damage.find(type); it != damage.end()) total += number_or_zero(*it);
    return total;
}

// For a weapon total of 50, an amplifier of 25 is not overcapped (50 > 50 is false) and one of 26
// is (52 > 50). There is no tolerance here, so an amplifier of 27 is reported as overcapped and
// still passes filter_amplifiers.
bool is_overcapped(const Json& amplifier, const Json& weapon) {
    const double amp = item_total_damage(amplifier);
    const double weapon_damage = item_total_damage(weapon);
    return amp > 0 && weapon_damage > 0 && 2 * amp > weapon_damage;
}

Json filter_amplifiers(const Json& amplifiers, const Json& weapon, bool filter_overcap) {
    Json kept = Json::array();
    if (!amplifiers.is_array()) return kept;
    const std::string fits = compatible_amplifier_type(weapon);
    // Without this return, an amplifier that has no type would equal the empty text and be kept.
    if (fits.empty()) return kept;
    // For a weapon total of 50 the right side of the test below is 110 * 50 = 5500. An amplifier
    // of 27.5 gives 2 * 27.5 * 100 = 5500 and stays; one of 28 gives 5600 and is dropped. A weapon
    // total of 0 leaves no cap to measure against, so nothing is dropped for it.
    const double weapon_damage = item_total_damage(weapon);
    for (const Json& amp : amplifiers) {
        const std::string type = text_at(amp, {"Properties", "Type"});
        if (type == "Matrix" || type != fits) continue;
        // In whole hundredths, so that exactly 110 % stays listed.
        if (filter_overcap && weapon_damage > 0 &&
            2 * item_total_damage(amp) * 100 > (100 + AMP_OVERCAP_TOLERANCE) * weapon_damage)
            continue;
        kept.push_back(amp);
    }
    return kept;
}

Json filter_matrices(const Json& amplifiers) {
    Json kept = Json::array();
    if (!amplifiers.is_array()) return kept;
    for (const Json& amp : amplifiers)
        if (text_at(amp, {"Properties", "Type"}) == "Matrix") kept.push_back(amp);
    return kept;
}

bool has_effects(const Json& record) {
    return non_empty_list(wiki::deep_get(record, {"EffectsOnEquip"})) ||
           non_empty_list(wiki::deep_get(record, {"EffectsOnConsume"})) ||
           non_empty_list(wiki::deep_get(record, {"Set", "EffectsOnSetEquip"}));
}

// The words are searched inside the lower-cased slot, so "Left Finger" and "RING" both count. A
// missing slot does not.
bool is_ring(const Json& record) {
    const std::string slot = lower(text_at(record, {"Properties", "Slot"}));
    return slot.find("ring") != std::string::npos || slot.find("finger") != std::string::npos;
}

std::vector<PetEffectChoice> pet_effect_choices(const Json& pet) {
    std::vector<PetEffectChoice> choices;
    const Json effects = wiki::deep_get(pet, {"Effects"});
    if (!effects.is_array()) return choices;
    for (const Json& effect : effects) {
        std::string name = text_at(effect, {"Name"});
        if (name.empty()) name = "?";
        // Starts as a number, so the get<double> further down is valid even when no candidate
        // fits.
        Json strength = Json(0);
        // The first candidate that is a number other than 0 wins. With 0 in Properties.Strength
        // and 5 in Values.Strength, the 5 is taken and Values.Value is not considered.
        for (const Json& candidate :
             {wiki::deep_get(effect, {"Properties", "Strength"}), wiki::deep_get(effect, {"Values", "Strength"}),
              wiki::deep_get(effect, {"Values", "Value"})}) {
            if (candidate.is_number() && candidate.get<double>() != 0) {
                strength = candidate;
                break;
            }
        }
        std::string shown = wiki::plain_number_text(strength).value_or("0");
        const bool zero = strength.get<double>() == 0;
        // A strength of zero is left out of the label but stays in the key, so the key keeps its
        // "Name::strength" form.
        choices.push_back({zero ? name : name + " (" + shown + ")", name + "::" + shown});
    }
    return choices;
}

loadout::LoadoutRecord build_calc_loadout(const Json& weapon_ref, const CalcPicks& picks, const Json& clothing) {
    loadout::LoadoutRecord record = loadout::create_empty_loadout();
    // Name comes before DisplayName here. load_calc_data reads the reference in the same order, so
    // the loadout and the looked-up record go by one name; change both together.
    std::string weapon_name = text_at(weapon_ref, {"Name"});
    if (weapon_name.empty()) weapon_name = text_at(weapon_ref, {"DisplayName"});
    Json& weapon = record["Gear"]["Weapon"];
    weapon["Name"] = weapon_name;
    const std::pair<const char*, const std::string*> parts[] = {
        {"Amplifier", &picks.amplifier}, {"Scope", &picks.scope},   {"Sight", &picks.sight},
        {"Absorber", &picks.absorber},   {"Matrix", &picks.matrix}, {"Implant", &picks.implant}};
    // An empty pick writes nothing, so that part stays as create_empty_loadout left it.
    for (const auto& [key, name] : parts)
        if (!name->empty()) weapon[key]["Name"] = *name;
    weapon["Enhancers"]["Damage"] = picks.damage_enhancers;
    if (!picks.armor_set.empty()) record["Gear"]["Armor"]["SetName"] = picks.armor_set;

    Json worn = Json::array();
    if (!picks.left_ring.empty()) worn.push_back({{"Name", picks.left_ring}, {"Slot", "Ring"}, {"Side", "Left"}});
    if (!picks.right_ring.empty()) worn.push_back({{"Name", picks.right_ring}, {"Slot", "Ring"}, {"Side", "Right"}});
    // One entry per known slot. Picks A (Head), B (Feet), C (Head) end as C, B: the later pick
    // replaces the earlier one and takes over its position. Pieces whose slot is unknown cannot be
    // compared, so all of them are kept in slotless.
    Json by_slot = Json::array();
    Json slotless = Json::array();
    for (const std::string& name : picks.clothing) {
        std::string slot = "Unknown";
        if (clothing.is_array()) {
            for (const Json& piece : clothing) {
                // The first piece with the name decides. If it has no slot text, the search still
                // ends and the slot stays "Unknown".
                if (item_name(piece) != name) continue;
                const std::string found = text_at(piece, {"Properties", "Slot"});
                if (!found.empty()) slot = found;
                break;
            }
        }
        Json entry{{"Name", name}, {"Slot", slot}};
        if (slot == "Unknown") {
            slotless.push_back(std::move(entry));
            continue;
        }
        auto same = std::find_if(by_slot.begin(), by_slot.end(), [&](const Json& e) { return e["Slot"] == slot; });
        if (same != by_slot.end()) *same = std::move(entry);
        else by_slot.push_back(std::move(entry));
    }
    // The final order is rings, then slotted pieces, then those without a known slot.
    for (Json& entry : by_slot) worn.push_back(std::move(entry));
    for (Json& entry : slotless) worn.push_back(std::move(entry));
    record["Gear"]["Clothing"] = std::move(worn);

    if (!picks.pet.empty()) {
        record["Gear"]["Pet"]["Name"] = picks.pet;
        // An effect key is written only along with a pet; without one it is ignored.
        if (!picks.pet_effect_key.empty()) record["Gear"]["Pet"]["Effect"] = picks.pet_effect_key;
    }
    Json consumables = Json::array();
    for (const std::string& name : picks.consumables) consumables.push_back({{"Name", name}});
    record["Gear"]["Consumables"] = std::move(consumables);

    Json& properties = record["Properties"];
    properties["BonusDamage"] = picks.bonus_damage;
    properties["BonusCritChance"] = picks.bonus_crit_chance;
    properties["BonusCritDamage"] = picks.bonus_crit_damage;
    properties["BonusReload"] = picks.bonus_reload;
    record["Skill"] = {{"Hit", SKILL_LEVEL}, {"Dmg", SKILL_LEVEL}, {"Heal", SKILL_LEVEL}};
    return record;
}

namespace {

// The catalogue built last and the lists it was built from: another calculator tab whose data
// client hands out the same lists shares it.
struct CatalogCache {
    std::mutex mutex;  // guards the members below
    // Weak, so the cache does not keep old lists alive. An expired entry locks to null and cannot
    // be mistaken for a new list that happens to get the same address.
    std::vector<std::weak_ptr<const Json>> sources;
    std::shared_ptr<const loadout::EntityCatalog> catalog;
};

CatalogCache& catalog_cache() {
    // Created on first use; the language makes this initialisation thread-safe.
    static CatalogCache cache;
    return cache;
}

std::shared_ptr<const loadout::EntityCatalog> shared_catalog(
    const std::vector<std::pair<std::string_view, JsonPtr>>& lists) {
    CatalogCache& cache = catalog_cache();
    {
        std::lock_guard lock(cache.mutex);
        // Sources are compared by position and by pointer, not by content, so callers must pass
        // the lists in the same order each time. A null list never matches, so the catalogue is
        // built again while one is absent.
        bool same = cache.catalog && cache.sources.size() == lists.size();
        for (std::size_t i = 0; same && i < lists.size(); ++i)
            same = cache.sources[i].lock() == lists[i].second && lists[i].second != nullptr;
        if (same) return cache.catalog;
    }
    // Built outside the lock, so copying the lists does not hold up other threads. Two threads may
    // both build one; each returns its own, and the one stored last stays in the cache.
    auto catalog = std::make_shared<loadout::EntityCatalog>();
    for (const auto& [key, list] : lists) catalog->set_list(key, list && list->is_array() ? *list : Json::array());
    std::lock_guard lock(cache.mutex);
    cache.sources.clear();
    for (const auto& entry : lists) cache.sources.push_back(entry.second);
    cache.catalog = catalog;
    return catalog;
}

}  // namespace

JsonPtr CalcData::list(std::string_view key) const {
    // One shared empty array stands in for unknown keys and null entries, so the result can be
    // dereferenced without a check.
    static const JsonPtr empty = std::make_shared<const Json>(Json::array());
    const auto found = lists.find(key);
    return found != lists.end() && found->second ? found->second : empty;
}

std::shared_ptr<const CalcData> load_calc_data(DataClient& client, const Json& weapon_ref) {
    const std::vector<std::pair<std::string_view, JsonPtr>> lists = {
        {"weapons", client.get_weapons()},
        {"amplifiers", client.get_amplifiers()},
        {"scopes_sights", client.get_scopes_and_sights()},
        {"absorbers", client.get_absorbers()},
        {"implants", client.get_implants()},
        {"armors", client.get_armors()},
        {"armor_platings", client.get_armor_platings()},
        {"armor_sets", client.get_armor_sets()},
        {"clothing", client.get_clothing()},
        {"pets", client.get_pets()},
        {"stimulants", client.get_stimulants()},
        {"medical_tools", client.get_medical_tools()},
        {"effects", client.get_effects()},
    };

    auto data = std::make_shared<CalcData>();
    // Anything but an array is stored as null, which list() then turns into the empty array.
    for (const auto& [key, list] : lists) data->lists[std::string(key)] = list && list->is_array() ? list : nullptr;
    std::string name = text_at(weapon_ref, {"Name"});
    if (name.empty()) name = text_at(weapon_ref, {"DisplayName"});
    // The pointer returned by list() is a temporary, but the array outlives it because
    // data->lists, or the static empty array, owns it too.
    for (const Json& weapon : *data->list("weapons")) {
        if (item_name(weapon) == name) {
            data->weapon = weapon;
            break;
        }
    }

    auto made = [&data](const char* key, Json list) {
        data->lists[key] = std::make_shared<const Json>(std::move(list));
    };
    // This reference stays valid while made() adds entries: made() writes only derived keys and
    // never replaces "amplifiers".
    const Json& amps = *data->list("amplifiers");
    if (!data->weapon.is_null()) {
        made("filtered_amplifiers", filter_amplifiers(amps, data->weapon, true));
        made("all_compatible_amplifiers", filter_amplifiers(amps, data->weapon, false));
    } else {
        // With no weapon record there is nothing to fit against, so both amplifier lists hold
        // everything but the matrices.
        Json plain = Json::array();
        for (const Json& amp : amps)
            if (text_at(amp, {"Properties", "Type"}) != "Matrix") plain.push_back(amp);
        made("filtered_amplifiers", plain);
        made("all_compatible_amplifiers", std::move(plain));
    }
    made("matrices", filter_matrices(amps));
    Json scopes = Json::array(), sights = Json::array();
    for (const Json& attachment : *data->list("scopes_sights")) {
        const std::string type = text_at(attachment, {"Properties", "Type"});
        if (type == "Scope") scopes.push_back(attachment);
        if (type == "Sight") sights.push_back(attachment);
    }
    made("scopes", std::move(scopes));
    made("sights", std::move(sights));
    Json rings = Json::array(), with_effects = Json::array();
    for (const Json& piece : *data->list("clothing")) {
        // Rings are tested first, so a ring with effects appears only in the ring list.
        if (is_ring(piece)) rings.push_back(piece);
        else if (has_effects(piece)) with_effects.push_back(piece);
    }
    made("rings", std::move(rings));
    made("clothing_with_effects", std::move(with_effects));
    // Gets the client's own pointers, not the derived lists. Those are new objects on each call
    // and would never match the cached sources.
    data->catalog = shared_catalog(lists);
    return data;
}

}  // namespace quillane::card
