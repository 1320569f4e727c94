// The quillane_craft development program on the three-level example plan of data/, and on input
// it cannot use.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "core/json.h"
#include "support/temp_dir.h"

namespace quillane::tools {
namespace {

std::string data_file(const char* name) { return std::string(std::getenv("QUILLANE_TEST_DATA")) + "/" + name; }

int run(const std::string& arguments) {
    const int status = std::system((std::string("'") + QUILLANE_CRAFT + "' " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CraftProgramTest, PrintsLeafFirstStepsAndAShoppingListByAdjustedValue) {
    testing::TempDir dir;
    ASSERT_EQ(
        run("'" + data_file("blueprints.json") + "' '" + data_file("plan.json") + "' '" + dir.file("out.json") + "'"),
        0);
    const Json out = Json::parse(testing::read_file(dir.file("out.json")));
    std::vector<std::string> steps;
    for (const Json& step : out["steps"]) steps.push_back(step["blueprint"]["Name"].get<std::string>());
    EXPECT_EQ(steps, (std::vector<std::string>{"Explosive Projectiles Blueprint", "Weapon Component Blueprint",
                                               "Simple Pistol Blueprint"}));
    // The pistol by hand: a weapon makes one unit per success, at a success rate of
    // 0.9 x 0.4345746 / 0.9984 = 0.39174 two units need ceil(2 / 0.39174) = 6 attempts; its
    // materials cost 3 x 0.05 + 10 x 0.01 = 0.25 PED, so each attempt leaves 2.50 - 0.25 = 2.25 PED
    // of residue to supply.
    const Json& pistol = out["steps"][2];
    EXPECT_EQ(pistol["estimatedAttempts"], 6);
    EXPECT_EQ(pistol["residuePerClick"], 2.25);
    EXPECT_EQ(pistol["totalResidue"], 13.5);
    EXPECT_EQ(out["steps"][1]["nonFailChance"], 85.0);  // set in the plan, keyed by text
    double previous = 1e300;
    for (const Json& row : out["shoppingList"]["materials"]) {
        EXPECT_LE(row["adjustedTTValue"].get<double>(), previous);
        previous = row["adjustedTTValue"].get<double>();
        EXPECT_NE(row["item"]["Name"], "Weapon Component");  // crafted, never bought
    }
}

TEST(CraftProgramTest, RefusesInputItCannotUse) {
    testing::TempDir dir;
    testing::write_file(dir.file("object.json"), "{}");
    testing::write_file(dir.file("broken.json"), "[{");
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("'" + dir.file("object.json") + "' '" + data_file("plan.json") + "'"), 1);
    EXPECT_EQ(run("'" + dir.file("broken.json") + "' '" + data_file("plan.json") + "'"), 1);
    EXPECT_EQ(run("'" + dir.file("missing.json") + "' '" + data_file("plan.json") + "'"), 1);
}

}  // namespace
}  // namespace quillane::tools
