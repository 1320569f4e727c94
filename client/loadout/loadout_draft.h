#pragma once
// The Loadout Manager's form as typed fields: one loadout record read into the values its tabs
// edit, and written back. Reading counts a value of the wrong kind as missing (and says that it met
// one); writing starts from the record the draft was read from, so every key the form does not
// know (at the top, inside the gear, in a clothing entry, in a set) comes back untouched and in its
// place, and a fresh draft writes its keys in the form's own order. No rules of the form live here:
// the tabs decide what the fields hold. Plain data; any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "loadout/loadout_comparison.h"
#include "loadout/loadout_form_rules.h"

namespace quillane::loadout {

// The enhancer kinds of each gear section, in record order.
inline constexpr std::array<std::string_view, 5> WEAPON_ENHANCERS = {"Damage", "Accuracy", "Range", "Economy",
                                                                     "SkillMod"};
inline constexpr std::array<std::string_view, 2> ARMOR_ENHANCERS = {"Defense", "Durability"};
inline constexpr std::array<std::string_view, 3> HEALING_ENHANCERS = {"Heal", "Economy", "SkillMod"};
// The markups held once per loadout, in record order; Armors and Plates follow them per slot.
inline constexpr std::array<std::string_view, 12> FLAT_MARKUPS = {"Weapon",  "Ammo",       "Amplifier", "Scope",
                                                                  "Sight",   "ScopeSight", "Absorber",  "Matrix",
                                                                  "Implant", "ArmorSet",   "PlateSet",  "HealingTool"};
// The weapon section's markups, as a gear set keeps them.
inline constexpr std::array<std::string_view, 9> WEAPON_MARKUPS = {
    "Weapon", "Ammo", "Amplifier", "Scope", "Sight", "ScopeSight", "Absorber", "Matrix", "Implant"};
inline constexpr std::array<std::string_view, 4> BONUS_KEYS = {"BonusDamage", "BonusCritChance", "BonusCritDamage",
                                                               "BonusReload"};
inline constexpr std::array<std::string_view, 3> SKILL_KEYS = {"Hit", "Dmg", "Heal"};
// The sections that keep gear sets, in record order, are loadout_comparison.h's SET_SECTIONS.
enum class SetSection { Weapon, Armor, Healing, Accessories };
std::string_view section_name(SetSection section);
std::optional<SetSection> section_of_name(std::string_view name);

using OptionalText = std::optional<std::string>;

// Notes a value of the wrong kind met while reading.
struct DraftReading {
    bool wrong = false;
};

struct WeaponGear {
    OptionalText name, amplifier, absorber, scope, scope_sight, sight, matrix, implant;
    std::array<int, WEAPON_ENHANCERS.size()> enhancers{};

    static WeaponGear read(const Json& weapon, DraftReading& reading);
    // Writes into target (an object, or made one). Without a scope the scope's sight is written as
    // none, unless keep_lone_sight (a gear set keeps what the field holds).
    void write_into(Json& target, bool keep_lone_sight = false) const;
    bool operator==(const WeaponGear&) const = default;
};

struct ArmorSlot {
    OptionalText piece;
    OptionalText plate;  // read from {Name} or a bare text; written as {Name}
    bool operator==(const ArmorSlot&) const = default;
};

struct ArmorGear {
    OptionalText set_name, plate_name;
    bool manage_individual = false;
    std::array<int, ARMOR_ENHANCERS.size()> enhancers{};
    std::array<ArmorSlot, ARMOR_SLOTS.size()> pieces{};

    static ArmorGear read(const Json& armor, DraftReading& reading);
    void write_into(Json& target) const;
    bool operator==(const ArmorGear&) const = default;
};

struct HealingGear {
    OptionalText name;
    std::array<int, HEALING_ENHANCERS.size()> enhancers{};

    static HealingGear read(const Json& healing, DraftReading& reading);
    void write_into(Json& target) const;
    bool operator==(const HealingGear&) const = default;
};

// A worn piece or ring; a ring names its Side ("Left" or "Right").
struct ClothingEntry {
    std::string name;
    OptionalText slot;
    OptionalText side;
    Json base = Json::object();  // the entry it was read from

    Json write() const;
    bool operator==(const ClothingEntry& other) const {
        return name == other.name && slot == other.slot && side == other.side;
    }
};

struct ConsumableEntry {
    std::string name;
    Json base = Json::object();

    Json write() const;
    bool operator==(const ConsumableEntry& other) const { return name == other.name; }
};

struct PetChoice {
    OptionalText name;
    OptionalText effect;  // "<name>::<strength>", or the bare effect name
    bool operator==(const PetChoice&) const = default;
};

struct AccessoriesGear {
    std::vector<ClothingEntry> clothing;
    std::vector<ConsumableEntry> consumables;
    PetChoice pet;

    // From an object holding Clothing, Consumables and Pet (the record's Gear, or a set's gear).
    static AccessoriesGear read(const Json& gear, DraftReading& reading);
    void write_into(Json& target) const;
    bool operator==(const AccessoriesGear&) const = default;
};

// Percent of TT value; 100 unless the item is limited.
struct MarkupValues {
    std::array<double, FLAT_MARKUPS.size()> flat;
    std::array<double, ARMOR_SLOTS.size()> armors;
    std::array<double, ARMOR_SLOTS.size()> plates;
    MarkupValues() {
        flat.fill(100);
        armors.fill(100);
        plates.fill(100);
    }

    static MarkupValues read(const Json& markup, DraftReading& reading);
    void write_into(Json& target) const;
    // The markups of one section as its gear sets keep them (Accessories has none), and back: a
    // key the set lacks reads as 100.
    Json write_section(SetSection section) const;
    void read_section(SetSection section, const Json& markup);
    double& flat_value(std::string_view key);
    double flat_value(std::string_view key) const;
    bool operator==(const MarkupValues&) const = default;
};

// One alternative gear set of a section; its gear and markups stay as the record holds them and
// are read into the form's sections when the set is applied.
struct GearSet {
    OptionalText name;  // none when the entry has no name key
    bool is_default = false;
    Json gear = Json::object();
    Json markup = Json::object();
    Json base = Json::object();

    Json write() const;
    bool operator==(const GearSet& other) const {
        return name == other.name && is_default == other.is_default && gear == other.gear && markup == other.markup;
    }
};

struct LoadoutDraft {
    OptionalText id;
    std::string name = "New Loadout";
    std::array<double, BONUS_KEYS.size()> bonuses{};
    WeaponGear weapon;
    ArmorGear armor;
    HealingGear healing;
    AccessoriesGear accessories;
    std::array<std::vector<GearSet>, SET_SECTIONS.size()> sets;
    std::array<double, SKILL_KEYS.size()> skills{200, 200, 200};
    MarkupValues markup;
    // The client's sharing state as the service last reported it; absent on a record that never
    // came from the service.
    std::optional<bool> is_public;
    OptionalText share_code;
    // The record read: what the draft writes over.
    Json base = Json::object();

    // A record of any shape; values of the wrong kind read as missing and set reading.wrong.
    static LoadoutDraft from_record(const Json& record, DraftReading* reading = nullptr);
    // The record: the one read, with every field of the draft written over it.
    Json to_record() const;

    std::vector<GearSet>& sets_of(SetSection section) { return sets[static_cast<std::size_t>(section)]; }
    const std::vector<GearSet>& sets_of(SetSection section) const { return sets[static_cast<std::size_t>(section)]; }
    // The section's gear as a set keeps it (the weapon with the scope's sight kept), and a set's
    // gear read into the section.
    Json section_gear(SetSection section) const;
    void apply_section_gear(SetSection section, const Json& gear, DraftReading* reading = nullptr);
    // The weapon's trimmed name and the armor set's, "" when none: what a loadout's label names.
    std::string weapon_name() const;

    bool operator==(const LoadoutDraft& other) const;
};

// A gear set of a section with nothing chosen: "Set <number>", not default, every markup of the
// section 100.
GearSet make_empty_set(SetSection section, std::size_t number);

}  // namespace quillane::loadout
