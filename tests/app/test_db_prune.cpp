/*
 * Tests run_db_prune with two callbacks in place of a store: the first returns the rows removed
 * per table, the second stands for the vacuum. The function logs the counts, vacuums when their
 * sum is large enough, and turns an exception from either callback into a warning.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "app/db_prune.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

TEST(DbPrune, VacuumsOnlyAboveTenThousandRows) {
    struct Case {
        PruneCounts counts;
        bool vacuum;
        std::string logged;
    };
    // The limit applies to the sum over the tables and is exclusive: 6,000 + 4,000 = 10,000 does
    // not vacuum, while 10,001 does. With no counts nothing is logged at all.
    const std::vector<Case> cases{
        {{}, false, ""},
        {{{"globals", 6000}, {"trade_messages", 4000}},
         false,
         "Pruned old data: globals: 6,000, trade_messages: 4,000"},
        {{{"globals", 10001}}, true, "Pruned old data: globals: 10,001"},
    };
    for (const auto& c : cases) {
        testing::LogCapture logs;
        int vacuums = 0;
        run_db_prune([&] { return c.counts; }, [&] { ++vacuums; });
        EXPECT_EQ(vacuums, c.vacuum ? 1 : 0);
        if (c.logged.empty()) {
            EXPECT_TRUE(logs.messages().empty());
        } else {
            EXPECT_TRUE(logs.contains(c.logged));
        }
        EXPECT_EQ(logs.contains("Running VACUUM to reclaim disk space..."), c.vacuum);
        EXPECT_EQ(logs.contains("VACUUM complete"), c.vacuum);
    }
}

// A store that cannot be written (a read-only file, a lock held elsewhere, a full disk): one
// warning, no error that would end the thread in a crash report, and the next start tries again.
TEST(DbPrune, AFailedPruneOrVacuumIsOneWarning) {
    struct Case {
        const char* name;
        bool prune_fails;
        const char* warning;
    };
    const std::vector<Case> cases{
        {"prune", true, "Pruning old data failed (attempt to write a readonly database); it is tried again"},
        {"vacuum", false, "VACUUM failed (attempt to write a readonly database)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture logs;
        const auto refuse = [] { throw std::runtime_error("attempt to write a readonly database"); };
        EXPECT_NO_THROW(run_db_prune(
            [&]() -> PruneCounts {
                if (c.prune_fails) refuse();
                // 20,000 rows is above the limit, so the second case gets as far as the vacuum,
                // which then throws.
                return {{"combat_events", 20000}};
            },
            refuse));
        EXPECT_TRUE(logs.contains(c.warning, LogLevel::Warning));
        // In the first case the vacuum callback would throw too, so a single warning also shows
        // that a failed prune ends the run before the vacuum.
        EXPECT_EQ(logs.messages(LogLevel::Warning).size(), 1u);
        EXPECT_FALSE(logs.contains("VACUUM complete"));
    }
}

}  // namespace
}  // namespace quillane
