// The grouping both views show (months, days, labels and status lines) and the retry list of
// pending clip thumbnails, driven by hand.
#include "gallery/gallery_grouping.h"

#include <gtest/gtest.h>

#include "gallery/gallery_fixtures.h"
#include "gallery/pending_retries.h"

namespace quillane {
namespace {

using testing::local_time;

// Drives two pieces of plain logic by hand, with no window or timer. Capture times go in as
// seconds and come out as months, then as the days of one month holding indexes into the given
// list, and the labels are built from those results. The retry list works in rounds: take_round
// hands out paths, the caller answers with succeeded or failed, and a path that keeps failing ends
// up in give_up. Clearing the list changes the generation, which tells a new list from an earlier
// one.
TEST(GalleryGrouping, MonthsComeNewestFirstWithTheirCountsAndTexts) {
    // The last minute of January 31 and the first second of December 1 sit at the edges of their
    // months, so they check that months are cut in local time.
    const std::vector<double> mtimes{local_time(2025, 3, 7, 13), local_time(2025, 3, 7), local_time(2025, 3, 1),
                                     local_time(2025, 1, 31, 23, 59), local_time(2024, 12, 1, 0, 0, 1)};
    const auto months = count_months(mtimes);
    ASSERT_EQ(months.size(), 3u);
    EXPECT_EQ(months[0].month, (YearMonth{2025, 3}));
    EXPECT_EQ(months[0].count, 3);
    EXPECT_EQ(months[2].month, (YearMonth{2024, 12}));
    EXPECT_EQ(month_entry_text(months[0]), "Mar 2025  (3)");
    EXPECT_EQ(month_entry_tooltip(months[0]), "Mar 2025 \u2014 3 captures");
    EXPECT_EQ(month_entry_tooltip(months[1]), "Jan 2025 \u2014 1 capture");
    EXPECT_EQ(month_long_label(months[2].month), "December 2024");

    struct Case {
        int count;
        YearMonth month;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{12, {2025, 3}, "12 items in March 2025"},
                                           {1, {2025, 9}, "1 item in September 2025"},
                                           {0, {2025, 3}, "0 items"}})
        EXPECT_EQ(month_status_text(c.count, c.month), c.text);
}

TEST(GalleryGrouping, TheChosenMonthStaysWhileItHasItemsElseTheNewest) {
    const std::vector<MonthCount> months{{{2025, 3}, 2}, {{2025, 1}, 5}};
    EXPECT_EQ(choose_month(months, YearMonth{2025, 1}), (YearMonth{2025, 1}));
    // June 2024 has no entry, so the choice falls back to the first month of the list, which is
    // the newest.
    EXPECT_EQ(choose_month(months, YearMonth{2024, 6}), (YearMonth{2025, 3}));
    EXPECT_EQ(choose_month(months, std::nullopt), (YearMonth{2025, 3}));
    EXPECT_EQ(choose_month({}, YearMonth{2025, 1}), std::nullopt);
}

TEST(GalleryGrouping, DaysOfAMonthAreHeadedAndKeepTheListsOrder) {
    const std::vector<double> mtimes{local_time(2025, 3, 7, 18), local_time(2025, 2, 28), local_time(2025, 3, 7, 9),
                                     local_time(2025, 3, 1, 0, 0, 0)};
    const auto days = group_days(mtimes, {2025, 3});
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].key, "2025-03-07");
    EXPECT_EQ(days[0].heading, "Friday, March 07");
    // These are positions in mtimes: 0 and 2 are the two March 7 entries, and the February entry
    // at 1 is left out.
    EXPECT_EQ(days[0].items, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(days[1].heading, "Saturday, March 01");
    EXPECT_EQ(days[1].items, (std::vector<std::size_t>{3}));
    EXPECT_TRUE(group_days(mtimes, {2025, 4}).empty());
    EXPECT_EQ(local_day_key(mtimes[1]), "2025-02-28");
}

TEST(PendingRetries, AClipThatNeverGivesAFrameGivesUpAtTheThirtyFirstRound) {
    PendingRetries retries;
    EXPECT_TRUE(retries.add("/c/a.mp4"));
    EXPECT_FALSE(retries.add("/c/a.mp4")) << "one entry per tile";
    retries.add("/c/b.mp4");
    // b.mp4 succeeds in round 1 and leaves, so later rounds offer a.mp4 alone. It fails each time
    // and is still offered in round MAX_RETRIES; the round after that gives it up and empties the
    // list.
    for (int round = 1; round <= PendingRetries::MAX_RETRIES; ++round) {
        auto r = retries.take_round();
        ASSERT_EQ(r.retry.size(), round == 1 ? 2u : 1u) << round;
        EXPECT_TRUE(r.give_up.empty());
        for (const auto& path : r.retry) {
            if (path == "/c/b.mp4") retries.succeeded(path);
            else retries.failed(path);
        }
    }
    auto last = retries.take_round();
    EXPECT_TRUE(last.retry.empty());
    EXPECT_EQ(last.give_up, std::vector<std::string>{"/c/a.mp4"});
    EXPECT_TRUE(retries.empty());
}

TEST(PendingRetries, ANewListIsANewGenerationAndIgnoresOldAnswers) {
    PendingRetries retries;
    retries.add("/c/a.mp4");
    const auto first = retries.take_round();
    retries.clear();
    EXPECT_NE(retries.generation(), first.generation);
    // This answer belongs to the round taken before clear, so it must not bring the path back into
    // the new list.
    retries.failed("/c/a.mp4");
    EXPECT_TRUE(retries.empty());
    retries.add("/c/a.mp4");
    EXPECT_EQ(retries.take_round().retry.size(), 1u);
}

}  // namespace
}  // namespace quillane
