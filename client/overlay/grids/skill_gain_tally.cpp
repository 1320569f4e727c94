/*
 * Accumulates gains per skill and decides which skills get a row and in what order. A gain passes
 * through accepts() and then updates the total, the overall sum and, for a new skill, the order of
 * first gains; rows are appended until the limit is reached. Sorting works on a copy, so the
 * stored rows stay in creation order.
 */
#include "overlay/grids/skill_gain_tally.h"

#include <algorithm>
#include <cmath>

#include "core/text_format.h"

namespace quillane {

SkillGainFilter::Mode skill_gain_mode(const std::string& text) {
    if (text == "category") return SkillGainFilter::Mode::CATEGORY;
    if (text == "skills") return SkillGainFilter::Mode::SKILLS;
    return SkillGainFilter::Mode::ALL;
}

SkillGainSort skill_gain_sort(const std::string& text) {
    if (text == "name") return SkillGainSort::NAME;
    if (text == "recent") return SkillGainSort::RECENT;
    return SkillGainSort::GAIN;
}

namespace {

// The goal test avoids a division by zero: a goal of 0 or less gives 0. A total of 750 for a goal
// of 500 is 1.5, capped to 1.
double skill_goal_fraction(double total, double goal) { return goal > 0 ? std::min(total / goal, 1.0) : 0.0; }

}  // namespace

std::string skill_goal_text(double total, double goal) {
    return format_grouped(total, 2) + " / " + format_grouped(goal, 2) + "  (" +
           format_fixed(skill_goal_fraction(total, goal) * 100.0, 1) + "%)";
}

// The cast cuts instead of rounding: 2 of 3 gives 666, so 1000 appears only when the goal is
// reached.
int skill_goal_value(double total, double goal) { return static_cast<int>(skill_goal_fraction(total, goal) * 1000.0); }

// The attribute switch is tested first, so it overrides the mode, even for a skill in members.
// CATEGORY and SKILLS share one lookup, which means members must be filled to suit the mode.
bool SkillGainTally::accepts(const std::string& skill, bool is_attribute) const {
    if (is_attribute && !filter_.show_attributes) return false;
    if (filter_.mode == SkillGainFilter::Mode::ALL) return true;
    return filter_.members.contains(skill);
}

SkillGainTally::Outcome SkillGainTally::add(const std::string& skill, double amount, bool is_attribute) {
    // Written as !(amount > 0) so that NaN is rejected along with zero and negative amounts; one
    // NaN would spoil the sums for good.
    if (skill.empty() || !(amount > 0) || !accepts(skill, is_attribute)) return Outcome::REJECTED;
    auto [it, fresh] = totals_.try_emplace(skill, 0.0);
    it->second += amount;
    sum_ += amount;
    // The size is taken before the insertion, so new skills are numbered 0, 1, 2 and so on.
    if (fresh) first_gain_.emplace(skill, first_gain_.size());
    if (std::find(rows_.begin(), rows_.end(), skill) != rows_.end()) return Outcome::UPDATED;
    // The total has already grown here, so skills without a row still count in sum() and
    // skill_count().
    if (rows_.size() >= MAX_VISIBLE_SKILLS) return Outcome::COUNTED;
    rows_.push_back(skill);
    return Outcome::ADDED;
}

void SkillGainTally::reset() {
    totals_.clear();
    first_gain_.clear();
    rows_.clear();
    sum_ = 0;
}

double SkillGainTally::total(const std::string& skill) const {
    const auto found = totals_.find(skill);
    return found == totals_.end() ? 0.0 : found->second;
}

std::vector<std::string> SkillGainTally::sorted_rows() const {
    std::vector<std::string> order = rows_;
    switch (sort_) {
        case SkillGainSort::NAME: std::sort(order.begin(), order.end()); break;
        case SkillGainSort::RECENT:
            std::sort(order.begin(), order.end(), [this](const std::string& a, const std::string& b) {
                return first_gain_.at(a) < first_gain_.at(b);
            });
            break;
        case SkillGainSort::GAIN:
            // The stable sort keeps skills with equal totals in row creation order, so ties do not
            // swap places between calls.
            std::stable_sort(order.begin(), order.end(),
                             [this](const std::string& a, const std::string& b) { return total(a) > total(b); });
            break;
    }
    return order;
}

}  // namespace quillane
