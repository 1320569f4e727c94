/*
 * Lets code written against ChatStore work on a Database without knowing that class. The object
 * holds only a reference, and its overrides are defined in the source file, where Database is a
 * complete type.
 */
#pragma once
// The chat engine's store operations on the program's one Database.
#include "chat_parser/chat_store.h"

namespace quillane {

// A forward declaration is enough for a reference member and keeps core/database.h out of the
// files that include this one.
class Database;

class DatabaseChatStore : public ChatStore {
public:
    // The Database is borrowed, not owned, and must outlive this object. explicit prevents a
    // Database from silently turning into a store.
    explicit DatabaseChatStore(Database& db) : db_(db) {}

    void insert_skill_gain(std::int64_t ts, std::int64_t skill_id, double amount) override;
    void insert_loot_events(const std::vector<LootEventRow>& rows) override;
    void insert_tier_increase(const std::string& timestamp, const std::string& item_name, double tier) override;
    void insert_enhancer_break(const std::string& timestamp, const std::string& enhancer_name,
                               const std::string& item_name, std::int64_t remaining, double shrapnel_ped) override;
    void insert_global(const std::string& timestamp, std::string_view global_type, const std::string& player_name,
                       const std::string& target_name, double value, const std::string& value_unit,
                       const std::optional<std::string>& location, bool is_hof, bool is_ath) override;
    void insert_trade_message(const std::string& timestamp, const std::string& channel, const std::string& username,
                              const std::string& message) override;
    std::optional<ParserState> get_parser_state(const std::string& file_path) override;
    void save_parser_state(const std::string& file_path, std::int64_t byte_offset, std::int64_t last_line_number,
                           const std::optional<std::string>& file_hash) override;
    void begin_batch() override;
    void commit_batch() override;
    void rollback_batch() override;
    void end_batch() override;
    void clear_parsed_data() override;

private:
    // Being a reference, it cannot be pointed at another Database after construction.
    Database& db_;
};

}  // namespace quillane
