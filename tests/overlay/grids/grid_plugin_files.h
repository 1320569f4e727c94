#pragma once
// The grid widget plug-ins that CMake builds for these tests, and a folder to install them in.
#include <filesystem>
#include <string>

namespace quillane::testing {

// The built plug-in of that target ("notes_v1"), with the plug-in extension.
std::filesystem::path built_grid_plugin(const std::string& target);

// Copies a built plug-in into folder under the given file name; returns the copy's path.
std::filesystem::path install_grid_plugin(const std::string& target, const std::filesystem::path& folder,
                                          const std::string& file_name);

}  // namespace quillane::testing
