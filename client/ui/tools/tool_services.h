#pragma once
// The services the Tools page hands to each sub-tool it builds.
#include <string>

namespace quillane {

namespace loadouts {
class LoadoutLibrary;
}

class AppSignals;
class DataClient;
class EventBus;
class QuillaneClient;
class SharedConfig;
class ShellAuth;

// What a sub-tool is built with; kept by reference, never owned. Any pointer may be null.
struct ToolServices {
    AppSignals* app_signals = nullptr;
    SharedConfig& config;
    std::string config_path;
    ShellAuth* oauth = nullptr;  // the sign-in state
    QuillaneClient* quillane_client = nullptr;
    DataClient* data_client = nullptr;
    EventBus* event_bus = nullptr;
    // The program's one loadout library, shared by every view of the loadouts and the hunt's
    // figures; without one the Loadout Manager keeps its own.
    loadouts::LoadoutLibrary* loadout_library = nullptr;
};

}  // namespace quillane
