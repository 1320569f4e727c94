#pragma once
// The scripts that apply a staged update after the program has exited: "_apply_update.sh" (bash)
// and "_apply_update.cmd" (Windows). They copy every staged file except "manifest.json", then,
// only when all of that worked, the new "manifest.json" and the removals; on a failed copy the
// staging folder stays and nothing is removed, so a half-updated install never calls itself
// current and the next check fetches the update again. Every value is quoted so that the shell
// reads each character literally.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

struct ApplyScriptValues {
    std::string exe;                    // file name of the program
    std::filesystem::path app_dir;      // the install folder
    long pid = 0;                       // the program's process id (bash script only)
    std::vector<std::string> removals;  // usable relative paths
};

// 'text' with every ' written as '\'' : bash takes every character literally.
std::string bash_quote(std::string_view text);

// The text for set "NAME=<text>" in a script whose delayed expansion is off while setting: % doubled.
std::string cmd_set_text(std::string_view text);

std::string build_bash_apply_script(const ApplyScriptValues& values);
std::string build_cmd_apply_script(const ApplyScriptValues& values);

// The usable paths of "_removals.json" in the staging folder (empty when it is missing or bad).
std::vector<std::string> read_removals(const std::filesystem::path& staging);

// Starts the script detached (its own session, no inherited handles) in the install folder, with
// an argument vector: "/bin/bash" and the script's path, or cmd.exe /c and the path on Windows.
// Returns "" on success, else the failure's text.
std::string spawn_apply_script(const std::filesystem::path& script, const std::filesystem::path& app_dir);

}  // namespace quillane
