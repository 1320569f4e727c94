#pragma once
// Start with the system: a value under the user's Run key on Windows, elsewhere the XDG autostart
// desktop entry "quillane.desktop". No function raises; failures are logged under "autostart" and
// leave the registration as it was.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quillane::autostart {

// The program's own executable, followed by "--minimized" when asked for.
std::vector<std::string> launch_command(bool minimized, std::string executable = {});

// One argument of a desktop entry's Exec line, quoted as the Desktop Entry Specification asks.
std::string quote_exec_argument(std::string_view argument);

// The whole desktop entry for that launch command.
std::string desktop_entry(const std::vector<std::string>& command);

// "autostart/quillane.desktop" in XDG_CONFIG_HOME, or in ~/.config when that is unset or empty.
std::filesystem::path desktop_file_path(const EnvLookup& env = process_env);

void set_enabled(bool enabled, bool minimized = true);
bool is_enabled();

}  // namespace quillane::autostart
