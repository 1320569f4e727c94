#pragma once
// Showing a file in the desktop's file manager and opening a file or folder with its default
// program: an argument vector started detached, never through a shell, so no name can become a
// command. Linux: "xdg-open" with the folder (show) or the path (open); Windows: "explorer" with
// "/select," and the path (show) or the path alone (open); macOS: "open -R" and "open". A start that fails
// is logged, never raised. Tests replace the starter.
#include <functional>
#include <string>
#include <vector>

namespace quillane {

// Starts a program detached; false when it could not be started.
using DetachedStarter = std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

// The argument vectors, per platform ("linux", "windows", "macos"), as tables tests can check.
struct DesktopCommand {
    std::string program;
    std::vector<std::string> arguments;
};
DesktopCommand show_in_folder_command(const std::string& path, const std::string& platform);
DesktopCommand open_with_default_command(const std::string& path, const std::string& platform);

// Replaces the starter (QProcess::startDetached by default); an empty one puts the default back.
void set_detached_starter(DetachedStarter starter);

// Shows the file selected in its folder (on Linux: opens the folder).
bool show_in_folder(const std::string& path);
// Opens the file or folder with the desktop's default program.
bool open_with_default_program(const std::string& path);

}  // namespace quillane
