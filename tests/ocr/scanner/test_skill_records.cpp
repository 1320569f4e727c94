/*
 * Checks the plain data side of a skill scan, with no window or capture involved. The page counter
 * text must parse strictly, long lists of missing names are withheld, and the reading, result and
 * progress types must keep their defaults and survive a trip through JSON. The tests share no
 * state and build their input by hand.
 */
#include <gtest/gtest.h>

#include "ocr/scanner/scanner_events.h"
#include "ocr/scanner/skill_records.h"

namespace quillane {
namespace {

TEST(SkillsNavigator, PaginationTextParsesCurrentAndTotal) {
    struct Case {
        const char* text;
        std::optional<std::pair<int, int>> pages;
    };
    // Each side of the slash must be a whole number once blanks are trimmed, with at most one
    // sign. Text after a second slash is dropped, so "3/12/7" gives 3 and 12, while "1/3x" fails
    // because the x belongs to the second number. 99999999999 does not fit an int and fails too.
    const std::vector<Case> cases{
        {"1/3", std::pair{1, 3}},    {" 2 / 10 ", std::pair{2, 10}}, {"3/12/7", std::pair{3, 12}},
        {"+4/-5", std::pair{4, -5}}, {"\t7/8\n", std::pair{7, 8}},   {"12", std::nullopt},
        {"a/3", std::nullopt},       {"1/", std::nullopt},           {"/3", std::nullopt},
        {"", std::nullopt},          {"1.5/3", std::nullopt},        {"1/3x", std::nullopt},
        {"++1/3", std::nullopt},     {"1 2/3", std::nullopt},        {"99999999999/1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SkillsNavigator::parse_pagination_text(c.text), c.pages) << '"' << c.text << '"';
}

TEST(SkillRecords, MissingNamesOnlyAtTenOrFewer) {
    std::vector<std::string> missing;
    // Eleven names is one above the limit, so the list comes back empty. Dropping one leaves ten,
    // which come back unchanged.
    for (int i = 0; i < 11; ++i) missing.push_back("Skill " + std::to_string(i));
    EXPECT_TRUE(progress_missing_names(missing).empty()) << "11 missing";
    missing.pop_back();
    EXPECT_EQ(progress_missing_names(missing), missing) << "10 missing, in reference order";
    EXPECT_TRUE(progress_missing_names({}).empty());
}

TEST(SkillRecords, DefaultsOfAnUnmatchedRankAndOfARunThatSawNothing) {
    const SkillReading reading{.skill_name = "Anatomy", .rank = std::string(UNKNOWN_RANK), .current_points = 0.45};
    EXPECT_EQ(reading.rank, "Unknown");
    EXPECT_EQ(reading.category, "manual");
    EXPECT_EQ(reading.rank_threshold, 0);
    EXPECT_EQ(reading.estimated_points, 0.0);
    EXPECT_FALSE(reading.is_mismatch);

    const SkillScanResult result;
    EXPECT_TRUE(result.skills.empty());
    EXPECT_EQ(result.total_found, 0);
    EXPECT_FALSE(result.scan_start.has_value());
    // The positions are pinned as well as the size: index 10 is "Mindforce" and the last of the 13
    // is "Social", so a reordering fails here.
    EXPECT_EQ(SKILL_CATEGORIES.size(), 13u);
    EXPECT_EQ(SKILL_CATEGORIES.front(), "Attributes");
    EXPECT_EQ(SKILL_CATEGORIES[10], "Mindforce");
    EXPECT_EQ(SKILL_CATEGORIES.back(), "Social");
}

TEST(SkillRecords, JsonFormsRoundTripWithTheirFieldNames) {
    // The time ends in a quarter of a second (1,767,225,845.25 s), so a text form that kept whole
    // seconds would fail the comparison after the round trip.
    const auto when = std::chrono::system_clock::time_point(std::chrono::microseconds(1'767'225'845'250'000));
    const SkillReading reading{.skill_name = "Anatomy",
                               .rank = "Skilled",
                               .current_points = 1234.4567,
                               .progress_percent = 45.67,
                               .rank_bar_percent = 12.5,
                               .scan_timestamp = when,
                               .estimated_points = 1200.0,
                               .rank_threshold = 1100,
                               .is_mismatch = true};
    const Json json = reading;
    EXPECT_EQ(json["skill_name"], "Anatomy");
    EXPECT_EQ(json["category"], "manual");
    EXPECT_TRUE(json["scan_timestamp"].is_string());
    const auto back = json.get<SkillReading>();
    EXPECT_EQ(back.scan_timestamp, when);
    EXPECT_EQ(back.current_points, 1234.4567);
    EXPECT_EQ(back.rank_threshold, 1100);
    EXPECT_TRUE(back.is_mismatch);

    // total_found is 1 although two readings are listed: the count is stored as given and not
    // taken from the list's size. scan_end stays unset to show that it becomes null and comes back
    // empty.
    SkillScanResult result{.skills = {reading, reading},
                           .missing_skills = {"Aim"},
                           .scan_start = when,
                           .total_expected = 2,
                           .total_found = 1};
    const Json result_json = result;
    EXPECT_TRUE(result_json["scan_end"].is_null());
    EXPECT_EQ(result_json["skills"].size(), 2u);
    const auto result_back = result_json.get<SkillScanResult>();
    EXPECT_EQ(result_back.scan_start, when);
    EXPECT_FALSE(result_back.scan_end.has_value());
    EXPECT_EQ(result_back.missing_skills, result.missing_skills);
    EXPECT_EQ(result_back.total_found, 1);

    const ScanProgress progress{.total_skills_expected = 160,
                                .skills_found = 12,
                                .current_page = 1,
                                .total_pages = 0,
                                .hidden_skill_names = {"Hidden One"}};
    const Json progress_json = progress;
    EXPECT_EQ(progress_json["skills_found"], 12);
    EXPECT_EQ(progress_json["total_skills_expected"], 160);
    // Progress has its own key names for the two counts; the names used by the scan result must
    // not appear here.
    EXPECT_FALSE(progress_json.contains("total_found"));
    EXPECT_FALSE(progress_json.contains("total_expected"));
    const auto progress_back = progress_json.get<ScanProgress>();
    EXPECT_EQ(progress_back.hidden_skill_names, progress.hidden_skill_names);
    EXPECT_EQ(progress_back.current_category, "manual");
}

}  // namespace
}  // namespace quillane
