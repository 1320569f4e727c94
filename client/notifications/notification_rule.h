#pragma once
// The user's rule for globals, stored in notification_rules. Every filter that is present must
// hold; an absent one does not filter. A rule without filters matches every global.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane {

struct GlobalEvent;

struct GlobalNotificationRule {
    std::string id;
    bool enabled = true;
    std::string action = "notify";           // any other value silences the global (the editor writes "suppress")
    std::int64_t priority = 0;               // higher first
    std::optional<std::string> player_name;  // in the player name
    std::optional<std::string> mob_name;     // in the target name
    std::optional<std::string> item_name;    // in the target name too
    std::optional<double> min_value;         // in the global's own unit
    std::optional<std::vector<std::string>> global_types;  // kind texts, "hof", "ath"
    std::optional<bool> require_hof;
    std::optional<bool> require_ath;

    bool operator==(const GlobalNotificationRule&) const = default;

    // The stored object: keys in field order, absent fields left out, every other one written.
    Json to_dict() const;
    // Absent when the value is not an object, lacks "id" or holds a value of the wrong type; keys
    // that are not fields are ignored, a null optional field counts as absent.
    static std::optional<GlobalNotificationRule> from_dict(const Json& value);
};

// The six things a rule reads of a global.
struct RuleSubject {
    std::string_view kind;  // the GlobalType text ("kill", "team_kill", ...)
    std::string_view player;
    std::string_view target;
    double value = 0;
    bool hof = false;
    bool ath = false;
};

RuleSubject rule_subject(const GlobalEvent& global);

bool rule_matches(const GlobalNotificationRule& rule, const RuleSubject& global);

// The readable entries of a stored list, in order, and the text of each entry that is not.
template <class T>
struct ReadList {
    std::vector<T> entries;
    std::vector<std::string> unreadable;
};

// Reads every entry of a stored list with T::from_dict; an entry it refuses is kept as its text.
template <typename T>
ReadList<T> read_list_of(const Json& list) {
    ReadList<T> out;
    if (!list.is_array()) return out;
    for (const Json& entry : list) {
        if (auto read = T::from_dict(entry)) out.entries.push_back(std::move(*read));
        else out.unreadable.push_back(entry.dump());
    }
    return out;
}

ReadList<GlobalNotificationRule> read_notification_rules(const Json& list);

}  // namespace quillane
