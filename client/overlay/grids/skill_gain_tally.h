#pragma once
// The running totals behind the skill-gain grid widget: which gains count, a total per accepted
// skill, the order of first gains, the (at most 30) skills that have a row and their order.
// Plain C++; the widget draws what it says.
#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"

namespace quillane {

struct SkillGainFilter {
    enum class Mode { ALL, CATEGORY, SKILLS };
    Mode mode = Mode::ALL;
    std::set<std::string> members;  // the category's skills (CATEGORY) or the chosen skills (SKILLS)
    bool show_attributes = true;
};

enum class SkillGainSort { GAIN, NAME, RECENT };

// "all", "category", "skills"; anything else is "all".
SkillGainFilter::Mode skill_gain_mode(const std::string& text);
// "gain", "name", "recent"; anything else is "gain".
SkillGainSort skill_gain_sort(const std::string& text);

// "750.00 / 500.00  (100.0%)"; the fraction is capped at 1.
std::string skill_goal_text(double total, double goal);
// The goal bar's value on 0..1000: the capped fraction times 1000, cut.
int skill_goal_value(double total, double goal);

class SkillGainTally {
public:
    static constexpr std::size_t MAX_VISIBLE_SKILLS = 30;

    // What one gain did.
    enum class Outcome {
        REJECTED,  // no name, no amount or filtered out
        COUNTED,   // the total grew, the skill has no row (30 rows exist)
        UPDATED,   // the skill's row shows the new total
        ADDED,     // the skill got a row
    };

    void set_filter(SkillGainFilter filter) { filter_ = std::move(filter); }
    const SkillGainFilter& filter() const { return filter_; }
    void set_sort(SkillGainSort sort) { sort_ = sort; }

    Outcome add(const std::string& skill, double amount, bool is_attribute);
    void reset();

    double total(const std::string& skill) const;
    double sum() const { return sum_; }
    std::size_t skill_count() const { return totals_.size(); }
    // The skills with a row, in order of row creation.
    const std::vector<std::string>& rows() const { return rows_; }
    // The rows in display order (at most 30 to sort).
    std::vector<std::string> sorted_rows() const;

private:
    bool accepts(const std::string& skill, bool is_attribute) const;

    SkillGainFilter filter_;
    SkillGainSort sort_ = SkillGainSort::GAIN;
    std::unordered_map<std::string, double> totals_;
    std::unordered_map<std::string, std::size_t> first_gain_;  // skill -> place in the order of first gains
    std::vector<std::string> rows_;
    double sum_ = 0;
};

}  // namespace quillane
