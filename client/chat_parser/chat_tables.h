#pragma once
// The chat engine's tables in the one store: globals and trade messages (which the uploader drains
// as its queue), loot, tier increases, enhancer breaks, skill gains as read, the two legacy kinds,
// and the single saved position in the chat log. Its ChatStore side is what the handlers and the
// watcher write through.
//
// A batch run there is a held run of the store (Database::begin_held_batch): the rows are kept
// here, in the order they came, and written with the position at commit_batch as one engine
// transaction, so a rollback takes back only the reader's own rows and nothing another thread (or
// a subscriber on the reader's thread) writes meanwhile joins them. A row is checked for what the
// tables refuse (a NaN in a NOT NULL column, a text over the engine's limit) when it is handed
// over, so that its refusal reaches the handler that stored it as a direct write's would. Outside
// a run every write goes to the store at once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat_parser/chat_rows.h"
#include "chat_parser/chat_store.h"
#include "core/store/store_tables.h"

namespace quillane {

// What a held run keeps (chat_tables.cpp).
namespace chat_held {
enum class Kind : std::uint8_t;
struct Insert;
}  // namespace chat_held

class ChatTables : public ChatStore, public StoreTables {
public:
    explicit ChatTables(Database& db);
    ~ChatTables() override;
    ChatTables(const ChatTables&) = delete;
    ChatTables& operator=(const ChatTables&) = delete;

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

    // The ChatStore's runs are held runs of the store (see above), and its clearing is the store's.
    // A run may be begun again inside itself; the outermost end_batch ends it.
    void begin_batch() override;
    // Writes the rows kept since the last commit and the last saved position as one unit. A row
    // the engine refuses there after all is skipped and counted (rows_refused_at_commit); a
    // failure of the store itself raises, and the kept rows are gone.
    void commit_batch() override;
    void rollback_batch() override;
    void end_batch() override;
    std::uint64_t rows_refused_at_commit() const override;
    void clear_parsed_data() override;

private:
    struct HeldRows;
    bool holding() const;  // under the lock
    HeldRows& held();      // under the lock, while holding()
    // The kept rows and the position, inside the commit's unit.
    void write_held_rows();
    void write_held_loot();
    template <class Row>
    void write_held_kind(chat_held::Kind kind, const chat_held::Insert& insert, const Row* rows, std::size_t count);

    std::unique_ptr<HeldRows> held_;  // made at the first batch run; under the lock
};

}  // namespace quillane
