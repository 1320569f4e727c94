// The crafting tree of a plan's targets, its leaf-first steps, its shopping list and the list of
// its blueprints.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <set>

#include "core/civil_time.h"
#include "tools/construction_calc.h"
#include "tools/construction_json.h"

namespace quillane::tools {

using detail::flag;
using detail::max_tt;
using detail::member;
using detail::number;
using detail::text;

namespace {

// An id or count from a record: a number (a fraction cut toward zero) or its decimal text; none
// when no whole number holds it.
std::optional<std::int64_t> id_of(const Json& value) {
    if (value.is_number()) return json_whole<std::int64_t>(value, Fraction::Truncate);
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        std::int64_t id = 0;
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), id);
        // The whole text must be a number: "12" gives 12, while "12abc", "12.5", " 12" and an
        // empty string give none. A json number 12.5 is cut to 12 by the branch above instead.
        if (error == std::errc() && end == s.data() + s.size()) return id;
    }
    return std::nullopt;
}

// A record without a readable id gets 0, so all such records share one key in the sets and maps
// below. The cache takes no blueprint without an id, so nodes built from it carry a real one.
std::int64_t blueprint_id(const Json& blueprint) { return id_of(member(blueprint, "Id")).value_or(0); }

std::string material_name(const Json& item) {
    const Json& name = member(item, "Name");
    return name.is_string() ? name.get<std::string>() : std::string("Unknown");
}

// A plan setting keyed by blueprint id. Json keys are text, so the id written as a number and as
// its decimal text are the same key.
const Json& keyed(const Json& map, std::int64_t id) { return member(map, std::to_string(id)); }

// Only an explicit false means not owned. An id that is missing from the map, or has a value that
// is not a boolean, counts as owned.
bool owned_in(const Json& ownership, std::int64_t id) {
    const Json& value = keyed(ownership, id);
    return !(value.is_boolean() && !value.get<bool>());
}

// The plan's settings, read once from its config. A setting that is missing or of the wrong type
// keeps its default, and for the three maps that is an empty object in which no id is found.
struct Settings {
    double roll_chance = DEFAULT_ROLL_CHANCE;
    double certainty = DEFAULT_CERTAINTY;
    Json non_fail_chances = Json::object();
    Json condition_percents = Json::object();
    Json material_craft_config = Json::object();

    explicit Settings(const Json& config) {
        const Json& roll = member(config, "rollChance");
        if (roll.is_number()) roll_chance = roll.get<double>();
        const Json& c = member(config, "certainty");
        if (c.is_number()) certainty = c.get<double>();
        if (member(config, "nonFailChances").is_object()) non_fail_chances = config["nonFailChances"];
        if (member(config, "conditionPercents").is_object()) condition_percents = config["conditionPercents"];
        if (member(config, "materialCraftConfig").is_object()) material_craft_config = config["materialCraftConfig"];
    }

    // 0 counts as "not set" for the non-fail chance.
    std::optional<double> non_fail_chance(std::int64_t id) const {
        const Json& value = keyed(non_fail_chances, id);
        if (value.is_number() && value.get<double>() != 0) return value.get<double>();
        return std::nullopt;
    }
    // 0 is a valid condition.
    std::optional<double> condition(std::int64_t id) const {
        const Json& value = keyed(condition_percents, id);
        if (value.is_number()) return value.get<double>();
        return std::nullopt;
    }
};

// Null means that no blueprint makes the material. build_node derives hasCraftableBlueprint from
// that null, so an entry with two empty lists must give null as well.
Json craftable_versions(const ProductBlueprintMap& map, const std::string& name) {
    auto it = map.find(name);
    if (it == map.end() || (it->second.limited.empty() && it->second.unlimited.empty())) return nullptr;
    return Json{{"hasLimited", !it->second.limited.empty()}, {"hasUnlimited", !it->second.unlimited.empty()}};
}

// What a node's blueprint needs for a quantity: its estimate, materials, refunds and residue.
struct Figures {
    AttemptEstimate estimate;
    Json materials = Json::array();
    // The mean of the materials' multipliers, weighted by TT value. It stays 1 when the materials
    // have no TT value to weigh by.
    double material_multiplier = 1.0;
    double residue_per_click = 0;
    double total_residue = 0;
    double adjusted_residue = 0;
};

// craftable gives each material's hasCraftableBlueprint and craftableVersions by its index.
template <class Craftable>
Figures node_figures(const Json& blueprint, std::int64_t quantity, std::optional<double> non_fail_chance,
                     double certainty, double roll_chance, double condition, Craftable craftable) {
    Figures f;
    // The estimate has to come first: its effective non-fail chance and condition multiplier go
    // into the material multipliers, and its attempts scale every amount and the residue.
    f.estimate = calculate_craft_attempts(blueprint, quantity, non_fail_chance, certainty, condition);
    const Json& materials = member(blueprint, "Materials");
    const std::map<std::string, MaterialMultiplier> multipliers = calculate_per_material_multipliers(
        materials, f.estimate.effectiveNonFailChance, roll_chance, f.estimate.conditionMultiplier);
    const double attempts = static_cast<double>(f.estimate.estimatedAttempts);
    double total = 0;
    if (materials.is_array()) {
        std::size_t index = 0;
        for (const Json& material : materials) {
            const Json& item_value = member(material, "Item");
            const Json item = item_value.is_object() ? item_value : Json::object();
            const std::string name = material_name(item);
            auto found = multipliers.find(name);
            // The multipliers are looked up by material name. A material without an entry is used
            // up in full: multiplier 1 and refund 0.
            const double multiplier = found == multipliers.end() ? 1.0 : found->second.multiplier;
            const double refund = found == multipliers.end() ? 0.0 : found->second.refundFraction;
            const double per_attempt = number(member(material, "Amount"));
            const double total_amount = per_attempt * attempts;
            // Called once for every material, in list order, and each material gives exactly one
            // row. So the index is also the row's place in the result, which
            // generate_crafting_steps relies on when it reads the earlier rows back by index.
            auto [has_craftable, versions] = craftable(index++, item);
            Json row = Json::object();
            row["item"] = item;
            row["amountPerAttempt"] = per_attempt;
            row["totalAmount"] = total_amount;
            // Rounded up, so the list never falls a fraction of a unit short. With 10 per attempt,
            // 7 attempts and a multiplier of 0.85, the total is 70 and the adjusted amount is 59.5
            // raised to 60. build_node uses this whole number as the quantity wanted of the child
            // that crafts the material.
            row["adjustedAmount"] = detail::saturated_count(std::ceil(total_amount * multiplier));
            row["multiplier"] = multiplier;
            row["refundFraction"] = refund;
            row["hasCraftableBlueprint"] = has_craftable;
            row["craftableVersions"] = std::move(versions);
            // The weights use the full amount, before the multiplier and the rounding.
            total += total_amount * max_tt(item);
            f.materials.push_back(std::move(row));
        }
    }
    // A second pass, because each weight is a share of the finished total. Materials worth 100 PED
    // at 0.5 and 300 PED at 0.9 give 0.5 * 0.25 + 0.9 * 0.75 = 0.8. The test also keeps a total of
    // 0 from being divided by.
    if (total > 0) {
        double sum = 0;
        for (const Json& row : f.materials)
            sum += row["multiplier"].get<double>() * (row["totalAmount"].get<double>() * max_tt(row["item"]) / total);
        f.material_multiplier = sum;
    }
    f.residue_per_click = calculate_residue_per_click(blueprint);
    f.total_residue = f.residue_per_click * attempts;
    // Residue is scaled by the same mean as the materials: 40 PED of residue at a multiplier of
    // 0.8 becomes 32.
    f.adjusted_residue = f.total_residue * f.material_multiplier;
    return f;
}

// Writes only the fields that come straight from the estimate. Both callers, build_node and the
// summed step, set the materials, residue and multiplier fields themselves.
void put_figures(Json& node, const Figures& f) {
    node["estimatedAttempts"] = f.estimate.estimatedAttempts;
    node["avgOutput"] = f.estimate.avgOutput;
    node["avgOutputPerAttempt"] = f.estimate.avgOutputPerAttempt;
    node["successRate"] = f.estimate.successRate;
    node["nearSuccessRate"] = f.estimate.nearSuccessRate;
    node["failRate"] = f.estimate.failRate;
}

// Builds the nodes of one plan. It keeps a reference to the ownership record, and its map points
// at the blueprints inside the cache, so both must outlive the builder. The settings are its own
// copy.
class TreeBuilder {
public:
    TreeBuilder(const Json& ownership, const BlueprintCache& cache, const Json& config)
        : ownership_(ownership), settings_(config), map_(build_product_to_blueprint_map(cache)) {}

    // Builds the node for one blueprint and, below it, a node for each material that is to be
    // crafted. The ancestors are passed by value, so they hold only the path from the root and not
    // the siblings' ids. If A needs B and C, and both need D, D gets a full node under each of
    // them; only a D below another D is circular.
    Json build_node(const Json& blueprint, std::int64_t quantity, bool owned, int depth,
                    std::set<std::int64_t> ancestors) const {
        const std::int64_t id = blueprint_id(blueprint);
        Json node = Json::object();
        node["blueprint"] = blueprint;
        node["quantityWanted"] = quantity;
        // The blueprint needs itself further up the path. This node ends the recursion: it has no
        // attempts, materials or children, but carries the fields of a normal node so that readers
        // of the tree need no special case, plus the circular mark.
        if (ancestors.contains(id)) {
            const double maximum = get_max_non_fail_chance(blueprint);
            node["estimatedAttempts"] = 0;
            node["avgOutput"] = 1;
            node["avgOutputPerAttempt"] = 0;
            node["successRate"] = 0;
            node["nearSuccessRate"] = 0;
            node["failRate"] = 1;
            node["isLimited"] = is_limited_blueprint(blueprint);
            node["isSiB"] = has_sib(blueprint);
            node["owned"] = owned;
            node["materials"] = Json::array();
            node["materialChildren"] = Json::array();
            node["depth"] = depth;
            node["residuePerClick"] = 0;
            node["totalResidue"] = 0;
            node["adjustedResidue"] = 0;
            node["nonFailChance"] = maximum;
            node["effectiveNonFailChance"] = maximum;
            node["materialMultiplier"] = 1;
            node["conditionPercent"] = 0;
            node["conditionMultiplier"] = 1;
            node["circular"] = true;
            return node;
        }
        // Added before the children are built, so that each of them sees this blueprint as an
        // ancestor.
        ancestors.insert(id);
        const std::optional<double> non_fail = settings_.non_fail_chance(id);
        // The plan's own condition wins, even when it is 0. Otherwise the condition is searched
        // for with the same non-fail chance and certainty that the estimate below uses.
        const double condition =
            settings_.condition(id).value_or(find_optimal_output_condition(blueprint, non_fail, settings_.certainty));
        const Figures f = node_figures(blueprint, quantity, non_fail, settings_.certainty, settings_.roll_chance,
                                       condition, [this](std::size_t, const Json& item) {
                                           Json versions = craftable_versions(map_, material_name(item));
                                           // Must be read before the next line moves versions
                                           // away.
                                           const bool craftable = !versions.is_null();
                                           return std::pair<bool, Json>(craftable, std::move(versions));
                                       });
        put_figures(node, f);
        node["isLimited"] = is_limited_blueprint(blueprint);
        node["isSiB"] = has_sib(blueprint);
        node["owned"] = owned;
        node["materials"] = f.materials;
        Json children = Json::array();
        // A blueprint that is not owned gets no children: its product or the blueprint itself is
        // bought, so its materials need no crafting. Its materials are still listed in the node.
        if (owned && !map_.empty()) {
            for (const Json& material : f.materials) {
                if (!material["hasCraftableBlueprint"].get<bool>()) continue;
                const std::string name = text(member(material["item"], "Name"));
                const Json* chosen = get_material_blueprint(name, map_, settings_.material_craft_config);
                // The material could be crafted, but the plan's settings turn that off. It then
                // stays a plain material and ends up on the shopping list.
                if (chosen == nullptr) continue;
                const bool child_owned = owned_in(ownership_, blueprint_id(*chosen));
                // The child has to make the amount after refunds, rounded up, and not the full
                // total. saturated_count has made it a 64-bit whole number, so it can be read as
                // one.
                const auto amount = material["adjustedAmount"].get<std::int64_t>();
                Json child = build_node(*chosen, amount, child_owned, depth + 1, ancestors);
                child["isMaterialChild"] = true;
                // The name ties the child to the material row it supplies. generate_shopping_list
                // uses it to leave out materials that are crafted.
                child["parentMaterialName"] = name;
                children.push_back(std::move(child));
            }
        }
        node["materialChildren"] = std::move(children);
        node["depth"] = depth;
        node["residuePerClick"] = f.residue_per_click;
        node["totalResidue"] = f.total_residue;
        node["adjustedResidue"] = f.adjusted_residue;
        node["nonFailChance"] = f.estimate.nonFailChance;
        node["effectiveNonFailChance"] = f.estimate.effectiveNonFailChance;
        node["materialMultiplier"] = f.material_multiplier;
        // The condition in use is stored even when it was searched for, so that
        // generate_crafting_steps can estimate again under the same one.
        node["conditionPercent"] = condition;
        node["conditionMultiplier"] = f.estimate.conditionMultiplier;
        return node;
    }

private:
    const Json& ownership_;
    Settings settings_;
    ProductBlueprintMap map_;
};

// A node's value, or the default when it is missing, 0 or false.
Json or_default(const Json& node, std::string_view key, double fallback) {
    const Json& value = member(node, key);
    if (value.is_null() || (value.is_number() && value.get<double>() == 0) ||
        (value.is_boolean() && !value.get<bool>()))
        return fallback;
    return value;
}

// Turns a node, or the summed copy of one, into a step. Rates, residue and multipliers get a
// number when the node has none, while the blueprint, quantities and chances are copied as they
// are.
Json make_step(const Json& node) {
    Json step = Json::object();
    for (const char* key : {"blueprint", "quantityWanted", "estimatedAttempts", "avgOutput"})
        step[key] = member(node, key);
    step["avgOutputPerAttempt"] = or_default(node, "avgOutputPerAttempt", 0);
    step["successRate"] = or_default(node, "successRate", 0);
    step["nearSuccessRate"] = or_default(node, "nearSuccessRate", 0);
    step["failRate"] = or_default(node, "failRate", 1);
    for (const char* key : {"isLimited", "isSiB", "owned", "materials"}) step[key] = member(node, key);
    const Json& children = member(node, "materialChildren");
    step["materialChildren"] = children.is_array() ? children : Json::array();
    step["isMaterialChild"] = flag(member(node, "isMaterialChild"));
    step["parentMaterialName"] = member(node, "parentMaterialName");
    step["residuePerClick"] = or_default(node, "residuePerClick", 0);
    step["totalResidue"] = or_default(node, "totalResidue", 0);
    step["adjustedResidue"] = or_default(node, "adjustedResidue", 0);
    step["nonFailChance"] = member(node, "nonFailChance");
    step["effectiveNonFailChance"] = member(node, "effectiveNonFailChance");
    step["materialMultiplier"] = or_default(node, "materialMultiplier", 1);
    step["conditionPercent"] = or_default(node, "conditionPercent", 0);
    step["conditionMultiplier"] = or_default(node, "conditionMultiplier", 1);
    // An owned blueprint is crafted. For any other, limited or not, the step says to buy the
    // product.
    step["action"] = flag(member(node, "owned")) ? "craft" : "buy_product";
    return step;
}

const Json& children_of(const Json& node) {
    // Static, so the reference returned for a node without children stays valid and callers can
    // loop over it without a check.
    static const Json none = Json::array();
    const Json& children = member(node, "materialChildren");
    return children.is_array() ? children : none;
}

}  // namespace

// --- Blueprint cache and product map ----------------------------------------------------------

BlueprintCache::BlueprintCache(const Json& blueprints) {
    if (!blueprints.is_array()) return;
    for (const Json& blueprint : blueprints) {
        const std::optional<std::int64_t> id = id_of(member(blueprint, "Id"));
        // A blueprint whose id cannot be read could never be looked up, so it is left out.
        if (!id) continue;
        // The index maps an id to a position in the list. A repeated id replaces the earlier
        // record in place: ids 5, 7, 5 leave two blueprints, with the later 5 still in first
        // position.
        auto [it, added] = index_.emplace(*id, blueprints_.size());
        if (added) {
            blueprints_.push_back(blueprint);
        } else {
            blueprints_[it->second] = blueprint;
        }
    }
}

const Json* BlueprintCache::find(std::int64_t id) const {
    // The pointer leads into the cache's own list, so it is good only while the cache lives and
    // its list is not changed.
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &blueprints_[it->second];
}

// Groups the blueprints by the name of their product, split into limited and unlimited. The lists
// hold pointers into the cache and keep its order, so the front of a list is the first such
// blueprint in the cache.
ProductBlueprintMap build_product_to_blueprint_map(const BlueprintCache& cache) {
    ProductBlueprintMap map;
    for (const Json& blueprint : cache.blueprints()) {
        const Json& name = member(member(blueprint, "Product"), "Name");
        // Without a product name no material could ever match the blueprint. It can still be a
        // target, since targets are found by id.
        if (!name.is_string() || name.get_ref<const std::string&>().empty()) continue;
        ProductBlueprints& entry = map[name.get<std::string>()];
        (is_limited_blueprint(blueprint) ? entry.limited : entry.unlimited).push_back(&blueprint);
    }
    return map;
}

// Picks the blueprint that crafts a material, or null when it is to be bought. The plan's choice
// is asked in a fixed order: crafting turned off, then a selected blueprint, then the preferred
// kind.
const Json* get_material_blueprint(std::string_view material, const ProductBlueprintMap& map,
                                   const Json& material_craft_config) {
    auto it = map.find(material);
    if (it == map.end()) return nullptr;
    const ProductBlueprints& entry = it->second;
    const Json& choice = member(material_craft_config, material);
    const Json& craft = member(choice, "craft");
    // Only an explicit false turns crafting off, so a material with no entry in the config is
    // crafted whenever a blueprint for it exists.
    if (craft.is_boolean() && !craft.get<bool>()) return nullptr;
    // The selected blueprint counts only if it makes this very material. An id found in neither
    // list is passed over and the preference below decides.
    if (const std::optional<std::int64_t> selected = id_of(member(choice, "selectedBlueprintId"))) {
        for (const auto* list : {&entry.unlimited, &entry.limited})
            for (const Json* blueprint : *list)
                if (id_of(member(*blueprint, "Id")) == selected) return blueprint;
    }
    const bool prefer_limited = flag(member(choice, "preferLimited"));
    const auto& first = prefer_limited ? entry.limited : entry.unlimited;
    // The preference is not strict: when the preferred kind has no blueprint, the other kind is
    // used.
    const auto& second = prefer_limited ? entry.unlimited : entry.limited;
    if (!first.empty()) return first.front();
    if (!second.empty()) return second.front();
    return nullptr;
}

std::optional<std::vector<const Json*>> get_all_material_blueprints(std::string_view material,
                                                                    const ProductBlueprintMap& map) {
    auto it = map.find(material);
    if (it == map.end()) return std::nullopt;
    // Unlimited blueprints come first, as in the default choice of get_material_blueprint. An
    // unknown material and one with two empty lists both give none, so a returned list is never
    // empty.
    std::vector<const Json*> all = it->second.unlimited;
    all.insert(all.end(), it->second.limited.begin(), it->second.limited.end());
    if (all.empty()) return std::nullopt;
    return all;
}

Json get_material_craft_info(std::string_view material, const ProductBlueprintMap& map) {
    auto it = map.find(material);
    if (it == map.end() || (it->second.limited.empty() && it->second.unlimited.empty())) return nullptr;
    auto records = [](const std::vector<const Json*>& list) {
        Json out = Json::array();
        // The records are copied, so the result does not depend on the cache staying alive.
        for (const Json* blueprint : list) out.push_back(*blueprint);
        return out;
    };
    const bool limited = !it->second.limited.empty();
    const bool unlimited = !it->second.unlimited.empty();
    return Json{{"hasLimited", limited},
                {"hasUnlimited", unlimited},
                {"hasBoth", limited && unlimited},
                {"limited", records(it->second.limited)},
                {"unlimited", records(it->second.unlimited)}};
}

// --- Tree -------------------------------------------------------------------------------------

Json build_crafting_tree(const Json& targets, const Json& ownership, const BlueprintCache& cache, const Json& config) {
    // One builder serves all targets, so the product map is built and the settings are read only
    // once.
    const TreeBuilder builder(ownership, cache, config);
    Json roots = Json::array();
    if (!targets.is_array()) return roots;
    for (const Json& target : targets) {
        const std::optional<std::int64_t> id = id_of(member(target, "blueprintId"));
        const Json* blueprint = id ? cache.find(*id) : nullptr;
        // A target whose id is unreadable or not in the cache is left out, so there can be fewer
        // roots than targets.
        if (blueprint == nullptr) continue;
        const std::optional<std::int64_t> quantity = id_of(member(target, "quantity"));
        // A missing or unreadable quantity counts as 1, but a written 0 stays 0. Each root starts
        // with no ancestors, so a target that is also a material of another target is built in
        // full in both places.
        roots.push_back(builder.build_node(*blueprint, quantity.value_or(1), owned_in(ownership, *id), 0, {}));
    }
    return roots;
}

// --- Steps ------------------------------------------------------------------------------------

Json generate_crafting_steps(const Json& roots, const Json& config) {
    // The work takes two passes: the first adds up what the whole tree wants of each blueprint,
    // the second writes the steps. The sums must be complete first, because a step is written at a
    // blueprint's first occurrence and later ones may still add to it.
    const Settings settings(config);
    // The wanted quantities of every blueprint, summed over its occurrences (a circular node is no
    // occurrence of its own: the real node above it is).
    std::map<std::int64_t, std::pair<std::int64_t, int>> wanted;
    auto sum = [&](auto&& self, const Json& node) -> void {
        if (!flag(member(node, "circular"))) {
            auto& [quantity, count] = wanted[blueprint_id(member(node, "blueprint"))];
            // An unreadable quantity adds nothing, yet the node still counts as an occurrence.
            quantity += id_of(member(node, "quantityWanted")).value_or(0);
            ++count;
        }
        for (const Json& child : children_of(node)) self(self, child);
    };
    if (roots.is_array())
        for (const Json& root : roots) sum(sum, root);

    Json steps = Json::array();
    std::set<std::int64_t> done;
    // Children are visited before their parent's step is written, so everything a step consumes
    // has been made by an earlier one. For A that needs B, which needs C, the order is C, B, A.
    auto visit = [&](auto&& self, const Json& node) -> void {
        const Json& blueprint = member(node, "blueprint");
        const std::int64_t id = blueprint_id(blueprint);
        // Later occurrences are skipped, children included, since the step already written covers
        // the summed quantity.
        if (done.contains(id)) return;
        for (const Json& child : children_of(node)) self(self, child);
        done.insert(id);
        const auto& [total, count] = wanted[id];
        // With a single occurrence the node's own figures already hold, so nothing is estimated
        // again.
        if (count < 2 || flag(member(node, "circular"))) {
            steps.push_back(make_step(node));
            return;
        }
        // Crafted once for all its occurrences: estimated on the summed quantity with the same
        // non-fail chance and condition.
        Json summed = node;
        // No product map is at hand here, so whether a material can be crafted is read back from
        // the node's own rows. Both lists come from the same blueprint's materials, so the index
        // picks the same material.
        const Json& prior = member(node, "materials");
        const Figures f = node_figures(
            blueprint, total, number(member(node, "nonFailChance")), settings.certainty, settings.roll_chance,
            number(member(node, "conditionPercent")), [&prior](std::size_t index, const Json&) {
                const Json& row = prior.is_array() && index < prior.size() ? prior[index] : Json::object();
                return std::pair<bool, Json>(flag(member(row, "hasCraftableBlueprint")),
                                             member(row, "craftableVersions"));
            });
        // Everything that depends on the quantity is replaced. If D is wanted 30 times in one
        // place and 20 in another, its one step asks for 50 and its attempts are estimated for 50
        // at once. The non-fail chance and condition went in as inputs and stay as they are.
        summed["quantityWanted"] = total;
        put_figures(summed, f);
        summed["materials"] = f.materials;
        summed["residuePerClick"] = f.residue_per_click;
        summed["totalResidue"] = f.total_residue;
        summed["adjustedResidue"] = f.adjusted_residue;
        summed["effectiveNonFailChance"] = f.estimate.effectiveNonFailChance;
        summed["materialMultiplier"] = f.material_multiplier;
        steps.push_back(make_step(summed));
    };
    if (roots.is_array())
        for (const Json& root : roots) visit(visit, root);
    return steps;
}

// --- Shopping list ----------------------------------------------------------------------------

Json generate_shopping_list(const Json& roots) {
    const Json& list = roots.is_array() ? roots : Json::array();
    // Names of the materials that the tree supplies through a child node. They are gathered over
    // all roots before anything is collected, so a material is left out wherever it is used and
    // not only after its child has been met.
    std::set<std::string> crafted;
    auto mark = [&](auto&& self, const Json& node) -> void {
        if (!flag(member(node, "owned"))) return;
        for (const Json& child : children_of(node)) {
            // The name is marked even when the child's blueprint is not owned. The purchase then
            // shows up as a product or a limited blueprint, and listing the material too would
            // count it twice.
            crafted.insert(text(member(child, "parentMaterialName")));
            self(self, child);
        }
    };
    for (const Json& root : list) mark(mark, root);

    struct MaterialEntry {
        Json item;
        double total = 0;
        double adjusted = 0;
    };
    struct ProductEntry {
        Json product;
        Json blueprint;
        double total = 0;
    };
    struct LimitedEntry {
        Json blueprint;
        double attempts = 0;
    };
    // Lists of pairs and not maps, so that the rows keep the order in which the tree first
    // mentions them.
    std::vector<std::pair<std::string, MaterialEntry>> materials;
    std::vector<std::pair<std::string, ProductEntry>> products;
    std::vector<std::pair<std::string, LimitedEntry>> limited;
    // Finds the entry for a key or adds an empty one. An added entry may move the others, so the
    // returned reference must not be used after the next call on the same list.
    auto entry = [](auto& entries, const std::string& key) -> auto& {
        for (auto& [k, value] : entries)
            if (k == key) return value;
        entries.emplace_back(key, typename std::decay_t<decltype(entries)>::value_type::second_type{});
        return entries.back().second;
    };
    double total_residue = 0;
    double adjusted_residue = 0;

    // Sorts each node into what has to be bought. An owned node gives its materials and residue
    // and passes on to its children; an unowned one gives a single purchase and ends there.
    auto collect = [&](auto&& self, const Json& node) -> void {
        const Json& blueprint = member(node, "blueprint");
        if (!flag(member(node, "owned"))) {
            const double attempts = number(member(node, "estimatedAttempts"));
            // A limited blueprint is bought by the number of attempts, any other unowned
            // blueprint's product by the quantity wanted. For 20 wanted in 25 attempts, that is 25
            // of the limited blueprint or 20 of the product. A limited one with no attempts is
            // listed as a product.
            if (flag(member(node, "isLimited")) && attempts > 0) {
                LimitedEntry& e = entry(limited, text(member(blueprint, "Name")));
                if (e.blueprint.is_null()) e.blueprint = blueprint;
                e.attempts += attempts;
                return;
            }
            const Json& product_value = member(blueprint, "Product");
            // A blueprint without a product record is listed under its own name, with no other
            // properties, so its TT value counts as 0.
            const Json product = product_value.is_object() && !product_value.empty()
                                     ? product_value
                                     : Json{{"Name", member(blueprint, "Name")}};
            const Json& product_name = member(product, "Name");
            const std::string key =
                product_name.is_string() ? product_name.get<std::string>() : text(member(blueprint, "Name"));
            ProductEntry& e = entry(products, key);
            // A null product marks a new entry. Blueprints that make the same product share one
            // row, which keeps the record and blueprint name of the first.
            if (e.product.is_null()) {
                e.product = product;
                e.blueprint = blueprint;
            }
            e.total += number(member(node, "quantityWanted"));
            return;
        }
        const Json& node_materials = member(node, "materials");
        if (node_materials.is_array()) {
            for (const Json& material : node_materials) {
                const Json& item = member(material, "item");
                const std::string name = text(member(item, "Name"));
                // Crafted by a child node, whose own materials are collected in its place.
                if (crafted.contains(name)) continue;
                MaterialEntry& e = entry(materials, name);
                if (e.item.is_null()) e.item = item;
                const double total = number(member(material, "totalAmount"));
                const double adjusted = number(member(material, "adjustedAmount"));
                e.total += total;
                // An adjusted amount that is 0 or missing counts as not worked out, and the full
                // amount is used.
                e.adjusted += adjusted != 0 ? adjusted : total;
            }
        }
        const double residue = number(member(node, "totalResidue"));
        if (residue > 0) {
            total_residue += residue;
            const double adjusted = number(member(node, "adjustedResidue"));
            adjusted_residue += adjusted != 0 ? adjusted : residue;
        }
        for (const Json& child : children_of(node)) self(self, child);
    };
    for (const Json& root : list) collect(collect, root);

    Json material_rows = Json::array();
    double total_tt = 0;
    double adjusted_total_tt = 0;
    for (const auto& [key, e] : materials) {
        // TT value per unit, applied to both amounts. At 0.5 PED, a total of 70 and an adjusted
        // amount of 60 give 35 and 30 PED.
        const double tt = max_tt(e.item);
        Json row = Json::object();
        row["item"] = e.item;
        row["totalAmount"] = e.total;
        row["adjustedAmount"] = e.adjusted;
        row["ttValue"] = tt * e.total;
        row["adjustedTTValue"] = tt * e.adjusted;
        row["reason"] = "material";
        total_tt += row["ttValue"].get<double>();
        adjusted_total_tt += row["adjustedTTValue"].get<double>();
        material_rows.push_back(std::move(row));
    }
    // Highest adjusted value first. The sort is stable, so rows of equal value stay in the order
    // the tree gave them.
    std::stable_sort(material_rows.begin(), material_rows.end(), [](const Json& a, const Json& b) {
        return a["adjustedTTValue"].get<double>() > b["adjustedTTValue"].get<double>();
    });
    Json product_rows = Json::array();
    for (const auto& [key, e] : products) {
        Json row = Json::object();
        row["item"] = e.product;
        row["totalAmount"] = e.total;
        row["ttValue"] = max_tt(e.product) * e.total;
        row["reason"] = "unowned_bp_product";
        row["blueprintName"] = member(e.blueprint, "Name");
        product_rows.push_back(std::move(row));
    }
    Json limited_rows = Json::array();
    for (const auto& [key, e] : limited) {
        Json row = Json::object();
        row["blueprint"] = e.blueprint;
        row["totalAmount"] = e.attempts;
        row["reason"] = "limited_blueprint";
        limited_rows.push_back(std::move(row));
    }
    Json shopping = Json::object();
    shopping["materials"] = std::move(material_rows);
    shopping["productsToBuy"] = std::move(product_rows);
    shopping["limitedBlueprints"] = std::move(limited_rows);
    // Both TT totals cover the materials only. Products carry a TT value in their own rows, and
    // limited blueprints carry none.
    shopping["totalTT"] = total_tt;
    shopping["adjustedTotalTT"] = adjusted_total_tt;
    shopping["totalResidue"] = total_residue;
    shopping["adjustedTotalResidue"] = adjusted_residue;
    return shopping;
}

// --- Blueprints of a tree ---------------------------------------------------------------------

Json get_all_blueprints_in_tree(const Json& roots) {
    Json rows = Json::array();
    std::set<std::int64_t> seen;
    auto walk = [&](auto&& self, const Json& node) -> void {
        const Json& blueprint = member(node, "blueprint");
        // One row for each blueprint, parents before their children. The first occurrence supplies
        // the row, so a blueprint that is both a target and a material is described by whichever
        // comes first.
        if (seen.insert(blueprint_id(blueprint)).second) {
            Json row = Json::object();
            row["blueprint"] = blueprint;
            row["owned"] = member(node, "owned");
            row["isLimited"] = member(node, "isLimited");
            row["isSiB"] = member(node, "isSiB");
            row["nonFailChance"] = member(node, "nonFailChance");
            row["maxNonFailChance"] = get_max_non_fail_chance(blueprint);
            row["isMaterialChild"] = flag(member(node, "isMaterialChild"));
            row["parentMaterialName"] = member(node, "parentMaterialName");
            rows.push_back(std::move(row));
        }
        // Outside the test above, so the children of a repeated blueprint are walked as well.
        for (const Json& child : children_of(node)) self(self, child);
    };
    if (roots.is_array())
        for (const Json& root : roots) walk(walk, root);
    return rows;
}

// --- Plans ------------------------------------------------------------------------------------

Json create_empty_plan(std::string_view name) {
    std::random_device device;
    std::mt19937_64 generator((static_cast<std::uint64_t>(device()) << 32) ^ device());
    // Two 64-bit draws supply the random digits of the id.
    const std::uint64_t high = generator();
    const std::uint64_t low = generator();
    // 36 characters and the closing null.
    char uuid[37];
    // Laid out as a version 4 UUID: the fixed 4 is the version, and the mask with 0x8000 sets the
    // two variant bits. Random bits 0xFFFF become 0x3FFF and then 0xBFFF, so that group starts
    // with 8, 9, a or b.
    std::snprintf(uuid, sizeof uuid, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0x0FFF),
                  static_cast<unsigned>(((low >> 48) & 0x3FFF) | 0x8000),
                  static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Taken from the same clock reading as the seconds, so the two parts of the stamp belong
    // together.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    // The stamp ends in +00:00, so its fields have to be UTC. The tm fields count years from 1900
    // and months from 0, hence the additions below.
    const std::tm utc = utc_parts(seconds);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld+00:00", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(micros));
    Json plan = Json::object();
    plan["id"] = uuid;
    plan["name"] = std::string(name);
    // Only an empty target list is stored. When such data is read as a config, Settings falls back
    // to its defaults for everything else.
    plan["data"] = {{"targets", Json::array()}};
    plan["created_at"] = stamp;
    plan["last_update"] = stamp;
    return plan;
}

}  // namespace quillane::tools
