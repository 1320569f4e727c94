#include <gtest/gtest.h>

#include <regex>
#include <set>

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

TEST(HuntId, IsCanonicalVersionFourAndUnique) {
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto id = new_hunt_id();
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace quillane
