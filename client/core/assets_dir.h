#pragma once
// Where the program's assets lie (logo, sounds, style-sheet images, template packs). Widgets and
// engines both ask here, so an engine needs no widget toolkit to find its data.
#include <filesystem>
#include <string>

namespace quillane {

// The running executable's folder; empty when it cannot be found.
std::filesystem::path executable_dir();

// The folder "assets" beside the executable when it exists (a packaged program), else
// fallback (a source build reads the checkout's assets). Forward slashes, as style-sheet image
// URLs need them.
std::string find_assets_dir(const std::filesystem::path& executable_dir, const std::filesystem::path& fallback);

// The program's assets folder: find_assets_dir with the running executable's folder and the
// checkout's assets. Worked out once per run.
const std::string& assets_dir();

}  // namespace quillane
