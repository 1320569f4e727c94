/*
 * Names the running desktop from the build target and the environment, then builds and keeps the
 * one backend for it. Detection reads variables through the lookup it is given, so it can run on
 * values other than the process's own. A backend constructor that throws a standard exception ends
 * in the fallback, so callers of backend() need no null check. The detected name and the backend
 * are each settled on first use.
 */
#include "platform/platform.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/logging.h"
#include "platform/fallback_backend.h"
#ifdef _WIN32
#include "platform/win32_backend.h"
#else
#include "platform/wayland_backend.h"
#include "platform/x11_backend.h"
#endif

namespace quillane {
namespace {

const Logger& platform_log() { return get_named_logger("platform"); }

#ifndef _WIN32
bool set_and_not_empty(const EnvLookup& env, std::string_view name) {
    auto value = env(name);
    return value && !value->empty();
}
#endif

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
    // The copy supplies the terminating zero that getenv needs and a string_view may lack.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string detect_display_server(const EnvLookup& env) {
#ifdef _WIN32
    (void)env;
    return "win32";
#else
    std::string session = env("XDG_SESSION_TYPE").value_or("");
    std::transform(session.begin(), session.end(), session.begin(), [](unsigned char c) { return std::tolower(c); });
    if (session == "x11") return "x11";
    if (session == "wayland") return "wayland";
    // Reached when the session type is unset or something else, such as "tty". Wayland is tested
    // first because its sessions often set DISPLAY too, for XWayland.
    if (set_and_not_empty(env, "WAYLAND_DISPLAY")) return "wayland";
    if (set_and_not_empty(env, "DISPLAY")) return "x11";
    return "unknown";
#endif
}

const std::string& display_server() {
    static const std::string server = detect_display_server();
    return server;
}

std::unique_ptr<PlatformBackend> create_backend(std::string_view server) {
#ifdef _WIN32
    if (server == "win32") return std::make_unique<Win32Backend>();
#else
    if (server == "x11") {
        // After a caught failure control runs on to the last return, as it does for an unknown
        // name.
        try {
            return std::make_unique<X11Backend>();
        } catch (const std::exception& e) {
            platform_log().warning("X11 backend failed to initialise: {} — using fallback", e.what());
        }
    } else if (server == "wayland") {
        try {
            return std::make_unique<WaylandBackend>();
        } catch (const std::exception& e) {
            platform_log().warning("Wayland backend failed to initialise: {} — using fallback", e.what());
        }
    }
#endif
    return std::make_unique<FallbackBackend>();
}

PlatformBackend& backend() {
    // The initialiser runs once, and other threads arriving meanwhile wait for it. A backend's
    // constructor must therefore not call backend() itself.
    static const std::unique_ptr<PlatformBackend> instance = [] {
        std::string server = detect_display_server();
        platform_log().info("Detected display server: {}", server);
        return create_backend(server);
    }();
    return *instance;
}

}  // namespace quillane
