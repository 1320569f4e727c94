#include "app/db_prune.h"

#include "core/logging.h"
#include "core/text_format.h"
#include "core/threads.h"

namespace quillane {

std::string format_prune_counts(const PruneCounts& counts) {
    std::string text;
    for (const auto& [table, rows] : counts) {
        if (!text.empty()) text += ", ";
        text += table + ": " + format_thousands(rows);
    }
    return text;
}

bool vacuum_needed(const PruneCounts& counts) {
    std::int64_t total = 0;
    for (const auto& entry : counts) total += entry.second;
    return total > VACUUM_ROW_THRESHOLD;
}

void run_db_prune(const std::function<PruneCounts()>& prune, const std::function<void()>& vacuum) {
    const auto& log = get_logger("App");
    // A store that cannot be written now (read-only, locked, full) keeps its old rows: the prune
    // is one warning, and the next start tries again. Nothing of it may end in a crash report.
    PruneCounts counts;
    try {
        counts = prune();
    } catch (const std::exception& e) {
        log.warning("Pruning old data failed ({}); it is tried again at the next start", excerpt(e.what()));
        return;
    }
    if (counts.empty()) return;
    log.info("Pruned old data: {}", format_prune_counts(counts));
    if (vacuum_needed(counts)) {
        log.info("Running VACUUM to reclaim disk space...");
        try {
            vacuum();
        } catch (const std::exception& e) {
            log.warning("VACUUM failed ({}); the space is reclaimed at a later start", excerpt(e.what()));
            return;
        }
        log.info("VACUUM complete");
    }
}

std::jthread start_db_prune_thread(std::function<PruneCounts()> prune, std::function<void()> vacuum) {
    return start_jthread("db-prune", [prune = std::move(prune), vacuum = std::move(vacuum)](std::stop_token) {
        run_db_prune(prune, vacuum);
    });
}

}  // namespace quillane
