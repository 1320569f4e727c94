/*
 * Judges from the size of hits and heals whether the tool in use carries enhancers. register_tool
 * supplies the range to compare with, set_active_tool picks the tool that samples of its kind are
 * charged to, and observe sorts each amount as over, under or inside that range. Enough one-sided
 * samples move the tool from UNKNOWN to a confirmed state; enough contradicting ones later send it
 * back to UNKNOWN with its counters cleared. Registration has to come first, because activating an
 * unregistered name does nothing. to_dict and from_dict save and restore what was learned.
 */
#include "hunt/enhancer_inference_engine.h"

#include <algorithm>

#include "core/json_field.h"
#include "core/logging.h"

namespace quillane {

namespace {

const Logger& enhancer_inference_engine_log() {
    static const Logger& logger = get_logger("EnhancerInference");
    return logger;
}

std::string quoted(const std::optional<std::string>& name) { return name ? "'" + *name + "'" : "None"; }

// Must accept the spelling that inference_state_text writes, or a restored tool loses its
// confirmed state. Missing or unfamiliar text equals neither string and gives UNKNOWN, so the tool
// has to be confirmed again.
InferenceState state_from_text(const std::optional<std::string>& text) {
    if (text == "confirmed_none") return InferenceState::CONFIRMED_NONE;
    if (text == "confirmed_present") return InferenceState::CONFIRMED_PRESENT;
    return InferenceState::UNKNOWN;
}

Json time_json(const std::optional<HuntTime>& time) { return time ? Json(to_iso(*time)) : Json(nullptr); }

}  // namespace

std::string_view inference_state_text(InferenceState state) {
    switch (state) {
        case InferenceState::UNKNOWN: return "unknown";
        case InferenceState::CONFIRMED_NONE: return "confirmed_none";
        case InferenceState::CONFIRMED_PRESENT: return "confirmed_present";
    }
    return "unknown";
}

std::string_view inference_event_text(InferenceEvent event) {
    switch (event) {
        case InferenceEvent::CONFIRMED_NONE: return "confirmed_none";
        case InferenceEvent::CONFIRMED_PRESENT: return "confirmed_present";
        case InferenceEvent::RESTART: return "restart";
        case InferenceEvent::MISMATCH: return "mismatch";
    }
    return "mismatch";
}

// Leaves the state and the sample times alone; callers set the state themselves, and reset_tool
// clears the times as well.
void ToolState::reset_counters() {
    in_range_count = over_count = under_count = contradiction_count = 0;
    over_range_sum = 0.0;
    over_range_n = 0;
}

// The margin grows with damage_max until GRACE_ABS_CAP takes over, which happens once damage_max
// exceeds GRACE_ABS_CAP / GRACE_REL_FRAC.
double EnhancerInferenceEngine::grace_for(double damage_max) {
    if (damage_max <= 0.0) return 0.0;
    return std::min(GRACE_ABS_CAP, GRACE_REL_FRAC * damage_max);
}

void EnhancerInferenceEngine::register_tool(const std::string& tool_name, double damage_min, double damage_max,
                                            const std::string& kind) {
    if (tool_name.empty() || damage_max <= 0.0 || damage_min > damage_max) return;
    if (kind != "damage" && kind != "heal") {
        enhancer_inference_engine_log().warning("Unknown tool kind '{}' for '{}'", kind, tool_name);
        return;
    }
    const double grace = grace_for(damage_max);
    if (auto it = tools_.find(tool_name); it != tools_.end()) {
        auto& tool = it->second;
        // Registering the same range again keeps everything learned. Any difference, even in kind
        // alone, starts the tool over, because the old samples were sorted against the old range.
        if (tool.damage_min == damage_min && tool.damage_max == damage_max && tool.kind == kind) return;
        enhancer_inference_engine_log().info("Tool '{}' range changed {:.1f}-{:.1f} -> {:.1f}-{:.1f}, resetting",
                                             tool_name, tool.damage_min, tool.damage_max, damage_min, damage_max);
        tool.damage_min = damage_min;
        tool.damage_max = damage_max;
        tool.grace = grace;
        tool.kind = kind;
        tool.state = InferenceState::UNKNOWN;
        tool.reset_counters();
        return;
    }
    ToolState tool;
    tool.tool_name = tool_name;
    tool.damage_min = damage_min;
    tool.damage_max = damage_max;
    tool.grace = grace;
    tool.kind = kind;
    tools_.emplace(tool_name, std::move(tool));
    enhancer_inference_engine_log().info("Registered {} tool '{}': {:.1f}-{:.1f}, grace={:.3f}", kind, tool_name,
                                         damage_min, damage_max, grace);
}

// An unknown or empty name leaves the previous tool active instead of clearing the slot. Since the
// kind picks the slot, switching to a healing tool leaves the damage tool active, and both can
// gather samples side by side.
void EnhancerInferenceEngine::set_active_tool(const std::optional<std::string>& tool_name) {
    if (!tool_name || tool_name->empty()) return;
    auto it = tools_.find(*tool_name);
    if (it == tools_.end()) return;
    auto& active = it->second.kind == "heal" ? active_heal_ : active_damage_;
    if (active != *tool_name) {
        enhancer_inference_engine_log().info("Active {} tool: {} -> {}", it->second.kind, quoted(active),
                                             quoted(tool_name));
        active = *tool_name;
    }
}

// A flag, not a count: two pauses are undone by one resume. An unknown kind finds no flag and does
// nothing.
void EnhancerInferenceEngine::pause(const std::string& kind, const std::string& reason) {
    bool* flag = kind == "damage" ? &damage_paused_ : kind == "heal" ? &heal_paused_ : nullptr;
    if (!flag || *flag) return;
    *flag = true;
    enhancer_inference_engine_log().info("Paused {} inference: {}", kind, reason.empty() ? "(no reason)" : reason);
}

void EnhancerInferenceEngine::resume(const std::string& kind, const std::string& reason) {
    bool* flag = kind == "damage" ? &damage_paused_ : kind == "heal" ? &heal_paused_ : nullptr;
    if (!flag || !*flag) return;
    *flag = false;
    enhancer_inference_engine_log().info("Resumed {} inference: {}", kind, reason.empty() ? "(no reason)" : reason);
}

bool EnhancerInferenceEngine::is_paused(const std::string& kind) const {
    if (kind == "damage") return damage_paused_;
    if (kind == "heal") return heal_paused_;
    return false;
}

// From here on observe passes over the tool, while its state and counters stay as they were.
// reset_tool does not lift this mark.
void EnhancerInferenceEngine::disable_tool(const std::string& tool_name) {
    if (tool_name.empty()) return;
    disabled_.insert(tool_name);
    awaiting_.erase(tool_name);
    enhancer_inference_engine_log().info("Auto-detection disabled for '{}'", tool_name);
}

// Freezes the tool's counters: observe ignores its samples until resolve_decision or reset_tool
// takes the name out again.
void EnhancerInferenceEngine::mark_awaiting_decision(const std::string& tool_name) {
    if (!tool_name.empty()) awaiting_.insert(tool_name);
}

void EnhancerInferenceEngine::resolve_decision(const std::string& tool_name) { awaiting_.erase(tool_name); }

// Starts learning over with the same range and kind. The pending decision goes too, as it would
// otherwise keep observe from taking new samples.
void EnhancerInferenceEngine::reset_tool(const std::string& tool_name) {
    auto it = tools_.find(tool_name);
    if (it == tools_.end()) return;
    auto& tool = it->second;
    tool.state = InferenceState::UNKNOWN;
    tool.reset_counters();
    tool.first_sample_time.reset();
    tool.last_sample_time.reset();
    awaiting_.erase(tool_name);
}

std::optional<InferenceTransition> EnhancerInferenceEngine::observe_damage(double damage, bool critical,
                                                                           HuntTime time) {
    // Critical hits stop here, before any counter, so that their size cannot pass for an
    // enhancer's bonus.
    if (critical) return std::nullopt;
    return observe("damage", damage, time);
}

std::optional<InferenceTransition> EnhancerInferenceEngine::observe_heal(double amount, HuntTime time) {
    return observe("heal", amount, time);
}

std::optional<InferenceTransition> EnhancerInferenceEngine::observe(const std::string& kind, double value,
                                                                    HuntTime time) {
    if (is_paused(kind)) {
        // Counts only samples lost to a pause; those refused below for want of a usable tool are
        // not counted.
        ++dropped_samples_;
        return std::nullopt;
    }
    const auto& active = kind == "heal" ? active_heal_ : active_damage_;
    if (!active || is_disabled(*active) || is_awaiting_decision(*active)) return std::nullopt;
    auto it = tools_.find(*active);
    // The kind is checked again because re-registering a tool under the other kind changes the
    // tool but not the slot it is active in.
    if (it == tools_.end() || it->second.kind != kind) return std::nullopt;
    auto& tool = it->second;

    if (!tool.first_sample_time) tool.first_sample_time = time;
    tool.last_sample_time = time;

    enum class Sample { Over, Under, InRange };
    Sample sample = Sample::InRange;
    if (value > tool.upper_bound()) {
        sample = Sample::Over;
        ++tool.over_count;
        // The excess is taken from damage_max and not from upper_bound(), the limit that made the
        // sample over-range. With a maximum of 50, over-range hits of 53 and 55 add 3 and 5, a sum
        // of 8 over 2 samples.
        tool.over_range_sum += value - tool.damage_max;
        ++tool.over_range_n;
    } else if (value < tool.lower_bound()) {
        sample = Sample::Under;
        ++tool.under_count;
    } else {
        ++tool.in_range_count;
    }

    const auto before = tool.state;
    auto transition = [&](InferenceEvent event, InferenceState after, double average, std::string reason) {
        tool.state = after;
        return InferenceTransition{event, tool.tool_name, before, after, average, std::move(reason)};
    };
    // The counters go, including the sample that tipped the balance, so learning begins from
    // nothing.
    auto restart = [&](const char* reason) {
        tool.reset_counters();
        enhancer_inference_engine_log().info("RESTART cycle on '{}': {}", tool.tool_name, reason);
        return transition(InferenceEvent::RESTART, InferenceState::UNKNOWN, 0.0, reason);
    };
    // An agreeing sample takes back one contradiction, so stray ones fade while a run of them
    // still adds up: two contradictions, one agreement and another contradiction count 1, 2, 1, 2,
    // short of a limit of 3, say. The floor at 0 stops a long calm spell from storing credit that
    // would delay a restart.
    auto ease = [&] { tool.contradiction_count = std::max<std::int64_t>(tool.contradiction_count - 1, 0); };

    switch (tool.state) {
        case InferenceState::UNKNOWN:
            // The sample itself must be over-range, there must be enough of them, and they must
            // outweigh the in-range ones. If NOISE_RATIO were 3, 12 over-range samples would
            // tolerate 4 in-range ones but not 5. Under-range samples weigh on neither side.
            if (sample == Sample::Over && tool.over_count >= CONFIRMATION_SAMPLES &&
                tool.over_count >= NOISE_RATIO * tool.in_range_count) {
                const double average = tool.over_range_average();
                enhancer_inference_engine_log().info(
                    "CONFIRMED enhancers present on '{}' (avg bonus +{:.2f} HP over {} samples)", tool.tool_name,
                    average, tool.over_range_n);
                return transition(InferenceEvent::CONFIRMED_PRESENT, InferenceState::CONFIRMED_PRESENT, average,
                                  fmt::format("{} over-range samples", tool.over_count));
            }
            // The mirror image of the test above. A tool with mixed samples passes neither and
            // stays UNKNOWN, still counting, until one side prevails.
            if (sample == Sample::InRange && tool.in_range_count >= CONFIRMATION_SAMPLES &&
                tool.in_range_count >= NOISE_RATIO * tool.over_count) {
                enhancer_inference_engine_log().info("CONFIRMED no enhancers on '{}' ({} in-range samples)",
                                                     tool.tool_name, tool.in_range_count);
                return transition(InferenceEvent::CONFIRMED_NONE, InferenceState::CONFIRMED_NONE, 0.0,
                                  fmt::format("{} in-range samples", tool.in_range_count));
            }
            return std::nullopt;
        case InferenceState::CONFIRMED_NONE:
            // An under-range sample counts as agreement in both confirmed states: here only
            // over-range amounts contradict, and in CONFIRMED_PRESENT only in-range ones do.
            if (sample != Sample::Over) {
                ease();
                return std::nullopt;
            }
            if (++tool.contradiction_count >= CONTRADICTION_SAMPLES)
                return restart("over-range samples after confirmed_none");
            return std::nullopt;
        case InferenceState::CONFIRMED_PRESENT:
            if (sample != Sample::InRange) {
                ease();
                return std::nullopt;
            }
            if (++tool.contradiction_count >= CONTRADICTION_SAMPLES)
                return restart("in-range samples after confirmed_present");
            return std::nullopt;
    }
    return std::nullopt;
}

// Forgives the contradictions gathered so far and nothing else. The state and the sample counts
// stay, so a confirmed tool needs a full new run of contradictions before it restarts.
void EnhancerInferenceEngine::validate_break(const std::string& tool_name) {
    if (auto it = tools_.find(tool_name); it != tools_.end()) it->second.contradiction_count = 0;
}

std::optional<ToolState> EnhancerInferenceEngine::get_state(const std::optional<std::string>& tool_name,
                                                            const std::string& kind) const {
    // A given name wins, and kind is then ignored; kind only serves to find the active tool. The
    // result is a copy, so changing it does not affect the engine.
    const auto name = tool_name ? tool_name : active_tool(kind);
    if (!name) return std::nullopt;
    auto it = tools_.find(*name);
    if (it == tools_.end()) return std::nullopt;
    return it->second;
}

std::optional<ToolState> EnhancerInferenceEngine::active_tool_state(const std::string& kind) const {
    const auto name = active_tool(kind);
    return name ? get_state(name, kind) : std::nullopt;
}

std::optional<std::string> EnhancerInferenceEngine::active_tool(const std::string& kind) const {
    if (kind == "damage") return active_damage_;
    if (kind == "heal") return active_heal_;
    return std::nullopt;
}

// Pauses, pending decisions and the dropped-sample count are not written, so a restored engine
// knows nothing of them.
Json EnhancerInferenceEngine::to_dict() const {
    Json tools = Json::object();
    for (const auto& [name, t] : tools_) {
        tools[name] = Json{{"tool_name", t.tool_name},
                           {"damage_min", t.damage_min},
                           {"damage_max", t.damage_max},
                           {"grace", t.grace},
                           {"kind", t.kind},
                           {"state", inference_state_text(t.state)},
                           {"in_range_count", t.in_range_count},
                           {"over_count", t.over_count},
                           {"under_count", t.under_count},
                           {"contradiction_count", t.contradiction_count},
                           {"over_range_sum", t.over_range_sum},
                           {"over_range_n", t.over_range_n},
                           {"first_sample_time", time_json(t.first_sample_time)},
                           {"last_sample_time", time_json(t.last_sample_time)}};
    }
    auto name_json = [](const std::optional<std::string>& name) { return name ? Json(*name) : Json(nullptr); };
    return Json{{"version", SCHEMA_VERSION},
                {"tools", std::move(tools)},
                {"active", {{"damage", name_json(active_damage_)}, {"heal", name_json(active_heal_)}}},
                {"disabled_tools", Json(std::vector<std::string>(disabled_.begin(), disabled_.end()))}};
}

// Restores what it can into a new engine; data that is not an object or has another schema version
// leaves that engine as constructed. A missing version reads as 0.
EnhancerInferenceEngine EnhancerInferenceEngine::from_dict(const Json& data) {
    EnhancerInferenceEngine engine;
    if (!data.is_object()) return engine;
    const auto version = json_field<std::int64_t>(data, "version", Fraction::Truncate).value_or(0);
    if (version != SCHEMA_VERSION) {
        enhancer_inference_engine_log().warning("Enhancer inference schema mismatch ({} vs {}), ignoring", version,
                                                SCHEMA_VERSION);
        return engine;
    }
    if (const auto tools = json_field<Json>(data, "tools"); tools && tools->is_object()) {
        for (const auto& [key, record] : tools->items()) {
            if (!record.is_object()) continue;  // an entry we cannot read is left out, the rest still restore
            ToolState tool;
            // A stored form's number that is missing or not a number reads as 0; a time that is
            // missing or unreadable as none.
            tool.tool_name = json_field<std::string>(record, "tool_name").value_or(key);
            tool.damage_min = json_field<double>(record, "damage_min").value_or(0.0);
            tool.damage_max = json_field<double>(record, "damage_max").value_or(0.0);
            // The margin comes from the stored form and is not worked out again from damage_max;
            // registering the tool later with an unchanged range and kind keeps it too.
            tool.grace = json_field<double>(record, "grace").value_or(0.0);
            tool.kind = json_field<std::string>(record, "kind").value_or("damage");
            tool.state = state_from_text(json_field<std::string>(record, "state"));
            tool.in_range_count = json_field<std::int64_t>(record, "in_range_count", Fraction::Truncate).value_or(0);
            tool.over_count = json_field<std::int64_t>(record, "over_count", Fraction::Truncate).value_or(0);
            tool.under_count = json_field<std::int64_t>(record, "under_count", Fraction::Truncate).value_or(0);
            tool.contradiction_count =
                json_field<std::int64_t>(record, "contradiction_count", Fraction::Truncate).value_or(0);
            tool.over_range_sum = json_field<double>(record, "over_range_sum").value_or(0.0);
            tool.over_range_n = json_field<std::int64_t>(record, "over_range_n", Fraction::Truncate).value_or(0);
            tool.first_sample_time = parse_iso_text(json_field<std::string>(record, "first_sample_time"));
            tool.last_sample_time = parse_iso_text(json_field<std::string>(record, "last_sample_time"));
            engine.tools_[key] = std::move(tool);
        }
    }
    // Has to follow the tools: a name is accepted only if its tool was restored above, otherwise
    // the slot is left alone.
    if (const auto active = json_field<Json>(data, "active")) {
        for (auto [kind, slot] : {std::pair{"damage", &engine.active_damage_}, std::pair{"heal", &engine.active_heal_}})
            if (auto name = json_field<std::string>(*active, kind); name && engine.tools_.count(*name))
                *slot = std::move(*name);
    }
    // Names are kept even without a restored tool, so one that is registered later is still
    // disabled.
    if (const auto disabled = json_field<Json>(data, "disabled_tools"); disabled && disabled->is_array())
        for (const auto& name : *disabled)
            if (name.is_string()) engine.disabled_.insert(name.get<std::string>());
    return engine;
}

}  // namespace quillane
