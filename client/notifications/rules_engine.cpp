/*
 * Keeps the sorted rules in an immutable shared list that updates replace whole, while evaluations
 * walk their own snapshot of it.
 */
#include "notifications/rules_engine.h"

#include <algorithm>

namespace quillane {

RulesEngine::RulesEngine(std::vector<GlobalNotificationRule> rules) { update_rules(std::move(rules)); }

void RulesEngine::update_rules(std::vector<GlobalNotificationRule> rules) {
    std::stable_sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) { return a.priority > b.priority; });
    auto list = std::make_shared<const RuleList>(std::move(rules));
    // Sorting is done before the lock, so readers wait only for the pointer swap.
    std::lock_guard lock(mutex_);
    rules_ = std::move(list);
}

std::shared_ptr<const RulesEngine::RuleList> RulesEngine::current() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

std::pair<bool, std::optional<GlobalNotificationRule>> RulesEngine::evaluate(const RuleSubject& global) const {
    const auto list = current();
    for (const GlobalNotificationRule& rule : *list) {
        if (!rule.enabled || !rule_matches(rule, global)) continue;
        // A matching rule ends the search whatever its action: "suppress" at priority 10 beats
        // "notify" at 5.
        return {rule.action == "notify", rule};
    }
    return {false, std::nullopt};
}

std::vector<GlobalNotificationRule> RulesEngine::rules() const { return *current(); }

}  // namespace quillane
