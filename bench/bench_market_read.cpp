// Reading one market price window on the capture thread: two name lines, ten value cells and the
// tier, against packs of about 100 entries (the fixture glyphs at four sizes as variants, and the
// multi-character tokens). Goal: at most 3 ms per window, 10 ms for three.
#include <benchmark/benchmark.h>

#include "ocr/detectors/market_cell_reader.h"
#include "ocr/detectors/market_values.h"
#include "support/market_packs.h"
#include "support/stpk_writer.h"
#include "support/temp_dir.h"

namespace {

using namespace quillane;

// Renders the same texts once per font size and joins the results into one list, so a pack made
// from it holds each text in four sizes, all fitted to the same grid.
std::vector<StpkEntry> variants(const std::vector<std::string>& texts, int grid_w, int grid_h, bool right) {
    std::vector<StpkEntry> entries;
    for (int px : {11, 12, 13, 14}) {
        const testing::GlyphRenderer renderer(px, testing::market_font());
        auto more = testing::market_pack_entries(renderer, texts, grid_w, grid_h, right);
        entries.insert(entries.end(), more.begin(), more.end());
    }
    return entries;
}

// The inputs of one read: two name lines, ten value cells and one tier image, filled once by the
// fixture and only read after that.
struct MarketWindow {
    std::vector<cv::Mat> names;
    std::vector<cv::Mat> cells;
    cv::Mat tier;
};

// Owns all that a read needs. The folder is declared first, so it is destroyed last, after the
// reader made from the packs in it.
class MarketReadFixture {
public:
    MarketReadFixture() : renderer_(testing::MARKET_FONT_PX, testing::market_font()) {
        using testing::MARKET_DIGIT_GRID_H;
        using testing::MARKET_DIGIT_GRID_W;
        using testing::MARKET_TEXT_GRID_H;
        using testing::MARKET_TEXT_GRID_W;
        auto digits = variants(testing::market_digit_texts(), MARKET_DIGIT_GRID_W, MARKET_DIGIT_GRID_H, true);
        // These tokens skip variants(): each whole string becomes a single entry, at the fixture's
        // one font size, so they add three entries rather than twelve.
        for (const char* token : {"N/A", "mPEC", "MPED"})
            digits.push_back(
                testing::market_pack_entry(renderer_, token, MARKET_DIGIT_GRID_W, MARKET_DIGIT_GRID_H, true));
        testing::write_stpk_file(
            dir_.path() / "market_digits.stpk",
            testing::write_stpk(renderer_.make_header(MARKET_DIGIT_GRID_W, MARKET_DIGIT_GRID_H), digits));
        testing::write_stpk_file(
            dir_.path() / "market_text.stpk",
            testing::write_stpk(renderer_.make_header(MARKET_TEXT_GRID_W, MARKET_TEXT_GRID_H),
                                variants(testing::market_name_texts(), MARKET_TEXT_GRID_W, MARKET_TEXT_GRID_H, false)));
        testing::write_stpk_file(
            dir_.path() / "market_tiers.stpk",
            testing::write_stpk(renderer_.make_header(MARKET_DIGIT_GRID_W, MARKET_DIGIT_GRID_H),
                                variants(testing::digit_texts(), MARKET_DIGIT_GRID_W, MARKET_DIGIT_GRID_H, true)));
        // Made here and not in the initializer list, because the packs must first be written to
        // the folder; hence the optional member.
        reader_.emplace(dir_.path(), "market_digits.stpk", "market_text.stpk");

        testing::MarketTextStyle name_style;
        name_style.width = 340;
        name_style.height = 16;
        window_.names = {testing::render_market_region(renderer_, "ARMAX BP-18 (L) EXPERIMENTAL", name_style),
                         testing::render_market_region(renderer_, "EDITION, MODIFIED", name_style)};
        // Cells of different length and suffix, with a capped value and a "N/A" among them, all
        // drawn in the default style, unlike the names and the tier.
        for (const char* text :
             {"125.50%", "52.7PEC", "118.2%", "2.51PED", "109.9%", "25.26PED", "104.1%", "7.22kPED", ">999999%", "N/A"})
            window_.cells.push_back(testing::render_market_region(renderer_, text));
        testing::MarketTextStyle tier_style;
        tier_style.width = 18;
        tier_style.left = 2;
        window_.tier = testing::render_market_region(renderer_, "7", tier_style);
    }

    // The dereference needs no check: the constructor always fills the optional before a caller
    // can get here.
    const MarketCellReader& reader() const { return *reader_; }
    const MarketWindow& window() const { return window_; }

private:
    testing::TempDir dir_;
    testing::GlyphRenderer renderer_;
    std::optional<MarketCellReader> reader_;
    MarketWindow window_;
};

// One full read: two name lines, ten cells, the aggregate over the cells alone, then the tier. The
// confidences are summed only so that each result feeds the returned value; the sum has no meaning
// as a score.
double read_window(const MarketCellReader& reader, const MarketWindow& window) {
    double sum = 0.0;
    for (const auto& line : window.names) sum += reader.read_text(line).confidence;
    std::vector<double> confidences;
    for (const auto& cell : window.cells) confidences.push_back(reader.read_cell(cell).confidence);
    sum += aggregate_confidence(confidences);
    return sum + reader.read_tier(window.tier).confidence;
}

// The fixture is built before the loop, so rendering and pack writing are not timed. One iteration
// reads the same window once or three times, so the time shown for argument 3 covers all three
// reads.
void BM_ReadMarketWindows(benchmark::State& state) {
    const MarketReadFixture fixture;
    const auto windows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < windows; ++i) benchmark::DoNotOptimize(read_window(fixture.reader(), fixture.window()));
    }
    // Counts only the single entries of the digit pack, not those of the text or tier packs.
    state.counters["entries"] = static_cast<double>(fixture.reader().digits().singles.size());
}
BENCHMARK(BM_ReadMarketWindows)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_ReadMarketCell(benchmark::State& state) {
    const MarketReadFixture fixture;
    // The first cell, "125.50%"; the reference stays valid because the fixture outlives the loop.
    const cv::Mat& cell = fixture.window().cells.front();
    for (auto _ : state) benchmark::DoNotOptimize(fixture.reader().read_cell(cell));
}
BENCHMARK(BM_ReadMarketCell)->Unit(benchmark::kMicrosecond);

}  // namespace
