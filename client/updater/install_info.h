#pragma once
// Facts about the installation that the updater, the About section and crash reports share.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"

namespace quillane {

// The folder of the running executable in a release build; nullopt in a development build.
std::optional<std::filesystem::path> get_app_dir();

// "windows", "macos" or "linux".
std::string get_platform();

// The trimmed text of "VERSION" in the resource folder; "0.0.0" when it does not exist.
std::string get_local_version();

// The changelog list shipped as data/changelog.json; empty when missing or not valid JSON.
Json load_bundled_changelog();

// The folder holding "VERSION" and "data": the install folder, or the working folder in a
// development build.
std::filesystem::path resource_dir();

}  // namespace quillane
