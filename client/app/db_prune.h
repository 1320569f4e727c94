#pragma once
// The start-up pruning of old rows, run once on the "db-prune" thread.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillane {

// Rows deleted per table, in the order the tables were pruned; only tables with deletions.
using PruneCounts = std::vector<std::pair<std::string, std::int64_t>>;

// More than this many deleted rows in total makes the prune reclaim space with a vacuum.
inline constexpr std::int64_t VACUUM_ROW_THRESHOLD = 10'000;

// "globals: 12,345, trade_messages: 7"
std::string format_prune_counts(const PruneCounts& counts);

bool vacuum_needed(const PruneCounts& counts);

// Prunes, logs what went, and vacuums when enough rows went. Runs on the calling thread. A prune
// or vacuum that fails is one warning and no error: the next start runs it again.
void run_db_prune(const std::function<PruneCounts()>& prune, const std::function<void()>& vacuum);

// The same on the "db-prune" thread, which the caller owns; returns at once.
std::jthread start_db_prune_thread(std::function<PruneCounts()> prune, std::function<void()> vacuum);

}  // namespace quillane
