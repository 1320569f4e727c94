#pragma once
// A click-through debugging overlay that outlines the regions the scanner and the detectors read
// on the game screen, from the debug-region events. stop() ends the bus subscription; the overlay
// may be deleted after it.
#include <QRect>

#include <map>
#include <string>

#include "core/event_bus.h"
#include "overlay/overlay_widget.h"

namespace quillane {

class ScanHighlightOverlay : public OverlayWidget {
    Q_OBJECT

public:
    ScanHighlightOverlay(SharedConfig& config, EventBus& event_bus, OverlayManager* manager);
    ~ScanHighlightOverlay() override;

    void stop();
    const std::map<std::string, QRect>& regions() const { return regions_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void save_position() override {}

private:
    void set_region(const std::string& name, const QRect& rect);

    EventBus& bus_;
    SubscriptionId subscription_{};
    bool subscribed_ = false;
    std::map<std::string, QRect> regions_;
};

}  // namespace quillane
