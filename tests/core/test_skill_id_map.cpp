/*
 * Checks the lookup between skill names and ids that is read from a JSON reference file. Each test
 * writes its own file in a temporary folder, points the shared path at it and asks for names, ids
 * or whole maps. The path outlives a test, so the fixture puts the default back after each one.
 */
#include <gtest/gtest.h>

#include "core/skill_id_map.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::TempDir;

class SkillIdMapTest : public ::testing::Test {
protected:
    void TearDown() override { set_skill_reference_path(DEFAULT_SKILL_REFERENCE_PATH); }
    void write(const std::string& text) { testing::write_file(file, text); }

    TempDir dir;
    std::string file = dir.file("skill_reference.json");
};

TEST_F(SkillIdMapTest, LooksUpExactNamesBothWaysAndLaterEntriesWin) {
    write(R"json([{"id": 1, "name": "Aim", "category": "Combat", "hidden": false},
              {"id": 2, "name": "Rifle"},
              {"id": 7, "name": "Aim"},
              {"id": 2, "name": "Rifle (Hit)"}])json");
    set_skill_reference_path(file);
    EXPECT_EQ(skill_name_to_id("Aim"), 7);
    EXPECT_EQ(skill_name_to_id("aim"), std::nullopt);
    EXPECT_EQ(skill_name_to_id("Rifle"), 2);
    EXPECT_EQ(skill_id_to_name(2), "Rifle (Hit)");
    EXPECT_EQ(skill_id_to_name(1), "Aim");
    EXPECT_EQ(skill_id_to_name(99), std::nullopt);
    // Four entries leave three names: the second "Aim" replaced 1 by 7, while id 1 still answers
    // "Aim" in the other direction.
    EXPECT_EQ(name_to_id_map().size(), 3u);
}

TEST_F(SkillIdMapTest, KeepsAnsweringAfterTheFileIsGone) {
    write(R"json([{"id": 3, "name": "Anatomy"}])json");
    set_skill_reference_path(file);
    EXPECT_EQ(skill_name_to_id("Anatomy"), 3);
    std::filesystem::remove(file);
    EXPECT_EQ(skill_name_to_id("Anatomy"), 3);
}

TEST_F(SkillIdMapTest, FailuresKeepNothingSoALaterFileIsRead) {
    // The path is set only once, so the last lookup succeeds only if no failed read before it was
    // kept.
    set_skill_reference_path(file);
    EXPECT_THROW(skill_name_to_id("Aim"), SkillReferenceError);  // missing
    write("[{\"id\": 1");
    EXPECT_THROW(skill_name_to_id("Aim"), SkillReferenceError);  // malformed
    write(R"json([{"id": 1, "name": "Aim"}, {"name": "Rifle"}])json");
    EXPECT_THROW(id_to_name_map(), SkillReferenceError);  // an entry without id
    write(R"json([{"id": 1, "name": "Aim"}])json");
    EXPECT_EQ(skill_name_to_id("Aim"), 1);
}

}  // namespace
}  // namespace quillane
