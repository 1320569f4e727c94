// The font matcher's costs on the scan thread: one name cell (249 x 18) against 165 skill
// templates with no captured templates (goal: under 5 ms), a page of 12 rows (under 60 ms), a
// 6-digit points cell (under 0.5 ms), a captured-template hit (microseconds); and pre_initialize
// over packs of real size (under 200 ms, once, on "font-init").
#include <benchmark/benchmark.h>

#include <memory>

#include "ocr/scanner/font_matcher.h"
#include "support/font_packs.h"
#include "support/temp_dir.h"

namespace {

using namespace quillane;

const std::vector<std::string>& rank_names() {
    static const std::vector<std::string> ranks = {
        "Newbie",     "Inept",        "Green",    "Beginner",     "Amateur",    "Apprentice",   "Initiated",
        "Capable",    "Competent",    "Able",     "Trained",      "Qualified",  "Skilled",      "Experienced",
        "Proficient", "Adept",        "Expert",   "Veteran",      "Specialist", "Professional", "Elite",
        "Master",     "Grand Master", "Champion", "Great Master", "Legend",     "Supreme",      "Arch Master"};
    return ranks;
}

// Packs of real size (165 skills, the ranks, four variants of every digit) in a temporary folder,
// and a matcher over them, made once for the whole run.
struct Fixture {
    testing::TempDir dir;
    testing::GlyphRenderer names{10};
    std::vector<std::unique_ptr<testing::GlyphRenderer>> digit_fonts;
    std::vector<std::string> skills = testing::many_skill_names(165);

    Fixture() {
        std::vector<const testing::GlyphRenderer*> fonts;
        for (int size : {10, 11, 12, 11}) {
            digit_fonts.push_back(std::make_unique<testing::GlyphRenderer>(size));
            fonts.push_back(digit_fonts.back().get());
        }
        testing::write_font_packs(dir.path() / "stpk", names, skills, rank_names(), fonts);
    }

    std::unique_ptr<FontMatcher> matcher(const std::string& captured = "captured") const {
        auto m = std::make_unique<FontMatcher>(skills, rank_names(),
                                               FontMatcherFolders{dir.path() / "stpk", dir.path() / captured});
        m->pre_initialize();
        m->calibrate(600);
        return m;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_MatchNameCell(benchmark::State& state) {
    auto& f = fixture();
    const auto matcher = f.matcher();
    const cv::Mat cell = testing::draw_cell(f.names, f.skills[97], testing::cell_white(), 249, 18);
    const cv::Mat gray = testing::to_gray(cell);
    for (auto _ : state) benchmark::DoNotOptimize(matcher->match_skill_name(gray, cell));
}
BENCHMARK(BM_MatchNameCell)->Unit(benchmark::kMillisecond);

void BM_MatchPage(benchmark::State& state) {
    auto& f = fixture();
    const auto matcher = f.matcher();
    std::vector<std::pair<cv::Mat, cv::Mat>> rows;
    for (int i = 0; i < 12; ++i) {
        const cv::Mat cell =
            testing::draw_cell(f.names, f.skills[static_cast<std::size_t>(i * 13)], testing::cell_white(), 249, 18);
        rows.emplace_back(testing::to_gray(cell), cell);
    }
    for (auto _ : state)
        for (const auto& [gray, cell] : rows) benchmark::DoNotOptimize(matcher->match_skill_name(gray, cell));
}
BENCHMARK(BM_MatchPage)->Unit(benchmark::kMillisecond);

void BM_ReadPointsSixDigits(benchmark::State& state) {
    auto& f = fixture();
    const auto matcher = f.matcher();
    // Two touching pairs among the six.
    const cv::Mat cell = testing::draw_digits_cell(*f.digit_fonts[1], "48 6 25 1", testing::cell_white(), 0, 70, 18);
    const cv::Mat gray = testing::to_gray(cell);
    for (auto _ : state) benchmark::DoNotOptimize(matcher->read_points(gray, cell));
}
BENCHMARK(BM_ReadPointsSixDigits)->Unit(benchmark::kMicrosecond);

void BM_PreInitialize(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.matcher("captured-empty"));
}
BENCHMARK(BM_PreInitialize)->Unit(benchmark::kMillisecond);

void BM_CapturedTemplateHit(benchmark::State& state) {
    auto& f = fixture();
    const auto matcher = f.matcher("captured-hit");
    const cv::Mat cell = testing::draw_cell(f.names, f.skills[42], testing::cell_white(), 249, 18);
    const cv::Mat gray = testing::to_gray(cell);
    matcher->capture_skill(f.skills[42], gray);
    for (auto _ : state) benchmark::DoNotOptimize(matcher->match_skill_name(gray, cell));
}
BENCHMARK(BM_CapturedTemplateHit)->Unit(benchmark::kMicrosecond);

}  // namespace
