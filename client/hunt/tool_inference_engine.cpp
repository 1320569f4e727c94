/*
 * Works out what a shot cost and which tool made it. Signatures serve both the guess from a hit's
 * damage and the base price, and override rows are then laid over that price. Detected tools are
 * appended to the timeline, from which enrich_actions proposes tools for hits that have none or a
 * weaker source. The mutex is not recursive, so code that already holds it calls tool_at_locked
 * rather than tool_at.
 */
#include "hunt/tool_inference_engine.h"

#include <algorithm>
#include <cctype>

#include "core/json_field.h"
#include "core/logging.h"

namespace quillane {

namespace {

const Logger& tool_inference_engine_log() {
    static const Logger& logger = get_logger("ToolInference");
    return logger;
}

std::string lower(const std::string& text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

bool ToolInferenceEngine::has_signatures() const {
    std::lock_guard lock(mutex_);
    return !signatures_.empty();
}

void ToolInferenceEngine::load_signature(const std::string& weapon_name, double damage_min, double damage_max,
                                         double total_damage, double cost_per_shot, double crit_damage,
                                         double decay_pec, double ammo_pec) {
    {
        std::lock_guard lock(mutex_);
        // Loading a name again replaces its signature and moves it to the end, which matters when
        // infer_tool breaks a tie by order.
        std::erase_if(signatures_, [&](const WeaponSignature& s) { return s.weapon_name == weapon_name; });
        signatures_.push_back(WeaponSignature{weapon_name, damage_min, damage_max, total_damage, cost_per_shot,
                                              std::nullopt, crit_damage, decay_pec, ammo_pec});
    }
    tool_inference_engine_log().info("Loaded signature: {} ({:.1f} - {:.1f} dmg, crit_dmg={:.2f}, {:.4f} cost/shot)",
                                     weapon_name, damage_min, damage_max, crit_damage, cost_per_shot);
}

void ToolInferenceEngine::load_from_stats(const std::string& weapon_name, double damage_min, double damage_max,
                                          double total_damage, double cost, double crit_damage, double decay) {
    if (weapon_name.empty() || damage_min <= 0.0) return;
    tool_inference_engine_log().info("Loading from stats: {}, cost={:.4f} PEC/shot", weapon_name, cost);
    // A cost of 10 with a decay of 2 leaves 8 for ammunition; a crit_damage of zero or less
    // becomes 1.0.
    load_signature(weapon_name, damage_min, damage_max, total_damage, cost, crit_damage > 0.0 ? crit_damage : 1.0,
                   decay, cost - decay);
}

std::optional<WeaponSignature> ToolInferenceEngine::get_signature(const std::string& weapon_name) const {
    std::lock_guard lock(mutex_);
    for (const auto& s : signatures_)
        if (s.weapon_name == weapon_name) return s;
    return std::nullopt;
}

std::vector<WeaponSignature> ToolInferenceEngine::signatures() const {
    std::lock_guard lock(mutex_);
    return signatures_;
}

ToolGuess ToolInferenceEngine::infer_tool(double damage, bool critical) const {
    std::lock_guard lock(mutex_);
    ToolGuess best;
    if (signatures_.empty() || damage <= 0.0) return best;
    const WeaponSignature* winner = nullptr;
    for (const auto& s : signatures_) {
        double low = s.damage_min, high = s.damage_max;
        // A critical adds damage_max times crit_damage to both ends: 10 to 20 with crit_damage 1.0
        // becomes 30 to 40, the same width.
        if (critical) {
            low = s.damage_min + s.damage_max * s.crit_damage;
            high = s.damage_max + s.damage_max * s.crit_damage;
        }
        if (damage < low || damage > high) continue;
        const double width = high - low;
        // A range that is narrow against total_damage gives more confidence: width 10 against 20
        // gives 0.7 + 0.25 * 0.5 = 0.825. A range of a single value gets the cap of 0.95.
        const double confidence = width > 0.0 ? std::min(0.95, 0.7 + 0.25 * (1.0 - width / s.total_damage)) : 0.95;
        if (!winner || confidence > best.confidence) {  // equal confidence keeps the earlier signature
            winner = &s;
            best.confidence = confidence;
        }
    }
    if (winner) {
        best.weapon_name = winner->weapon_name;
        best.cost_per_shot = winner->cost_per_shot;
    }
    return best;
}

void ToolInferenceEngine::set_override_provider(GearOverrideProvider provider) {
    std::lock_guard lock(mutex_);
    provider_ = std::move(provider);
    overrides_.reset();
    // Tells an override_row call still reading the old provider that its rows are out of date.
    ++override_generation_;
}

void ToolInferenceEngine::invalidate_overrides() {
    std::lock_guard lock(mutex_);
    overrides_.reset();
    ++override_generation_;
}

// Answers from the snapshot if there is one, else reads the provider. An absent, null or empty row
// counts as no override. The name is lower-cased before the search, so the provider must deliver
// lower-case keys.
std::optional<Json> ToolInferenceEngine::override_row(const std::string& tool_name) {
    if (tool_name.empty()) return std::nullopt;
    GearOverrideProvider provider;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (overrides_) {
            auto it = overrides_->find(lower(tool_name));
            if (it == overrides_->end() || it->second.empty() || it->second.is_null()) return std::nullopt;
            return it->second;
        }
        provider = provider_;
        generation = override_generation_;
    }
    if (!provider) return std::nullopt;
    GearOverrideMap rows;
    try {
        rows = provider();  // the store, read outside our lock
    } catch (...) {
        return std::nullopt;  // a failing provider counts as no override, silently
    }
    std::optional<Json> row;
    if (auto it = rows.find(lower(tool_name)); it != rows.end() && !it->second.empty() && !it->second.is_null())
        row = it->second;
    std::lock_guard lock(mutex_);
    // If an invalidation came during the read, the rows still answer this call but are not kept,
    // so the next call reads afresh.
    if (generation == override_generation_) overrides_ = std::move(rows);
    return row;
}

double ToolInferenceEngine::get_cost_per_shot(const std::string& tool_name) {
    const auto signature = get_signature(tool_name);
    const double sig_decay = signature ? signature->decay_pec : 0.0;
    const double sig_ammo = signature ? signature->ammo_pec : 0.0;
    const double sig_cost = signature ? signature->cost_per_shot : 0.0;
    const auto row = override_row(tool_name);
    if (!row || !row->is_object()) return sig_cost;
    const auto decay = json_field<double>(*row, "decay_pec_per_use");
    const auto ammo = json_field<double>(*row, "ammo_use_per_shot");
    if (!decay && !ammo) return sig_cost;
    // Each part falls back by itself: signature decay 2 and ammunition 8 with a row that sets
    // decay 3 give 3 + 8 = 11. Without a signature the missing part is 0.
    return decay.value_or(sig_decay) + ammo.value_or(sig_ammo);
}

std::pair<std::optional<double>, std::optional<std::string>> ToolInferenceEngine::get_custom_markup(
    const std::string& tool_name) {
    const auto row = override_row(tool_name);
    if (!row || !row->is_object()) return {std::nullopt, std::nullopt};
    // Without a markup value the type is dropped too; a value without a type counts as a
    // percentage.
    const auto markup = json_field<double>(*row, "custom_markup");
    if (!markup) return {std::nullopt, std::nullopt};
    std::string type = "percentage";
    if (auto it = row->find("custom_markup_type");
        it != row->end() && it->is_string() && !it->get<std::string>().empty())
        type = it->get<std::string>();
    return {markup, type};
}

void ToolInferenceEngine::on_tool_detected(const std::string& tool_name, HuntTime time) {
    std::lock_guard lock(mutex_);
    // Repeated sightings of the same tool add nothing, so an entry marks a change. Entries are
    // appended as they come and searched by bisection, so calls must arrive in time order.
    if (!timeline_.empty() && timeline_.back().second == tool_name) return;
    timeline_.emplace_back(time, tool_name);  // an empty name ends the span of the tool before it
}

void ToolInferenceEngine::reset_timeline() {
    std::lock_guard lock(mutex_);
    timeline_.clear();
}

// The caller must hold mutex_. With A at 10 s and B at 20 s, the times 5 s and 15 s give A, and 20
// s gives B.
std::optional<std::string> ToolInferenceEngine::tool_at_locked(HuntTime time) const {
    if (timeline_.empty()) return std::nullopt;
    // Past this return the time lies after the first entry, so upper_bound cannot yield begin()
    // and std::prev is valid.
    if (time <= timeline_.front().first) return timeline_.front().second;
    // Last entry at or before the time.
    auto it = std::upper_bound(timeline_.begin(), timeline_.end(), time,
                               [](HuntTime t, const auto& entry) { return t < entry.first; });
    return std::prev(it)->second;
}

std::optional<std::string> ToolInferenceEngine::tool_at(HuntTime time) const {
    std::lock_guard lock(mutex_);
    return tool_at_locked(time);
}

std::vector<ToolAttribution> ToolInferenceEngine::enrich_actions(const std::vector<CombatAction>& actions) const {
    std::vector<ToolAttribution> result;
    {
        std::lock_guard lock(mutex_);
        if (timeline_.empty()) return result;
        const int timeline_priority = source_priority(std::string("ocr_timeline"));
        for (const auto& action : actions) {
            if (!action.is_damage()) continue;
            // A tool already named by a source of equal or higher priority stands. The actions are
            // not changed here; the proposals are returned to the caller.
            if (action.tool_name && source_priority(action.tool_source) >= timeline_priority) continue;
            const auto tool = tool_at_locked(action.timestamp);
            // An empty name marks a span without a tool, so hits in it get no proposal.
            if (tool && !tool->empty()) result.push_back({action.id, *tool, "ocr_timeline", TIMELINE_CONFIDENCE});
        }
    }
    if (!result.empty()) tool_inference_engine_log().info("Timeline enrichment: {} events eligible", result.size());
    return result;
}

void ToolInferenceEngine::clear() {
    std::lock_guard lock(mutex_);
    signatures_.clear();
    timeline_.clear();
}

}  // namespace quillane
