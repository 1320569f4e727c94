#pragma once
// One build of a plan's crafting tree with its steps and shopping list, from snapshots the page
// takes on the GUI thread. No widgets; runs on the page's tree worker.
#include <memory>

#include "core/json.h"

namespace quillane {

namespace tools {
class BlueprintCache;
}

struct CraftingBuildInput {
    Json targets = Json::array();
    Json config = Json::object();
    // Blueprint id text to false for every blueprint not owned or set to be bought.
    Json ownership = Json::object();
    // The planning view's blueprint cache; never changed once made, so a shared pointer is a snapshot.
    std::shared_ptr<const tools::BlueprintCache> cache;
};

struct CraftingBuildResult {
    Json roots = Json::array();
    Json steps = Json::array();
    Json shopping = Json();  // null for the empty result
};

// The tree, the steps and the shopping list; any failure gives the empty result.
CraftingBuildResult build_crafting_result(const CraftingBuildInput& input);

}  // namespace quillane
