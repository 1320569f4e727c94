/*
 * Keeps combat actions in memory and lets their tool and encounter be changed after they arrive.
 * Each action is one shared object, reached through the time-ordered list, the id index, and
 * either its encounter's list or the unattached list, so a change made through one is seen through
 * the others. Queries copy actions out under the mutex. Forgetting removes an action from the
 * indexes at once but only marks it in the main list, which is compacted later.
 */
#include "hunt/combat_action_log.h"

#include <algorithm>
#include <cctype>

namespace quillane {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 can be as plain char.
std::string action_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

int source_priority(const std::optional<std::string>& source) {
    if (!source) return 0;
    if (*source == "ocr_reload") return 4;
    if (*source == "ocr_direct" || *source == "ocr") return 3;
    if (*source == "ocr_timeline") return 2;
    if (*source == "inferred") return 1;
    return 0;
}

bool is_mu_ammo(std::string_view name) {
    if (name.empty()) return false;
    const auto wanted = action_lower(name);
    return std::any_of(std::begin(AMMO_MU_TYPES), std::end(AMMO_MU_TYPES),
                       [&](std::string_view type) { return action_lower(type) == wanted; });
}

void CombatActionLog::append(CombatAction action) {
    auto stored = std::make_shared<Held>(std::move(action));
    std::lock_guard lock(mutex_);
    actions_.push_back(stored);
    // The key views the held action's own id: a second action of that id takes the entry over,
    // key and all.
    if (auto [it, added] = by_id_.try_emplace(stored->id, stored); !added) {
        // Assigning only the value would leave the key viewing the older action's id, which
        // dangles once that action is freed.
        by_id_.erase(it);
        by_id_.emplace(stored->id, stored);
    }
    if (stored->encounter_id) by_encounter_[*stored->encounter_id].push_back(stored);
    else unattached_.push_back(stored);
}

std::size_t CombatActionLog::size() const {
    std::lock_guard lock(mutex_);
    // With 10 entries of which 4 are forgotten, the size is 6.
    return actions_.size() - forgotten_;
}

std::vector<CombatAction> CombatActionLog::get_all() const {
    std::lock_guard lock(mutex_);
    std::vector<CombatAction> result;
    result.reserve(actions_.size() - forgotten_);
    for (const auto& action : actions_)
        if (!action->forgotten) result.push_back(*action);
    return result;
}

// Needs no check for forgotten actions, because forget_encounter removes the whole list before
// marking them. An unknown encounter gives an empty result.
std::vector<CombatAction> CombatActionLog::get_by_encounter(const std::string& encounter_id) const {
    std::lock_guard lock(mutex_);
    std::vector<CombatAction> result;
    if (auto it = by_encounter_.find(encounter_id); it != by_encounter_.end())
        for (const auto& action : it->second) result.push_back(*action);
    return result;
}

std::optional<CombatAction> CombatActionLog::get_by_id(const std::string& action_id) const {
    std::lock_guard lock(mutex_);
    if (auto it = by_id_.find(action_id); it != by_id_.end()) return *it->second;
    return std::nullopt;
}

// Walks from the newest action backwards and then reverses: with times 10, 20, 30 and since 20 it
// collects 30 and 20, stops at 10, and returns 20, 30. The early stop relies on actions being
// appended in time order. keep runs under the lock, so it must not call the log.
template <class Keep>
std::vector<CombatAction> CombatActionLog::damage_since(HuntTime since, Keep keep) const {
    std::lock_guard lock(mutex_);
    std::vector<CombatAction> result;
    // Only as far back as the window: the list is in time order.
    for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) {
        const auto& action = **it;
        if (action.timestamp < since) break;
        if (!action.forgotten && action.is_damage() && keep(action)) result.push_back(action);
    }
    std::reverse(result.begin(), result.end());
    return result;
}

std::vector<CombatAction> CombatActionLog::get_unattributed_since(HuntTime since) const {
    return damage_since(since, [](const CombatAction& action) { return !action.tool_name; });
}

std::vector<CombatAction> CombatActionLog::get_upgradeable_since(HuntTime since,
                                                                 const std::string& target_source) const {
    // For "ocr_direct" the target is 3, so tools from "ocr_timeline" (2) or "inferred" (1)
    // qualify, and those from "ocr" (3) or "ocr_reload" (4) do not.
    const int target = source_priority(target_source);
    return damage_since(since, [target](const CombatAction& action) {
        return !action.tool_name || source_priority(action.tool_source) < target;
    });
}

bool CombatActionLog::update_tool(const std::string& action_id, const std::string& tool_name, const std::string& source,
                                  double confidence) {
    std::lock_guard lock(mutex_);
    auto it = by_id_.find(action_id);
    if (it == by_id_.end()) return false;
    auto& action = *it->second;
    // Equal rank keeps the first answer: a tool from "ocr" is not replaced by "ocr_direct", but is
    // by "ocr_reload". Confidence plays no part, and an action without a tool accepts any source.
    if (action.tool_name && source_priority(action.tool_source) >= source_priority(source)) return false;
    action.tool_name = tool_name;
    action.tool_source = source;
    action.confidence = confidence;
    return true;
}

void CombatActionLog::update_encounter_id(const std::string& action_id, const std::string& encounter_id) {
    std::lock_guard lock(mutex_);
    auto it = by_id_.find(action_id);
    if (it == by_id_.end()) return;
    // This refers to the pointer in by_id_, not to one in the lists below, so erasing from those
    // lists leaves it valid.
    const auto& action = it->second;
    if (action->encounter_id) {
        if (auto old = by_encounter_.find(*action->encounter_id); old != by_encounter_.end())
            std::erase(old->second, action);
    } else {
        std::erase(unattached_, action);
    }
    action->encounter_id = encounter_id;
    by_encounter_[encounter_id].push_back(action);
}

std::vector<CombatAction> CombatActionLog::reassign_unattached(const std::string& encounter_id, HuntTime since,
                                                               const std::string& phase) {
    std::lock_guard lock(mutex_);
    std::vector<CombatAction> attached;
    std::erase_if(unattached_, [&](const ActionPtr& action) {
        // Older actions stay unattached until forget_unattached_before drops them.
        if (action->timestamp < since) return false;
        action->encounter_id = encounter_id;
        action->phase = phase;
        by_encounter_[encounter_id].push_back(action);
        // Copied after the encounter and phase are set, so the caller receives the updated values.
        attached.push_back(*action);
        return true;
    });
    return attached;
}

bool CombatActionLog::holds(const std::string& encounter_id) const {
    std::lock_guard lock(mutex_);
    return by_encounter_.count(encounter_id) > 0;
}

void CombatActionLog::forget(const ActionPtr& action) {
    action->forgotten = true;
    // The entry may already belong to a newer action with the same id, which must stay findable.
    // Removing it here also ensures that no key outlives the id it views.
    if (auto it = by_id_.find(action->id); it != by_id_.end() && it->second == action) by_id_.erase(it);
    // Compacted once half the list is forgotten, so forgetting stays cheap however long the list.
    if (++forgotten_ * 2 > actions_.size()) {
        // With 10 entries the fifth forgotten one gives 10 > 10 and nothing happens; the sixth
        // gives 12 > 10 and the list shrinks to 4.
        std::erase_if(actions_, [](const ActionPtr& held) { return held->forgotten; });
        forgotten_ = 0;
    }
}

void CombatActionLog::forget_encounter(const std::string& encounter_id) {
    std::lock_guard lock(mutex_);
    auto it = by_encounter_.find(encounter_id);
    if (it == by_encounter_.end()) return;
    // Moved out before the entry is erased; the local list also keeps the actions alive while
    // forget may compact actions_.
    const auto actions = std::move(it->second);
    by_encounter_.erase(it);
    for (const auto& action : actions) forget(action);
}

void CombatActionLog::forget_unattached_before(HuntTime time) {
    std::lock_guard lock(mutex_);
    std::erase_if(unattached_, [&](const ActionPtr& action) {
        // An action exactly at the time is kept.
        if (action->timestamp >= time) return false;
        forget(action);
        return true;
    });
}

// The list can go before the id index because by_id_ shares ownership, so the ids its keys view
// live until it is cleared too.
void CombatActionLog::clear() {
    std::lock_guard lock(mutex_);
    actions_.clear();
    forgotten_ = 0;
    by_id_.clear();
    by_encounter_.clear();
    unattached_.clear();
}

}  // namespace quillane
