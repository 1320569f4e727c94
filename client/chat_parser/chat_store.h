#pragma once
// The store operations the chat engine uses, under the names the store gives them. The program's
// implementation is the chat engine's own tables in the one Database (ChatTables); tests and the
// benchmark may put their own behind it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat_parser/chat_records.h"
#include "chat_parser/chat_rows.h"

namespace quillane {

class ChatStore {
public:
    virtual ~ChatStore() = default;

    virtual void insert_skill_gain(std::int64_t ts, std::int64_t skill_id, double amount) = 0;
    // A gain kept by skill name while there is no skill id table, and the move of those gains to
    // their ids once there is one.
    virtual void insert_named_skill_gain(std::int64_t ts, const std::string& skill_name, double amount) = 0;
    virtual void resolve_named_skill_gains() = 0;
    virtual void insert_loot_events(const std::vector<LootEventRow>& rows) = 0;
    virtual void insert_tier_increase(const std::string& timestamp, const std::string& item_name, double tier) = 0;
    virtual void insert_enhancer_break(const std::string& timestamp, const std::string& enhancer_name,
                                       const std::string& item_name, std::int64_t remaining, double shrapnel_ped) = 0;
    virtual void insert_global(const GlobalEvent& global) = 0;
    virtual void insert_trade_message(const std::string& timestamp, const std::string& channel,
                                      const std::string& username, const std::string& message) = 0;

    // Reading position and bulk runs, for the watcher. Between begin_batch and end_batch writes are
    // durable only once commit_batch returns: the watcher saves the position of its last line and
    // commits, so that rows and the position that covers them are kept together or not at all.
    // end_batch discards what was not committed, as rollback_batch does. A rollback takes back
    // only the run's own writes.
    virtual std::optional<ParserState> get_parser_state(const std::string& file_path) = 0;
    virtual void save_parser_state(const std::string& file_path, std::int64_t byte_offset,
                                   std::int64_t last_line_number, const std::optional<std::string>& file_hash) = 0;
    virtual void begin_batch() = 0;
    virtual void commit_batch() = 0;
    virtual void rollback_batch() = 0;
    virtual void end_batch() = 0;
    // Rows refused for what they are when a commit wrote them (a store that checks rows only then).
    virtual std::uint64_t rows_refused_at_commit() const { return 0; }
    virtual void clear_parsed_data() = 0;
};

}  // namespace quillane
