#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillane
