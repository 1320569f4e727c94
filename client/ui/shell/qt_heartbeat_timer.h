#pragma once
// The freeze detector's heartbeat as a repeating Qt timer on the GUI thread.
#include <QTimer>

#include "core/freeze_detector.h"

namespace quillane {

class QtHeartbeatTimer : public HeartbeatTimer {
public:
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override;
    void stop() override;

private:
    QTimer timer_;
};

}  // namespace quillane
