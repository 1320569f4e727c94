#pragma once
// Plays a recorded bus-event script ({t, event, payload} entries, t in seconds from the start) onto
// a bus while moving a hand-driven clock; an entry {t, check: true} runs a step of the caller's
// choice instead (the tracker's timeout check). A payload lists only the fields that matter: the
// rest keep their records' defaults.
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "chat_parser/chat_events.h"
#include "core/event_bus.h"
#include "core/json.h"
#include "hunt/hunt_clock.h"
#include "hunt/hunt_events.h"
#include "ocr/detectors/detector_events.h"

namespace quillane::testing {

// A clock the test moves by hand.
struct ManualClock {
    HuntTime now = HuntTime{std::chrono::seconds(1'800'000'000)};
    HuntClock clock() {
        return [this] { return now; };
    }
    void advance(double seconds) { now += std::chrono::microseconds(static_cast<std::int64_t>(seconds * 1e6)); }
};

// A record with the given fields and its defaults for the rest.
template <class T>
T record_from(const Json& fields) {
    Json full = T{};
    full.update(fields);
    return full.template get<T>();
}
template <>
inline LootGroup record_from<LootGroup>(const Json& fields) {
    LootGroup group;
    group.total_value_ped = fields.value("total_value_ped", 0.0);
    for (const auto& item : fields.value("items", Json::array())) group.items.push_back(record_from<LootItem>(item));
    return group;
}

// Publishes one step as its event's record (a map for the events without one).
inline void publish_step(EventBus& bus, const std::string& name, const Json& payload) {
    auto as = [&](const auto& event) {
        if (event.name != name) return false;
        using T = typename std::decay_t<decltype(event)>::payload_type;
        if constexpr (std::is_same_v<T, Json>) bus.publish(event, Json(payload));
        else bus.publish(event, record_from<T>(payload));
        return true;
    };
    if (as(EVENT_COMBAT) || as(EVENT_LOOT_GROUP) || as(EVENT_GLOBAL) || as(EVENT_ENHANCER_BREAK) ||
        as(EVENT_PLAYER_DEATH) || as(EVENT_MOB_TARGET_CHANGED) || as(EVENT_ACTIVE_TOOL_CHANGED) ||
        as(EVENT_TARGET_LOCK_UPDATE))
        return;
    ADD_FAILURE() << "the script names an event it cannot publish: " << name;
}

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
        publish_step(bus, step["event"].get<std::string>(), step.value("payload", Json::object()));
    }
}

}  // namespace quillane::testing
