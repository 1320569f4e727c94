#pragma once
// Decides for one global whether the user's rules ask for a notification: the rules in order of
// priority (higher first, equal priorities in stored order), disabled ones skipped, and the first
// that matches decides. Without a matching rule nothing is notified.
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "notifications/notification_rule.h"

namespace quillane {

class RulesEngine {
public:
    explicit RulesEngine(std::vector<GlobalNotificationRule> rules = {});

    // Replaces the whole list with a copy of rules put into evaluation order. An evaluation on
    // another thread uses the old list or the new one, never a mix.
    void update_rules(std::vector<GlobalNotificationRule> rules);

    // Whether to notify, and the rule that decided (absent when none matched).
    std::pair<bool, std::optional<GlobalNotificationRule>> evaluate(const RuleSubject& global) const;

    // The rules in evaluation order.
    std::vector<GlobalNotificationRule> rules() const;

private:
    using RuleList = std::vector<GlobalNotificationRule>;
    std::shared_ptr<const RuleList> current() const;

    mutable std::mutex mutex_;  // guards rules_ (the pointer; the list it points to never changes)
    std::shared_ptr<const RuleList> rules_;
};

}  // namespace quillane
