#pragma once
// Detects damage and heal enhancers from the numbers alone. Without enhancers every normal hit of
// a weapon lies in its known damage interval and every self-heal in the tool's heal interval;
// enhancers push values above it. Each sample of the tool in use is classed in range, over or
// under, and a per-tool state machine confirms none or present; a contradiction after a
// confirmation restarts the cycle. The engine only reports transitions; the tracker acts on them.
//
// No lock: the hunt tracker serialises every call.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json.h"
#include "hunt/hunt_clock.h"

namespace quillane {

enum class InferenceState { UNKNOWN, CONFIRMED_NONE, CONFIRMED_PRESENT };
enum class InferenceEvent { CONFIRMED_NONE, CONFIRMED_PRESENT, RESTART, MISMATCH };

// "unknown", "confirmed_none", "confirmed_present".
std::string_view inference_state_text(InferenceState state);
// "confirmed_none", "confirmed_present", "restart", "mismatch".
std::string_view inference_event_text(InferenceEvent event);

struct ToolState {
    std::string tool_name;
    double damage_min = 0.0;  // interval without enhancers (damage or heal points)
    double damage_max = 0.0;
    double grace = 0.0;           // tolerance around both ends
    std::string kind = "damage";  // "damage" or "heal"
    InferenceState state = InferenceState::UNKNOWN;
    std::int64_t in_range_count = 0;
    std::int64_t over_count = 0;
    std::int64_t under_count = 0;
    std::int64_t contradiction_count = 0;
    double over_range_sum = 0.0;  // sum of (sample - damage_max) over over-range samples
    std::int64_t over_range_n = 0;
    std::optional<HuntTime> first_sample_time;
    std::optional<HuntTime> last_sample_time;

    double lower_bound() const { return damage_min - grace; }
    double upper_bound() const { return damage_max + grace; }
    // Average extra damage or heal per over-range sample.
    double over_range_average() const { return over_range_n > 0 ? over_range_sum / over_range_n : 0.0; }
    void reset_counters();
};

struct InferenceTransition {
    InferenceEvent event;
    std::string tool_name;
    InferenceState state_before;
    InferenceState state_after;
    double over_range_average = 0.0;
    std::string reason;
};

class EnhancerInferenceEngine {
public:
    static constexpr std::int64_t CONFIRMATION_SAMPLES = 15;
    static constexpr std::int64_t CONTRADICTION_SAMPLES = 3;
    static constexpr std::int64_t NOISE_RATIO = 5;
    static constexpr double GRACE_ABS_CAP = 0.2;
    static constexpr double GRACE_REL_FRAC = 0.01;
    static constexpr std::int64_t SCHEMA_VERSION = 1;

    // The tolerance for an interval maximum: min(0.2, 1 % of the maximum), 0 for no maximum.
    static double grace_for(double damage_max);

    void register_tool(const std::string& tool_name, double damage_min, double damage_max,
                       const std::string& kind = "damage");
    void set_active_tool(const std::optional<std::string>& tool_name);

    void pause(const std::string& kind = "damage", const std::string& reason = "");
    void resume(const std::string& kind = "damage", const std::string& reason = "");
    bool is_paused(const std::string& kind = "damage") const;
    bool paused() const { return is_paused("damage"); }
    std::int64_t dropped_while_paused() const { return dropped_samples_; }

    void disable_tool(const std::string& tool_name);
    bool is_disabled(const std::string& tool_name) const { return disabled_.count(tool_name) > 0; }
    void mark_awaiting_decision(const std::string& tool_name);
    void resolve_decision(const std::string& tool_name);
    bool is_awaiting_decision(const std::string& tool_name) const { return awaiting_.count(tool_name) > 0; }
    void reset_tool(const std::string& tool_name);

    // Critical hits are never samples: their wider range would make the band meaningless.
    std::optional<InferenceTransition> observe_damage(double damage, bool critical, HuntTime time);
    std::optional<InferenceTransition> observe_heal(double amount, HuntTime time);
    // A reported break is expected to shift the numbers; it clears the tool's contradictions.
    void validate_break(const std::string& tool_name);

    // The named tool, or the kind's active tool when no name is given.
    std::optional<ToolState> get_state(const std::optional<std::string>& tool_name = {},
                                       const std::string& kind = "damage") const;
    std::optional<ToolState> active_tool_state(const std::string& kind = "damage") const;
    std::optional<std::string> active_tool(const std::string& kind = "damage") const;

    // The recovery form; pause flags, pending decisions and the dropped count are not kept.
    Json to_dict() const;
    // A fresh engine for anything but a record of the current version.
    static EnhancerInferenceEngine from_dict(const Json& data);

private:
    std::optional<InferenceTransition> observe(const std::string& kind, double value, HuntTime time);

    std::map<std::string, ToolState> tools_;
    std::optional<std::string> active_damage_;
    std::optional<std::string> active_heal_;
    bool damage_paused_ = false;
    bool heal_paused_ = false;
    std::set<std::string> disabled_;
    std::set<std::string> awaiting_;
    std::int64_t dropped_samples_ = 0;
};

}  // namespace quillane
