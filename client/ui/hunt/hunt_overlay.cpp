#include "ui/hunt/hunt_overlay.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/shell/app_signals.h"

namespace quillane {

HuntOverlay::HuntOverlay(AppSignals& app_signals, SharedConfig& config, const std::string&, OverlayManager* manager)
    : OverlayWidget(config, "hunt_overlay_position", manager) {
    auto* layout = new QVBoxLayout(container());
    label_ = new QLabel("No hunt running", container());
    label_->setStyleSheet("color: white;");
    layout->addWidget(label_);
    connect(&app_signals, &AppSignals::hunt_session_started, this,
            [this](const Payload&) { label_->setText("Hunt running"); });
    connect(&app_signals, &AppSignals::hunt_session_stopped, this,
            [this](const Payload&) { label_->setText("No hunt running"); });
}

}  // namespace quillane
