#pragma once
// The crafting calculator's engine: what one crafting attempt yields (the result hotspots), how
// many attempts give a wanted quantity at a chosen certainty, the condition setting and its
// multiplier, the seeded simulation of the materials that near-successes refund, and on top of
// these the crafting tree, its leaf-first steps and its shopping list.
//
// The web service computes the same figures for the same plans, so every figure is computed in
// doubles in the order written here, the seeded simulation included: the generator is Mulberry32
// on 32-bit unsigned values, halves round to even (std::nearbyint in the default rounding mode),
// and the draws happen in a fixed order. Do not "simplify" a formula: a changed summation order
// changes the last bits.
//
// Records are Json with the service's field names (blueprints as the game-data API gives them,
// with Id the blueprint id). Missing objects count as empty and missing or null numbers as 0.
// Pure functions: no I/O, no threads, no logging; reentrant (the one shared table, the hotspot
// breakdown, is built once on first use).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace quillane::tools {

inline constexpr std::int64_t BLUEPRINT_ID_OFFSET = 6000000;
inline constexpr double SECONDS_PER_ATTEMPT = 4.25;
inline constexpr double HOTSPOT_VARIANCE = 0.1;
inline constexpr double SUCCESS_THRESHOLD = 1.0;
inline constexpr double MAX_OUTPUT_MULTIPLIER = 7;
inline constexpr double OUTPUT_RANGE_LOW_CAP = 3;
inline constexpr double HIGH_SUCCESS_MULTIPLIER = 15;
inline constexpr double HIGH_SUCCESS_WEIGHT = 0.0018;
inline constexpr std::pair<double, double> HIGH_SUCCESS_OUTPUT_RANGE = {3.0, 7.0};
inline constexpr double SPLIT_NEAR_SUCCESS_FRACTION = 0.047;
inline constexpr int SIMULATION_ITERATIONS = 2000;
inline constexpr double MAX_NON_FAIL_SIB = 95;
inline constexpr double MAX_NON_FAIL_NON_SIB = 90;
inline constexpr double CONDITION_MIN = 0;
inline constexpr double CONDITION_MAX = 100;
inline constexpr double DEFAULT_ROLL_CHANCE = 80;
inline constexpr double DEFAULT_CERTAINTY = 50;

struct Hotspot {
    double multiplier;
    double weight;
};

// The result hotspots; the weights add up to 0.9966.
inline constexpr std::array<Hotspot, 7> HOTSPOTS = {{
    {0.2, 0.078},
    {0.5, 0.2647},
    {0.85, 0.201},
    {1.1, 0.4282},
    {2.5, 0.0149},
    {5.0, 0.0068},
    {10.0, 0.003},
}};

struct CertaintyZ {
    double certainty;
    double z;
};
inline constexpr std::array<CertaintyZ, 9> CERTAINTY_Z_SCORES = {{
    {50, 0.0},
    {60, 0.25},
    {70, 0.52},
    {75, 0.67},
    {80, 0.84},
    {85, 1.04},
    {90, 1.28},
    {95, 1.65},
    {99, 2.33},
}};

// The item types that carry a condition.
inline constexpr std::array<std::string_view, 26> CONDITION_TYPES = {"Absorber",
                                                                     "Armor",
                                                                     "ArmorPlating",
                                                                     "ArmorSet",
                                                                     "Clothing",
                                                                     "EffectChip",
                                                                     "Excavator",
                                                                     "Finder",
                                                                     "FinderAmplifier",
                                                                     "FishingBlank",
                                                                     "FishingLine",
                                                                     "FishingLure",
                                                                     "FishingReel",
                                                                     "FishingRod",
                                                                     "MedicalChip",
                                                                     "MedicalTool",
                                                                     "MindforceImplant",
                                                                     "MiscTool",
                                                                     "Pet",
                                                                     "Refiner",
                                                                     "Scanner",
                                                                     "TeleportationChip",
                                                                     "Vehicle",
                                                                     "Weapon",
                                                                     "WeaponAmplifier",
                                                                     "WeaponVisionAttachment"};
// Types priced with an absolute markup; they count as condition items too.
inline constexpr std::array<std::string_view, 2> ABSOLUTE_MARKUP_MATERIAL_TYPES = {"Deed", "Share"};

// --- Item tests -------------------------------------------------------------------------------

// Whether the name's trailing tag list (" (A,B)") holds exactly the tag; pieces are not trimmed.
bool has_item_tag(const std::optional<std::string_view>& name, std::string_view tag);
// Properties.Type, else the first of Type, type and t; empty when none gives a text.
std::string item_type(const Json& item);
bool has_condition(const Json& item);
bool is_limited_blueprint(const Json& blueprint);
bool has_sib(const Json& blueprint);
double get_max_non_fail_chance(const Json& blueprint);

// --- Attempts and conditions --------------------------------------------------------------------

// 1.0 at condition 0 up to 7.5 at 100 (clamped).
double get_condition_multiplier(double condition_percent);
// z value of a certainty percent, interpolated between the table's rows.
double get_z_score(double certainty_percent);

// Mulberry32: each call gives the next number in [0, 1).
class SeededRandom {
public:
    explicit SeededRandom(std::uint32_t seed) : state_(seed) {}
    double operator()();

private:
    std::uint32_t state_;
};
// The seed is taken modulo 2^32.
SeededRandom make_seeded_random(std::int64_t seed);

struct HotspotBreakdown {
    std::vector<Hotspot> nearSuccess;
    std::vector<Hotspot> success;
    double totalNearSuccessWeight = 0;
    double totalSuccessWeight = 0;
    double totalWeight = 0;
};
const HotspotBreakdown& get_hotspot_breakdown();

struct SuccessRates {
    double successRate = 0;
    double nearSuccessRate = 0;
    double failRate = 0;
};
SuccessRates calculate_success_rates(double non_fail_chance);

std::pair<double, double> compute_output_range(double effective_multiplier);
// The materials' TT value per attempt, in PED.
double calculate_blueprint_cost(const Json& blueprint);
double calculate_weighted_integer_average(double low, double high);
double calculate_hotspot_avg_output(const Json& blueprint, double max_output, double condition_multiplier = 1.0);

struct AttemptEstimate {
    std::int64_t estimatedAttempts = 0;
    double avgOutput = 1;
    double avgOutputPerAttempt = 0;
    double successRate = 0;
    double nearSuccessRate = 0;
    double failRate = 1;
    double nonFailChance = 0;
    double effectiveNonFailChance = 0;
    double conditionMultiplier = 1;
};
// An absent non-fail chance is the blueprint's maximum, an absent certainty 50.
AttemptEstimate calculate_craft_attempts(const Json& blueprint, std::int64_t quantity,
                                         std::optional<double> non_fail_chance, std::optional<double> certainty,
                                         double condition_percent = 0);
// The whole condition 0..100 with the fewest attempts (the lowest on a tie).
int find_optimal_condition(const Json& blueprint, std::int64_t quantity, std::optional<double> non_fail_chance,
                           std::optional<double> certainty);
// The whole condition 0..100 with the highest output per attempt (the lowest on a tie).
int find_optimal_output_condition(const Json& blueprint, std::optional<double> non_fail_chance,
                                  std::optional<double> certainty);

// --- Refunds ----------------------------------------------------------------------------------

double sample_beta22(SeededRandom& random);
double sample_hotspot_multiplier(double multiplier, SeededRandom& random);
double sample_truncated_hotspot_multiplier(double multiplier, double upper_bound, SeededRandom& random);

struct RefundRow {
    std::string name;
    double amount = 0;  // whole units per attempt
    double unitTT = 0;  // PED
};
// Material name -> refunded units per near-success as a fraction of the amount per attempt.
std::map<std::string, double> simulate_refund_rates(const std::vector<RefundRow>& rows, double roll_chance,
                                                    int iterations = SIMULATION_ITERATIONS,
                                                    double condition_multiplier = 1.0);

struct MaterialMultiplier {
    double multiplier = 1;  // expected share of the material really consumed
    double refundFraction = 0;
};
std::map<std::string, MaterialMultiplier> calculate_per_material_multipliers(const Json& materials,
                                                                             double non_fail_chance, double roll_chance,
                                                                             double condition_multiplier = 1.0);

bool product_needs_residue(const Json& blueprint);
// Residue TT per attempt, in PED.
double calculate_residue_per_click(const Json& blueprint);

// --- Tree, steps and shopping list ------------------------------------------------------------

// The blueprints by id, in the order of the list they came from (a later record of an id
// replaces an earlier one in place).
class BlueprintCache {
public:
    BlueprintCache() = default;
    explicit BlueprintCache(const Json& blueprints);
    const Json* find(std::int64_t id) const;
    const std::vector<Json>& blueprints() const { return blueprints_; }
    bool empty() const { return blueprints_.empty(); }

private:
    std::vector<Json> blueprints_;
    std::map<std::int64_t, std::size_t> index_;
};

struct ProductBlueprints {
    std::vector<const Json*> limited;
    std::vector<const Json*> unlimited;
};
// Product name -> the blueprints that make it.
using ProductBlueprintMap = std::map<std::string, ProductBlueprints, std::less<>>;
ProductBlueprintMap build_product_to_blueprint_map(const BlueprintCache& cache);
// The blueprint a material is crafted with under its choice in materialCraftConfig, or null.
const Json* get_material_blueprint(std::string_view material, const ProductBlueprintMap& map,
                                   const Json& material_craft_config);
// Unlimited first, then limited; absent when none makes the material.
std::optional<std::vector<const Json*>> get_all_material_blueprints(std::string_view material,
                                                                    const ProductBlueprintMap& map);
// {hasLimited, hasUnlimited, hasBoth, limited, unlimited}, or null when none makes the material.
Json get_material_craft_info(std::string_view material, const ProductBlueprintMap& map);

// targets: [{blueprintId, quantity}]; ownership: {"<id>": false} for blueprints not owned; config:
// {rollChance, certainty, nonFailChances, conditionPercents, materialCraftConfig}. Gives the
// root nodes in target order.
Json build_crafting_tree(const Json& targets, const Json& ownership, const BlueprintCache& cache, const Json& config);
// Leaf-first steps, one per blueprint. A blueprint that occurs in several branches gets the sum
// of its wanted quantities, with attempts, materials and residue estimated on that sum (config
// gives the roll chance and certainty the tree was built with).
Json generate_crafting_steps(const Json& roots, const Json& config = Json());
Json generate_shopping_list(const Json& roots);
Json get_all_blueprints_in_tree(const Json& roots);

// A new plan record: a random UUID as id, the name, no targets, created and updated now (UTC).
Json create_empty_plan(std::string_view name = "New Plan");

}  // namespace quillane::tools
