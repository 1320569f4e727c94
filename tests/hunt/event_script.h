#pragma once
// Plays a recorded bus-event script ({t, event, payload} entries, t in seconds from the start) onto
// a bus while moving a hand-driven clock; an entry {t, check: true} runs a step of the caller's
// choice instead (the tracker's timeout check).
#include <fstream>
#include <functional>
#include <string>

#include "core/event_bus.h"
#include "core/json.h"
#include "hunt/hunt_clock.h"

namespace quillane::testing {

// A clock the test moves by hand.
struct ManualClock {
    HuntTime now = HuntTime{std::chrono::seconds(1'800'000'000)};
    HuntClock clock() {
        return [this] { return now; };
    }
    void advance(double seconds) { now += std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6)); }
};

inline Json load_script(const std::string& path) {
    std::ifstream in(path);
    return Json::parse(in);
}

inline void play_script(const Json& script, EventBus& bus, ManualClock& clock, const std::function<void()>& check,
                        double until = 1e18) {
    const auto start = clock.now;
    for (const auto& step : script) {
        const double t = step["t"].get<double>();
        if (t > until) break;
        clock.now = start + std::chrono::microseconds(static_cast<std::int64_t>(t * 1e6));
        if (step.value("check", false)) {
            check();
            continue;
        }
        bus.publish(step["event"].get<std::string>(), step.value("payload", Json()));
    }
}

}  // namespace quillane::testing
