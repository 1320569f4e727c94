#pragma once
// The chat engine's tables in the one store: globals and trade messages (which the uploader drains
// as its queue), loot, tier increases, enhancer breaks, skill gains as read, the two legacy kinds,
// and the single saved position in the chat log. Its ChatStore side is what the handlers and the
// watcher write through; a batch run there is the store's held run (Database::begin_held_batch).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat_parser/chat_rows.h"
#include "chat_parser/chat_store.h"
#include "core/store/store_tables.h"

namespace quillane {

class ChatTables : public ChatStore, public StoreTables {
public:
    explicit ChatTables(Database& db) : StoreTables(db) {}

    // The position saved for file_path exactly; a position of another file gives absent.
    std::optional<ParserState> get_parser_state(const std::string& file_path) override;
    // The one position row, replaced whole (an absent hash stores null).
    void save_parser_state(const std::string& file_path, std::int64_t byte_offset, std::int64_t last_line_number,
                           const std::optional<std::string>& file_hash = std::nullopt) override;
    // A global equal in timestamp, type, player, target and value to a stored one is ignored.
    void insert_global(const GlobalEvent& global) override;
    // A message equal in all four columns to a stored one is ignored.
    void insert_trade_message(const std::string& timestamp, const std::string& channel, const std::string& username,
                              const std::string& message) override;
    // All rows or none; an empty list issues no statement.
    void insert_loot_events(const std::vector<LootEventRow>& rows) override;
    void insert_tier_increase(const std::string& timestamp, const std::string& item_name, double tier) override;
    void insert_enhancer_break(const std::string& timestamp, const std::string& enhancer_name,
                               const std::string& item_name, std::int64_t remaining, double shrapnel_ped) override;
    // A gain as the chat log tells it (Unix seconds); the skill store sums and reads them.
    void insert_skill_gain(std::int64_t ts, std::int64_t skill_id, double amount) override;
    void insert_named_skill_gain(std::int64_t ts, const std::string& skill_name, double amount) override;
    void resolve_named_skill_gains() override;
    // Legacy tables; nothing in the program writes them any more.
    void insert_combat_event(const std::string& timestamp, const std::string& event_type,
                             std::optional<double> amount = std::nullopt,
                             const std::optional<std::string>& session_id = std::nullopt);
    std::int64_t insert_loot_group(const std::string& timestamp, double total_value,
                                   const std::vector<LootGroupItemRow>& items,
                                   const std::optional<std::string>& session_id = std::nullopt);
    // loot_events rows with from_ts <= timestamp <= to_ts (texts), by timestamp then id.
    std::vector<RowRecord> get_loot_events_in_range(const std::string& from_ts, const std::string& to_ts);
    // Globals newer than the local time less the given minutes, by timestamp.
    std::vector<GlobalRecord> get_recent_globals(int minutes = 5);

    // The globals and trade messages still queued for upload (the importer counts them before and
    // after a run). max_age_hours > 0 counts only trade messages stamped at or after now less that
    // many hours (local chat time); 0 means no limit.
    std::int64_t count_globals();
    std::int64_t count_trades(int max_age_hours = 0);
    // The cutoff text of that age limit at now; empty for no limit.
    static std::string trade_cutoff(WallClock::time_point now, int max_age_hours);

    // The ChatStore's runs are held runs of the store, and its clearing is the store's.
    void begin_batch() override;
    void commit_batch() override;
    void rollback_batch() override;
    void end_batch() override;
    void clear_parsed_data() override;
};

}  // namespace quillane
