#include "grid_plugin_files.h"

#include "overlay/grids/widget_registry.h"

namespace quillane::testing {

std::filesystem::path built_grid_plugin(const std::string& target) {
    return std::filesystem::path(QUILLANE_TEST_PLUGIN_DIR) / (target + WidgetRegistry::plugin_extension());
}

std::filesystem::path install_grid_plugin(const std::string& target, const std::filesystem::path& folder,
                                          const std::string& file_name) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path to = folder / file_name;
    // A copy written over a loaded file would change the program's mapped code: replace it instead,
    // as a build or an editor does.
    const std::filesystem::path staging = folder / (file_name + ".part");
    std::filesystem::copy_file(built_grid_plugin(target), staging, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(staging, to);
    return to;
}

}  // namespace quillane::testing
