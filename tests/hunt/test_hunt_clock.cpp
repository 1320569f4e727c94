#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hunt/hunt_clock.h"
#include "hunt/hunt_id.h"

namespace quillane {
namespace {

using namespace std::chrono;

TEST(HuntClock, IsoTextRoundTripsWithAndWithoutFraction) {
    const HuntTime whole = HuntTime{sys_days{2026y / 1 / 2}} + 3h + 4min + 5s;
    EXPECT_EQ(to_iso(whole), "2026-01-02T03:04:05");
    EXPECT_EQ(parse_iso("2026-01-02T03:04:05"), whole);

    const HuntTime fraction = whole + 120us;
    EXPECT_EQ(to_iso(fraction), "2026-01-02T03:04:05.000120");
    EXPECT_EQ(parse_iso(to_iso(fraction)), fraction);
}

TEST(HuntClock, ParseAcceptsStoredVariantsAndRejectsOthers) {
    const auto expected = parse_iso("2026-03-04T10:11:12");
    ASSERT_TRUE(expected);
    EXPECT_EQ(parse_iso("2026-03-04 10:11:12"), expected);
    EXPECT_EQ(parse_iso("2026-03-04T10:11:12+00:00"), expected);
    EXPECT_EQ(parse_iso("2026-03-04T10:11:12Z"), expected);
    EXPECT_EQ(parse_iso("2026-03-04T10:11:12.5"), *expected + 500ms);
    for (const char* bad :
         {"", "2026-03-04", "2026-13-04T10:11:12", "2026-03-04T10:11:12+02:00", "yesterday", "2026-03-04T10:11:12."})
        EXPECT_FALSE(parse_iso(bad)) << bad;
}

// Ids are keys of the store's tables: made in time order, so each insert lands at the end of its
// index instead of on a random page. 20,000 in a row overrun the per-millisecond counter.
TEST(HuntId, IsCanonicalTimeOrderedAndUnique) {
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::vector<std::string> ids;
    for (int i = 0; i < 20000; ++i) ids.push_back(new_hunt_id());
    for (const auto& id : {ids.front(), ids[10000], ids.back()}) EXPECT_TRUE(std::regex_match(id, shape)) << id;
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
    // The first 48 bits are the time in milliseconds.
    const auto millis = std::stoull(ids.back().substr(0, 8) + ids.back().substr(9, 4), nullptr, 16);
    const auto now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
    EXPECT_LE(std::llabs(static_cast<long long>(millis) - now.count()), 60'000);
}

}  // namespace
}  // namespace quillane
