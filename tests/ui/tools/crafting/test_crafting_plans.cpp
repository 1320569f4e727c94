// The crafting calculator's plan file, blueprint ids and crafting time text.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/temp_dir.h"
#include "tools/construction_calc.h"
#include "ui/tools/crafting/crafting_plans.h"

namespace quillane::test {
namespace {

// Below an hour the text is rounded to seconds, from an hour on to minutes. 12.5 goes to the even
// 12 and 13.5 to the even 14.
TEST(CraftingTimeText, RoundsHalvesToEvenAndCarriesIntoTheNextUnit) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding comes before the split into units, so no "60s" or "60m" can appear: 1079.5 becomes
    // 1080, which is 18m 0s, and 7174 seconds are 119.57 minutes, rounded to 120, which is 2h.
    const Case cases[] = {
        {4, "4s"},
        {12.5, "12s"},
        {13.5, "14s"},
        {14 * tools::SECONDS_PER_ATTEMPT, "1m 0s"},
        {59.5, "1m 0s"},
        {425, "7m 5s"},
        {1079.5, "18m 0s"},
        {1000 * tools::SECONDS_PER_ATTEMPT, "1h 11m"},
        {3600, "1h"},
        {7174, "2h"},
        // More hours than any count holds: no time to tell.
        {1e300, "\u2014"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_time(c.seconds), c.text) << c.seconds;
}

TEST(CraftingBlueprintId, TakesTheItemOffsetOffIdsAboveIt) {
    EXPECT_EQ(blueprint_id(Json{{"Id", 6000123}}), 123);
    // The offset itself is not above the offset and stays as it is; 6000123 above becomes 123.
    EXPECT_EQ(blueprint_id(Json{{"Id", 6000000}}), 6000000);
    EXPECT_EQ(blueprint_id(Json{{"Id", 42}}), 42);
    EXPECT_EQ(blueprint_id(Json{{"Name", "No id"}}), std::nullopt);
    // A whole number stored as floating point is still an id.
    EXPECT_EQ(blueprint_id(Json{{"Id", 6000123.0}}), 123);
    // Ids that no 64-bit whole number holds, or that are no whole number, are no ids.
    for (const Json& id : {Json(1e20), Json(-1e20), Json(std::numeric_limits<std::uint64_t>::max()), Json(12.5)})
        EXPECT_EQ(blueprint_id(Json{{"Id", id}}), std::nullopt) << id.dump();
    const Json record = {{"Id", 6000123}, {"Name", "A"}};
    // The offset is taken off in a copy; the record passed in keeps its own id.
    EXPECT_EQ(normalised_blueprint(record)["Id"], 123);
    EXPECT_EQ(record["Id"], 6000123);
}

TEST(CraftingPlanFile, KeepsNonAsciiAsItIsAndBadFilesReadAsEmpty) {
    testing::TempDir dir;
    // The folder "made" does not exist yet, so writing has to create it.
    const auto file = dir.path() / "made" / "construction_plans_local.json";
    // A fixed time makes created_at predictable; the id is random, so only its length is checked.
    Json plan = make_new_plan(std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
    EXPECT_EQ(plan["created_at"], "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(plan["id"].get<std::string>().size(), 36u);
    plan["name"] = "Plan f\u00fcr Eisen";
    write_plan_file(file, Json::array({plan}));
    const std::string text = testing::read_file(file);
    EXPECT_NE(text.find("Plan f\u00fcr Eisen"), std::string::npos);
    // Two spaces of indent, and the keys in the order they were added: sorted, "created_at" would
    // come before "id".
    EXPECT_EQ(text.rfind("[\n  {\n    \"id\"", 0), 0u);
    EXPECT_EQ(read_plan_file(file), Json::array({plan}));

    for (const char* content : {"[{\"id\": ", "{\"id\": \"x\"}"}) {
        testing::write_file(dir.path() / "bad.json", content);
        std::string error;
        EXPECT_EQ(read_plan_file(dir.path() / "bad.json", &error), Json::array()) << content;
        EXPECT_FALSE(error.empty());
    }
    // A missing file reads as empty too, and the error argument may be left out.
    EXPECT_EQ(read_plan_file(dir.path() / "missing.json"), Json::array());
}

}  // namespace
}  // namespace quillane::test
