// The cooldown text of missions: units in their order, singular for 1, anything else "-".
#include <gtest/gtest.h>

#include "data/mission_cooldown.h"

namespace quillane::wiki {

// One table drives the whole check. The order of keys in the object must not reach the text, and a
// zero, a null, a string or an unknown unit such as weeks adds nothing, so an input with no usable
// unit left reads "-".
TEST(MissionCooldown, UnitsInOrderSingularForOneAndDashForAnythingElse) {
    struct Case {
        Json cooldown;
        const char* text;
    };
    const Case cases[] = {
        {Json{{"days", 1}}, "1 day"},
        {Json{{"hours", 2}, {"minutes", 1}}, "2 hours, 1 minute"},
        {Json{{"seconds", 30}, {"days", 1}, {"hours", 12}}, "1 day, 12 hours, 30 seconds"},
        {Json{{"minutes", 30}}, "30 minutes"},
        {Json{{"hours", 1.5}}, "1.5 hours"},
        {Json{{"days", 0}, {"hours", nullptr}, {"weeks", 2}}, "-"},
        {Json{{"hours", "2"}}, "-"},
        {Json::object(), "-"},
        {Json("Daily"), "-"},
        {Json(3600), "-"},
        {Json::array({1}), "-"},
        {Json(), "-"},
    };
    // The dumped input names the failing case, since all cases fail at this same line.
    for (const Case& test : cases) EXPECT_EQ(format_cooldown(test.cooldown), test.text) << test.cooldown.dump();
}

}  // namespace quillane::wiki
