#pragma once
// Start with the system: a value under the user's Run key on Windows, elsewhere the XDG autostart
// desktop entry "quillane.desktop". A start at log-in opens the configuration and the store of the
// start that registered it: the entry runs in that start's working folder and names a
// configuration file other than the default by its absolute path. No function raises; failures
// are logged under "autostart" and leave the registration as it was.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quillane::autostart {

// The configuration file a start opens when none is given.
inline constexpr const char* DEFAULT_CONFIG_PATH = "config.json";

// The program's own executable, then "--config" with the absolute path of config_path (taken from
// the working folder) when it is not the default, then "--minimized" when asked for.
std::vector<std::string> launch_command(bool minimized, std::string executable = {},
                                        const std::string& config_path = DEFAULT_CONFIG_PATH);

// One argument of a desktop entry's Exec line, quoted as the Desktop Entry Specification asks.
std::string quote_exec_argument(std::string_view argument);

// The whole desktop entry for that launch command, with "Path=" and working_folder when one is
// given (the folder the desktop starts the program in).
std::string desktop_entry(const std::vector<std::string>& command, const std::filesystem::path& working_folder = {});

// "autostart/quillane.desktop" in XDG_CONFIG_HOME, or in ~/.config when that is unset or empty.
std::filesystem::path desktop_file_path(const EnvLookup& env = process_env);

// config_path: the --config path of the running start, as it was given.
void set_enabled(bool enabled, bool minimized = true, const std::string& config_path = DEFAULT_CONFIG_PATH);
bool is_enabled();

}  // namespace quillane::autostart
