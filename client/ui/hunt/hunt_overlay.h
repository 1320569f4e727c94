#pragma once
// The running hunt's figures over the game (development builds), following the hunt events.
// A placeholder for now: it moves to ui/hunt/ with its feature, which builds its content.
#include <string>

#include "overlay/overlay_widget.h"

class QLabel;

namespace quillane {

class AppSignals;

class HuntOverlay : public OverlayWidget {
    Q_OBJECT

public:
    HuntOverlay(AppSignals& app_signals, SharedConfig& config, const std::string& config_path, OverlayManager* manager);

private:
    QLabel* label_ = nullptr;
};

}  // namespace quillane
