#pragma once
// One build of a plan's crafting tree with its steps, shopping list and each crafting step's two
// condition presets, from snapshots the page takes on the GUI thread. No widgets; runs on the
// page's tree worker.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "core/json.h"

namespace quillane {

namespace tools {
class BlueprintCache;
}

// The fewest-attempts and best-output conditions already searched, by blueprint id, quantity,
// non-fail chance and certainty; shared by the builds of a page, one at a time or not.
class CraftingPresetCache {
public:
    struct Presets {
        int attempts = 0;
        int output = 0;
    };
    using Key = std::tuple<std::int64_t, std::int64_t, std::optional<double>, double>;

    std::optional<Presets> find(const Key& key) const;
    void store(const Key& key, Presets presets);

private:
    static constexpr std::size_t MAX_ENTRIES = 4096;
    mutable std::mutex mutex_;  // guards entries_
    std::map<Key, Presets> entries_;
};

struct CraftingBuildInput {
    Json targets = Json::array();
    Json config = Json::object();
    // Blueprint id text to false for every blueprint not owned or set to be bought.
    Json ownership = Json::object();
    // The planning view's blueprint cache; never changed once made, so a shared pointer is a snapshot.
    std::shared_ptr<const tools::BlueprintCache> cache;
    std::shared_ptr<CraftingPresetCache> presets;  // made for the build when absent
};

struct CraftingBuildResult {
    Json roots = Json::array();
    Json steps = Json::array();
    Json shopping = Json();  // null for the empty result
    // Blueprint id text to {"attempts": condition, "output": condition} for every crafting step.
    Json presets = Json::object();
};

// The tree, the steps, the shopping list and the presets; any failure gives the empty result.
CraftingBuildResult build_crafting_result(const CraftingBuildInput& input);

// The material names the tree crafts: those of the children of every owned node, walking down
// through owned nodes only.
Json crafted_material_names(const Json& roots);

}  // namespace quillane
