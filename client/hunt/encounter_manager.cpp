/*
 * Turns name readings, health fractions, damage, loot and deaths into encounters, each moving from
 * alive_ to the session when it closes. Combat goes to active_, and damage opens a placeholder
 * when nothing is active; a name reading can rename that placeholder, resume a suspended encounter
 * or start another. Loot only moves an alive target to CLOSING, so further groups can still
 * arrive, and the next damage or check_timeout finishes it. active_ is either null or one of the
 * encounters in alive_. check_timeout has to be called regularly, since no combat event closes a
 * suspended encounter that has gone quiet.
 */
#include "hunt/encounter_manager.h"

#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "core/logging.h"
#include "hunt/hunt_id.h"

namespace quillane {

namespace {

const Logger& encounter_manager_log() {
    static const Logger& logger = get_logger("EncounterManager");
    return logger;
}

std::string short_id(const std::string& id) { return id.substr(0, 8); }

// Items count even when worth nothing: a drop of 0.0 PED with one item marks the encounter as
// looted.
bool has_loot(const MobEncounter& encounter) { return encounter.loot_total_ped > 0.0 || !encounter.loot_items.empty(); }

}  // namespace

std::string_view state_name(EncounterState state) {
    switch (state) {
        case EncounterState::IDLE: return "IDLE";
        case EncounterState::ACTIVE: return "ACTIVE";
        case EncounterState::CLOSING: return "CLOSING";
    }
    return "IDLE";
}

EncounterManager::EncounterManager(const SharedConfig& config, HuntSession& session, HuntClock clock)
    : session_(session), clock_(clock ? std::move(clock) : system_hunt_clock()) {
    config.read([this](const AppConfig& c) {
        close_timeout_ = configured_duration("encounter_close_timeout_ms", c.encounter_close_timeout_ms);
        loot_close_timeout_ = configured_duration("loot_close_timeout_ms", c.loot_close_timeout_ms);
        max_duration_ = configured_duration("max_encounter_duration_ms", c.max_encounter_duration_ms);
    });
}

EncounterState EncounterManager::state() const {
    if (!active_) return EncounterState::IDLE;
    for (const auto& entry : alive_)
        if (entry.encounter == active_) return entry.state;
    return EncounterState::IDLE;
}

std::vector<std::pair<EncounterPtr, EncounterState>> EncounterManager::alive_encounters() const {
    std::vector<std::pair<EncounterPtr, EncounterState>> result;
    for (const auto& entry : alive_)
        if (entry.encounter == active_) result.emplace_back(entry.encounter, entry.state);
    for (const auto& entry : alive_)
        if (entry.encounter != active_) result.emplace_back(entry.encounter, entry.state);
    return result;
}

void EncounterManager::set_current_tool(std::optional<std::string> tool_name) { current_tool_ = std::move(tool_name); }

// The pointer aims into alive_, so it is good only until create adds an entry or close erases one.
EncounterManager::AliveEntry* EncounterManager::find_alive(const std::string& id) {
    for (auto& entry : alive_)
        if (entry.encounter->id == id) return &entry;
    return nullptr;
}

EncounterPtr EncounterManager::create(const std::string& mob_name, const std::string& source, double confidence,
                                      HuntTime time) {
    auto encounter = std::make_shared<MobEncounter>();
    encounter->id = new_hunt_id();
    encounter->session_id = session_.id;
    encounter->mob_name = mob_name;
    encounter->mob_name_source = source;
    encounter->start_time = time;
    encounter->confidence = confidence;
    alive_.push_back({encounter, EncounterState::ACTIVE, time});
    return encounter;
}

// The encounter that was active before stays in alive_ with its own state and last_event, which is
// all that suspending means: it can be resumed by name, take loot or time out.
void EncounterManager::make_active(const EncounterPtr& encounter, HuntTime time) {
    active_ = encounter;
    touch(encounter, EncounterState::ACTIVE, time);
}

// Restarts the idle timer and, given a state, sets it. A closed encounter has no entry any more,
// so late loot passes through here without bringing it back to life.
void EncounterManager::touch(const EncounterPtr& encounter, std::optional<EncounterState> state, HuntTime time) {
    if (!encounter) return;
    if (auto* entry = find_alive(encounter->id)) {
        entry->last_event = time;
        if (state) entry->state = *state;
    }
}

void EncounterManager::ensure_encounter(HuntTime time) {
    if (active_) return;
    // A reading can rename only an "interpolated" placeholder. One named from primary_mob has the
    // source "user", so a different name read later starts or resumes another encounter.
    const bool named = session_.primary_mob && !session_.primary_mob->empty();
    auto encounter = create(named ? *session_.primary_mob : std::string("Unknown"), named ? "user" : "interpolated",
                            PLACEHOLDER_CONFIDENCE, time);
    make_active(encounter, time);
}

EncounterPtr EncounterManager::close_if_closing(HuntTime time) {
    if (!active_ || state() != EncounterState::CLOSING) return nullptr;
    // The copy matters: close takes a reference and resets active_, so passing active_ itself
    // would leave close holding null when it stores the encounter in recently_closed_.
    auto closed = active_;
    close(closed, time, "kill");
    return closed;
}

// Without an outcome the encounter keeps the one it has, which on_death relies on.
void EncounterManager::close(const EncounterPtr& encounter, HuntTime time, std::optional<std::string> outcome) {
    encounter->end_time = time;
    if (outcome) encounter->outcome = std::move(*outcome);
    session_.encounters.push_back(encounter);
    std::erase_if(alive_, [&](const AliveEntry& entry) { return entry.encounter == encounter; });
    health_.erase(encounter->id);
    if (active_ == encounter) active_.reset();
    // Only the last few seconds' closures can still take loot.
    forget_closed_before(time);
    recently_closed_.emplace_back(time, encounter);
}

// Entries sit in time order, so the loop stops at the first one young enough. With the window of 5
// seconds, a closure at 10.0 still counts at 14.9 and is gone at 15.0.
void EncounterManager::forget_closed_before(HuntTime time) {
    while (!recently_closed_.empty() && time - recently_closed_.front().first >= POST_KILL_LOOT_WINDOW)
        recently_closed_.pop_front();
}

void EncounterManager::record_health(const EncounterPtr& encounter, std::optional<double> health_fraction) {
    if (encounter && health_fraction) health_[encounter->id] = *health_fraction;
}

// Compares with the previous reading, not the lowest. From 0.10 to 0.90 is a rise of 0.80 and
// means another mob, while 0.25, 0.40, 0.60 rises by 0.15 and 0.20 and stays one encounter.
// Without damage dealt or an earlier reading the answer is no.
bool EncounterManager::is_new_mob(const MobEncounter& encounter, std::optional<double> health_fraction) const {
    if (!health_fraction || encounter.damage_dealt <= 0.0) return false;
    const auto recorded = health_.find(encounter.id);
    if (recorded == health_.end()) return false;
    // The small margin keeps a rise of exactly 0.3 (0.25 to 0.55 in binary fractions) below the jump.
    return *health_fraction - recorded->second > SAME_NAME_HP_JUMP + 1e-9;
}

void EncounterManager::on_hp_update(std::optional<double> health_fraction) { record_health(active_, health_fraction); }

void EncounterManager::on_mob_name_detected(const std::string& mob_name, double confidence, const std::string& source,
                                            std::optional<double> health_fraction) {
    const auto now = clock_();
    // A looted placeholder is a finished kill waiting for its last lines: the reading names the
    // next target, and the placeholder closes as any looted encounter does.
    if (active_ && active_->mob_name_source == "interpolated" && !mob_name.empty() &&
        state() != EncounterState::CLOSING) {
        encounter_manager_log().info("Adopted placeholder encounter {} → {}", short_id(active_->id), mob_name);
        active_->mob_name = mob_name;
        active_->mob_name_source = source;
        active_->confidence = std::max(active_->confidence, confidence);
        record_health(active_, health_fraction);
        touch(active_, EncounterState::ACTIVE, now);
        return;
    }
    // The same name is taken as the same mob unless its health jumped. The old encounter is then
    // suspended, not closed, so its loot can still find it.
    if (active_ && active_->mob_name == mob_name) {
        if (is_new_mob(*active_, health_fraction)) {
            encounter_manager_log().info("Same-name mob detected: HP jumped, starting new encounter ({})", mob_name);
            auto fresh = create(mob_name, source, confidence, now);
            make_active(fresh, now);
            record_health(fresh, health_fraction);
        } else {
            // No touch here: reading the same name again does not postpone the timeouts.
            active_->confidence = std::max(active_->confidence, confidence);
            record_health(active_, health_fraction);
        }
        return;
    }
    // If several suspended encounters share the name, the oldest is resumed, as alive_ is in
    // creation order. Health is not compared here; the reading just becomes the new baseline.
    for (const auto& entry : alive_) {
        if (entry.encounter != active_ && entry.encounter->mob_name == mob_name) {
            auto resumed = entry.encounter;  // make_active may touch the table entry
            make_active(resumed, now);
            resumed->confidence = std::max(resumed->confidence, confidence);
            record_health(resumed, health_fraction);
            encounter_manager_log().info("Resumed encounter {} ({})", short_id(resumed->id), mob_name);
            return;
        }
    }
    auto fresh = create(mob_name, source, confidence, now);
    make_active(fresh, now);
    record_health(fresh, health_fraction);
    encounter_manager_log().info("Started encounter {} ({})", short_id(fresh->id), mob_name);
}

EncounterPtr EncounterManager::on_damage_dealt(double amount, bool critical, std::optional<HuntTime> time,
                                               const std::optional<std::string>& tool_name) {
    const auto now = at(time);
    last_drop_.reset();  // a fight between two groups: the next one is another drop
    // Closing comes before ensure_encounter, because a hit after loot belongs to the next mob:
    // with active_ emptied, ensure_encounter opens another encounter for the shot. In the reverse
    // order active_ would be null in the lines below.
    auto closed = close_if_closing(now);
    ensure_encounter(now);
    active_->damage_dealt += amount;
    active_->shots_fired += 1;
    if (critical) active_->critical_hits += 1;
    const std::string tool = tool_name ? *tool_name : current_tool_ ? *current_tool_ : std::string("Unknown");
    auto [it, inserted] = active_->tool_stats.try_emplace(tool);
    if (inserted) it->second.tool_name = tool;
    it->second.damage_dealt += amount;
    it->second.shots_fired += 1;
    if (critical) it->second.critical_hits += 1;
    touch(active_, EncounterState::ACTIVE, now);
    return closed;
}

EncounterPtr EncounterManager::on_damage_received(double amount, std::optional<HuntTime> time) {
    const auto now = at(time);
    last_drop_.reset();
    auto closed = close_if_closing(now);
    ensure_encounter(now);
    active_->damage_taken += amount;
    touch(active_, std::nullopt, now);
    return closed;
}

// Opens no encounter and does not restart the idle timer, so a heal outside a fight is dropped.
// The avoid, miss, deflect and block counters below do the same, except on_target_avoid, which
// does both.
void EncounterManager::on_heal(double amount, std::optional<HuntTime>) {
    if (active_) active_->heals_received += amount;
}

void EncounterManager::on_player_avoid(std::optional<HuntTime>) {
    if (active_) active_->player_avoids += 1;
}

void EncounterManager::on_target_avoid(std::optional<HuntTime> time) {
    const auto now = at(time);
    ensure_encounter(now);
    active_->target_avoids += 1;
    touch(active_, std::nullopt, now);
}

void EncounterManager::on_mob_miss(std::optional<HuntTime>) {
    if (active_) active_->mob_misses += 1;
}

void EncounterManager::on_deflect(std::optional<HuntTime>) {
    if (active_) active_->deflects += 1;
}

void EncounterManager::on_block(std::optional<HuntTime>) {
    if (active_) active_->blocks += 1;
}

// Looks in three places: alive encounters with damage and no loot, latest event first; recent
// closures, newest unlooted first; then whatever is active, which may be null. If A was last hit
// at 10 s and B at 12 s, the first drop goes to B and the next separate one to A, as B then has
// loot.
EncounterPtr EncounterManager::loot_target(HuntTime now) {
    const AliveEntry* best = nullptr;
    for (const auto& entry : alive_) {
        if (entry.encounter->damage_dealt <= 0.0 || has_loot(*entry.encounter)) continue;
        if (!best || entry.last_event > best->last_event) best = &entry;  // ties keep the earlier one
    }
    if (best) return best->encounter;

    forget_closed_before(now);
    if (!recently_closed_.empty()) {
        for (auto it = recently_closed_.rbegin(); it != recently_closed_.rend(); ++it)
            if (!has_loot(*it->second)) return it->second;
        return recently_closed_.back().second;
    }
    return active_;
}

// Null leaves the choice to loot_target. Without this step, the second half of a split drop would
// pass over its receiver, which already has loot, and could go to another damaged mob.
EncounterPtr EncounterManager::continued_drop_receiver(HuntTime now,
                                                       std::optional<std::chrono::local_seconds> chat_time) {
    if (!chat_time || !last_drop_ || last_drop_->chat_time != *chat_time) return nullptr;
    auto receiver = last_drop_->receiver.lock();
    if (!receiver) return nullptr;
    for (const auto& entry : alive_)
        if (entry.encounter == receiver) return receiver;
    // A closed receiver stays one only as long as it could take post-kill loot at all.
    forget_closed_before(now);
    for (const auto& [closed_at, encounter] : recently_closed_)
        if (encounter == receiver) return receiver;
    return nullptr;
}

EncounterPtr EncounterManager::on_loot_group(double total_ped,
                                             const std::optional<std::vector<EncounterLootItem>>& items,
                                             std::optional<HuntTime> time,
                                             std::optional<std::chrono::local_seconds> chat_time) {
    const auto now = at(time);
    const std::size_t count = items ? items->size() : 0;
    // Rounding to four decimals lets nearly equal amounts match: 1.23456 and 1.23461 both become
    // 1.2346. Of the items, only the count and the first name are compared.
    LootFingerprint fingerprint{std::round(total_ped * 10000.0) / 10000.0, count,
                                count > 0 ? items->front().item_name : std::string()};
    // A skipped group does not move last_loot_time_, so repeats cannot stretch the window of 2
    // seconds: a group accepted at 10.0 blocks its copy at 11.5, but one at 12.0 counts again.
    if (last_loot_ && *last_loot_ == fingerprint && last_loot_time_ && now - *last_loot_time_ < LOOT_DEDUP_WINDOW) {
        encounter_manager_log().debug("Duplicate loot group skipped: {:.4f} PED, {} items", std::get<0>(fingerprint),
                                      count);
        return nullptr;
    }
    last_loot_ = std::move(fingerprint);
    last_loot_time_ = now;

    auto target = continued_drop_receiver(now, chat_time);
    if (!target) target = loot_target(now);
    // Without a chat time the previous drop is forgotten, so a later group cannot be joined to it.
    last_drop_ = chat_time ? std::optional<LastDrop>(LastDrop{*chat_time, target}) : std::nullopt;
    if (!target) return nullptr;
    target->loot_total_ped += total_ped;
    if (items) target->loot_items.insert(target->loot_items.end(), items->begin(), items->end());
    target->outcome = "kill";
    touch(target, EncounterState::CLOSING, now);
    encounter_manager_log().debug("Loot {:.2f} PED attributed to encounter {} ({})", total_ped, short_id(target->id),
                                  target->mob_name);
    return target;
}

EncounterPtr EncounterManager::on_death(const std::string& killed_by, std::optional<HuntTime> time) {
    if (!active_) return nullptr;
    auto encounter = active_;
    encounter->outcome = "death";
    encounter->death_count += 1;
    encounter->killed_by_mob = killed_by;
    encounter->is_open_ended = true;
    // The killer's name replaces only "Unknown"; a name already known stays, and killed_by_mob may
    // then differ from it.
    if (encounter->mob_name == "Unknown" && !killed_by.empty()) {
        encounter->mob_name = killed_by;
        encounter->mob_name_source = "death_message";
    }
    close(encounter, at(time), std::nullopt);
    return encounter;
}

std::vector<EncounterPtr> EncounterManager::check_timeout() {
    std::vector<EncounterPtr> closed;
    if (alive_.empty()) return closed;
    const auto now = clock_();
    // Collected first and closed afterwards, because close erases from alive_ and would invalidate
    // the loop over it.
    std::vector<std::pair<EncounterPtr, std::string>> due;
    for (const auto& entry : alive_) {
        const auto& encounter = entry.encounter;
        // Measured from the start, so steady events cannot hold an encounter open past this limit.
        // The other two limits count from the last event.
        if (now - encounter->start_time > max_duration_) {
            encounter_manager_log().warning("Encounter {} exceeded max duration ({:.0f}s), force closing",
                                            short_id(encounter->id), seconds_between(encounter->start_time, now));
            due.emplace_back(encounter, "timeout");
        } else if (entry.state == EncounterState::CLOSING && now - entry.last_event > loot_close_timeout_) {
            // Loot has already arrived, so the quiet time only marks the end of the drop and the
            // outcome is a kill.
            due.emplace_back(encounter, "kill");
        } else if (entry.state == EncounterState::ACTIVE && now - entry.last_event > close_timeout_) {
            due.emplace_back(encounter, "timeout");
        }
    }
    for (auto& [encounter, outcome] : due) {
        close(encounter, now, std::move(outcome));
        closed.push_back(encounter);
    }
    return closed;
}

std::vector<EncounterPtr> EncounterManager::force_close() {
    const auto now = clock_();
    std::vector<EncounterPtr> closed;
    // Copied before closing for the same reason as in check_timeout.
    for (const auto& entry : alive_) closed.push_back(entry.encounter);
    for (const auto& encounter : closed) close(encounter, now, "force_closed");
    return closed;
}

}  // namespace quillane
