/*
 * Checks how FontMatcher names skill and rank cells, refuses what it can't read, and stores cells
 * as captured templates. The fixture writes template packs into a temporary folder, and a matcher
 * must run pre_initialize and calibrate on them before it answers. Fixture tests draw text with
 * the pack's own font. The score tests use small block images instead, so that the expected
 * confidence can be worked out by hand. Capture tests share one captured folder between matchers,
 * so what one writes the next one loads. The last tests cover the file names made from template
 * names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <random>
#include <thread>

#include "ocr/common/ocr_tracer.h"
#include "ocr/scanner/font_matcher.h"
#include "support/font_packs.h"
#include "support/log_capture.h"
#include "support/stpk_writer.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::cell_orange;
using testing::cell_white;
using testing::draw_cell;
using testing::to_gray;

// "Rifle" begins "Rifleman", and two names differ only in their first word, so a right answer
// needs the whole text and not just a well fitting part.
const std::vector<std::string> SKILLS = {"Rifle",
                                         "Rifleman",
                                         "Handgun",
                                         "Anatomy",
                                         "Athletics",
                                         "Laser Weaponry Technology",
                                         "BLP Weaponry Technology",
                                         "Combat Reflexes",
                                         "Dodge",
                                         "Evade"};
const std::vector<std::string> RANKS = {"Newbie", "Inept", "Green", "Beginner", "Amateur", "Skilled", "Expert"};

constexpr int NAME_W = 249;
constexpr int RANK_W = 120;
constexpr int CELL_H = 18;

class FontMatcherTest : public ::testing::Test {
protected:
    // The packs must be on disk before a matcher loads them. The body runs after dir and the fonts
    // are built, although they are declared further down.
    FontMatcherTest() { testing::write_font_packs(dir.path() / "stpk", font, SKILLS, RANKS, {&font11, &font12}); }

    // Only stpk is filled by the fixture. The captured folder gets its files from capture_skill
    // and capture_rank.
    FontMatcherFolders folders() const { return {dir.path() / "stpk", dir.path() / "captured"}; }

    // Each call builds a new matcher over the same two folders, so a second call within a test
    // acts as a restart that knows only what is on disk. The matcher is returned even when loading
    // failed; the damaged pack test relies on that.
    std::unique_ptr<FontMatcher> ready_matcher() {
        auto matcher = std::make_unique<FontMatcher>(SKILLS, RANKS, folders());
        matcher->pre_initialize();
        matcher->calibrate(600);
        return matcher;
    }

    testing::TempDir dir;
    // Names at 10 pixels: at 11 the test font's thin "T" after a blank leaves more than
    // MAX_TEXT_GAP columns without two ink pixels, and the text extent keeps one word only.
    testing::GlyphRenderer font{10};
    // The 11 and 12 pixel fonts only go to the pack writer as further sizes. Cells in the fixture
    // tests are drawn with the 10 pixel font, which is also the size calibration has to report.
    testing::GlyphRenderer font11{11};
    testing::GlyphRenderer font12{12};
};

// Confidence must stay below 1.0 here, because exactly 1.0 is the answer of the lookup in captured
// templates and nothing has been captured yet.
TEST_F(FontMatcherTest, NamesTheSkillAndRankOfWhiteAndOrangeCells) {
    auto matcher = ready_matcher();
    ASSERT_TRUE(matcher->calibrated());
    EXPECT_EQ(matcher->font_size(), 10);
    for (const auto& colour : {cell_white(), cell_orange()}) {
        for (const auto& skill : SKILLS) {
            const cv::Mat cell = draw_cell(font, skill, colour, NAME_W, CELL_H);
            const auto match = matcher->match_skill_name(to_gray(cell), cell);
            // best_skill_match applies no threshold, so it can still name the nearest candidate
            // when match_skill_name returns nothing.
            const auto best = matcher->best_skill_match(to_gray(cell), cell);
            if (!match) {
                // A miss is recorded and the loop goes on, so one run reports all failing skills,
                // and the empty match is not dereferenced below.
                ADD_FAILURE() << skill << ": best " << (best ? best->name : "-") << " "
                              << (best ? best->confidence : 0.0);
                continue;
            }
            EXPECT_EQ(match->name, skill);
            EXPECT_GE(match->confidence, FontMatcher::SKILL_THRESHOLD) << skill;
            EXPECT_LT(match->confidence, 1.0) << skill;  // fuzzy, no captured template yet
        }
        for (const auto& rank : RANKS) {
            const cv::Mat cell = draw_cell(font, rank, colour, RANK_W, CELL_H);
            const auto match = matcher->match_rank(to_gray(cell), cell);
            // An assertion rather than an expectation, since the next lines dereference the match.
            ASSERT_TRUE(match.has_value()) << rank;
            EXPECT_EQ(match->name, rank);
            EXPECT_GE(match->confidence, FontMatcher::RANK_THRESHOLD) << rank;
        }
    }
}

TEST_F(FontMatcherTest, OrangeTextIsMatchedOnItsRedChannel) {
    // The grey of orange text is too dark to clear the ink level; its red channel is bright.
    auto matcher = ready_matcher();
    // The scalar is in blue, green, red order. With OpenCV's usual grey weights it gives about
    // 0.587 * 70 + 0.299 * 200 = 101, under the ink level of 110, while the red channel alone is
    // 200.
    const cv::Mat cell = draw_cell(font, "Anatomy", cv::Scalar(0, 70, 200), NAME_W, CELL_H);
    ASSERT_TRUE(FontMatcher::detect_orange(cell));
    // Without the colour cell the matcher has no red channel to turn to, so the same text is lost.
    EXPECT_FALSE(matcher->match_skill_name(to_gray(cell)).has_value());
    const auto match = matcher->match_skill_name(to_gray(cell), cell);
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->name, "Anatomy");
}

TEST_F(FontMatcherTest, CellsTooSmallOrWithoutInkMatchNothing) {
    auto matcher = ready_matcher();
    const cv::Mat full = to_gray(draw_cell(font, "Dodge", cell_white(), NAME_W, CELL_H));
    // rowRange and colRange exclude their end, so 6 to 9 is three rows. The flat cell sits exactly
    // on the ink level: ink has to be brighter than 110, so 110 itself is still background.
    const std::vector<std::pair<const char*, cv::Mat>> cases = {
        {"3 px high", full.rowRange(6, 9).clone()},
        {"3 px wide", full.colRange(5, 8).clone()},
        {"nothing above 110", cv::Mat(CELL_H, NAME_W, CV_8UC1, cv::Scalar(110))},
        {"empty", cv::Mat()},
    };
    // best_skill_match is included because it has no threshold: an empty result there shows that
    // the cell was turned away before scoring, not that it scored low.
    for (const auto& [what, cell] : cases) {
        EXPECT_FALSE(matcher->match_skill_name(cell).has_value()) << what;
        EXPECT_FALSE(matcher->best_skill_match(cell).has_value()) << what;
        EXPECT_FALSE(matcher->match_rank(cell).has_value()) << what;
        EXPECT_FALSE(matcher->read_points(cell).has_value()) << what;
    }
}

TEST_F(FontMatcherTest, NothingIsRecognisedBeforeCalibrationOrWithoutPacks) {
    const cv::Mat cell = draw_cell(font, "Dodge", cell_white(), NAME_W, CELL_H);
    const cv::Mat digits = testing::draw_digits_cell(font, "42", cell_white(), 1, 40, CELL_H);
    FontMatcher loaded(SKILLS, RANKS, folders());
    // Loading alone is not enough. The templates are in memory after this call, but without
    // calibrate the matcher answers nothing.
    loaded.pre_initialize();
    EXPECT_FALSE(loaded.calibrated());
    EXPECT_FALSE(loaded.match_skill_name(to_gray(cell), cell).has_value());
    EXPECT_FALSE(loaded.best_skill_match(to_gray(cell), cell).has_value());
    EXPECT_FALSE(loaded.read_points(to_gray(digits), digits).has_value());

    // With no pack files, pre_initialize logs an error instead of throwing, and calibrate must
    // return with an error of its own rather than wait for templates that will not come. A font
    // size of 0 stands for not calibrated.
    testing::TempDir empty;
    testing::LogCapture logs;
    FontMatcher bare(SKILLS, RANKS, {empty.path() / "stpk", empty.path() / "captured"});
    bare.pre_initialize();
    bare.calibrate(600);
    EXPECT_FALSE(bare.calibrated());
    EXPECT_EQ(bare.font_size(), 0);
    EXPECT_TRUE(logs.contains("STPK templates not found — OCR will not work", LogLevel::Error));
    EXPECT_TRUE(logs.contains("STPK templates not loaded — cannot calibrate", LogLevel::Error));
    EXPECT_FALSE(bare.match_skill_name(to_gray(cell), cell).has_value());
    EXPECT_FALSE(bare.read_points(to_gray(digits), digits).has_value());
}

TEST_F(FontMatcherTest, ADamagedPackFailsTheWholeLoading) {
    // The shortened file replaces the digit pack before ready_matcher loads the folder. The skill
    // and rank packs stay whole, yet the matcher must end up uncalibrated: loading is all or
    // nothing.
    auto bytes = testing::write_stpk(font.make_header(9, 13), font.make_entries({"1"}, 9, 13));
    bytes.resize(bytes.size() - 10);
    testing::write_stpk_file(dir.path() / "stpk" / "digits.stpk", bytes);
    testing::LogCapture logs;
    auto matcher = ready_matcher();
    EXPECT_FALSE(matcher->calibrated());
    EXPECT_TRUE(logs.contains("Failed to load STPK templates", LogLevel::Error));
}

TEST_F(FontMatcherTest, MissingSkillsAreNamedAndTheMatcherWaitsForTheReadyEvent) {
    std::vector<std::string> wanted = SKILLS;
    // Six names without a template, given out of order. The warning counts all six but is expected
    // to list them alphabetically, and the checked text stops at the fifth, "Mu", with "Zeta" left
    // out.
    wanted.insert(wanted.end(), {"Zeta", "Alpha", "Mu", "Beta", "Gamma", "Delta"});
    testing::LogCapture logs;
    FontMatcher matcher(wanted, RANKS, folders());
    // calibrate blocks until pre-initialisation has ended on its own thread.
    std::jthread init([&] { matcher.pre_initialize(); });
    matcher.calibrate(600);
    EXPECT_TRUE(matcher.calibrated());
    // The loading thread is ended before the log is searched, so nothing is still being written to
    // it.
    init.join();
    EXPECT_TRUE(logs.contains("STPK missing 6 skills: Alpha, Beta, Delta, Gamma, Mu", LogLevel::Warning));
}

// A pack of block patterns: exact raw correlations make the score arithmetic visible.
cv::Mat pattern(int width, int height, int seed) {
    // Ink falls where the sum modulo 7 is 0, 1 or 2. With seed 1 the first row has ink at columns
    // 0, 3, 4, 7, 10, 11 and so on; each row shifts the stripes and the seed only moves their
    // start. From seven rows up, each column holds at least three ink pixels, so the pattern has
    // no blank columns that could break the text extent.
    cv::Mat image(height, width, CV_8UC1, cv::Scalar(0));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            if (((r * 3 + c * 5 + seed) % 7) < 3) image.at<std::uint8_t>(r, c) = 255;
    return image;
}

// Irregular ink, unlike any stripe pattern.
cv::Mat speckle(int width, int height) {
    // The fixed seed and the plain remainder give the same picture on each run and platform; a
    // standard distribution could differ between libraries. About a third of the pixels become
    // ink.
    std::mt19937 random(11);
    cv::Mat image(height, width, CV_8UC1, cv::Scalar(0));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            if (random() % 3 == 0) image.at<std::uint8_t>(r, c) = 255;
    return image;
}

// Only the bitmaps carry the pictures; the grids stay blank. Tests built on this have a skill pack
// and no rank or digit pack, and calibration must still succeed, since an uncalibrated matcher
// would find nothing.
void write_pattern_pack(const std::filesystem::path& path, const std::vector<std::pair<std::string, cv::Mat>>& items) {
    testing::GlyphRenderer font(11);
    std::vector<StpkEntry> entries;
    for (const auto& [text, image] : items) {
        StpkEntry entry;
        entry.text = text;
        // cv::Mat takes rows before columns, so 8 by 16 here agrees with the width 16 and height 8
        // given to make_header below.
        entry.grid = cv::Mat(8, 16, CV_8UC1, cv::Scalar(0));
        entry.bitmap = image;
        entries.push_back(entry);
    }
    std::filesystem::create_directories(path.parent_path());
    testing::write_stpk_file(path, testing::write_stpk(font.make_header(16, 8), entries));
}

TEST(FontMatcherScore, CoverageScalesTheCorrelationAndTheEarlierCandidateWinsATie) {
    testing::TempDir dir;
    const cv::Mat half = pattern(20, 10, 1);
    // Two names with the same template: the first of the pack wins the tie.
    write_pattern_pack(dir.path() / "stpk" / "skill_names.stpk", {{"Half", half}, {"Twin", half}});
    FontMatcher matcher({"Half", "Twin"}, {}, {dir.path() / "stpk", dir.path() / "captured"});
    matcher.pre_initialize();
    matcher.calibrate(600);

    // The text is the pattern twice (40 columns), so the 20-column template covers half of it.
    cv::Mat cell(14, 46, CV_8UC1, cv::Scalar(0));
    // The copies fill columns 3 to 22 and 23 to 42 without a gap, so they count as one run of
    // text.
    half.copyTo(cell(cv::Rect(3, 2, 20, 10)));
    half.copyTo(cell(cv::Rect(23, 2, 20, 10)));
    // Both names correlate perfectly with either copy, and coverage is 20 / 40, so each scores 1 *
    // 0.5. Equal scores leave the choice to pack order.
    const auto half_match = matcher.best_skill_match(cell);
    ASSERT_TRUE(half_match.has_value());
    EXPECT_EQ(half_match->name, "Half");
    EXPECT_NEAR(half_match->confidence, 0.5, 1e-4);
    EXPECT_FALSE(matcher.match_skill_name(cell).has_value());  // below 0.7

    // Once alone in a cell three times wider than it, the text is found and fully covered.
    cv::Mat wide(14, 60, CV_8UC1, cv::Scalar(0));
    // The text now spans columns 30 to 49, exactly the template's width, so coverage is 20 / 20
    // and the score is the bare correlation of 1.
    half.copyTo(wide(cv::Rect(30, 2, 20, 10)));
    const auto full = matcher.match_skill_name(wide);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->name, "Half");
    EXPECT_NEAR(full->confidence, 1.0, 1e-4);
}

TEST(FontMatcherScore, ANarrowCandidateEarlierInThePackStillWinsWithTheHigherScore) {
    testing::TempDir dir;
    const cv::Mat text = pattern(40, 10, 2);
    // "Part" is the text's left half (correlation 1, coverage 0.5); "Other" covers the whole text
    // but correlates poorly. Full-coverage candidates are tried first; "Part" must still win.
    write_pattern_pack(dir.path() / "stpk" / "skill_names.stpk",
                       {{"Part", text.colRange(0, 20).clone()}, {"Other", speckle(40, 10)}});
    FontMatcher matcher({"Part", "Other"}, {}, {dir.path() / "stpk", dir.path() / "captured"});
    matcher.pre_initialize();
    matcher.calibrate(600);
    cv::Mat cell(14, 46, CV_8UC1, cv::Scalar(0));
    text.copyTo(cell(cv::Rect(3, 2, 40, 10)));
    // Coverage caps the score of "Part" at 20 / 40 = 0.5, and its perfect correlation reaches that
    // cap. "Other" has a cap of 1 but earns far less. A search that stopped after the full-width
    // candidates would return the wrong name.
    const auto best = matcher.best_skill_match(cell);
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->name, "Part");
    EXPECT_NEAR(best->confidence, 0.5, 1e-4);
}

TEST(FontMatcherScore, ATextRunMuchNarrowerThanTheCellIsCutOutWithAMargin) {
    testing::TempDir dir;
    write_pattern_pack(dir.path() / "stpk" / "skill_names.stpk", {{"Other", pattern(16, 10, 3)}});
    FontMatcher matcher({"Other"}, {}, {dir.path() / "stpk", dir.path() / "captured"});
    // The cut-out is internal to the matcher, so the test measures it through the image that the
    // tracer saves for a miss. The clock is a constant, which keeps real time out of the trace.
    auto tracer = std::make_shared<OcrTracer>(dir.path() / "trace", [] { return std::int64_t{1'000}; });
    tracer->set_enabled(true);
    matcher.set_tracer(tracer);
    matcher.pre_initialize();
    matcher.calibrate(600);

    struct Case {
        int cell_w, text_x, text_w, expected_w;
    };
    // text 20 wide: margin max(6, 5) = 6 on each side; text filling the cell: the cell stays whole.
    for (const Case c : {Case{60, 20, 20, 32}, Case{24, 2, 20, 24}}) {
        // Images of the previous case are removed so that the count of one below belongs to this
        // case. directory_iterator throws on a missing folder, so images_dir has to exist before
        // anything has been traced.
        for (const auto& old : std::filesystem::directory_iterator(tracer->images_dir())) std::filesystem::remove(old);
        cv::Mat cell(14, c.cell_w, CV_8UC1, cv::Scalar(0));
        // A solid block of 200 is ink throughout. In the first case it covers columns 20 to 39,
        // and six more on each side make columns 14 to 45, which is 32 wide.
        cv::Mat(10, c.text_w, CV_8UC1, cv::Scalar(200)).copyTo(cell(cv::Rect(c.text_x, 2, c.text_w, 10)));
        // The block must not match the striped template, because the "skill_miss" image is written
        // for a failed match.
        EXPECT_FALSE(matcher.match_skill_name(cell).has_value());
        std::vector<std::filesystem::path> images;
        for (const auto& entry : std::filesystem::directory_iterator(tracer->images_dir())) images.push_back(entry);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_NE(images[0].filename().string().find("skill_miss"), std::string::npos);
        EXPECT_EQ(cv::imread(images[0].string(), cv::IMREAD_GRAYSCALE).cols, c.expected_w) << c.cell_w;
    }
    tracer->set_enabled(false);
}

TEST_F(FontMatcherTest, ACapturedCellIsAnsweredByExactLookupNowAndAfterARestart) {
    auto matcher = ready_matcher();
    const cv::Mat cell = draw_cell(font, "Combat Reflexes", cell_white(), NAME_W, CELL_H);
    const cv::Mat gray = to_gray(cell);
    // The same cell scores below 1.0 before the capture, so the 1.0 further down can only come
    // from the captured template.
    ASSERT_LT(matcher->match_skill_name(gray, cell)->confidence, 1.0);
    ASSERT_TRUE(matcher->capture_skill("Combat Reflexes", gray));
    EXPECT_EQ(matcher->captured_skill_count(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "captured" / "skills" / "Combat_Reflexes.png"));

    const auto again = matcher->match_skill_name(gray, cell);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->name, "Combat Reflexes");
    EXPECT_EQ(again->confidence, 1.0);

    // This matcher has never seen the capture call; it can answer with 1.0 only by loading the PNG
    // file written by the first one.
    auto restarted = ready_matcher();
    const auto after = restarted->match_skill_name(gray, cell);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->name, "Combat Reflexes");
    EXPECT_EQ(after->confidence, 1.0);
    // The same text one pixel lower has the same key.
    const cv::Mat moved = to_gray(draw_cell(font, "Combat Reflexes", cell_white(), NAME_W, CELL_H, 4, 4));
    // The key follows the text and not its place in the cell, so a small shift between screenshots
    // does not lose the exact match.
    EXPECT_EQ(FontMatcher::to_lookup_key(moved), FontMatcher::to_lookup_key(gray));
    EXPECT_EQ(restarted->match_skill_name(moved)->confidence, 1.0);
    // A captured file whose name has no pack template is ignored.
    cv::imwrite((dir.path() / "captured" / "skills" / "Unknown_Skill.png").string(), gray);
    // The stray file holds the same picture as the captured one and so has the same key, yet a
    // matcher started with both files must still give the exact answer.
    EXPECT_EQ(ready_matcher()->match_skill_name(gray, cell)->confidence, 1.0);
}

TEST_F(FontMatcherTest, StaleSkillTemplatesAreReplacedValidOnesKeptRankTemplatesNeverReplaced) {
    auto matcher = ready_matcher();
    const cv::Mat dodge = to_gray(draw_cell(font, "Dodge", cell_white(), NAME_W, CELL_H));
    const cv::Mat evade = to_gray(draw_cell(font, "Evade", cell_white(), NAME_W, CELL_H));
    const auto skill_file = dir.path() / "captured" / "skills" / "Dodge.png";
    const auto rank_file = dir.path() / "captured" / "ranks" / "Skilled.png";

    EXPECT_TRUE(matcher->capture_skill("Dodge", dodge));
    // False means that nothing was written: the stored template already answers this cell.
    EXPECT_FALSE(matcher->capture_skill("Dodge", dodge));  // the stored template still fits
    const cv::Mat kept = cv::imread(skill_file.string(), cv::IMREAD_GRAYSCALE);
    // The name comes from the caller, and the picture of "Evade" is stored under "Dodge". What
    // decides is whether the stored template still fits the given cell, not what the cell says.
    EXPECT_TRUE(matcher->capture_skill("Dodge", evade));  // stale against this cell: replaced
    const cv::Mat replaced = cv::imread(skill_file.string(), cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(kept.empty());
    // The sizes are compared first because OpenCV throws when matrices of different sizes are
    // compared pixel by pixel; the short circuit keeps that from happening.
    EXPECT_TRUE(kept.size() != replaced.size() || cv::countNonZero(kept != replaced) > 0);

    const cv::Mat skilled = to_gray(draw_cell(font, "Skilled", cell_white(), RANK_W, CELL_H));
    const cv::Mat expert = to_gray(draw_cell(font, "Expert", cell_white(), RANK_W, CELL_H));
    EXPECT_FALSE(matcher->has_captured_rank("Skilled"));
    EXPECT_TRUE(matcher->capture_rank("Skilled", skilled));
    EXPECT_TRUE(matcher->has_captured_rank("Skilled"));
    // The time is taken before the refused captures. Together with the pixel comparison below it
    // shows that the file was not even rewritten with equal content.
    const auto written = std::filesystem::last_write_time(rank_file);
    const cv::Mat first = cv::imread(rank_file.string(), cv::IMREAD_GRAYSCALE);
    // The same situation as "Evade" under "Dodge" above, with the opposite outcome: a rank that
    // has a template keeps it, however badly the new cell fits.
    EXPECT_FALSE(matcher->capture_rank("Skilled", expert));
    EXPECT_FALSE(matcher->capture_rank("Skilled", cv::Mat()));  // the cell is not even looked at
    EXPECT_EQ(std::filesystem::last_write_time(rank_file), written);
    EXPECT_EQ(cv::norm(first, cv::imread(rank_file.string(), cv::IMREAD_GRAYSCALE)), 0.0);
    EXPECT_EQ(matcher->captured_rank_count(), 1);
    EXPECT_EQ(matcher->match_rank(skilled)->confidence, 1.0);
}

TEST_F(FontMatcherTest, CropsTooThinOrUnvalidatedAreNotCaptured) {
    auto matcher = ready_matcher();
    // A 2 x 40 crop: the ink fills a cell of that size.
    const cv::Mat thin(2, 40, CV_8UC1, cv::Scalar(240));
    EXPECT_FALSE(matcher->capture_skill("Dodge", thin));
    EXPECT_FALSE(matcher->capture_rank("Skilled", thin));
    EXPECT_FALSE(matcher->capture_skill("Dodge", cv::Mat(CELL_H, NAME_W, CV_8UC1, cv::Scalar(20))));
    EXPECT_EQ(matcher->captured_skill_count(), 0);
    EXPECT_EQ(matcher->captured_rank_count(), 0);
    EXPECT_EQ(matcher->captured_digit_count(), 0);
}

TEST(CapturedTemplateFileName, EncodesReversiblyAndRefusesEscapes) {
    struct Case {
        const char* name;
        const char* file;
    };
    // A blank becomes "_", so a real underscore must be written as %5F to come back unchanged, and
    // "%" as %25 for the same reason. Other special characters are encoded byte by byte in UTF-8,
    // which turns "Ä" into two escapes. Letters, digits, "-" and a single "." stay as they are.
    const std::vector<Case> cases = {
        {"Combat Reflexes", "Combat_Reflexes.png"},
        {"Rifle_Hand Gun", "Rifle%5FHand_Gun.png"},
        {"BLP-Weaponry v2.0", "BLP-Weaponry_v2.0.png"},
        {"a/b\\c:d", "a%2Fb%5Cc%3Ad.png"},
        {"100%", "100%25.png"},
        {"Ä", "%C3%84.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(captured_template_file_name(c.name), c.file) << c.name;
        EXPECT_EQ(name_from_captured_file(c.file), c.name) << c.file;
    }
    // Two dots in a row are refused wherever they stand, even in "a..b", while slashes alone are
    // only encoded.
    for (const char* refused : {"", "..", "../x", "a..b", "x/../../y"})
        EXPECT_FALSE(captured_template_file_name(refused).has_value()) << refused;
    // In order: a wrong extension, no name before it, an escape cut short, an escape that is not
    // hexadecimal, and one that decodes to "..". The last shows that the check for dots applies to
    // the decoded name.
    for (const char* refused : {"x.txt", ".png", "%2.png", "%zz.png", "%2E%2E.png"})
        EXPECT_FALSE(name_from_captured_file(refused).has_value()) << refused;
    // Files named as before the encoding (blanks as "_") still load.
    EXPECT_EQ(name_from_captured_file("Laser_Weaponry_Technology.png"), "Laser Weaponry Technology");
}

TEST(FontMatcherCapture, HostileNamesNeverWriteOutsideTheTemplatesFolder) {
    testing::TempDir dir;
    testing::GlyphRenderer font(11);
    const std::vector<std::string> hostile = {"../x", "../../escape", "/tmp/abs", "..", "a/../../b", "sub/dir"};
    std::vector<std::string> skills = hostile;
    // The packs hold templates under the hostile names themselves, so the matcher knows these
    // names when a capture asks for them.
    testing::write_font_packs(dir.path() / "stpk", font, skills, hostile, {});
    // A relative folder is resolved once: later changes of the working directory do not move it.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::create_directories(dir.path() / "run");
    // The working directory belongs to the whole process, so it is changed only while the matcher
    // is built and is put back before the first check.
    std::filesystem::current_path(dir.path() / "run");
    FontMatcher matcher(skills, hostile, {dir.path() / "stpk", "captured"});
    std::filesystem::current_path(cwd);
    EXPECT_EQ(matcher.folders().captured, dir.path() / "run" / "captured");
    matcher.pre_initialize();
    matcher.calibrate(600);
    ASSERT_TRUE(matcher.calibrated());

    for (const auto& name : hostile) {
        // Each name gets the same valid cell, so a refusal can only be due to the name. The two
        // names without ".." are accepted, with their slashes encoded.
        const cv::Mat cell = to_gray(draw_cell(font, "Handgun", cell_white(), NAME_W, CELL_H));
        const bool skill = matcher.capture_skill(name, cell);
        const bool rank = matcher.capture_rank(name, cell);
        EXPECT_EQ(skill, name == "/tmp/abs" || name == "sub/dir") << name;
        EXPECT_EQ(rank, skill) << name;
    }
    // Everything written lies directly in the two folders.
    std::vector<std::string> written;
    // The walk covers the whole temporary folder, so a PNG file that landed beside the two
    // template folders would show up in the list too. generic_string gives forward slashes on each
    // platform.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file() && entry.path().extension() == ".png")
            written.push_back(std::filesystem::relative(entry.path(), dir.path()).generic_string());
    // Directory iteration has no defined order, so the list is sorted before it is compared.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written,
              (std::vector<std::string>{"run/captured/ranks/%2Ftmp%2Fabs.png", "run/captured/ranks/sub%2Fdir.png",
                                        "run/captured/skills/%2Ftmp%2Fabs.png", "run/captured/skills/sub%2Fdir.png"}));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "run" / "x.png"));
    // Joining a path with an absolute one drops the left side, so an unencoded "/tmp/abs" would
    // land outside the folder walked above and needs its own check.
    EXPECT_FALSE(std::filesystem::exists("/tmp/abs.png"));
}

}  // namespace
}  // namespace quillane
