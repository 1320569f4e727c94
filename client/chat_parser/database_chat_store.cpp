/*
 * Passes the chat engine's store calls straight to the Database behind db_. Nothing is checked,
 * converted or cached here, so values must arrive in the form the database expects, and whatever
 * it throws reaches the caller. The batch calls belong together: begin_batch opens a held batch
 * and end_batch ends it.
 */
#include "chat_parser/database_chat_store.h"

#include "core/database.h"

namespace quillane {

// ts is an integer time, unlike the text timestamps of the other inserts.
void DatabaseChatStore::insert_skill_gain(std::int64_t ts, std::int64_t skill_id, double amount) {
    db_.insert_skill_gain(ts, skill_id, amount);
}

// The rows go down in one call, an empty list included.
void DatabaseChatStore::insert_loot_events(const std::vector<LootEventRow>& rows) { db_.insert_loot_events(rows); }

void DatabaseChatStore::insert_tier_increase(const std::string& timestamp, const std::string& item_name,
                                             double tier) {
    db_.insert_tier_increase(timestamp, item_name, tier);
}

void DatabaseChatStore::insert_enhancer_break(const std::string& timestamp, const std::string& enhancer_name,
                                              const std::string& item_name, std::int64_t remaining,
                                              double shrapnel_ped) {
    db_.insert_enhancer_break(timestamp, enhancer_name, item_name, remaining, shrapnel_ped);
}

// value is passed in the unit named by value_unit, without conversion; an absent location stays
// absent.
void DatabaseChatStore::insert_global(const std::string& timestamp, std::string_view global_type,
                                      const std::string& player_name, const std::string& target_name, double value,
                                      const std::string& value_unit, const std::optional<std::string>& location,
                                      bool is_hof, bool is_ath) {
    db_.insert_global(timestamp, global_type, player_name, target_name, value, value_unit, location, is_hof, is_ath);
}

void DatabaseChatStore::insert_trade_message(const std::string& timestamp, const std::string& channel,
                                             const std::string& username, const std::string& message) {
    db_.insert_trade_message(timestamp, channel, username, message);
}

std::optional<ParserState> DatabaseChatStore::get_parser_state(const std::string& file_path) {
    return db_.get_parser_state(file_path);
}

void DatabaseChatStore::save_parser_state(const std::string& file_path, std::int64_t byte_offset,
                                          std::int64_t last_line_number, const std::optional<std::string>& file_hash) {
    // The database takes one more optional value, before the hash, that ChatStore has no parameter
    // for; it is passed as absent.
    db_.save_parser_state(file_path, byte_offset, last_line_number, std::nullopt, file_hash);
}

// Begin and end use the database's held-batch pair, while commit and rollback go to its plain
// calls; keep the pair matched when changing either.
void DatabaseChatStore::begin_batch() { db_.begin_held_batch(); }
void DatabaseChatStore::commit_batch() { db_.commit_batch(); }
void DatabaseChatStore::rollback_batch() { db_.rollback_batch(); }
void DatabaseChatStore::end_batch() { db_.end_held_batch(); }
void DatabaseChatStore::clear_parsed_data() { db_.clear_parsed_data(); }

}  // namespace quillane
