/*
 * Turns a snapshot of targets, settings and ownership into a crafting tree, derives the steps and
 * the shopping list from that tree, then adds two condition presets for the owned steps that carry
 * a blueprint id. Presets come from a mutex-guarded cache that several builds may share, so a
 * search runs only when its key is not stored. An exception during the build discards the partial
 * result. A separate walk over finished roots gathers the names of crafted materials.
 */
#include "ui/tools/crafting/crafting_build.h"

#include <algorithm>
#include <exception>

#include "core/json_field.h"
#include "core/logging.h"
#include "tools/construction_calc.h"
#include "ui/tools/crafting/crafting_plans.h"

namespace quillane {

namespace {

// Only a JSON true counts: 1 or "true" gives false, and the type test keeps get<bool> from
// throwing on them.
bool build_flag(const Json& node, std::string_view key) {
    const Json& value = json_member(node, key);
    return value.is_boolean() && value.get<bool>();
}

// Ownership is tested on the node itself, so a child that is not owned still adds its name but
// nothing below it. The linear search keeps names unique and in first-seen order.
void collect_crafted(const Json& node, Json& names) {
    if (!build_flag(node, "owned")) return;
    const Json& children = json_member(node, "materialChildren");
    if (!children.is_array()) return;
    for (const Json& child : children) {
        const Json& name = json_member(child, "parentMaterialName");
        if (name.is_string() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        collect_crafted(child, names);
    }
}

}  // namespace

std::optional<CraftingPresetCache::Presets> CraftingPresetCache::find(const Key& key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void CraftingPresetCache::store(const Key& key, Presets presets) {
    std::lock_guard lock(mutex_);
    // A full map is emptied whole instead of evicting one entry. That costs only repeated
    // searches, since find hands out copies.
    if (entries_.size() >= MAX_ENTRIES) entries_.clear();
    entries_[key] = presets;
}

CraftingBuildResult build_crafting_result(const CraftingBuildInput& input) {
    CraftingBuildResult result;
    if (!input.cache) return result;
    try {
        result.roots = tools::build_crafting_tree(input.targets, input.ownership, *input.cache, input.config);
        result.steps = tools::generate_crafting_steps(result.roots, input.config);
        result.shopping = tools::generate_shopping_list(result.roots);

        const std::shared_ptr<CraftingPresetCache> cache =
            input.presets ? input.presets : std::make_shared<CraftingPresetCache>();
        const Json& certainty_value = json_member(input.config, "certainty");
        const double certainty = certainty_value.is_number() ? certainty_value.get<double>() : tools::DEFAULT_CERTAINTY;
        for (const Json& step : result.steps) {
            const std::optional<std::int64_t> id = node_blueprint_id(step);
            if (!id || !build_flag(step, "owned")) continue;
            const std::optional<std::int64_t> wanted = whole_value(json_member(step, "quantityWanted"));
            const std::int64_t quantity = wanted && *wanted > 0 ? *wanted : 1;
            const std::optional<std::int64_t> configured =
                keyed_whole(json_member(input.config, "nonFailChances"), *id);
            // A configured 0 is treated like a missing entry, so both share one cache key.
            const std::optional<double> non_fail =
                configured && *configured != 0 ? std::optional<double>(double(*configured)) : std::nullopt;
            const CraftingPresetCache::Key key{*id, quantity, non_fail, certainty};
            std::optional<CraftingPresetCache::Presets> presets = cache->find(key);
            // The lock is not held during the search, so two builds may both miss and compute the
            // same key; the later store overwrites the earlier. The key holds the id, not the
            // blueprint's content, so a shared cache fits only builds over the same blueprint
            // data.
            if (!presets) {
                const Json& blueprint = json_member(step, "blueprint");
                presets = CraftingPresetCache::Presets{
                    tools::find_optimal_condition(blueprint, quantity, non_fail, certainty),
                    tools::find_optimal_output_condition(blueprint, non_fail, certainty)};
                cache->store(key, *presets);
            }
            result.presets[blueprint_key(*id)] = {{"attempts", presets->attempts}, {"output", presets->output}};
        }
    } catch (const std::exception& error) {
        get_logger("Construction").warning("Crafting tree build failed: {}", error.what());
        // A fresh object is returned because roots or steps may already be filled when a later
        // stage throws.
        return CraftingBuildResult{};
    }
    return result;
}

Json crafted_material_names(const Json& roots) {
    Json names = Json::array();
    if (roots.is_array())
        for (const Json& root : roots) collect_crafted(root, names);
    return names;
}

}  // namespace quillane
