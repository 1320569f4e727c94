/*
 * Keeps a bounded list of hunt events and passes them to the logger and the event bus. The
 * reporting methods hand over either finished text through emit or, for hits, heals and tool
 * matches, a record of raw values; both end in keep, which stamps the time, stores the record and
 * drops the oldest beyond the limit. entry_of turns a record into text when it is logged,
 * published or read through entries(), so a hit that nobody watches costs no formatting. The mutex
 * covers the stored list, while logging and publishing happen outside it.
 */
#include "hunt/tracking_log.h"

#include <cmath>

#include <fmt/ranges.h>

#include "core/event_bus.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "hunt/hunt_events.h"

namespace quillane {

namespace {

const Logger& tracking_log_log() {
    static const Logger& logger = get_logger("TrackingLog");
    return logger;
}

// ISO text cut to milliseconds, always with the fraction.
std::string iso_millis(HuntTime time) {
    // floor rounds toward the past, so the remainder is 0 to 999 even before the epoch: -0.25 s
    // becomes -1 s and 750 ms. The format pads 45 to "045".
    const auto whole = std::chrono::floor<std::chrono::seconds>(time);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time - whole).count();
    return fmt::format("{}.{:03}", to_iso(HuntTime(whole)), millis);
}

std::string percent(double fraction) { return fmt::format("{:.0f}%", fraction * 100.0); }

}  // namespace

// Both may be empty: without a clock the system clock is used, and without a bus heard_ stays
// empty and nothing is published.
TrackingLog::TrackingLog(EventBus* bus, HuntClock clock)
    : bus_(bus), clock_(clock ? std::move(clock) : system_hunt_clock()) {
    if (bus_) heard_.emplace(*bus_, EVENT_TRACKING_LOG);
}

// Decides the log level in keep; a category not named here is logged at info.
bool TrackingLog::per_shot(std::string_view category) {
    return category == "combat" || category == "loot" || category == "tool" || category == "ocr" ||
           category == "encounter";
}

// Builds the text from the stored values on each call, so the log, the bus and entries() show the
// same wording for a record. For TOOL, message holds the tool's name rather than a sentence.
TrackingLogEntry TrackingLog::entry_of(const Kept& kept) {
    TrackingLogEntry entry{iso_millis(kept.time), kept.category, {}, Json::object()};
    switch (kept.made) {
        case Made::TEXT:
            entry.message = kept.message;
            entry.details = kept.details;
            break;
        case Made::HIT:
        case Made::CRIT: {
            const bool crit = kept.made == Made::CRIT;
            entry.message = fmt::format("{} {:.1f} dmg", crit ? "CRIT" : "HIT", kept.amount);
            entry.details = Json{{"type", crit ? "critical_hit" : "damage_dealt"}, {"amount", kept.amount}};
            break;
        }
        case Made::TOOK: entry.message = fmt::format("TOOK {:.1f} dmg", kept.amount); break;
        case Made::HEALED: entry.message = fmt::format("HEALED {:.1f}", kept.amount); break;
        case Made::TOOL:
            // A confidence of 0.85 reads "Foo ← 12.3 (ocr_timeline, 85%)".
            entry.message =
                fmt::format("{} ← {:.1f} ({}, {})", kept.message, kept.amount, kept.source, percent(kept.confidence));
            entry.details = Json{{"tool", kept.message}, {"source", kept.source}, {"confidence", kept.confidence}};
            break;
    }
    return entry;
}

void TrackingLog::emit(const char* category, std::string message, Json details) {
    Kept kept;
    kept.category = category;
    kept.message = std::move(message);
    // Details that are not an object, null included, become an empty object, so a reader finds an
    // object here.
    if (details.is_object()) kept.details = std::move(details);
    else kept.details = Json::object();
    keep(std::move(kept));
}

void TrackingLog::keep(Kept kept) {
    kept.time = clock_();
    // A busy hunt writes several shot, loot, screen-reading and encounter lines a second; at info
    // they would push the start-up lines out of client.log within minutes. They go to the debug
    // level (the console and ring of a verbose run); sessions, deaths, globals and enhancers stay
    // in client.log.
    const LogLevel level = per_shot(kept.category) ? LogLevel::Debug : LogLevel::Info;
    const bool logged = tracking_log_log().enabled(level);
    const bool heard = heard_ && heard_->any();
    std::optional<TrackingLogEntry> entry;
    // Must come before the record is moved into entries_ below; skipped when neither the log nor a
    // listener wants the text.
    if (logged || heard) entry = entry_of(kept);
    {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(kept));
        while (entries_.size() > MAX_ENTRIES) entries_.pop_front();
    }
    if (logged) tracking_log_log().log(level, fmt::format("[{}] {}", entry->category, entry->message));
    // heard is true only when heard_ exists, which needs a bus, so bus_ is not null here. The lock
    // is already released, so a handler may call entries() or clear(). The entry is moved last,
    // once the log line has used it.
    if (heard) bus_->publish(EVENT_TRACKING_LOG, std::move(*entry));
}

// The event's own time is ignored, so the entry carries the moment keep runs. Unknown types leave
// no entry, and neither does received damage of zero or less.
void TrackingLog::combat_event(const std::string& type, double amount, std::optional<HuntTime>) {
    Kept kept;
    kept.category = "combat";
    kept.amount = amount;
    if (type == "damage_dealt" || type == "critical_hit") {
        kept.made = type == "critical_hit" ? Made::CRIT : Made::HIT;
    } else if (type == "damage_received") {
        if (amount <= 0.0) return;
        kept.made = Made::TOOK;
    } else if (type == "self_heal") {
        kept.made = Made::HEALED;
    } else if (type == "player_evade" || type == "player_dodge" || type == "player_jam") {
        // The word after the underscore is the outcome: "player_evade" becomes "Player evade".
        kept.message = "Player " + type.substr(type.find('_') + 1);
    } else if (type == "target_evade" || type == "target_dodge" || type == "target_jam") {
        kept.message = "Target " + type.substr(type.find('_') + 1);
    } else if (type == "mob_miss") {
        kept.message = "Mob missed";
    } else {
        return;
    }
    if (kept.made == Made::TEXT) kept.details = Json::object();
    keep(std::move(kept));
}

void TrackingLog::loot_received(double total_ped, std::int64_t item_count, const std::optional<std::string>& mob) {
    auto message = fmt::format("LOOT {:.2f} PED ({} items)", total_ped, item_count);
    if (mob && !mob->empty()) message += " from " + *mob;
    emit("loot", std::move(message));
}

void TrackingLog::death(const std::string& mob_name) { emit("death", "DIED to " + mob_name); }

void TrackingLog::global_event(const std::string& mob_name, double value, bool hof) {
    emit("global", fmt::format("GLOBAL: {} — {:.0f} PED{}", mob_name, value, hof ? " (HoF!)" : ""));
}

void TrackingLog::ocr_tool_detected(const std::string& tool_name) { emit("ocr", "Tool: " + tool_name); }

void TrackingLog::ocr_reload_drop(const std::optional<std::string>& tool_name, double reading) {
    emit("ocr", fmt::format("Reload drop → {} (tool: {})", percent(reading),
                            tool_name && !tool_name->empty() ? *tool_name : std::string("?")));
}

void TrackingLog::ocr_mob_detected(const std::string& mob_name, const std::string& source) {
    emit("ocr", fmt::format("Target: {} (via {})", mob_name, source));
}

void TrackingLog::ocr_lock_lost() { emit("ocr", "Target lock lost"); }

void TrackingLog::tool_attributed(const std::string&, double amount, const std::string& tool_name,
                                  const std::string& source, double confidence) {
    Kept kept;
    kept.category = "tool";
    kept.made = Made::TOOL;
    kept.amount = amount;
    kept.confidence = confidence;
    kept.message = tool_name;
    kept.source = source;
    keep(std::move(kept));
}

void TrackingLog::tool_retroactive(std::int64_t count, const std::string& tool_name, const std::string& source) {
    emit("tool", fmt::format("Retroactive: {} events → {} ({})", count, tool_name, source));
}

void TrackingLog::enhancer_inference(const std::string& event, const std::string& tool_name, const Json& details) {
    std::string prefix;
    if (event == "confirmed_present") prefix = "CONFIRMED enhancers present on";
    else if (event == "confirmed_none") prefix = "CONFIRMED no enhancers on";
    else if (event == "restart") prefix = "Restart cycle on";
    else if (event == "mismatch") prefix = "Break mismatch on";
    else prefix = "Enhancer " + event + ":";
    auto message = prefix + " " + tool_name;
    // over_avg and reason follow in brackets where present: a mismatch on Foo with 1.5 and "late"
    // reads "Break mismatch on Foo (+1.50 HP avg, late)". The details are also passed on whole.
    std::vector<std::string> extras;
    if (const auto over = json_field<double>(details, "over_avg"))
        extras.push_back(fmt::format("+{:.2f} HP avg", *over));
    if (auto reason = json_field<std::string>(details, "reason"); reason && !reason->empty())
        extras.push_back(std::move(*reason));
    if (!extras.empty()) message += " (" + fmt::format("{}", fmt::join(extras, ", ")) + ")";
    emit("enhancer", std::move(message), details);
}

void TrackingLog::encounter_started(const std::string& mob_name, const std::string& source) {
    emit("encounter", fmt::format("Started: {} ({})", mob_name, source));
}

void TrackingLog::encounter_ended(const std::string& mob_name, const std::string& outcome, double damage,
                                  double cost_pec) {
    // The cost arrives in PEC, 100 to the PED, so 250 is written as 2.5000 PED.
    emit("encounter",
         fmt::format("Ended: {} — {} (dmg: {:.1f}, cost: {:.4f} PED)", mob_name, outcome, damage, cost_pec / 100.0));
}

void TrackingLog::session_started(const std::string& session_id) {
    // substr stops at the end of the text, so an id shorter than eight characters, even an empty
    // one, is shown whole.
    emit("session", "Session started: " + session_id.substr(0, 8));
}

void TrackingLog::session_ended(const std::string&, std::int64_t kills, double cost_pec) {
    emit("session", fmt::format("Session ended: {} kills, {:.2f} PED cost", kills, cost_pec / 100.0));
}

void TrackingLog::recalculated(std::int64_t encounter_count) {
    emit("session", fmt::format("Stats recalculated for {} encounters", encounter_count));
}

void TrackingLog::session_info(const std::string& text) { emit("session", text); }

// Oldest first. The texts are built under the lock, so a writer waits while a long list is
// rendered.
std::vector<TrackingLogEntry> TrackingLog::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<TrackingLogEntry> out;
    out.reserve(entries_.size());
    for (const auto& kept : entries_) out.push_back(entry_of(kept));
    return out;
}

// Empties the kept list alone; lines already logged or published are not taken back, and listeners
// are not told.
void TrackingLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace quillane
