#pragma once
// The recording bar over the game: screenshot, clip and recording buttons, which publish the same
// hotkey actions as the capture hotkeys, plus the way to the video settings and the gallery.
#include <string>

#include "overlay/overlay_widget.h"

namespace quillane {

class AppSignals;
class CaptureManager;
class EventBus;

class RecordingBarOverlay : public OverlayWidget {
    Q_OBJECT

public:
    RecordingBarOverlay(SharedConfig& config, const std::string& config_path, EventBus& event_bus,
                        AppSignals& app_signals, CaptureManager* capture_manager, OverlayManager* manager);

    // Publishes EVENT_HOTKEY_TRIGGERED with the action, as a global hotkey does.
    void trigger(const std::string& action);

signals:
    void open_settings();
    void open_gallery();

private:
    EventBus& bus_;
    AppSignals& app_signals_;
    CaptureManager* capture_manager_;
};

}  // namespace quillane
