// The skill value files: export forms, and imports of hand-written files with quoting, non-ASCII
// names, timestamps and the errors the skills page shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "skills/skill_value_file.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

// Without the environment variable the path is relative, so the fixtures are found just when the
// working directory holds "data".
std::string skill_file_fixture(const std::string& name) {
    const char* dir = std::getenv("QUILLANE_TEST_DATA");
    return testing::read_file(std::filesystem::path(dir ? dir : "data") / name);
}

TEST(SkillValueFile, ExportsEachFormWithItsTimeAndShortestPoints) {
    // The map orders names by their bytes, which puts "Ästhetik" last because its first byte is
    // above the ASCII letters.
    const std::map<std::string, double> values{{"Rifle, Heavy", 1234.5}, {"Aim", 5}, {"Ästhetik", 0.1}};
    // Whole numbers keep a ".0", a name holding the separator is quoted, and rows end in CRLF.
    EXPECT_EQ(skill_export_text(values, SkillFileFormat::csv, "2024-03-01T12:00:00+00:00"),
              "# Exported: 2024-03-01T12:00:00+00:00\r\nSkill,Value\r\nAim,5.0\r\n\"Rifle, Heavy\",1234.5\r\n"
              "Ästhetik,0.1\r\n");
    // The name holds both a tab, the separator here, and quotes, so the field is quoted and its
    // inner quotes are doubled.
    EXPECT_EQ(skill_export_text({{"Say \"Hi\"\tx", 1}}, SkillFileFormat::tsv, "T"),
              "# Exported: T\r\nSkill\tValue\r\n\"Say \"\"Hi\"\"\tx\"\t1.0\r\n");
    EXPECT_EQ(skill_export_text(values, SkillFileFormat::json, "T"),
              "{\n  \"exported_at\": \"T\",\n  \"skills\": {\n    \"Aim\": 5.0,\n    \"Rifle, Heavy\": 1234.5,\n"
              "    \"\\u00c4sthetik\": 0.1\n  }\n}\n");

    // The extension is matched without regard to case, and a name with no extension falls back to
    // CSV.
    EXPECT_EQ(skill_export_format("a/skills.JSON"), SkillFileFormat::json);
    EXPECT_EQ(skill_export_format("skills.Tsv"), SkillFileFormat::tsv);
    EXPECT_EQ(skill_export_format("skills"), SkillFileFormat::csv);

    using namespace std::chrono;
    // The extra 250 ms make the two sources distinguishable: a given sync time is printed without
    // a fraction, while the fallback to now shows .250000.
    const system_clock::time_point now = sys_days(2024y / 3 / 1) + 12h + 250ms;
    EXPECT_EQ(skill_export_time(1709294400, now), "2024-03-01T12:00:00+00:00");
    EXPECT_EQ(skill_export_time(std::nullopt, now), "2024-03-01T12:00:00.250000+00:00");
    EXPECT_EQ(skill_date_time(2024, 2, 29), "2024-02-29T00:00:00+00:00");
}

TEST(SkillValueFile, ImportsHandWrittenFiles) {
    // The file name serves to pick the format and the text is passed separately, so an upper-case
    // extension can be paired with the lower-case fixture.
    const SkillImport csv = parse_skill_file("dir/quoted.CSV", skill_file_fixture("quoted.csv"));
    EXPECT_EQ(csv.timestamp, "2024-03-01T12:00:00+00:00");
    // Quoted separators, doubled quotes and line breaks; blank, one-field and empty rows skipped;
    // the last value of a name wins.
    const std::map<std::string, double> csv_values{
        {"Rifle, Heavy", 1234.5}, {"Say \"Hi\"", 7}, {"Anatomie Körper", 42}, {"Line\r\nBreak", 3}, {"Rifle", 11}};
    EXPECT_EQ(csv.values, csv_values);

    const SkillImport tsv = parse_skill_file("no_timestamp.tsv", skill_file_fixture("no_timestamp.tsv"));
    // A file that states no time is still imported; the missing time comes back as nullopt for the
    // caller to deal with.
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
        // "T0" is no date, so its return shows that the time is carried as plain text and not
        // parsed.
        EXPECT_EQ(back.timestamp, "T0");
    }
}

TEST(SkillValueFile, RefusesWholeFilesWithTheirMessages) {
    struct Case {
        const char* name;
        std::string text;
        std::string message;
        // False in the two rows where a JSON value has the wrong type, null and a list; true in
        // the other rows, including text that is no number in a CSV.
        bool format_error;
    };
    // The text is 2 characters, then 9,999 times 2, then 1: the 20,001 that the last message
    // reports.
    std::string long_list = "[1";
    for (int i = 1; i < 10000; ++i) long_list += ",1";
    long_list += "]";
    const std::vector<Case> cases{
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
        // A crafted file nested far deeper than any skill file, and numbers no number holds.
        {"deep.json", "{\"Aim\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
         "JSON nested too deeply (more than 512 levels)", true},
        {"huge.json", "{\"Aim\": 1e999}", "Value for 'Aim' must be a finite number of 0 or more: 1e999", true},
        {"huge_wrapped.json", "{\"skills\": {\"Rifle\": 1, \"Aim\": -1e999}}",
         "Value for 'Aim' must be a finite number of 0 or more: -1e999", true},
        // Long names and values are quoted as a prefix and their length.
        {"long_name.csv", "Skill,Value\n" + std::string(1'000'000, 'n') + ",lots\n",
         "Value for '" + std::string(80, 'n') + "\u2026 (1,000,000 characters)' is not a number: lots", true},
        {"long_value.json", "{\"Aim\": " + long_list + "}",
         "Value for 'Aim' is not a number: " + long_list.substr(0, 80) + "\u2026 (20,001 characters)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse_skill_file(c.name, c.text);
            // Reached when nothing was thrown; without it, a file that is wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << "imported";
        } catch (const SkillFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            // The million-character name must not reach the message whole: 80 characters are
            // quoted, followed by the length.
            EXPECT_LT(std::string(e.what()).size(), 400u);
            EXPECT_EQ(e.format_error(), c.format_error);
        }
    }
    // Text cut off in the middle surfaces as the same exception type, so callers need one handler.
    // The message is left open here.
    EXPECT_THROW(parse_skill_file("broken.json", "{\"Aim\": "), SkillFileError);
    // Just inside the limit still reads (and is refused for its value, not its depth).
    try {
        // The object is one level and the brackets add 510, so 511 stay within the limit of 512.
        parse_skill_file("deep.json", "{\"Aim\": " + std::string(510, '[') + std::string(510, ']') + "}");
        ADD_FAILURE() << "imported";
    } catch (const SkillFileError& e) {
        // The flag tells the two refusals apart: too deep would give true, a list in place of a
        // number gives false.
        EXPECT_FALSE(e.format_error()) << e.what();
    }
    // Only a header: nothing to import, and no error.
    EXPECT_TRUE(parse_skill_file("header.csv", "Skill,Value\r\n").values.empty());
}

// A large file says how far its reading has come, in steps, up to its whole size.
TEST(SkillValueFile, LargeFilesReportTheirProgress) {
    std::map<std::string, double> values;
    // Halves are exact in binary, so the maps can be compared for equality after the round trip.
    for (int i = 0; i < 100'000; ++i) values["Skill number " + std::to_string(i)] = i * 0.5;
    for (const char* name : {"big.csv", "big.json"}) {
        SCOPED_TRACE(name);
        const std::string text = skill_export_text(values, skill_export_format(name), "T");
        std::vector<std::size_t> seen;
        // The callback receives the bytes read so far and the total, which must be the size of the
        // text on each call.
        const SkillImport back = parse_skill_file(name, text, [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, text.size());
            seen.push_back(done);
        });
        EXPECT_EQ(back.values, values);
        // Whole steps are counted by integer division, and each needs at least one report. ASSERT
        // stops here because back() on an empty vector is undefined.
        ASSERT_GE(seen.size(), text.size() / SKILL_FILE_PROGRESS_STEP);
        // Equal neighbours pass this check; a report that goes backwards does not.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(seen.back(), text.size());
    }
}

}  // namespace
}  // namespace quillane
