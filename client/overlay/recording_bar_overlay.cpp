/*
 * Builds a row of five buttons that do no work of their own. Three carry an action name to
 * trigger, which publishes it on the event bus; the other two only emit signals, so the owner must
 * connect them to open anything.
 */
#include "overlay/recording_bar_overlay.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "core/event_bus.h"
#include "hotkeys/hotkey_events.h"

namespace quillane {

RecordingBarOverlay::RecordingBarOverlay(SharedConfig& config, const std::string&, EventBus& event_bus,
                                         AppSignals& app_signals, CaptureManager* capture_manager,
                                         OverlayManager* manager)
    : OverlayWidget(config, "recording_bar_overlay_position", manager),
      bus_(event_bus),
      app_signals_(app_signals),
      capture_manager_(capture_manager) {
    auto* layout = new QHBoxLayout(container());
    // The first text is the button's label, the second the action name that goes out on the bus.
    const std::pair<const char*, const char*> actions[] = {
        {"Screenshot", "screenshot"}, {"Save Clip", "save_clip"}, {"Record", "toggle_recording"}};
    for (const auto& [label, action] : actions) {
        auto* button = new QPushButton(label, container());
        // Each lambda needs its own copy of the name, since the loop variables are gone by the
        // time of a click.
        std::string name = action;
        connect(button, &QPushButton::clicked, this, [this, name] { trigger(name); });
        layout->addWidget(button);
    }
    auto* gallery = new QPushButton("Gallery", container());
    connect(gallery, &QPushButton::clicked, this, &RecordingBarOverlay::open_gallery);
    auto* settings = new QPushButton("Settings", container());
    connect(settings, &QPushButton::clicked, this, &RecordingBarOverlay::open_settings);
    layout->addWidget(gallery);
    layout->addWidget(settings);
}

void RecordingBarOverlay::trigger(const std::string& action) {
    bus_.publish(EVENT_HOTKEY_TRIGGERED, HotkeyTrigger{action});
}

}  // namespace quillane
