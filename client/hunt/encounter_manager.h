#pragma once
// Decides which mob encounter each combat event and each loot drop belongs to, from the mob name
// read on screen, the target's health fraction and timing. Several encounters may be alive: the
// active one receives combat, the others are suspended until resumed, looted late or timed out.
//
// No lock of its own: the hunt tracker serialises every call with every reader of the session.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "hunt/hunt_clock.h"
#include "hunt/hunt_session.h"

namespace quillane {

class SharedConfig;

enum class EncounterState { IDLE, ACTIVE, CLOSING };

// "IDLE", "ACTIVE" or "CLOSING", as the session summary shows it.
std::string_view state_name(EncounterState state);

class EncounterManager {
public:
    static constexpr std::chrono::seconds LOOT_DEDUP_WINDOW{2};
    static constexpr std::chrono::seconds POST_KILL_LOOT_WINDOW{5};
    static constexpr double SAME_NAME_HP_JUMP = 0.3;
    static constexpr double PLACEHOLDER_CONFIDENCE = 0.5;

    // Reads the three timeouts once. The session receives every encounter that closes.
    EncounterManager(const SharedConfig& config, HuntSession& session, HuntClock clock = system_hunt_clock());

    EncounterState state() const;
    EncounterPtr current_encounter() const { return active_; }
    // The active encounter first, then the rest in creation order.
    std::vector<std::pair<EncounterPtr, EncounterState>> alive_encounters() const;
    const std::optional<std::string>& current_tool() const { return current_tool_; }

    void set_current_tool(std::optional<std::string> tool_name);
    void on_hp_update(std::optional<double> health_fraction);
    void on_mob_name_detected(const std::string& mob_name, double confidence = 1.0, const std::string& source = "ocr",
                              std::optional<double> health_fraction = {});

    // Each returns the encounter that the call closed, if any.
    // The shot counts for the tool it was attributed to; without one, for the current tool
    // ("Unknown" when none is known).
    EncounterPtr on_damage_dealt(double amount, bool critical = false, std::optional<HuntTime> time = {},
                                 const std::optional<std::string>& tool_name = {});
    EncounterPtr on_damage_received(double amount, std::optional<HuntTime> time = {});

    void on_heal(double amount, std::optional<HuntTime> time = {});
    void on_player_avoid(std::optional<HuntTime> time = {});
    void on_target_avoid(std::optional<HuntTime> time = {});
    void on_mob_miss(std::optional<HuntTime> time = {});
    void on_deflect(std::optional<HuntTime> time = {});
    void on_block(std::optional<HuntTime> time = {});

    // The encounter that received the loot; null when the group was a duplicate or found no target.
    // `chat_time` is the time stamp of the group's chat lines: a group of the same chat time as the
    // one accepted before it, with no damage between them, is the rest of that drop and goes where
    // that one went.
    EncounterPtr on_loot_group(double total_ped, const std::optional<std::vector<EncounterLootItem>>& items = {},
                               std::optional<HuntTime> time = {},
                               std::optional<std::chrono::local_seconds> chat_time = {});
    // The encounter closed by the death; null without an active encounter.
    EncounterPtr on_death(const std::string& killed_by, std::optional<HuntTime> time = {});

    // Encounters closed by their timeouts, in creation order.
    std::vector<EncounterPtr> check_timeout();
    // Closes everything alive with outcome "force_closed".
    std::vector<EncounterPtr> force_close();

private:
    struct AliveEntry {
        EncounterPtr encounter;
        EncounterState state;
        HuntTime last_event;
    };
    using LootFingerprint = std::tuple<double, std::size_t, std::string>;

    HuntTime at(std::optional<HuntTime> time) const { return time ? *time : clock_(); }
    AliveEntry* find_alive(const std::string& id);
    EncounterPtr create(const std::string& mob_name, const std::string& source, double confidence, HuntTime time);
    void make_active(const EncounterPtr& encounter, HuntTime time);
    void touch(const EncounterPtr& encounter, std::optional<EncounterState> state, HuntTime time);
    void ensure_encounter(HuntTime time);
    EncounterPtr close_if_closing(HuntTime time);
    void close(const EncounterPtr& encounter, HuntTime time, std::optional<std::string> outcome);
    void record_health(const EncounterPtr& encounter, std::optional<double> health_fraction);
    bool is_new_mob(const MobEncounter& encounter, std::optional<double> health_fraction) const;
    EncounterPtr loot_target(HuntTime now);
    EncounterPtr continued_drop_receiver(HuntTime now, std::optional<std::chrono::local_seconds> chat_time);

    HuntSession& session_;
    HuntClock clock_;
    HuntTime::duration close_timeout_{};
    HuntTime::duration loot_close_timeout_{};
    HuntTime::duration max_duration_{};

    std::optional<std::string> current_tool_;
    EncounterPtr active_;
    std::vector<AliveEntry> alive_;         // creation order
    std::map<std::string, double> health_;  // encounter id -> last health fraction
    std::optional<LootFingerprint> last_loot_;
    std::optional<HuntTime> last_loot_time_;
    // The chat time of the last accepted group and where it went, until the next damage: the game
    // writes one drop under one time stamp, and a read of the log between its lines splits it.
    struct LastDrop {
        std::chrono::local_seconds chat_time;
        std::weak_ptr<MobEncounter> receiver;
    };
    std::optional<LastDrop> last_drop_;
    std::deque<std::pair<HuntTime, EncounterPtr>> recently_closed_;  // close order, which is time order
    void forget_closed_before(HuntTime time);
};

}  // namespace quillane
