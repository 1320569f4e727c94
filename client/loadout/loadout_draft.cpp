/*
 * Turns a loadout record into a LoadoutDraft and back, tolerating values of the wrong kind.
 * LoadoutDraft::from_record keeps the record as base and hands each part to the static read of its
 * gear or markup type; their Readers share one DraftReading, whose flag any of them can set.
 * to_record copies base and lets the write_into methods overwrite the known keys in it, so a key
 * that no method names survives. Gear sets hold their gear and markup as Json, and section_gear,
 * apply_section_gear, write_section and read_section convert those for one section at a time.
 */
#include "loadout/loadout_draft.h"

#include <algorithm>
#include <cmath>

#include "core/json_field.h"
#include "core/text_trim.h"
#include "loadout/loadout_record.h"

namespace quillane::loadout {

namespace {

// Reads one record, counting values of the wrong kind as missing.
class Reader {
public:
    // The reading is held by reference and must outlive the Reader. Its flag is set here and never
    // cleared, so several Readers over one reading add up to a single answer for the whole record.
    explicit Reader(DraftReading& reading) : reading_(reading) {}

    // Gives back a reference rather than a copy, so the parent must outlive the result. A missing
    // or wrong value comes back as null, not as {}, so a caller that stores the result has to
    // check is_object first, as from_record does for a set's gear.
    const Json& object(const Json& parent, std::string_view key) {
        const Json& value = json_member(parent, key);
        if (value.is_null() || value.is_object()) return value;
        reading_.wrong = true;
        return none();
    }
    OptionalText text(const Json& parent, std::string_view key) {
        const Json& value = json_member(parent, key);
        if (value.is_string()) return value.get<std::string>();
        // Null counts as plainly missing and leaves the flag alone; only a value of another kind,
        // such as a number where text belongs, sets it.
        if (!value.is_null()) reading_.wrong = true;
        return std::nullopt;
    }
    // {Name: text}, or a bare text where one is allowed.
    OptionalText name(const Json& parent, std::string_view key, bool bare_text = false) {
        const Json& value = json_member(parent, key);
        if (bare_text && value.is_string()) return value.get<std::string>();
        // A bare text where none is allowed fails in object(), which sets the flag and yields
        // null, so the name ends up as none.
        return text(object(parent, key), "Name");
    }
    double number(const Json& parent, std::string_view key, double fallback) {
        const Json& value = json_member(parent, key);
        if (value.is_number()) {
            const double number = value.get<double>();
            // An infinite or NaN number falls through to the check below, which sets the flag
            // since the value is not null, and the fallback is returned.
            if (std::isfinite(number)) return number;
        }
        if (!value.is_null()) reading_.wrong = true;
        return fallback;
    }
    // A whole count; its fraction is cut off, and one out of range counts as missing.
    int count(const Json& parent, std::string_view key) {
        const double value = number(parent, key, 0);
        // The range is checked before the cast because converting a double that does not fit an
        // int is undefined. With these bounds 2.7 becomes 2, -2.7 becomes -2, and 3e9 becomes 0
        // with the flag set.
        if (value < -1e9 || value > 1e9) {
            reading_.wrong = true;
            return 0;
        }
        return static_cast<int>(value);
    }
    bool flag(const Json& parent, std::string_view key) {
        const Json& value = json_member(parent, key);
        if (value.is_boolean()) return value.get<bool>();
        if (!value.is_null()) reading_.wrong = true;
        return false;
    }
    const Json& list(const Json& parent, std::string_view key) {
        const Json& value = json_member(parent, key);
        if (value.is_array()) return value;
        if (!value.is_null()) reading_.wrong = true;
        return empty_list();
    }
    void wrong() { reading_.wrong = true; }

private:
    // The shared values here and below are static because object() and list() return references,
    // which must stay valid after the call.
    static const Json& none() {
        static const Json value;
        return value;
    }
    static const Json& empty_list() {
        static const Json value = Json::array();
        return value;
    }
    DraftReading& reading_;
};

// The object under key of target, made one when it is not.
Json& object_at(Json& target, std::string_view key) {
    // Indexing adds a missing key as null, which the next line turns into an object. A value of
    // another kind is replaced too: a Scope stored as a bare text becomes {} before its fields are
    // written.
    Json& value = target[std::string(key)];
    if (!value.is_object()) value = Json::object();
    return value;
}

// None is written as an explicit null, so the key stays present in the record.
Json text_or_null(const OptionalText& text) { return text ? Json(*text) : Json(nullptr); }

// A whole number is written as one (200, not 200.0), as the service and the form write it.
Json number_json(double value) {
    // Below 1e15 a double holds every whole number exactly and the value fits 64 bits, so the cast
    // loses nothing. 100.0 is written as 100, while 102.5 and 1e15 stay doubles.
    if (std::isfinite(value) && std::abs(value) < 1e15 && value == std::floor(value))
        return Json(static_cast<std::int64_t>(value));
    return Json(value);
}

// {Name: text or null} into target[key], keeping what else that record holds.
void write_named(Json& target, std::string_view key, const OptionalText& name) {
    object_at(target, key)["Name"] = text_or_null(name);
}

// The keys and the counts are matched by index, so the order of a key array decides which element
// belongs to which enhancer. A missing key reads as 0.
template <std::size_t N>
void read_counts(Reader& read, const Json& enhancers, const std::array<std::string_view, N>& keys,
                 std::array<int, N>& out) {
    for (std::size_t i = 0; i < N; ++i) out[i] = read.count(enhancers, keys[i]);
}

template <std::size_t N>
void write_counts(Json& enhancers, const std::array<std::string_view, N>& keys, const std::array<int, N>& values) {
    // Only the listed kinds are overwritten; other keys in the enhancers object stay.
    for (std::size_t i = 0; i < N; ++i) enhancers[std::string(keys[i])] = values[i];
}

// An unknown key gives the array's size, one past the last index, and the at() in flat_value then
// throws std::out_of_range. "ArmorSet" gives 9.
std::size_t flat_index(std::string_view key) {
    const auto it = std::find(FLAT_MARKUPS.begin(), FLAT_MARKUPS.end(), key);
    return static_cast<std::size_t>(it - FLAT_MARKUPS.begin());
}

std::string trimmed(const OptionalText& text) { return text ? std::string(trim_blanks(*text)) : std::string(); }

}  // namespace

// The enum value is the index into SET_SECTIONS, so the two must keep the same order; the same
// holds for LoadoutDraft::sets.
std::string_view section_name(SetSection section) { return SET_SECTIONS[static_cast<std::size_t>(section)]; }

// The match is exact, case included: "Armor" gives SetSection::Armor and "armor" gives nothing.
std::optional<SetSection> section_of_name(std::string_view name) {
    for (std::size_t i = 0; i < SET_SECTIONS.size(); ++i)
        if (SET_SECTIONS[i] == name) return static_cast<SetSection>(i);
    return std::nullopt;
}

// --- Weapon, armor, healing, accessories ---------------------------------------------------------

WeaponGear WeaponGear::read(const Json& weapon, DraftReading& reading) {
    Reader read(reading);
    WeaponGear gear;
    gear.name = read.text(weapon, "Name");
    gear.amplifier = read.name(weapon, "Amplifier");
    gear.absorber = read.name(weapon, "Absorber");
    // There are two separate sights: the one inside the Scope object goes to scope_sight, the one
    // directly on the weapon to sight.
    const Json& scope = read.object(weapon, "Scope");
    gear.scope = read.text(scope, "Name");
    gear.scope_sight = read.name(scope, "Sight");
    gear.sight = read.name(weapon, "Sight");
    gear.matrix = read.name(weapon, "Matrix");
    gear.implant = read.name(weapon, "Implant");
    read_counts(read, read.object(weapon, "Enhancers"), WEAPON_ENHANCERS, gear.enhancers);
    return gear;
}

// Merges into target instead of replacing it, so other keys of the weapon, and of the small
// records such as Amplifier, stay in place.
void WeaponGear::write_into(Json& target, bool keep_lone_sight) const {
    if (!target.is_object()) target = Json::object();
    target["Name"] = text_or_null(name);
    write_named(target, "Amplifier", amplifier);
    write_named(target, "Absorber", absorber);
    Json& scope_record = object_at(target, "Scope");
    scope_record["Name"] = text_or_null(scope);
    // The condition groups as (scope || keep_lone_sight). With no scope but a scope_sight still
    // set, a plain write puts null here while the draft keeps its value, so choosing a scope again
    // brings the sight back into the record.
    write_named(scope_record, "Sight", scope || keep_lone_sight ? scope_sight : std::nullopt);
    write_named(target, "Sight", sight);
    write_named(target, "Matrix", matrix);
    write_named(target, "Implant", implant);
    write_counts(object_at(target, "Enhancers"), WEAPON_ENHANCERS, enhancers);
}

// Both the set's names and the single pieces are read whatever ManageIndividual says, and
// write_into writes both back, so switching the flag loses neither.
ArmorGear ArmorGear::read(const Json& armor, DraftReading& reading) {
    Reader read(reading);
    ArmorGear gear;
    gear.set_name = read.text(armor, "SetName");
    gear.plate_name = read.text(armor, "PlateName");
    gear.manage_individual = read.flag(armor, "ManageIndividual");
    read_counts(read, read.object(armor, "Enhancers"), ARMOR_ENHANCERS, gear.enhancers);
    // pieces[i] belongs to ARMOR_SLOTS[i], here and in write_into. A slot missing from the record
    // leaves its piece and plate as none.
    for (std::size_t i = 0; i < ARMOR_SLOTS.size(); ++i) {
        const Json& slot = read.object(armor, ARMOR_SLOTS[i]);
        gear.pieces[i].piece = read.text(slot, "Name");
        gear.pieces[i].plate = read.name(slot, "Plate", true);
    }
    return gear;
}

void ArmorGear::write_into(Json& target) const {
    if (!target.is_object()) target = Json::object();
    target["SetName"] = text_or_null(set_name);
    target["PlateName"] = text_or_null(plate_name);
    target["ManageIndividual"] = manage_individual;
    write_counts(object_at(target, "Enhancers"), ARMOR_ENHANCERS, enhancers);
    for (std::size_t i = 0; i < ARMOR_SLOTS.size(); ++i) {
        Json& slot = object_at(target, ARMOR_SLOTS[i]);
        slot["Name"] = text_or_null(pieces[i].piece);
        // No plate is written as a plain null, which drops the rest of the old plate record. This
        // differs from write_named, which would leave an object with a null Name. A plate that was
        // a bare text becomes an object.
        if (pieces[i].plate) {
            write_named(slot, "Plate", pieces[i].plate);
        } else {
            slot["Plate"] = nullptr;
        }
    }
}

HealingGear HealingGear::read(const Json& healing, DraftReading& reading) {
    Reader read(reading);
    HealingGear gear;
    gear.name = read.text(healing, "Name");
    read_counts(read, read.object(healing, "Enhancers"), HEALING_ENHANCERS, gear.enhancers);
    return gear;
}

void HealingGear::write_into(Json& target) const {
    if (!target.is_object()) target = Json::object();
    target["Name"] = text_or_null(name);
    write_counts(object_at(target, "Enhancers"), HEALING_ENHANCERS, enhancers);
}

// Starts from the entry it was read from, so its other keys survive. Slot and Side are erased when
// none rather than written as null, which also removes one that was null or of the wrong kind in
// the record.
Json ClothingEntry::write() const {
    Json entry = base.is_object() ? base : Json::object();
    entry["Name"] = name;
    if (slot) {
        entry["Slot"] = *slot;
    } else {
        entry.erase("Slot");
    }
    if (side) {
        entry["Side"] = *side;
    } else {
        entry.erase("Side");
    }
    return entry;
}

// An entry read from a bare text has an empty base, so it is written back as an object holding
// just its Name.
Json ConsumableEntry::write() const {
    Json entry = base.is_object() ? base : Json::object();
    entry["Name"] = name;
    return entry;
}

AccessoriesGear AccessoriesGear::read(const Json& gear, DraftReading& reading) {
    Reader read(reading);
    AccessoriesGear out;
    for (const Json& entry : read.list(gear, "Clothing")) {
        // An entry without a text Name is skipped and the flag set. Since write_into rebuilds the
        // list from the entries read, a skipped one is gone from the record after a write.
        if (!entry.is_object() || !json_member(entry, "Name").is_string()) {
            read.wrong();
            continue;
        }
        ClothingEntry clothing;
        clothing.name = entry["Name"].get<std::string>();
        clothing.slot = read.text(entry, "Slot");
        clothing.side = read.text(entry, "Side");
        clothing.base = entry;
        out.clothing.push_back(std::move(clothing));
    }
    // Both stored forms are accepted, a bare text or an object with a Name; only the object has
    // further keys to keep in base.
    for (const Json& entry : read.list(gear, "Consumables")) {
        ConsumableEntry consumable;
        if (entry.is_string()) {
            consumable.name = entry.get<std::string>();
        } else if (entry.is_object() && json_member(entry, "Name").is_string()) {
            consumable.name = entry["Name"].get<std::string>();
            consumable.base = entry;
        } else {
            read.wrong();
            continue;
        }
        out.consumables.push_back(std::move(consumable));
    }
    const Json& pet = read.object(gear, "Pet");
    out.pet.name = read.text(pet, "Name");
    out.pet.effect = read.text(pet, "Effect");
    return out;
}

// The two lists are replaced whole, so removed entries disappear and the draft's order becomes the
// record's. Pet is merged, keeping its other keys.
void AccessoriesGear::write_into(Json& target) const {
    if (!target.is_object()) target = Json::object();
    Json worn = Json::array();
    for (const ClothingEntry& entry : clothing) worn.push_back(entry.write());
    target["Clothing"] = std::move(worn);
    Json used = Json::array();
    for (const ConsumableEntry& entry : consumables) used.push_back(entry.write());
    target["Consumables"] = std::move(used);
    Json& pet_record = object_at(target, "Pet");
    pet_record["Name"] = text_or_null(pet.name);
    pet_record["Effect"] = text_or_null(pet.effect);
}

// --- Markups ---------------------------------------------------------------------------------------

double& MarkupValues::flat_value(std::string_view key) { return flat.at(flat_index(key)); }
double MarkupValues::flat_value(std::string_view key) const { return flat.at(flat_index(key)); }

MarkupValues MarkupValues::read(const Json& markup, DraftReading& reading) {
    Reader read(reading);
    MarkupValues values;
    // The fallback is 100, not 0, so a missing or wrong markup means no markup above the base
    // value.
    for (std::size_t i = 0; i < FLAT_MARKUPS.size(); ++i) values.flat[i] = read.number(markup, FLAT_MARKUPS[i], 100);
    const Json& armors = read.object(markup, "Armors");
    const Json& plates = read.object(markup, "Plates");
    for (std::size_t i = 0; i < ARMOR_SLOTS.size(); ++i) {
        values.armors[i] = read.number(armors, ARMOR_SLOTS[i], 100);
        values.plates[i] = read.number(plates, ARMOR_SLOTS[i], 100);
    }
    return values;
}

void MarkupValues::write_into(Json& target) const {
    if (!target.is_object()) target = Json::object();
    for (std::size_t i = 0; i < FLAT_MARKUPS.size(); ++i) target[std::string(FLAT_MARKUPS[i])] = number_json(flat[i]);
    Json& armor_values = object_at(target, "Armors");
    Json& plate_values = object_at(target, "Plates");
    for (std::size_t i = 0; i < ARMOR_SLOTS.size(); ++i) {
        armor_values[std::string(ARMOR_SLOTS[i])] = number_json(armors[i]);
        plate_values[std::string(ARMOR_SLOTS[i])] = number_json(plates[i]);
    }
}

// Builds a fresh object with this section's markups alone, so storing a set does not carry over
// the values of other sections. Accessories gives {}.
Json MarkupValues::write_section(SetSection section) const {
    Json out = Json::object();
    switch (section) {
        case SetSection::Weapon:
            // Each name in WEAPON_MARKUPS is also in FLAT_MARKUPS, which flat_value relies on; a
            // key added to the first must be added to the second.
            for (std::string_view key : WEAPON_MARKUPS) out[std::string(key)] = number_json(flat_value(key));
            break;
        case SetSection::Armor: {
            out["ArmorSet"] = number_json(flat_value("ArmorSet"));
            out["PlateSet"] = number_json(flat_value("PlateSet"));
            Json armor_values = Json::object();
            Json plate_values = Json::object();
            for (std::size_t i = 0; i < ARMOR_SLOTS.size(); ++i) {
                armor_values[std::string(ARMOR_SLOTS[i])] = number_json(armors[i]);
                plate_values[std::string(ARMOR_SLOTS[i])] = number_json(plates[i]);
            }
            out["Armors"] = std::move(armor_values);
            out["Plates"] = std::move(plate_values);
            break;
        }
        case SetSection::Healing: out["HealingTool"] = number_json(flat_value("HealingTool")); break;
        case SetSection::Accessories: break;
    }
    return out;
}

// Changes this section's values and leaves the others as they are. A key the set lacks is reset to
// 100 instead of keeping the current value: with Ammo at 105 and a set without Ammo, it becomes
// 100.
void MarkupValues::read_section(SetSection section, const Json& markup) {
    // Values of the wrong kind also become 100, and the caller is not told, since this reading is
    // dropped.
    DraftReading ignored;
    Reader read(ignored);
    switch (section) {
        case SetSection::Weapon:
            for (std::string_view key : WEAPON_MARKUPS) flat_value(key) = read.number(markup, key, 100);
            break;
        case SetSection::Armor: {
            flat_value("ArmorSet") = read.number(markup, "ArmorSet", 100);
            flat_value("PlateSet") = read.number(markup, "PlateSet", 100);
            const Json& armor_values = read.object(markup, "Armors");
            const Json& plate_values = read.object(markup, "Plates");
            for (std::size_t i = 0; i < ARMOR_SLOTS.size(); ++i) {
                armors[i] = read.number(armor_values, ARMOR_SLOTS[i], 100);
                plates[i] = read.number(plate_values, ARMOR_SLOTS[i], 100);
            }
            break;
        }
        case SetSection::Healing: flat_value("HealingTool") = read.number(markup, "HealingTool", 100); break;
        case SetSection::Accessories: break;
    }
}

// --- Sets --------------------------------------------------------------------------------------------

Json GearSet::write() const {
    Json entry = base.is_object() ? base : Json::object();
    if (name) {
        entry["name"] = *name;
    } else {
        // A set without a name key is written without one, so it stays distinct from a set whose
        // name is "".
        entry.erase("name");
    }
    entry["isDefault"] = is_default;
    entry["gear"] = gear;
    entry["markup"] = markup;
    return entry;
}

GearSet make_empty_set(SetSection section, std::size_t number) {
    GearSet set;
    set.name = "Set " + std::to_string(number);
    // The gear comes from reading an empty record and writing it out again, so a new set has the
    // same keys as one saved with section_gear.
    const LoadoutDraft empty = LoadoutDraft::from_record(create_empty_loadout());
    set.gear = empty.section_gear(section);
    set.markup = MarkupValues().write_section(section);
    return set;
}

// --- The whole draft -----------------------------------------------------------------------------

LoadoutDraft LoadoutDraft::from_record(const Json& record, DraftReading* reading) {
    // Takes the notes when the caller passes no reading, so the code below needs no null checks.
    DraftReading local;
    DraftReading& note = reading != nullptr ? *reading : local;
    Reader read(note);
    LoadoutDraft draft;
    if (!record.is_object()) {
        note.wrong = true;
        // A record that is not an object gives the default draft, except that its name is ""
        // rather than "New Loadout".
        draft.name.clear();
        return draft;
    }
    draft.base = record;
    const Json& id = json_member(record, "Id");
    if (id.is_string()) {
        draft.id = id.get<std::string>();
    } else if (id.is_number_integer()) {
        draft.id = std::to_string(id.get<long long>());
    } else if (!id.is_null()) {
        note.wrong = true;
    }
    // A missing name reads as "", not as the default name of a fresh draft.
    draft.name = read.text(record, "Name").value_or(std::string());
    const Json& properties = read.object(record, "Properties");
    for (std::size_t i = 0; i < BONUS_KEYS.size(); ++i) draft.bonuses[i] = read.number(properties, BONUS_KEYS[i], 0);
    const Json& gear = read.object(record, "Gear");
    draft.weapon = WeaponGear::read(read.object(gear, "Weapon"), note);
    draft.armor = ArmorGear::read(read.object(gear, "Armor"), note);
    draft.healing = HealingGear::read(read.object(gear, "Healing"), note);
    // Accessories have no object of their own: Clothing, Consumables and Pet lie directly in Gear,
    // so Gear itself is passed, here and in to_record.
    draft.accessories = AccessoriesGear::read(gear, note);
    const Json& sets = read.object(record, "Sets");
    for (std::size_t s = 0; s < SET_SECTIONS.size(); ++s) {
        for (const Json& entry : read.list(sets, SET_SECTIONS[s])) {
            if (!entry.is_object()) {
                // An entry that is not an object is left out, and to_record rebuilds each
                // section's list, so it is not written back.
                note.wrong = true;
                continue;
            }
            GearSet set;
            // Separates a missing name key, which gives none, from a name that is null or of the
            // wrong kind, which gives "".
            set.name = entry.contains("name") ? read.text(entry, "name").value_or(std::string()) : OptionalText();
            set.is_default = read.flag(entry, "isDefault");
            const Json& set_gear = read.object(entry, "gear");
            // object() returns null for a missing value, and storing {} instead keeps a set's gear
            // and markup objects.
            set.gear = set_gear.is_object() ? set_gear : Json::object();
            const Json& set_markup = read.object(entry, "markup");
            set.markup = set_markup.is_object() ? set_markup : Json::object();
            set.base = entry;
            draft.sets[s].push_back(std::move(set));
        }
    }
    const Json& skill = read.object(record, "Skill");
    // Skills fall back to 200, the value a fresh draft starts with, while the bonuses above fall
    // back to 0.
    for (std::size_t i = 0; i < SKILL_KEYS.size(); ++i) draft.skills[i] = read.number(skill, SKILL_KEYS[i], 200);
    draft.markup = MarkupValues::read(read.object(record, "Markup"), note);
    // Three states are kept: true, false and not given. The last makes to_record leave the key out
    // instead of writing false.
    const Json& shared = json_member(record, "public");
    if (shared.is_boolean()) {
        draft.is_public = shared.get<bool>();
    } else if (!shared.is_null()) {
        note.wrong = true;
    }
    draft.share_code = read.text(record, "share_code");
    return draft;
}

// Works on a copy of base and leaves the draft unchanged, so it can be called repeatedly. An
// absent id is written as null, whereas an absent public or share_code is erased.
Json LoadoutDraft::to_record() const {
    Json record = base.is_object() ? base : Json::object();
    record["Id"] = text_or_null(id);
    record["Name"] = name;
    Json& properties = object_at(record, "Properties");
    for (std::size_t i = 0; i < BONUS_KEYS.size(); ++i)
        properties[std::string(BONUS_KEYS[i])] = number_json(bonuses[i]);
    Json& gear = object_at(record, "Gear");
    // Indexing adds a missing section as null, which write_into turns into an object. The default
    // keep_lone_sight applies here, so a sight without its scope is not saved in the loadout's own
    // gear.
    weapon.write_into(gear["Weapon"]);
    armor.write_into(gear["Armor"]);
    healing.write_into(gear["Healing"]);
    accessories.write_into(gear);
    Json& set_lists = object_at(record, "Sets");
    for (std::size_t s = 0; s < SET_SECTIONS.size(); ++s) {
        Json list = Json::array();
        for (const GearSet& set : sets[s]) list.push_back(set.write());
        set_lists[std::string(SET_SECTIONS[s])] = std::move(list);
    }
    Json& skill = object_at(record, "Skill");
    for (std::size_t i = 0; i < SKILL_KEYS.size(); ++i) skill[std::string(SKILL_KEYS[i])] = number_json(skills[i]);
    markup.write_into(record["Markup"]);
    if (is_public) {
        record["public"] = *is_public;
    } else {
        record.erase("public");
    }
    if (share_code) {
        record["share_code"] = *share_code;
    } else {
        record.erase("share_code");
    }
    return record;
}

// Starts from an empty object, not from base, so unknown keys of the weapon, armor or healing
// record do not get into the set. Clothing and consumable entries still bring theirs through their
// own base.
Json LoadoutDraft::section_gear(SetSection section) const {
    Json gear = Json::object();
    switch (section) {
        case SetSection::Weapon: weapon.write_into(gear, true); break;
        case SetSection::Armor: armor.write_into(gear); break;
        case SetSection::Healing: healing.write_into(gear); break;
        case SetSection::Accessories: accessories.write_into(gear); break;
    }
    return gear;
}

// Replaces the whole section: a field missing from gear becomes none or 0 and does not keep its
// old value. The markups are not touched; they need a separate markup.read_section with the set's
// markup.
void LoadoutDraft::apply_section_gear(SetSection section, const Json& gear, DraftReading* reading) {
    DraftReading local;
    DraftReading& note = reading != nullptr ? *reading : local;
    switch (section) {
        case SetSection::Weapon: weapon = WeaponGear::read(gear, note); break;
        case SetSection::Armor: armor = ArmorGear::read(gear, note); break;
        case SetSection::Healing: healing = HealingGear::read(gear, note); break;
        case SetSection::Accessories: accessories = AccessoriesGear::read(gear, note); break;
    }
}

std::string LoadoutDraft::weapon_name() const { return trimmed(weapon.name); }

// Leaves base out, so two drafts that differ only in top-level keys the form does not know are
// equal. A set's gear and markup are compared as Json, so an unknown key inside those does count
// as a difference.
bool LoadoutDraft::operator==(const LoadoutDraft& other) const {
    return id == other.id && name == other.name && bonuses == other.bonuses && weapon == other.weapon &&
           armor == other.armor && healing == other.healing && accessories == other.accessories && sets == other.sets &&
           skills == other.skills && markup == other.markup && is_public == other.is_public &&
           share_code == other.share_code;
}

}  // namespace quillane::loadout
