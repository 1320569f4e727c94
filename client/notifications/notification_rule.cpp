/*
 * Converts a notification rule to and from its stored JSON and tests it against one global. A
 * stored list goes entry by entry through from_dict, which leans on the stored_fields readers. For
 * a test, rule_subject first reduces the global to the few values that rule_matches compares.
 */
#include "notifications/notification_rule.h"

#include <algorithm>

#include "chat_parser/chat_records.h"
#include "notifications/stored_fields.h"
#include "notifications/text_match.h"

namespace quillane {

Json GlobalNotificationRule::to_dict() const {
    Json out = Json::object();
    out["id"] = id;
    out["enabled"] = enabled;
    out["action"] = action;
    out["priority"] = priority;
    // An absent filter is left out, but an empty text or list is still written, because
    // rule_matches treats an empty list differently from an absent one.
    if (player_name) out["player_name"] = *player_name;
    if (mob_name) out["mob_name"] = *mob_name;
    if (item_name) out["item_name"] = *item_name;
    if (min_value) out["min_value"] = *min_value;
    if (global_types) out["global_types"] = *global_types;
    if (require_hof) out["require_hof"] = *require_hof;
    if (require_ath) out["require_ath"] = *require_ath;
    return out;
}

std::optional<GlobalNotificationRule> GlobalNotificationRule::from_dict(const Json& value) {
    using namespace stored_fields;
    if (!value.is_object()) return std::nullopt;
    GlobalNotificationRule rule;
    // The chain stops at the first reader that refuses, leaving the rule half filled, so the whole
    // rule is then dropped.
    const bool ok =
        required_text(value, "id", rule.id) && optional_bool(value, "enabled", rule.enabled) &&
        optional_text(value, "action", rule.action) && optional_whole(value, "priority", rule.priority) &&
        absent_or_text(value, "player_name", rule.player_name) && absent_or_text(value, "mob_name", rule.mob_name) &&
        absent_or_text(value, "item_name", rule.item_name) && absent_or_number(value, "min_value", rule.min_value) &&
        absent_or_texts(value, "global_types", rule.global_types) &&
        absent_or_bool(value, "require_hof", rule.require_hof) &&
        absent_or_bool(value, "require_ath", rule.require_ath);
    if (!ok) return std::nullopt;
    return rule;
}

// The result holds string views, not copies, so it must not outlive the texts they point to.
RuleSubject rule_subject(const GlobalEvent& global) {
    return {to_text(global.global_type),
            global.player_name,
            global.target_name,
            global.value,
            global.is_hof,
            global.is_ath};
}

bool rule_matches(const GlobalNotificationRule& rule, const RuleSubject& global) {
    if (rule.player_name && !contains_ignoring_case(global.player, *rule.player_name)) return false;
    if (rule.mob_name && !contains_ignoring_case(global.target, *rule.mob_name)) return false;
    // Mob and item filters search the same target text, so a rule with both needs both to occur in
    // it.
    if (rule.item_name && !contains_ignoring_case(global.target, *rule.item_name)) return false;
    if (rule.min_value && global.value < *rule.min_value) return false;
    if (rule.global_types) {
        const auto& types = *rule.global_types;
        const auto listed = [&types](std::string_view alias) {
            return std::find(types.begin(), types.end(), alias) != types.end();
        };
        // One listed alias is enough: {"hof"} accepts a "kill" with hof set. A present but empty
        // list matches nothing.
        if (!listed(global.kind) && !(global.hof && listed("hof")) && !(global.ath && listed("ath"))) return false;
    }
    // A stored false acts like an absent field; it does not exclude hof globals.
    if (rule.require_hof.value_or(false) && !global.hof) return false;
    if (rule.require_ath.value_or(false) && !global.ath) return false;
    return true;
}

ReadList<GlobalNotificationRule> read_notification_rules(const Json& list) {
    return read_list_of<GlobalNotificationRule>(list);
}

}  // namespace quillane
