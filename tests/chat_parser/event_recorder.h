#pragma once
// Records every chat event published on a bus, with its payload in JSON form, and whether two
// publications ever ran at once (overlapped: a reader's come one at a time). Tests read events
// once the publications they wait for are done; names() may be called meanwhile.
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "chat_parser/chat_events.h"
#include "core/event_bus.h"

namespace quillane::testing {

class EventRecorder {
public:
    explicit EventRecorder(EventBus& bus) : bus_(bus) {
        for (std::string_view name : NAMES) {
            ids_.emplace_back(name, bus_.subscribe(name, [this, name](const Payload& p) {
                if (in_flight_.fetch_add(1) != 0) overlapped_.store(true);
                {
                    std::lock_guard lock(mutex_);
                    events.emplace_back(std::string(name), p.to_json());
                }
                in_flight_.fetch_sub(1);
            }));
        }
    }
    ~EventRecorder() {
        for (auto& [name, id] : ids_) bus_.unsubscribe(name, id);
    }

    std::vector<std::pair<std::string, Json>> events;

    // Two publications were recorded at the same time, on two threads.
    bool overlapped() const { return overlapped_.load(); }

    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.first);
        return out;
    }

private:
    static constexpr std::string_view NAMES[] = {
        EVENT_SKILL_GAIN.name,      EVENT_COMBAT.name,           EVENT_LOOT_GROUP.name,
        EVENT_ENHANCER_BREAK.name,  EVENT_TIER_INCREASE.name,    EVENT_EFFECT_RECEIVED.name,
        EVENT_PLAYER_DEATH.name,    EVENT_PLAYER_REVIVED.name,   EVENT_GLOBAL.name,
        EVENT_TRADE_CHAT.name,      EVENT_CATCHUP_PROGRESS.name, EVENT_CATCHUP_COMPLETE.name,
        EVENT_REPARSE_COMPLETE.name};
    EventBus& bus_;
    std::vector<std::pair<std::string_view, SubscriptionId>> ids_;
    mutable std::mutex mutex_;  // guards events while a publication adds to it
    std::atomic<int> in_flight_{0};
    std::atomic<bool> overlapped_{false};
};

}  // namespace quillane::testing
