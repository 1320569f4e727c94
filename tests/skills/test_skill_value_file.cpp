// The skill value files: export forms, and imports of hand-written files with quoting, non-ASCII
// names, timestamps and the errors the skills page shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "skills/skill_value_file.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

std::string skill_file_fixture(const std::string& name) {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    return testing::read_file(std::filesystem::path(dir ? dir : "data") / name);
}

TEST(SkillValueFile, ExportsEachFormWithItsTimeAndShortestPoints) {
    const std::map<std::string, double> values{{"Rifle, Heavy", 1234.5}, {"Aim", 5}, {"Ästhetik", 0.1}};
    EXPECT_EQ(skill_export_text(values, SkillFileFormat::csv, "2024-03-01T12:00:00+00:00"),
              "# Exported: 2024-03-01T12:00:00+00:00\r\nSkill,Value\r\nAim,5.0\r\n\"Rifle, Heavy\",1234.5\r\n"
              "Ästhetik,0.1\r\n");
    EXPECT_EQ(skill_export_text({{"Say \"Hi\"\tx", 1}}, SkillFileFormat::tsv, "T"),
              "# Exported: T\r\nSkill\tValue\r\n\"Say \"\"Hi\"\"\tx\"\t1.0\r\n");
    EXPECT_EQ(skill_export_text(values, SkillFileFormat::json, "T"),
              "{\n  \"exported_at\": \"T\",\n  \"skills\": {\n    \"Aim\": 5.0,\n    \"Rifle, Heavy\": 1234.5,\n"
              "    \"\\u00c4sthetik\": 0.1\n  }\n}\n");

    EXPECT_EQ(skill_export_format("a/skills.JSON"), SkillFileFormat::json);
    EXPECT_EQ(skill_export_format("skills.Tsv"), SkillFileFormat::tsv);
    EXPECT_EQ(skill_export_format("skills"), SkillFileFormat::csv);

    using namespace std::chrono;
    const system_clock::time_point now = sys_days(2024y / 3 / 1) + 12h + 250ms;
    EXPECT_EQ(skill_export_time(1709294400, now), "2024-03-01T12:00:00+00:00");
    EXPECT_EQ(skill_export_time(std::nullopt, now), "2024-03-01T12:00:00.250000+00:00");
    EXPECT_EQ(skill_date_time(2024, 2, 29), "2024-02-29T00:00:00+00:00");
}

TEST(SkillValueFile, ImportsHandWrittenFiles) {
    const SkillImport csv = parse_skill_file("dir/quoted.CSV", skill_file_fixture("quoted.csv"));
    EXPECT_EQ(csv.timestamp, "2024-03-01T12:00:00+00:00");
    // Quoted separators, doubled quotes and line breaks; blank, one-field and empty rows skipped;
    // the last value of a name wins.
    const std::map<std::string, double> csv_values{
        {"Rifle, Heavy", 1234.5}, {"Say \"Hi\"", 7}, {"Anatomie Körper", 42}, {"Line\r\nBreak", 3}, {"Rifle", 11}};
    EXPECT_EQ(csv.values, csv_values);

    const SkillImport tsv = parse_skill_file("no_timestamp.tsv", skill_file_fixture("no_timestamp.tsv"));
    EXPECT_EQ(tsv.timestamp, std::nullopt);
    EXPECT_EQ(tsv.values, (std::map<std::string, double>{{"Rifle, Heavy", 1234.5}, {"Tab\tName", 2}, {"Übung", 3.25}}));

    // A plain object asks for a time: its "exported_at" member is neither a skill nor the time.
    const SkillImport json = parse_skill_file("plain_object.json", skill_file_fixture("plain_object.json"));
    EXPECT_EQ(json.timestamp, std::nullopt);
    EXPECT_EQ(json.values, (std::map<std::string, double>{{"Rifle", 12.5}, {"Aim", 7}, {"Flag", 1}, {"Ästhetik", 0}}));

    // An export reads back whole, with its own time.
    const std::map<std::string, double> values{{"Rifle, Heavy", 0.1 + 0.2}, {"Ästhetik", 1e20}};
    for (const char* name : {"s.csv", "s.tsv", "s.json"}) {
        SCOPED_TRACE(name);
        const SkillImport back = parse_skill_file(name, skill_export_text(values, skill_export_format(name), "T0"));
        EXPECT_EQ(back.values, values);
        EXPECT_EQ(back.timestamp, "T0");
    }
}

TEST(SkillValueFile, RefusesWholeFilesWithTheirMessages) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;
        bool format_error;
    };
    const Case cases[] = {
        {"bad.csv", "Skill\nRifle,1\n", "File must have at least two columns (Skill, Value)", true},
        {"empty.tsv", "", "File must have at least two columns (Skill, Value)", true},
        {"skills.txt", "Skill,Value\n", "Unsupported file type: .txt", true},
        {"skills", "Skill,Value\n", "Unsupported file type: ", true},
        {"nan.csv", "Skill,Value\nRifle,1\nAim,lots\n", "Value for 'Aim' is not a number: lots", true},
        {"comma.csv", "Skill,Value\nAim,\"1,5\"\n", "Value for 'Aim' is not a number: 1,5", true},
        {"neg.csv", "Skill,Value\nAim,-1\n", "Value for 'Aim' must be a finite number of 0 or more: -1", true},
        {"inf.tsv", "Skill\tValue\nAim\t1e400\n", "Value for 'Aim' must be a finite number of 0 or more: 1e400", true},
        {"list.json", "[1]", "JSON must be an object mapping skill names to values", true},
        {"null.json", "{\"Aim\": null}", "Value for 'Aim' is not a number: null", false},
        {"neg.json", "{\"skills\": {\"Aim\": -2.5}}", "Value for 'Aim' must be a finite number of 0 or more: -2.5",
         true},
        {"latin1.csv", "Skill,Value\n\xc4sthetik,1\n", "The file is not UTF-8 text", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse_skill_file(c.name, c.text);
            ADD_FAILURE() << "imported";
        } catch (const SkillFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.format_error(), c.format_error);
        }
    }
    EXPECT_THROW(parse_skill_file("broken.json", "{\"Aim\": "), SkillFileError);
    // Only a header: nothing to import, and no error.
    EXPECT_TRUE(parse_skill_file("header.csv", "Skill,Value\r\n").values.empty());
}

}  // namespace
}  // namespace quillane
