#pragma once
// Which desktop the program runs on, and the one backend object every component uses.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform_backend.h"

namespace quillane {

// Reads an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The process environment.
std::optional<std::string> process_env(std::string_view name);

// "win32", "x11", "wayland" or "unknown": Windows first, then XDG_SESSION_TYPE (any letter case),
// then a non-empty WAYLAND_DISPLAY, then a non-empty DISPLAY.
std::string detect_display_server(const EnvLookup& env = process_env);

// The display server detected when the platform layer was first used; fixed for the run.
const std::string& display_server();

// Builds the backend for a display server; an X11 or Wayland backend that fails to start is
// logged and replaced by the fallback.
std::unique_ptr<PlatformBackend> create_backend(std::string_view server);

// The one backend of the process, chosen on first use and never replaced.
PlatformBackend& backend();

}  // namespace quillane
