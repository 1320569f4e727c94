/*
 * Turns a copied set of skill and profession data into rows ready to draw. Both compute functions
 * take the same path: select by the filter, sort stably, then build either the card grid or the
 * table rows. The skills side also works out a total and a profession figure, for which it adds
 * the gains to the stored values. Selections are pointers into the input, so the input must stay
 * unchanged while a compute runs. Nothing is kept between calls.
 */
#include "skills/skill_grid_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace quillane {

namespace {

// Sort key of a skill without an HP figure; the HP sort runs lowest first, so such skills land
// behind those with smaller real figures.
constexpr double NO_HP_INCREASE = 9999.0;
// A smaller gain does not keep a skill without points from being dimmed.
constexpr double SHOWN_GAIN = 0.001;

// A rank's threshold in whole points, cut toward zero (12.7 is 12): a rank begins once the points
// reach its whole part. A value that is no number, or too large for whole points, fails the list.
std::int64_t rank_threshold_points(const Json& value) {
    const auto points = json_whole<std::int64_t>(value, Fraction::Truncate);
    if (!points) throw std::out_of_range("unreadable rank threshold " + value.dump());
    return *points;
}

// A missing name reads as 0, so a skill without a stored value sorts and shows like one at 0. The
// const map rules out operator[], which would also add the name.
double value_or_zero(const std::map<std::string, double>& values, const std::string& name) {
    const auto it = values.find(name);
    return it == values.end() ? 0.0 : it->second;
}

// Nothing without a filter, but 0 when a filter is set and no link carries its name. The weight is
// already in percent and is only rounded, halves away from zero: 12.5 gives 13.
std::optional<int> weight_percent(const std::vector<SkillWeight>& links, const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    for (const SkillWeight& link : links)
        if (link.name == *name) return static_cast<int>(std::lround(link.weight));
    return 0;
}

bool names(const std::vector<SkillWeight>& links, const std::string& name) {
    return std::any_of(links.begin(), links.end(), [&](const SkillWeight& link) { return link.name == name; });
}

bool ends_with(std::string_view text, std::string_view tail) {
    // The size test must come first, since the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The weight of the first link that matches, or -1 without one (after every real weight).
template <class Match>
double first_weight(const SkillMeta& skill, Match match) {
    // List order decides, not the highest weight: with Dodger 5 before Evader 8, a match on either
    // name gives 5.
    for (const SkillWeight& link : skill.professions)
        if (match(link.name)) return link.weight;
    return -1.0;
}

// Header and card rows of items in display order; category_of answers the grouping category.
template <class Entry, class Item, class CategoryOf, class MakeEntry>
GridModel<Entry> build_grid(const std::vector<Item>& items, int available, bool with_headers, CategoryOf category_of,
                            MakeEntry make_entry) {
    GridModel<Entry> model;
    // Without room no column count can be worked out, so the model stays empty and deferred tells
    // the caller that this is not an empty result.
    if (available <= 0) {
        model.deferred = true;
        return model;
    }
    model.columns = grid_columns(available);
    model.card_width = grid_card_width(available, model.columns);
    int y = 0;
    std::vector<Entry> pending;
    // Closes the row being filled at the current y, then moves y below it. Does nothing when no
    // card waits, so it can be called before each header and at the end without leaving empty
    // rows.
    const auto flush = [&] {
        if (pending.empty()) return;
        GridRow<Entry> row;
        row.y = y;
        row.height = CARD_ROW_HEIGHT;
        row.entries = std::move(pending);
        pending.clear();
        model.rows.push_back(std::move(row));
        y += CARD_ROW_HEIGHT;
    };
    std::optional<std::string> previous;
    for (const Item& item : items) {
        if (with_headers) {
            std::string category = category_of(item).value_or("Uncategorized");
            // Only a change from the previous item starts a header, so the items must arrive
            // grouped by category; otherwise one category would get several headers.
            if (!previous || *previous != category) {
                // The unfinished row of the previous category has to take its y before the header
                // takes the next one.
                flush();
                GridRow<Entry> header;
                header.header = true;
                header.y = y;
                header.height = HEADER_ROW_HEIGHT;
                header.category = category;
                model.rows.push_back(std::move(header));
                y += HEADER_ROW_HEIGHT;
                previous = std::move(category);
            }
        }
        pending.push_back(make_entry(item));
        // With 3 columns, four cards in one category and one in the next: header at 0, card rows
        // at 36 and 122, header at 208, card row at 244, total height 330.
        if (static_cast<int>(pending.size()) >= model.columns) flush();
    }
    flush();
    model.total_height = y;
    return model;
}

}  // namespace

std::vector<RankThreshold> rank_thresholds_from_json(const Json& ranks) {
    std::vector<RankThreshold> thresholds;
    // One unreadable entry drops the whole list instead of leaving a gap in the ranks. In the
    // table form a missing member throws as well; in the list form a missing name becomes empty
    // and a missing threshold 0.
    try {
        if (ranks.is_object()) {
            for (const Json& row : ranks.at("Table").at("Rows"))
                thresholds.push_back({row.at("Name").get<std::string>(), rank_threshold_points(row.at("Skill"))});
        } else if (ranks.is_array()) {
            for (const Json& entry : ranks)
                thresholds.push_back(
                    {entry.value("name", std::string{}), rank_threshold_points(entry.value("threshold", Json(0)))});
        } else {
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
    // rank_lookup stops at the first threshold above the points, so it depends on this order.
    // Equal thresholds keep their source order, and the look-up then settles on the last of them.
    std::stable_sort(thresholds.begin(), thresholds.end(),
                     [](const RankThreshold& a, const RankThreshold& b) { return a.threshold < b.threshold; });
    return thresholds;
}

RankInfo rank_lookup(double points, const std::vector<RankThreshold>& thresholds,
                     const std::optional<std::string>& category) {
    // Comes before the other cases, so a rankless category gives an empty rank whatever the points
    // or thresholds.
    if (category &&
        std::find(RANKLESS_CATEGORIES.begin(), RANKLESS_CATEGORIES.end(), *category) != RANKLESS_CATEGORIES.end())
        return {"", 0.0};
    if (thresholds.empty() || points <= 0.0) return {"Inexperienced", 0.0};
    // These starting values serve points below the first threshold: they get the first rank's
    // name, with progress counted from 0 up to that threshold.
    std::string rank = thresholds.front().name;
    double current = 0.0;
    auto next = static_cast<double>(thresholds.front().threshold);
    // With thresholds 0, 10 and 30, 15 points pass the first two and stop at 30: the second rank,
    // with (15 - 10) / (30 - 10) = 25 percent.
    for (std::size_t i = 0; i < thresholds.size(); ++i) {
        if (points < static_cast<double>(thresholds[i].threshold)) break;
        rank = thresholds[i].name;
        current = static_cast<double>(thresholds[i].threshold);
        // The last rank has no successor, so next equals current, and the test below gives 100
        // percent instead of dividing by zero.
        next = static_cast<double>(i + 1 < thresholds.size() ? thresholds[i + 1].threshold : thresholds[i].threshold);
    }
    const double progress = next > current ? (points - current) / (next - current) * 100.0 : 100.0;
    return {rank, std::min(progress, 100.0)};
}

// Each column is counted with a gap, the last one too, so two columns need 372 and not 366. A
// width of 800 gives 800 / 186 = 4; anything under 186 still gives one column.
int grid_columns(int available_width) { return std::max(1, available_width / (CARD_MIN_WIDTH + CARD_GAP)); }

// Shares out what the gaps between cards leave: 800 in 4 columns is (800 - 18) / 4 = 195. The
// result stays within 180 to 260, so a card can be wider than a very narrow area. columns must not
// be 0.
int grid_card_width(int available_width, int columns) {
    return std::min(CARD_MAX_WIDTH, std::max(CARD_MIN_WIDTH, (available_width - (columns - 1) * CARD_GAP) / columns));
}

SkillsComputeResult compute_skills_display(const SkillsComputeInput& input) {
    SkillsComputeResult result;
    std::vector<const SkillMeta*> selected;
    for (const SkillMeta& skill : input.metadata) {
        // A filter replaces the hidden test: a hidden skill linked to the chosen profession is
        // shown, while without a filter hidden skills are left out.
        if (input.filter ? names(skill.professions, *input.filter) : !skill.is_hidden) selected.push_back(&skill);
    }
    const auto points = [&](const SkillMeta* s) { return value_or_zero(input.values, s->name); };
    const auto gain = [&](const SkillMeta* s) { return value_or_zero(input.gains, s->name); };
    const auto hp_key = [](const SkillMeta* s) {
        // A figure of 0 counts as none; otherwise it would lead the ascending sort.
        return s->hp_increase && *s->hp_increase != 0.0 ? *s->hp_increase : NO_HP_INCREASE;
    };
    const auto defense = [](const SkillMeta* s) {
        return first_weight(*s, [](const std::string& n) { return n == "Evader" || n == "Dodger" || n == "Jammer"; });
    };
    const auto looter = [](const SkillMeta* s) {
        return first_weight(*s, [](const std::string& n) { return ends_with(n, "Looter"); });
    };
    // Swaps the comparison instead of reversing the result, so skills with equal keys keep their
    // metadata order in both directions.
    const auto by = [&](auto key, bool highest_first) {
        std::stable_sort(selected.begin(), selected.end(), [&](const SkillMeta* a, const SkillMeta* b) {
            return highest_first ? key(a) > key(b) : key(a) < key(b);
        });
    };
    // The cases follow the positions in SKILL_SORTS and must change with them. An index outside
    // the list sorts by category too, but gets no headers, as those need index 0.
    switch (input.sort_index) {
        case 1: by(points, true); break;
        case 2: by(hp_key, false); break;
        case 3: by(defense, true); break;
        case 4: by(looter, true); break;
        case 5: by(gain, true); break;
        default:
            std::stable_sort(selected.begin(), selected.end(), [](const SkillMeta* a, const SkillMeta* b) {
                // The conditional makes a temporary string, which the reference keeps alive to the
                // end of the comparison. A missing category compares as empty and so comes first.
                const std::string& ca = a->category ? *a->category : std::string{};
                const std::string& cb = b->category ? *b->category : std::string{};
                return ca != cb ? ca < cb : a->name < b->name;
            });
    }

    // Only the total and the profession figure use this sum. With 100 stored and a gain of 0.5 the
    // total counts 100.5, while the row shows 100 and 0.5 side by side.
    SkillValues live = input.values;
    for (const auto& [name, amount] : input.gains) live[name] += amount;
    for (const SkillMeta* skill : selected) {
        // These two stay in the rows but do not count toward the total.
        if (skill->name == "Promoter Rating" || skill->name == "Reputation") continue;
        result.total += value_or_zero(live, skill->name);
    }
    if (!input.professions.empty() && !live.empty()) {
        const std::vector<ProfessionLevel> levels =
            calculate_all_profession_levels(live, input.professions, input.metadata);
        std::optional<double> chosen;
        if (input.filter)
            for (const ProfessionLevel& level : levels)
                if (level.name == *input.filter) chosen = level.level;
        // Without a filter, or when no level bears its name, the figure is the plain mean of the
        // levels: 20 and 30 give 25.
        if (!chosen && !levels.empty()) {
            double sum = 0.0;
            for (const ProfessionLevel& level : levels) sum += level.level;
            chosen = sum / static_cast<double>(levels.size());
        }
        result.profession_figure = chosen.value_or(0.0);
    }

    const auto dimmed = [&](const SkillMeta* s) { return points(s) == 0.0 && gain(s) < SHOWN_GAIN; };
    if (input.grid_mode) {
        // Category headers go only with sort 0, the one order that groups the skills for them.
        result.grid = build_grid<SkillCardEntry>(
            selected, input.available_width, input.sort_index == 0, [](const SkillMeta* s) { return s->category; },
            [&](const SkillMeta* s) {
                const RankInfo rank = rank_lookup(points(s), input.thresholds, s->category);
                return SkillCardEntry{s->name,
                                      points(s),
                                      rank.rank,
                                      rank.progress,
                                      get_skill_badges(s->name, input.metadata),
                                      dimmed(s),
                                      weight_percent(s->professions, input.filter),
                                      gain(s)};
            });
    } else {
        for (const SkillMeta* s : selected)
            result.table.push_back({s->name, s->category.value_or(""),
                                    rank_lookup(points(s), input.thresholds, s->category).rank, points(s), gain(s),
                                    s->hp_increase.value_or(0.0), get_skill_badges(s->name, input.metadata),
                                    dimmed(s)});
    }
    return result;
}

ProfessionsComputeResult compute_professions_display(const SkillsComputeInput& input) {
    ProfessionsComputeResult result;
    // Levels come from the stored values alone; the gains in the input are not added here, unlike
    // in the skills display's figure.
    std::map<std::string, double> levels;
    for (const ProfessionLevel& level :
         calculate_all_profession_levels(input.values, input.professions, input.metadata))
        levels[level.name] = level.level;
    std::vector<const ProfessionMeta*> selected;
    // Here the filter names a skill, and a profession passes when one of its links bears that
    // name, whatever the weight.
    for (const ProfessionMeta& profession : input.professions)
        if (!input.filter || names(profession.skills, *input.filter)) selected.push_back(&profession);
    // A profession without a computed level counts as 0.
    const auto level = [&](const ProfessionMeta* p) { return value_or_zero(levels, p->name); };
    switch (input.sort_index) {
        case 1:
            std::stable_sort(selected.begin(), selected.end(),
                             [&](const ProfessionMeta* a, const ProfessionMeta* b) { return level(a) > level(b); });
            break;
        case 2:
            std::stable_sort(selected.begin(), selected.end(), [](const ProfessionMeta* a, const ProfessionMeta* b) {
                // Counts links, so a link of weight 0 weighs as much as any other.
                return a->skills.size() > b->skills.size();
            });
            break;
        default:
            std::stable_sort(selected.begin(), selected.end(), [](const ProfessionMeta* a, const ProfessionMeta* b) {
                const std::string& ca = a->category ? *a->category : std::string{};
                const std::string& cb = b->category ? *b->category : std::string{};
                return ca != cb ? ca < cb : a->name < b->name;
            });
    }
    if (input.grid_mode) {
        // As with skills, headers need the category order of sort 0, and a width of 0 or less
        // gives a deferred grid; the table form ignores the width.
        result.grid = build_grid<ProfessionCardEntry>(
            selected, input.available_width, input.sort_index == 0, [](const ProfessionMeta* p) { return p->category; },
            [&](const ProfessionMeta* p) {
                return ProfessionCardEntry{p->name, level(p), static_cast<int>(p->skills.size()),
                                           weight_percent(p->skills, input.filter)};
            });
    } else {
        for (const ProfessionMeta* p : selected)
            result.table.push_back({p->name, p->category.value_or(""), level(p), static_cast<int>(p->skills.size())});
    }
    return result;
}

}  // namespace quillane
