#pragma once
// A synthetic SKILLS window in the test font: the title the detector looks for, twelve rows of
// name, rank and points with their bars, the "Total" line, the page indicator and the ALL
// CATEGORIES strip, drawn at the title template's native size into a game-window frame. Also the
// files a scanner reads beside it: the title template and the three template packs.
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "support/glyph_renderer.h"

namespace quillane::testing {

struct SkillsWindowRow {
    std::string name;
    std::string rank;
    std::string points;     // the digits shown; empty shows none
    double points_bar = 0;  // 0..1
    double rank_bar = 0;    // 0..1
};

struct SkillsWindowPage {
    std::vector<SkillsWindowRow> rows;  // at most twelve
    std::string total;                  // the digits of the "Total" line; empty shows none
    std::string indicator;              // "n/m"; empty shows none
    bool all_categories = true;         // the first sidebar entry selected
};

// The panel at native size and where its title lies inside it.
inline constexpr int SKILLS_PANEL_W = 880;
inline constexpr int SKILLS_PANEL_H = 416;
inline constexpr int SKILLS_TITLE_X = 404;
inline constexpr int SKILLS_TITLE_Y = 9;

class SkillsWindowPainter {
public:
    SkillsWindowPainter();

    // The title template as the program's assets hold it: white with the letters' coverage as alpha.
    static cv::Mat title_template_bgra();
    // Writes the title template to `template_file` and the packs of these names and ranks into
    // `packs_folder`.
    void write_assets(const std::filesystem::path& template_file, const std::filesystem::path& packs_folder,
                      const std::vector<std::string>& skills, const std::vector<std::string>& ranks) const;

    // A game-window frame of `frame_size` with the page's panel at `panel` (top-left, frame pixels).
    cv::Mat frame(const SkillsWindowPage& page, cv::Point panel, cv::Size frame_size = {1100, 600}) const;
    // A game-window frame without the window.
    static cv::Mat empty_frame(cv::Size frame_size = {1100, 600});

    // Twelve rows a page over the names, points rising by 17 per skill, ranks cycling.
    static std::vector<SkillsWindowPage> pages_of(const std::vector<std::string>& names,
                                                  const std::vector<std::string>& ranks);

private:
    GlyphRenderer text_font_{10};
    GlyphRenderer digit_font_{11};
    GlyphRenderer digit_font12_{12};
};

}  // namespace quillane::testing
