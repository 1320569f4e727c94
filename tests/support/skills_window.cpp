/*
 * Paints a skills page onto a panel at native size and then pastes the panel into a noisy grey
 * frame. The title template and the title in the frame both come from title_alpha, and
 * write_assets hands the packs the same fonts that frame draws with, so the files and the picture
 * agree. Each piece of a row is drawn as its own small image and placed by paste, which clips it
 * to its target.
 */
#include "support/skills_window.h"

#include <algorithm>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/font_packs.h"
#include "support/skill_frames.h"

namespace quillane::testing {
namespace {

// Native offsets from the panel's corner (the title 404, 9): the table, its rows, columns and
// bars, the total line and the ALL CATEGORIES strip.
constexpr int TABLE_X = 230;
constexpr int TABLE_Y = 80;
// A row's text takes 18 pixels and its bar the next 4, which leaves 3 free before the next row.
// The twelfth row starts at 355 and its bar ends above 377, clear of the total line at 393.
constexpr int ROW_PITCH = 25;
constexpr int TEXT_H = 18;
constexpr int BAR_Y = 18;
constexpr int RANK_X = 313;
constexpr int RANK_W = 195;
constexpr int POINTS_X = 528;
constexpr int POINTS_W = 94;
constexpr int TOTAL_X = 769;
constexpr int TOTAL_Y = 393;
constexpr int TOTAL_W = 100;
constexpr int TOTAL_H = 12;

// Centres the ink on a fixed canvas of 66 by 15; ink larger than that is cut at the right and
// bottom.
cv::Mat title_alpha() {
    const GlyphRenderer renderer(13);
    const cv::Mat ink = renderer.render("SKILLS");
    cv::Mat alpha(15, 66, CV_8UC1, cv::Scalar(0));
    const int w = std::min(ink.cols, alpha.cols);
    const int h = std::min(ink.rows, alpha.rows);
    ink(cv::Rect(0, 0, w, h)).copyTo(alpha(cv::Rect((alpha.cols - w) / 2, (alpha.rows - h) / 2, w, h)));
    return alpha;
}

// Accepts positions partly or wholly outside the target. At x = -20 the copy starts from the
// piece's column 20.
void paste(cv::Mat& target, const cv::Mat& piece, int x, int y) {
    const cv::Rect where(x, y, piece.cols, piece.rows);
    const cv::Rect clipped = where & cv::Rect(0, 0, target.cols, target.rows);
    if (clipped.empty()) return;
    piece(cv::Rect(clipped.x - x, clipped.y - y, clipped.width, clipped.height)).copyTo(target(clipped));
}

}  // namespace

SkillsWindowPainter::SkillsWindowPainter() = default;

cv::Mat SkillsWindowPainter::title_template_bgra() {
    const cv::Mat alpha = title_alpha();
    const cv::Mat white(alpha.size(), CV_8UC1, cv::Scalar(255));
    cv::Mat bgra;
    cv::merge(std::vector<cv::Mat>{white, white, white, alpha}, bgra);
    return bgra;
}

void SkillsWindowPainter::write_assets(const std::filesystem::path& template_file,
                                       const std::filesystem::path& packs_folder,
                                       const std::vector<std::string>& skills,
                                       const std::vector<std::string>& ranks) const {
    // The folder has to exist first, as imwrite doesn't create it.
    std::filesystem::create_directories(template_file.parent_path());
    cv::imwrite(template_file.string(), title_template_bgra());
    write_font_packs(packs_folder, text_font_, skills, ranks, {&digit_font_, &digit_font12_});
}

cv::Mat SkillsWindowPainter::empty_frame(cv::Size frame_size) {
    cv::Mat gray(frame_size, CV_8UC1);
    // The fixed seed makes the noise repeatable, and the upper bound is exclusive, so the greys
    // run from 30 to 49.
    cv::RNG rng(12345);
    rng.fill(gray, cv::RNG::UNIFORM, 30, 50);
    cv::Mat bgr;
    cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

cv::Mat SkillsWindowPainter::frame(const SkillsWindowPage& page, cv::Point at, cv::Size frame_size) const {
    cv::Mat frame = empty_frame(frame_size);
    cv::Mat panel(SKILLS_PANEL_H, SKILLS_PANEL_W, CV_8UC3, cell_background());

    // The title: letters at 230 on 40, as the mask test wants them.
    const cv::Mat alpha = title_alpha();
    // This is a view into the panel, so both setTo calls paint the panel itself. The mask takes
    // every pixel with some coverage, which gives the letters one flat grey without soft edges.
    cv::Mat title = panel(cv::Rect(SKILLS_TITLE_X, SKILLS_TITLE_Y, alpha.cols, alpha.rows));
    title.setTo(cv::Scalar(40, 40, 40));
    title.setTo(cv::Scalar(230, 230, 230), alpha > 0);

    // Rows past the twelfth are ignored.
    for (std::size_t i = 0; i < page.rows.size() && i < 12; ++i) {
        const SkillsWindowRow& row = page.rows[i];
        const int y = TABLE_Y + static_cast<int>(i) * ROW_PITCH;
        paste(panel, draw_cell(text_font_, row.name, cell_white(), RANK_X - 10, TEXT_H), TABLE_X, y);
        paste(panel, draw_cell(text_font_, row.rank, cell_white(), RANK_W, TEXT_H), TABLE_X + RANK_X, y);
        paste(panel, draw_digits_cell(digit_font_, row.points, cell_white(), 2, POINTS_W - 30, TEXT_H),
              TABLE_X + POINTS_X, y);
        // Adding 0.5 rounds to the nearest column: a rank bar of 0.5 fills 98 of 195, and a points
        // bar of 0.7 fills 66 of 94.
        paste(panel, draw_bar_filled(RANK_W, static_cast<int>(row.rank_bar * RANK_W + 0.5)), TABLE_X + RANK_X,
              y + BAR_Y);
        paste(panel, draw_bar_filled(POINTS_W, static_cast<int>(row.points_bar * POINTS_W + 0.5)), TABLE_X + POINTS_X,
              y + BAR_Y);
    }
    // The digits go into the right half of the total area, from x 819.
    if (!page.total.empty())
        paste(panel, draw_digits_cell(digit_font_, page.total, cell_white(), 2, TOTAL_W / 2, TOTAL_H + 4),
              TOTAL_X + TOTAL_W / 2, TOTAL_Y - 2);
    if (!page.indicator.empty())
        text_font_.draw_text(panel, TABLE_X + 300, TOTAL_Y + TOTAL_H + 5, page.indicator, cell_white());
    if (page.all_categories) draw_orange_strip(panel, 5, 45, 7, 16);
    paste(frame, panel, at.x, at.y);
    return frame;
}

// Ranks must not be empty when there are names, because the index is taken modulo their count.
// Name 12 opens the second page with 304 points, a points bar of 0.4 and a rank bar of 0.5. No
// names give no pages.
std::vector<SkillsWindowPage> SkillsWindowPainter::pages_of(const std::vector<std::string>& names,
                                                            const std::vector<std::string>& ranks) {
    std::vector<SkillsWindowPage> pages;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i % 12 == 0) pages.emplace_back();
        const int whole = 100 + static_cast<int>(i) * 17;
        pages.back().rows.push_back(
            {names[i], ranks[i % ranks.size()], std::to_string(whole), static_cast<double>((i * 7) % 10) / 10.0, 0.5});
    }
    return pages;
}

}  // namespace quillane::testing
