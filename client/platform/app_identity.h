#pragma once
// The desktop file name under which the X11 and Wayland desktops group the program's windows.
// The platform layer has no Qt of its own: set_app_id records the name here before the Qt
// application exists, and the windowed start-up hands it to QGuiApplication::setDesktopFileName.
#include <optional>
#include <string>
#include <string_view>

namespace quillane {

void set_desktop_file_name(std::string_view name);

// The recorded name; nullopt when no backend asked for one.
std::optional<std::string> desktop_file_name();

}  // namespace quillane
