#pragma once
// The enhancer stacks of the weapon, armor and healing tool during a hunt session. Each enhancer
// kind occupies slots; each slot holds a stack of up to MAX_STACK_SIZE enhancers that break one at
// a time. The loadout evaluator counts active slots (non-empty stacks), so a break changes the
// evaluated figures only when it empties a stack.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace quillane {

inline constexpr std::int64_t MAX_STACK_SIZE = 100;

struct EnhancerSlot {
    std::int64_t num_slots = 0;
    std::vector<std::int64_t> stacks;  // one per slot

    // num_slots full stacks.
    static EnhancerSlot from_loadout(std::int64_t num_slots, std::int64_t stack_size = MAX_STACK_SIZE);
    static EnhancerSlot from_dict(const Json& data);

    std::int64_t active_slots() const;
    std::int64_t total_count() const;
    // Takes one enhancer from the last non-empty stack; true when that stack became empty.
    bool break_one();
    // Spreads a total over the slots, the first ones taking the remainder.
    void set_total(std::int64_t total);
    Json to_dict() const;
};

// The result of a matched break.
struct EnhancerBreakDelta {
    std::string category;  // "weapon", "armor" or "healing"
    std::string slot;      // slot key, "Damage", "Economy", ...
    std::int64_t old_total = 0;
    std::int64_t new_total = 0;
    std::int64_t old_active = 0;
    std::int64_t new_active = 0;
    bool slot_changed = false;
};
void to_json(Json& json, const EnhancerBreakDelta& delta);

using EnhancerSlotKey = std::pair<std::string, std::string>;  // (category, slot key)

// The ten (category, slot key) pairs, in loadout order.
const std::vector<EnhancerSlotKey>& all_enhancer_slots();

class EnhancerState {
public:
    EnhancerState() = default;
    // Every slot configured in the loadout record, fully stacked.
    static EnhancerState from_loadout(const Json& loadout, std::int64_t stack_size = MAX_STACK_SIZE);
    static EnhancerState from_dict(const Json& data);

    // The held slot, or an empty one that is not stored.
    EnhancerSlot get_slot(const std::string& category, const std::string& slot) const;
    void set_slot(const std::string& category, const std::string& slot, EnhancerSlot value);
    std::int64_t active_count(const std::string& category, const std::string& slot) const;
    std::int64_t total_enhancers() const;
    std::int64_t total_active_slots() const;
    const std::map<EnhancerSlotKey, EnhancerSlot>& slots() const { return slots_; }

    // Applies a chat-log break; the remaining count, when the line has one, sets the whole slot.
    // Absent when the enhancer name matches no kind.
    std::optional<EnhancerBreakDelta> apply_break(const std::string& enhancer_name, const std::string& item_name,
                                                  std::optional<std::int64_t> remaining = {});
    // A copy of the loadout with the active slot counts of every held slot written in.
    Json apply_to_loadout(const Json& loadout) const;

    Json to_dict() const;
    std::string summary() const;

private:
    std::map<EnhancerSlotKey, EnhancerSlot> slots_;
};

// The slot a chat-log enhancer name belongs to, with economy enhancers on medical tools moved to
// the healing tool; absent when no kind matches.
std::optional<EnhancerSlotKey> match_enhancer_slot(std::string_view enhancer_name, std::string_view item_name);

// The loadout's weapon or healing tool that a break of this enhancer would count on, when the
// break names another item: a player carrying a second enhanced weapon breaks its enhancers too,
// and those must not empty the stacks of the weapon the loadout prices. Names are compared
// trimmed and without regard to case. Absent when they agree, when the break or the loadout gives
// no name, when no kind matches, and for armor, whose pieces the game names one by one while the
// loadout names the set.
std::optional<std::string> other_loadout_item(const Json& loadout, std::string_view enhancer_name,
                                              std::string_view item_name);

}  // namespace quillane
