/*
 * Keeps a running tally of enhancer stacks, grouped by category and slot, and turns reported
 * breaks into changes of that tally. A state starts either from the slot counts of a loadout, with
 * every stack full, or from a stored record with its exact stacks. A break is matched by name to
 * one slot, applied to a copy of that slot, written back, and described by the totals and active
 * counts on both sides of the change. Writing the state into a loadout hands over active slot
 * counts rather than enhancer totals. The same name matching also tells whether a break belongs to
 * an item other than the one the loadout holds.
 */
#include "hunt/enhancer_state.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "core/logging.h"

namespace quillane {

namespace {

const Logger& enhancer_state_log() {
    // The reference is looked up on first use and kept, so later calls skip the lookup.
    static const Logger& logger = get_logger("EnhancerState");
    return logger;
}

std::string enhancer_lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// An enhancer count of a loadout or of a stored state, its fraction cut off. A count that is not a
// number, or one no count can be (outside the 64-bit range), counts as none.
std::int64_t json_int(const Json& value) {
    if (!value.is_number()) return 0;
    if (const auto whole = json_whole<std::int64_t>(value, Fraction::Truncate)) return *whole;
    enhancer_state_log().warning("Enhancer count {} is out of range; counted as none", value.dump());
    return 0;
}

// Walks one object key per step and gives null as soon as a level is missing or is no object, so
// callers need a single check for the whole path. The result points into root and is valid only
// while root lives unchanged.
const Json* find_path(const Json& root, std::initializer_list<const char*> path) {
    const Json* node = &root;
    for (const char* key : path) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node;
}

// The gear section of a category; null for a category the loadout has no section for.
const char* gear_section(const std::string& category) {
    if (category == "weapon") return "Weapon";
    if (category == "armor") return "Armor";
    if (category == "healing") return "Healing";
    return nullptr;
}

struct NamePattern {
    const char* pattern;
    const char* category;
    const char* slot;
};

// First match wins.
constexpr NamePattern NAME_PATTERNS[] = {
    {"damage", "weapon", "Damage"},  {"economy", "weapon", "Economy"},      {"accuracy", "weapon", "Accuracy"},
    {"range", "weapon", "Range"},    {"skill mod", "weapon", "SkillMod"},   {"skillmod", "weapon", "SkillMod"},
    {"defense", "armor", "Defense"}, {"durability", "armor", "Durability"}, {"heal", "healing", "Heal"},
};

constexpr const char* MEDICAL_WORDS[] = {"fap", "heal", "med", "vivo"};

}  // namespace

EnhancerSlot EnhancerSlot::from_loadout(std::int64_t num_slots, std::int64_t stack_size) {
    EnhancerSlot slot;
    // A negative count becomes 0 before the cast to size_t below, which would otherwise turn it
    // into a huge stack count.
    slot.num_slots = std::max<std::int64_t>(num_slots, 0);
    slot.stacks.assign(static_cast<std::size_t>(slot.num_slots), stack_size);
    return slot;
}

EnhancerSlot EnhancerSlot::from_dict(const Json& data) {
    EnhancerSlot slot;
    if (!data.is_object()) return slot;
    // A missing field keeps its default, so a record that is no object or has neither field gives
    // a slot without stacks. Stack values are taken over as stored, including zeros, which keeps
    // depleted stacks in their places.
    if (auto it = data.find("num_slots"); it != data.end()) slot.num_slots = json_int(*it);
    if (auto it = data.find("stacks"); it != data.end() && it->is_array())
        for (const auto& stack : *it) slot.stacks.push_back(json_int(stack));
    return slot;
}

std::int64_t EnhancerSlot::active_slots() const {
    return std::count_if(stacks.begin(), stacks.end(), [](std::int64_t stack) { return stack > 0; });
}

std::int64_t EnhancerSlot::total_count() const {
    return std::accumulate(stacks.begin(), stacks.end(), std::int64_t{0});
}

bool EnhancerSlot::break_one() {
    // Searching from the back drains one stack before touching the one in front of it: {100, 100,
    // 1} becomes {100, 100, 0} and returns true, and the next break gives {100, 99, 0} and false.
    // With no filled stack nothing changes and the result is false.
    for (auto it = stacks.rbegin(); it != stacks.rend(); ++it) {
        if (*it > 0) {
            *it -= 1;
            return *it == 0;
        }
    }
    return false;
}

void EnhancerSlot::set_total(std::int64_t total) {
    if (num_slots <= 0) {
        stacks.clear();
        return;
    }
    // The spread is even, not stack by stack. A total of 250 over 3 slots gives 84, 83, 83, and a
    // total of 2 gives 1, 1, 0. A slot therefore goes inactive here once the total drops below
    // num_slots, whereas break_one empties the last stack while the others are still full. The
    // check above also keeps this division from dividing by zero.
    const auto each = total / num_slots;
    const auto extra = total % num_slots;
    stacks.assign(static_cast<std::size_t>(num_slots), each);
    for (std::int64_t i = 0; i < extra; ++i) stacks[static_cast<std::size_t>(i)] += 1;
}

Json EnhancerSlot::to_dict() const { return Json{{"num_slots", num_slots}, {"stacks", stacks}}; }

void to_json(Json& json, const EnhancerBreakDelta& delta) {
    json = Json{{"category", delta.category},        {"slot", delta.slot},
                {"old_total", delta.old_total},      {"new_total", delta.new_total},
                {"old_active", delta.old_active},    {"new_active", delta.new_active},
                {"slot_changed", delta.slot_changed}};
}

const std::vector<EnhancerSlotKey>& all_enhancer_slots() {
    // from_loadout reads exactly these pairs, so a kind absent from this list is not picked up
    // from a loadout. Each category named here needs a section in gear_section, because the result
    // goes into find_path as a key.
    static const std::vector<EnhancerSlotKey> slots = {
        {"weapon", "Damage"},   {"weapon", "Economy"},  {"weapon", "Accuracy"},  {"weapon", "Range"},
        {"weapon", "SkillMod"}, {"armor", "Defense"},   {"armor", "Durability"}, {"healing", "Heal"},
        {"healing", "Economy"}, {"healing", "SkillMod"}};
    return slots;
}

std::optional<EnhancerSlotKey> match_enhancer_slot(std::string_view enhancer_name, std::string_view item_name) {
    const auto name = enhancer_lower(enhancer_name);
    for (const auto& row : NAME_PATTERNS) {
        if (name.find(row.pattern) == std::string::npos) continue;
        EnhancerSlotKey key{row.category, row.slot};
        // Weapons and healing tools share the economy enhancer name, so the item decides between
        // them. With an empty item name no word matches and the weapon stays the answer.
        if (key.first == "weapon" && key.second == "Economy") {
            const auto item = enhancer_lower(item_name);
            for (const char* word : MEDICAL_WORDS)
                if (item.find(word) != std::string::npos) key.first = "healing";
        }
        return key;
    }
    return std::nullopt;
}

std::optional<std::string> other_loadout_item(const Json& loadout, std::string_view enhancer_name,
                                              std::string_view item_name) {
    // Returns a view into the text it is given, so nothing is copied; text of whitespace alone
    // gives an empty view, which the callers below treat as no name.
    const auto trimmed = [](std::string_view text) {
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos) return std::string_view{};
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    };
    const std::string_view item = trimmed(item_name);
    if (item.empty()) return std::nullopt;
    const auto key = match_enhancer_slot(enhancer_name, item);
    // Past this check the category is weapon or healing, so gear_section cannot return null in the
    // path below.
    if (!key || (key->first != "weapon" && key->first != "healing")) return std::nullopt;
    const Json* name = find_path(loadout, {"Gear", gear_section(key->first), "Name"});
    if (!name || !name->is_string()) return std::nullopt;
    const std::string& held = name->get_ref<const std::string&>();
    const std::string_view held_name = trimmed(held);
    if (held_name.empty() || enhancer_lower(held_name) == enhancer_lower(item)) return std::nullopt;
    // Copied into a string because held_name is a view into the loadout, which the caller may drop
    // before using the result.
    return std::string(held_name);
}

EnhancerState EnhancerState::from_loadout(const Json& loadout, std::int64_t stack_size) {
    EnhancerState state;
    for (const auto& [category, slot] : all_enhancer_slots()) {
        const Json* count = find_path(loadout, {"Gear", gear_section(category), "Enhancers", slot.c_str()});
        const auto n = count ? json_int(*count) : 0;
        // Slots with a count of zero or less are not stored, so apply_to_loadout later leaves
        // their entries in the loadout as they are.
        if (n > 0) state.slots_[{category, slot}] = EnhancerSlot::from_loadout(n, stack_size);
    }
    return state;
}

EnhancerState EnhancerState::from_dict(const Json& data) {
    EnhancerState state;
    if (!data.is_object()) return state;
    for (const auto& [category, slots] : data.items()) {
        if (!slots.is_object()) continue;
        // Category and slot names are taken as found, without a check against the known pairs. A
        // category without a gear section stays in the state and its totals, but apply_to_loadout
        // skips it.
        for (const auto& [slot, value] : slots.items()) state.slots_[{category, slot}] = EnhancerSlot::from_dict(value);
    }
    return state;
}

EnhancerSlot EnhancerState::get_slot(const std::string& category, const std::string& slot) const {
    auto it = slots_.find({category, slot});
    return it != slots_.end() ? it->second : EnhancerSlot{};
}

void EnhancerState::set_slot(const std::string& category, const std::string& slot, EnhancerSlot value) {
    slots_[{category, slot}] = std::move(value);
}

std::int64_t EnhancerState::active_count(const std::string& category, const std::string& slot) const {
    return get_slot(category, slot).active_slots();
}

std::int64_t EnhancerState::total_enhancers() const {
    std::int64_t total = 0;
    for (const auto& [key, slot] : slots_) total += slot.total_count();
    return total;
}

std::int64_t EnhancerState::total_active_slots() const {
    std::int64_t total = 0;
    for (const auto& [key, slot] : slots_) total += slot.active_slots();
    return total;
}

std::optional<EnhancerBreakDelta> EnhancerState::apply_break(const std::string& enhancer_name,
                                                             const std::string& item_name,
                                                             std::optional<std::int64_t> remaining) {
    const auto key = match_enhancer_slot(enhancer_name, item_name);
    if (!key) {
        enhancer_state_log().warning("Unmatched enhancer break: '{}' on '{}'", enhancer_name, item_name);
        return std::nullopt;
    }
    // This is a copy, so the stored slot stays unchanged until the write at the end. For a slot
    // the state does not hold it is empty: the break then gives zeros on both sides and leaves an
    // empty entry in the map.
    auto slot = get_slot(key->first, key->second);
    // The old figures must be taken before the slot changes; the two zeros are filled in
    // afterwards.
    EnhancerBreakDelta delta{key->first, key->second, slot.total_count(), 0, slot.active_slots(), 0, false};
    // A reported count replaces the tally, so breaks missed earlier do not add up to a lasting
    // error. It needs at least one slot to spread over; without slots or a count, one enhancer is
    // taken off instead.
    if (remaining && slot.num_slots >= 1) slot.set_total(*remaining);
    else slot.break_one();
    delta.new_total = slot.total_count();
    delta.new_active = slot.active_slots();
    delta.slot_changed = delta.new_active != delta.old_active;
    // The move comes after the counts are read, since it leaves the local slot's stacks
    // unspecified. A depleted slot stays in the map, which lets apply_to_loadout write its 0 over
    // the loadout's old count.
    slots_[*key] = std::move(slot);
    enhancer_state_log().info("Enhancer break: {}.{} total {}→{}, active slots {}→{}{}", delta.category, delta.slot,
                              delta.old_total, delta.new_total, delta.old_active, delta.new_active,
                              delta.slot_changed ? " (SLOT DEPLETED)" : "");
    return delta;
}

Json EnhancerState::apply_to_loadout(const Json& loadout) const {
    Json copy = loadout.is_object() ? loadout : Json::object();
    // Indexing a missing key creates a null, which fails the object test and is replaced. The same
    // pattern below builds all three sections, so the writes that follow cannot index into a
    // string or number.
    if (!copy["Gear"].is_object()) copy["Gear"] = Json::object();
    for (const char* section : {"Weapon", "Armor", "Healing"}) {
        auto& gear = copy["Gear"][section];
        if (!gear.is_object()) gear = Json::object();
        if (!gear["Enhancers"].is_object()) gear["Enhancers"] = Json::object();
    }
    for (const auto& [key, slot] : slots_)
        if (const char* section = gear_section(key.first))
            copy["Gear"][section]["Enhancers"][key.second] = slot.active_slots();
    return copy;
}

Json EnhancerState::to_dict() const {
    Json data = Json::object();
    for (const auto& [key, slot] : slots_) data[key.first][key.second] = slot.to_dict();
    return data;
}

std::string EnhancerState::summary() const {
    std::string text;
    for (const auto& [key, slot] : slots_) {  // the map is sorted by category, then slot key
        // Entries without slots, such as one left by a break on a slot the loadout did not have,
        // are left out. A slot with stacks 100, 50, 0 reads "2/3 slots (150 total)".
        if (slot.num_slots < 1) continue;
        if (!text.empty()) text += ", ";
        text += fmt::format("{}.{}: {}/{} slots ({} total)", key.first, key.second, slot.active_slots(), slot.num_slots,
                            slot.total_count());
    }
    return text.empty() ? "No enhancers" : text;
}

}  // namespace quillane
