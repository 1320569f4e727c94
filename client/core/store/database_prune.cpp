// Removing data in bulk: the start-up prune, compaction, and the clearing before a full reparse.
#include "core/iso_time.h"
#include "core/store/database.h"
#include "core/store/sqlite_connection.h"

namespace quillane {

std::vector<std::pair<std::string, std::int64_t>> Database::prune_old_data() {
    auto guard = lock();
    // The service no longer takes trade messages older than this.
    const std::string cutoff = format_chat_time(now() - std::chrono::hours(48));
    std::vector<std::pair<std::string, std::int64_t>> counts;
    transaction([&] {
        auto note = [&](const char* table, std::int64_t rows) {
            if (rows > 0) counts.emplace_back(table, rows);
        };
        note("trade_messages", conn_->update("DELETE FROM trade_messages WHERE timestamp < ?", cutoff));
        note("combat_events", conn_->update("DELETE FROM combat_events"));
        note("loot_items", conn_->update("DELETE FROM loot_items"));
        note("loot_groups", conn_->update("DELETE FROM loot_groups"));
    });
    return counts;
}

void Database::vacuum() {
    auto guard = lock();
    if (depth_ > 0) throw OperationalError(1, "cannot VACUUM from within a transaction");
    commit_batch_group();
    conn_->exec("VACUUM");
}

void Database::clear_parsed_data() {
    auto guard = lock();
    transaction([&] {
        conn_->exec(
            "DELETE FROM loot_items;"
            "DELETE FROM loot_groups;"
            "DELETE FROM combat_events;"
            // The sums would count re-read gains a second time: they go with the raw gains.
            "DELETE FROM skill_gains;"
            "DELETE FROM skill_gains_by_name;"
            "DELETE FROM skill_gains_hourly;"
            "DELETE FROM skill_gains_daily;"
            "DELETE FROM skill_gains_rollup_state;"
            "DELETE FROM enhancer_breaks;"
            "DELETE FROM tier_increases;"
            "DELETE FROM loot_events;"
            // A capture keeps its global; the re-read line matches it and is ignored.
            "DELETE FROM globals WHERE id NOT IN (SELECT global_id FROM screenshots WHERE global_id IS NOT NULL);"
            "DELETE FROM trade_messages;");
    });
}

}  // namespace quillane
