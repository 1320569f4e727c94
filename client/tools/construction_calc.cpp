/*
 * Turns blueprint and material records into crafting figures: success chances, average output,
 * attempts for a wanted quantity, material refunds and residue. The hotspot table is split once
 * into near-success and success lists, and the rates, the average output and the refund simulation
 * all read that shared split. Attempt estimates combine the condition multiplier, the output
 * average and the success rate, and both condition searches rerun that estimate for each whole
 * percent. Refunds come from a simulation that passes one seeded generator by reference through
 * the samplers, so the number and order of draws are part of the result.
 */
#include "tools/construction_calc.h"

#include <algorithm>
#include <cmath>

#include "tools/construction_json.h"

namespace quillane::tools {

using detail::max_tt;
using detail::member;
using detail::number;

// --- Item tests -------------------------------------------------------------------------------

bool has_item_tag(const std::optional<std::string_view>& name, std::string_view tag) {
    // The closing bracket must be the last character, so text after the tag list means no match.
    // It also keeps the length below from underflowing, because the bracket lies after the " ("
    // that is found.
    if (!name || name->empty() || name->back() != ')') return false;
    const std::size_t open = name->rfind(" (");
    if (open == std::string_view::npos) return false;
    // Drops " (" in front and ")" behind: "Foo (A,L)" has size 9 and open 3, so the list is the 3
    // characters "A,L".
    std::string_view list = name->substr(open + 2, name->size() - open - 3);
    while (true) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == tag) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

namespace {

// Null becomes empty text; a value that is neither null nor a string becomes its JSON text, so a
// numeric type 5 reads as "5".
std::string type_text(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// An exact, case-sensitive match in either table. Empty text is in neither, so an item without a
// type has no condition.
bool is_condition_type(std::string_view type) {
    return std::find(CONDITION_TYPES.begin(), CONDITION_TYPES.end(), type) != CONDITION_TYPES.end() ||
           std::find(ABSOLUTE_MARKUP_MATERIAL_TYPES.begin(), ABSOLUTE_MARKUP_MATERIAL_TYPES.end(), type) !=
               ABSOLUTE_MARKUP_MATERIAL_TYPES.end();
}

}  // namespace

std::string item_type(const Json& item) {
    if (!item.is_object() || item.empty()) return {};
    const Json& properties = member(item, "Properties");
    // A key that is present decides the answer even when its value is null: the result is then
    // empty and the later keys are not tried. The loop below follows the same rule.
    if (properties.is_object() && properties.contains("Type")) return type_text(properties["Type"]);
    for (const char* key : {"Type", "type", "t"})
        if (item.contains(key)) return type_text(item[key]);
    return {};
}

bool has_condition(const Json& item) { return is_condition_type(item_type(item)); }

bool is_limited_blueprint(const Json& blueprint) {
    const Json& name = member(blueprint, "Name");
    return name.is_string() && has_item_tag(name.get_ref<const std::string&>(), "L");
}

bool has_sib(const Json& blueprint) {
    const Json& sib = member(member(member(blueprint, "Properties"), "Skill"), "IsSiB");
    // Only a JSON true counts; the text "true" or the number 1 is treated as no.
    return sib.is_boolean() && sib.get<bool>();
}

double get_max_non_fail_chance(const Json& blueprint) {
    return has_sib(blueprint) ? MAX_NON_FAIL_SIB : MAX_NON_FAIL_NON_SIB;
}

// --- Attempts and conditions --------------------------------------------------------------------

double get_condition_multiplier(double condition_percent) {
    // Linear in the clamped percent: 50 gives 1 + 0.5 * 6.5 = 4.25.
    const double clamped = std::clamp(condition_percent, CONDITION_MIN, CONDITION_MAX);
    return 1.0 + clamped / 100.0 * 6.5;
}

double get_z_score(double certainty_percent) {
    // Rounding to a whole percent first makes the exact comparison with the table's whole numbers
    // dependable. Anything under 50 is treated as 50, which has z 0.
    const double c = std::clamp(std::nearbyint(certainty_percent), 50.0, 99.0);
    for (std::size_t i = 0; i < CERTAINTY_Z_SCORES.size(); ++i) {
        const CertaintyZ& row = CERTAINTY_Z_SCORES[i];
        if (row.certainty == c) return row.z;
        if (i + 1 < CERTAINTY_Z_SCORES.size() && c < CERTAINTY_Z_SCORES[i + 1].certainty) {
            const CertaintyZ& next = CERTAINTY_Z_SCORES[i + 1];
            // Linear between neighbouring rows: 72 lies 0.4 of the way from 70 to 75, giving 0.52
            // + 0.4 * 0.15 = 0.58. The rows must stay in ascending order for this search to work.
            const double t = (c - row.certainty) / (next.certainty - row.certainty);
            return row.z + t * (next.z - row.z);
        }
    }
    // The whole values 50 to 99 all return inside the loop, since the table's first and last rows
    // are those bounds.
    return CERTAINTY_Z_SCORES.back().z;
}

double SeededRandom::operator()() {
    // Unsigned arithmetic is meant to wrap here. The state moves on with each call, so one draw
    // added or left out shifts all later numbers.
    state_ += 0x6D2B79F5u;
    const std::uint32_t s = state_;
    std::uint32_t t = (s ^ (s >> 15)) * (s | 1u);
    t = (t + ((t ^ (t >> 7)) * (t | 61u))) ^ t;
    // Dividing by 2^32 keeps the result below 1, which callers need when they scale it to an
    // index.
    return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
}

SeededRandom make_seeded_random(std::int64_t seed) { return SeededRandom(static_cast<std::uint32_t>(seed)); }

const HotspotBreakdown& get_hotspot_breakdown() {
    static const HotspotBreakdown breakdown = [] {
        HotspotBreakdown b;
        for (const Hotspot& hotspot : HOTSPOTS) {
            const double lower = hotspot.multiplier * (1 - HOTSPOT_VARIANCE);
            // A hotspot whose spread straddles the threshold is shared between both lists. With
            // the present table that is 1.1, whose low end is 0.99: 0.047 of its weight 0.4282,
            // about 0.0201, goes to near-success and the rest to success.
            if (hotspot.multiplier >= SUCCESS_THRESHOLD && lower < SUCCESS_THRESHOLD) {
                b.nearSuccess.push_back({hotspot.multiplier, hotspot.weight * SPLIT_NEAR_SUCCESS_FRACTION});
                b.success.push_back({hotspot.multiplier, hotspot.weight * (1 - SPLIT_NEAR_SUCCESS_FRACTION)});
            } else if (hotspot.multiplier < SUCCESS_THRESHOLD) {
                b.nearSuccess.push_back(hotspot);
            } else {
                b.success.push_back(hotspot);
            }
        }
        // The extra high entry is not in HOTSPOTS. It lifts the total weight from 0.9966 to
        // 0.9984, which is why users divide by the totals instead of assuming 1.
        b.success.push_back({HIGH_SUCCESS_MULTIPLIER, HIGH_SUCCESS_WEIGHT});
        for (const Hotspot& entry : b.nearSuccess) b.totalNearSuccessWeight += entry.weight;
        for (const Hotspot& entry : b.success) b.totalSuccessWeight += entry.weight;
        b.totalWeight = b.totalNearSuccessWeight + b.totalSuccessWeight;
        return b;
    }();
    return breakdown;
}

// Splits the non-fail share by hotspot weight, so the three rates add up to 1. A chance of 90
// gives about 0.392 success, 0.508 near-success and 0.1 fail. The chance is not capped here.
SuccessRates calculate_success_rates(double non_fail_chance) {
    const HotspotBreakdown& b = get_hotspot_breakdown();
    const double f = non_fail_chance / 100.0;
    return {f * (b.totalSuccessWeight / b.totalWeight), f * (b.totalNearSuccessWeight / b.totalWeight), 1 - f};
}

// The ends are 10 percent either side, capped separately: 1.1 gives 0.99 to 1.21, 5 gives 3 to
// 5.5, and 10 gives 3 to 7. As the low cap is under the high cap, the range does not invert for
// positive input.
std::pair<double, double> compute_output_range(double m) {
    return {std::min(m * 0.9, OUTPUT_RANGE_LOW_CAP), std::min(m * 1.1, MAX_OUTPUT_MULTIPLIER)};
}

double calculate_blueprint_cost(const Json& blueprint) {
    double cost = 0;
    const Json& materials = member(blueprint, "Materials");
    if (!materials.is_array()) return cost;
    for (const Json& material : materials)
        cost += max_tt(member(material, "Item")) * number(member(material, "Amount"));
    return cost;
}

// The mean of the rounded-down value when a number is spread evenly over low to high. For 1.5 to
// 3.25 the overlaps are 0.5 of 1, 1 of 2 and 0.25 of 3, so 3.25 / 1.75 is about 1.857.
double calculate_weighted_integer_average(double low, double high) {
    // An empty range has no width to divide by, so its single value is rounded down instead.
    if (high <= low) return std::floor(low);
    double sum = 0;
    // The literal loop: a closed form sums in another order and changes the last bits.
    for (double n = std::floor(low); n <= std::floor(high); n += 1) {
        const double overlap = std::max(0.0, std::min(n + 1, high) - std::max(n, low));
        sum += n * overlap;
    }
    return sum / (high - low);
}

// Averages units per successful attempt over the success hotspots, weighted by their share of the
// success weight. The result is at least 1, and is exactly 1 when the product or the materials
// have no value to compare.
double calculate_hotspot_avg_output(const Json& blueprint, double max_output, double condition_multiplier) {
    const double product_tt = max_tt(member(blueprint, "Product"));
    if (!(product_tt > 0)) return 1;
    const double cost = calculate_blueprint_cost(blueprint);
    if (!(cost > 0)) return 1;
    // Units made at multiplier 1: materials of 10 and a product of 2 give 5, so hotspot 1.1
    // without condition spans 4.95 to 6.05 units and averages 5.
    const double base = cost / product_tt;
    const HotspotBreakdown& b = get_hotspot_breakdown();
    // Just under the next whole unit, so values from max_output up to here still round down to
    // max_output.
    const double ceiling = max_output + 0.999;
    double sum = 0;
    for (const Hotspot& entry : b.success) {
        const double e = entry.multiplier * condition_multiplier;
        const auto [lo, hi] = compute_output_range(e);
        const double w = entry.weight / b.totalSuccessWeight;
        const double sl = lo * base;
        const double sh = hi * base;
        const double cl = std::max(1.0, sl);
        const double ch = std::min(ceiling, sh);
        double contribution;
        // Nothing is left between the bounds: the range lies wholly under one unit and counts as
        // 1, or starts at or above the ceiling and counts as max_output.
        if (ch <= cl) {
            contribution = std::max(1.0, std::min(max_output, std::floor(sl)));
        } else {
            double avg = calculate_weighted_integer_average(cl, ch);
            if (sh > ceiling) {
                // The part of the range beyond the ceiling is paid at max_output, and the average
                // is blended in by the remaining share.
                const double above = (sh - ceiling) / (sh - sl);
                avg = (1 - above) * avg + above * max_output;
            }
            contribution = std::max(1.0, avg);
        }
        sum += w * contribution;
    }
    return std::max(1.0, sum);
}

// Works out units per success first, then the chance of a success, and last the attempts needed
// for the quantity. Condition raises the output per success but lowers the chance, which is the
// trade-off the two searches below explore.
AttemptEstimate calculate_craft_attempts(const Json& blueprint, std::int64_t quantity,
                                         std::optional<double> non_fail_chance, std::optional<double> certainty,
                                         double condition_percent) {
    AttemptEstimate estimate;
    const double cm = get_condition_multiplier(condition_percent);
    const Json& product = member(blueprint, "Product");
    const bool condition_product = blueprint.is_object() && blueprint.contains("Product") && has_condition(product);

    double max_output = 1;
    const double product_tt = max_tt(product);
    const double cost = calculate_blueprint_cost(blueprint);
    if (!condition_product && product_tt > 0 && cost > 0) {
        max_output = std::floor(cost * MAX_OUTPUT_MULTIPLIER / product_tt);
        const double limit = number(member(member(blueprint, "Properties"), "MaximumCraftAmount"));
        // A limit of 0, which is also what a missing one reads as, means no limit. Materials of 10
        // and a product of 2 allow floor(10 * 7 / 2) = 35 units before the limit applies.
        if (limit != 0 && limit < max_output) max_output = limit;
        max_output = std::max(1.0, max_output);
    }
    // A product that carries a condition comes out one at a time, whatever the materials are
    // worth.
    const double avg_output = condition_product ? 1.0 : calculate_hotspot_avg_output(blueprint, max_output, cm);

    const double maximum = get_max_non_fail_chance(blueprint);
    const double nf = non_fail_chance ? std::min(*non_fail_chance, maximum) : maximum;
    // The cap is applied before the division: 90 at condition 50 becomes 90 / 4.25, about 21.2.
    const double effective = cm > 1 ? nf / cm : nf;
    const SuccessRates rates = calculate_success_rates(effective);
    const double per_attempt = rates.successRate * avg_output;

    estimate.avgOutput = avg_output;
    estimate.successRate = rates.successRate;
    estimate.nearSuccessRate = rates.nearSuccessRate;
    estimate.failRate = rates.failRate;
    estimate.nonFailChance = nf;
    estimate.effectiveNonFailChance = effective;
    estimate.conditionMultiplier = cm;
    // Without a chance of success the formulas below would divide by zero, so the estimate falls
    // back to one attempt per wanted unit and an output of 0.
    if (!(per_attempt > 0)) {
        estimate.estimatedAttempts = quantity;
        estimate.avgOutputPerAttempt = 0.0;
        return estimate;
    }
    estimate.avgOutputPerAttempt = per_attempt;
    const double q = static_cast<double>(quantity);
    const double successes = std::ceil(q / avg_output);
    const double sr = rates.successRate;
    const double mean = successes / sr;
    // Mean and variance of the attempts needed to collect a fixed number of successes (negative
    // binomial). For 10 units at 2.5 each, 4 successes at rate 0.4 give mean 10 and variance 15;
    // at certainty 90 that is 10 + 1.28 * 3.87, rounded up to 15 attempts.
    const double variance = successes * (1 - sr) / (sr * sr);
    const double z = get_z_score(certainty.value_or(DEFAULT_CERTAINTY));
    estimate.estimatedAttempts =
        detail::saturated_count(std::ceil(std::max(successes, mean + z * std::sqrt(variance))));
    return estimate;
}

int find_optimal_condition(const Json& blueprint, std::int64_t quantity, std::optional<double> non_fail_chance,
                           std::optional<double> certainty) {
    int best_condition = 0;
    std::int64_t best = 0;
    for (int c = 0; c <= 100; ++c) {
        const std::int64_t attempts =
            calculate_craft_attempts(blueprint, quantity, non_fail_chance, certainty, c).estimatedAttempts;
        // Condition 0 sets the starting value; the strict comparison then lets a higher condition
        // win only by saving attempts.
        if (c == 0 || attempts < best) {
            best = attempts;
            best_condition = c;
        }
    }
    return best_condition;
}

int find_optimal_output_condition(const Json& blueprint, std::optional<double> non_fail_chance,
                                  std::optional<double> certainty) {
    int best_condition = 0;
    double best = 0.0;
    for (int c = 0; c <= 100; ++c) {
        // Neither the quantity nor the certainty affects output per attempt, so 1 serves as the
        // quantity. If no condition gives any output, the answer stays 0.
        const double output = calculate_craft_attempts(blueprint, 1, non_fail_chance, certainty, c).avgOutputPerAttempt;
        if (output > best) {
            best = output;
            best_condition = c;
        }
    }
    return best_condition;
}

// --- Refunds ----------------------------------------------------------------------------------

double sample_beta22(SeededRandom& random) {
    // Separate statements fix the order of the three draws, which function arguments would not.
    const double a = random();
    const double b = random();
    const double c = random();
    // The median of three uniform numbers follows Beta(2,2): for 0.7, 0.2 and 0.5 this gives 0.5.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

double sample_hotspot_multiplier(double multiplier, SeededRandom& random) {
    const double b = sample_beta22(random);
    // Maps 0 to 0.9 times and 1 to 1.1 times the multiplier, with results gathering around the
    // multiplier itself.
    return multiplier * ((1 - HOTSPOT_VARIANCE) + (2 * HOTSPOT_VARIANCE) * b);
}

// Samples the same bell-shaped spread, cut off at the upper bound, by inverting its cumulative
// function 3t^2 - 2t^3. It takes one draw, or none when the bound leaves no room, where
// sample_hotspot_multiplier takes three.
double sample_truncated_hotspot_multiplier(double multiplier, double upper_bound, SeededRandom& random) {
    const double low = multiplier * (1 - HOTSPOT_VARIANCE);
    const double high = multiplier * (1 + HOTSPOT_VARIANCE);
    const double size = high - low;
    // The bound as a position in the spread: for 1.1 cut at 1.0 it is 0.01 / 0.22, about 0.045.
    const double tmax = size > 0 ? std::min(1.0, (upper_bound - low) / size) : 0.0;
    if (tmax <= 0) return low;
    const double cdf = 3 * tmax * tmax - 2 * tmax * tmax * tmax;
    const double target = random() * cdf;
    // Newton's method starts inside the interval because the slope is zero at 0 and at 1. The
    // clamp below keeps each step within the permitted part.
    double t = std::min(tmax * 0.5, 0.5);
    for (int step = 0; step < 10; ++step) {
        const double f = 3 * t * t - 2 * t * t * t - target;
        const double derivative = 6 * t - 6 * t * t;
        if (std::fabs(derivative) < 1e-12) break;
        t = std::clamp(t - f / derivative, 0.0, tmax);
        if (std::fabs(f) < 1e-10) break;
    }
    return low + t * size;
}

// Replays near-successes and averages the whole units each material gets back. The seed comes from
// the inputs, so equal rows in equal order with equal settings give equal results.
std::map<std::string, double> simulate_refund_rates(const std::vector<RefundRow>& rows, double roll_chance,
                                                    int iterations, double condition_multiplier) {
    std::map<std::string, double> fractions;
    std::vector<const RefundRow*> valid;
    for (const RefundRow& row : rows)
        if (row.unitTT > 0) valid.push_back(&row);
    // When no material has a value, all of them count as fully refunded.
    if (valid.empty()) {
        for (const RefundRow& row : rows) fractions[row.name] = 1.0;
        return fractions;
    }
    double cost = 0;
    for (const RefundRow* row : valid) cost += row->amount * row->unitTT;
    // Valued materials with no amounts leave nothing to refund, so here even rows without a value
    // get 0.
    if (cost <= 0) {
        for (const RefundRow& row : rows) fractions[row.name] = 0.0;
        return fractions;
    }

    // Wraps to 32 bits after every step; each term is first taken to 32 bits, so the sums stay
    // well inside 64 bits whatever the amounts and values are.
    auto wrap = [](std::int64_t value) { return static_cast<std::uint32_t>(value); };
    auto term = [&wrap](double value) { return static_cast<std::int64_t>(wrap(detail::saturated_count(value))); };
    std::uint32_t seed = wrap(static_cast<std::int64_t>(valid.size()) * 7919);
    // Values count to four decimals. Names are left out of the seed, but row order matters because
    // of the factor 31.
    for (const RefundRow* row : valid)
        seed = wrap(static_cast<std::int64_t>(seed) * 31 + term(row->unitTT * 10000) + term(row->amount));
    seed = wrap(static_cast<std::int64_t>(seed) * 31 + term(roll_chance) +
                term(std::nearbyint(condition_multiplier * 10000)));
    SeededRandom random(seed);

    const HotspotBreakdown& b = get_hotspot_breakdown();
    std::vector<double> thresholds;
    double running = 0;
    for (const Hotspot& entry : b.nearSuccess) {
        // Running shares of the near-success weight, about 0.138, 0.608, 0.964 and 1, so a draw of
        // 0.5 picks the second hotspot.
        running += entry.weight / b.totalNearSuccessWeight;
        thresholds.push_back(running);
    }
    std::map<std::string, double> counts;
    for (const RefundRow* row : valid) counts[row->name] = 0;
    const double p = roll_chance / 100.0;
    std::vector<const RefundRow*> winners;
    winners.reserve(valid.size());

    for (int iteration = 0; iteration < iterations; ++iteration) {
        const double r = random();
        // The last entry is the default because rounding can leave the final threshold slightly
        // under 1.
        std::size_t pick = b.nearSuccess.size() - 1;
        for (std::size_t i = 0; i < thresholds.size(); ++i) {
            if (thresholds[i] > r) {
                pick = i;
                break;
            }
        }
        const double m = b.nearSuccess[pick].multiplier;
        // The split hotspot lies above the threshold, so only its part below 1 may be sampled for
        // a near-success.
        const double pool_multiplier = m >= SUCCESS_THRESHOLD
                                           ? sample_truncated_hotspot_multiplier(m, SUCCESS_THRESHOLD, random)
                                           : sample_hotspot_multiplier(m, random);
        double pool = std::max(0.0, pool_multiplier * cost * condition_multiplier);
        winners.clear();
        // Each valued material takes one draw whether it wins or not.
        for (const RefundRow* row : valid)
            if (random() < p) winners.push_back(row);
        // A Fisher-Yates shuffle from the back. Winners are paid in turn from one pool, so without
        // it the first rows would always have first claim. With fewer than two winners the body is
        // skipped and no draw is made.
        for (std::size_t j = winners.size(); j-- > 1;) {
            const auto k = static_cast<std::size_t>(std::floor(random() * static_cast<double>(j + 1)));
            std::swap(winners[j], winners[k]);
        }
        for (const RefundRow* row : winners) {
            // Pays whole units only, limited by the pool and by the scaled amount: a pool of 5.3
            // at 2 per unit pays 2 of 4 units and leaves 1.3 for the next winner.
            const double units =
                std::min(std::floor(pool / row->unitTT), std::floor(row->amount * condition_multiplier));
            if (units > 0) {
                counts[row->name] += units;
                pool -= units * row->unitTT;
            }
        }
    }
    for (const RefundRow& row : rows) {
        if (!(row.unitTT > 0)) {
            fractions[row.name] = 1.0;
        } else {
            // The average per round relative to the unscaled amount, so it can exceed 1 when the
            // condition multiplier does. The round count must be positive, as it divides here.
            fractions[row.name] = row.amount != 0 ? (counts[row.name] / iterations) / row.amount : 0.0;
        }
    }
    return fractions;
}

// Combines the near-success rate with each material's simulated refund: a rate of 0.5 and a refund
// of 0.4 mean 1 - 0.2 = 0.8 of the material is consumed. Results are keyed by name, with "Unknown"
// for a material whose name is not text.
std::map<std::string, MaterialMultiplier> calculate_per_material_multipliers(const Json& materials,
                                                                             double non_fail_chance, double roll_chance,
                                                                             double condition_multiplier) {
    const double near = calculate_success_rates(non_fail_chance).nearSuccessRate;
    std::vector<RefundRow> rows;
    if (materials.is_array()) {
        for (const Json& material : materials) {
            const Json& item = member(material, "Item");
            const Json& name = member(item, "Name");
            rows.push_back({name.is_string() ? name.get<std::string>() : std::string("Unknown"),
                            number(member(material, "Amount")), max_tt(item)});
        }
    }
    const std::map<std::string, double> fractions =
        simulate_refund_rates(rows, roll_chance, SIMULATION_ITERATIONS, condition_multiplier);
    std::map<std::string, MaterialMultiplier> out;
    for (const RefundRow& row : rows) {
        auto it = fractions.find(row.name);
        const double rf = it == fractions.end() ? 0.0 : it->second;
        out[row.name] = {1 - near * rf, rf};
    }
    return out;
}

// Only the text in Properties.Type is considered, without the other keys that item_type accepts.
// Limited blueprints are ruled out first.
bool product_needs_residue(const Json& blueprint) {
    const Json& product = member(blueprint, "Product");
    if (!product.is_object() || product.empty() || is_limited_blueprint(blueprint)) return false;
    const Json& type = member(member(product, "Properties"), "Type");
    return type.is_string() && is_condition_type(type.get_ref<const std::string&>());
}

double calculate_residue_per_click(const Json& blueprint) {
    if (!product_needs_residue(blueprint)) return 0.0;
    // Residue fills the gap between product and material value: 10 against 7.5 needs 2.5, and
    // materials worth more than the product need none.
    return std::max(0.0, max_tt(member(blueprint, "Product")) - calculate_blueprint_cost(blueprint));
}

}  // namespace quillane::tools
