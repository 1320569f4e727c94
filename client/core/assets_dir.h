#pragma once
// Where the program's own files lie: its assets (logo, sounds, style-sheet images, template
// packs) and the helpers it starts or opens (the loading window program, the sound and video
// modules). Widgets and engines both ask here, so an engine needs no widget toolkit to find them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

// The running executable's folder; empty when it cannot be found.
std::filesystem::path executable_dir();

// The assets folder a program uses and where it looked for it.
struct AssetsLookup {
    // Forward slashes, as style-sheet image URLs need them. When no place holds an assets
    // folder, the place beside the program (where a copy of the program would keep it).
    std::string folder;
    bool found = false;
    // Found under an installation prefix ("<prefix>/share/quillane/assets" beside "<prefix>/bin").
    bool installed = false;
    // Every place looked at, in order.
    std::vector<std::string> places;
};

// The assets of a program in executable_dir, from the first of these that is a folder:
// "../share/quillane/assets" (installed under a prefix), "assets" beside the executable (a build
// tree, an unpacked Windows archive), development_assets (the checkout's client/assets, which
// only a development build gives; empty: not looked at).
AssetsLookup find_assets_dir(const std::filesystem::path& executable_dir,
                             const std::filesystem::path& development_assets);

// Whether a program in executable_dir is installed under a prefix: its assets lie in
// "../share/quillane/assets".
bool is_installed_program(const std::filesystem::path& executable_dir);

// find_assets_dir for the running executable and, in a development build, the checkout's
// assets. Worked out once per run.
const AssetsLookup& assets_lookup();
// assets_lookup().folder.
const std::string& assets_dir();

// Where a file the program ships with itself may lie, in the order to try: beside the executable
// (a build tree, an unpacked Windows archive), then "../lib/quillane" (installed under a prefix,
// where the loading window program and the modules are kept out of the command folder).
std::vector<std::filesystem::path> program_file_places(const std::filesystem::path& executable_dir,
                                                       std::string_view name);

}  // namespace quillane
