#pragma once
// A readable trail of what the hunt tracker decides: the chat lines it acts on, the on-screen
// readings it uses, tool attributions and later corrections, encounter and session boundaries.
// Each entry is kept (the last MAX_ENTRIES), written to the program log under "TrackingLog" and
// published as EVENT_TRACKING_LOG. The lines of every shot, loot and screen reading are logged at
// debug level, so that client.log keeps hours of a hunt; deaths, globals, enhancer findings,
// encounters and sessions at info.
//
// A shot's entry (a combat line, a tool attribution) comes with every combat line: it keeps its
// figures and makes its text only when the entry is logged, published to a listener or read.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/subscriber_watch.h"
#include "hunt/hunt_clock.h"
#include "hunt/tracking_log_entry.h"

namespace quillane {

class TrackingLog {
public:
    static constexpr std::size_t MAX_ENTRIES = 500;

    // The bus may be null (entries are then only kept and logged).
    explicit TrackingLog(EventBus* bus, HuntClock clock = system_hunt_clock());

    void combat_event(const std::string& type, double amount, std::optional<HuntTime> time = {});
    void loot_received(double total_ped, std::int64_t item_count, const std::optional<std::string>& mob = {});
    void death(const std::string& mob_name);
    void global_event(const std::string& mob_name, double value, bool hof);
    void ocr_tool_detected(const std::string& tool_name);
    void ocr_reload_drop(const std::optional<std::string>& tool_name, double reading);
    void ocr_mob_detected(const std::string& mob_name, const std::string& source);
    void ocr_lock_lost();
    void tool_attributed(const std::string& type, double amount, const std::string& tool_name,
                         const std::string& source, double confidence);
    void tool_retroactive(std::int64_t count, const std::string& tool_name, const std::string& source);
    void enhancer_inference(const std::string& event, const std::string& tool_name,
                            const Json& details = Json::object());
    void encounter_started(const std::string& mob_name, const std::string& source);
    void encounter_ended(const std::string& mob_name, const std::string& outcome, double damage, double cost_pec);
    void session_started(const std::string& session_id);
    void session_ended(const std::string& session_id, std::int64_t kills, double cost_pec);
    void recalculated(std::int64_t encounter_count);
    void session_info(const std::string& text);

    std::vector<TrackingLogEntry> entries() const;
    void clear();

    // Whether entries of this category are logged at debug level rather than info.
    static bool per_shot(std::string_view category);

private:
    // What an entry's text is made from: given whole, or a shot's figures.
    enum class Made : std::uint8_t { TEXT, HIT, CRIT, TOOK, HEALED, TOOL };
    struct Kept {
        HuntTime time{};
        const char* category = "";
        Made made = Made::TEXT;
        double amount = 0.0;      // a shot's
        double confidence = 0.0;  // a tool attribution's
        std::string message;      // TEXT's message; a tool attribution's tool
        std::string source;       // a tool attribution's
        Json details;             // TEXT's (an object)
    };
    static TrackingLogEntry entry_of(const Kept& kept);

    void emit(const char* category, std::string message, Json details = Json::object());
    void keep(Kept kept);

    EventBus* bus_;
    HuntClock clock_;
    std::optional<SubscriberWatch> heard_;  // EVENT_TRACKING_LOG's, asked by the emitting thread
    mutable std::mutex mutex_;              // guards entries_; never held while publishing
    std::deque<Kept> entries_;
};

}  // namespace quillane
