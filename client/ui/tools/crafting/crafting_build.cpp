#include "ui/tools/crafting/crafting_build.h"

#include <exception>

#include "core/logging.h"
#include "tools/construction_calc.h"

namespace quillane {

CraftingBuildResult build_crafting_result(const CraftingBuildInput& input) {
    CraftingBuildResult result;
    if (!input.cache) return result;
    try {
        result.roots = tools::build_crafting_tree(input.targets, input.ownership, *input.cache, input.config);
        result.steps = tools::generate_crafting_steps(result.roots, input.config);
        result.shopping = tools::generate_shopping_list(result.roots);
    } catch (const std::exception& error) {
        get_logger("Construction").warning("Crafting tree build failed: {}", error.what());
        return CraftingBuildResult{};
    }
    return result;
}

}  // namespace quillane
