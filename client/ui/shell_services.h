#pragma once
// The services the main window is built with, kept by reference and never owned. The sign-in
// client and the platform backend are reached through the two small interfaces below, which
// start-up fills from the real objects; either may be absent.
#include <cstdint>
#include <string>

#include "core/build_info.h"

namespace quillane {

class AppSignals;
class EventBus;
class SharedConfig;

// What the window asks of the sign-in client.
class ShellAuth {
public:
    virtual ~ShellAuth() = default;
    // Signs out; publishes the empty sign-in state on the calling thread.
    virtual void logout() = 0;
    // Runs the whole browser login and blocks until it ends; never called on the GUI thread.
    virtual void login() = 0;
};

// What the window asks of the platform backend.
class ShellPlatform {
public:
    virtual ~ShellPlatform() = default;
    // Gives a frameless top-level window the system drop shadow; false where there is none.
    virtual bool enable_shadow(std::uintptr_t window_id) = 0;
};

struct MainWindowServices {
    SharedConfig& config;
    std::string config_path;
    EventBus& event_bus;
    AppSignals& app_signals;
    ShellAuth* auth = nullptr;
    ShellPlatform* platform = nullptr;
    // The build channel; the hunt page and its button exist only in development builds.
    bool dev_build = is_dev_build();
};

}  // namespace quillane
