/*
 * Generates the label template, the asset files and the frames with market windows in them. A
 * frame usually begins as market_scene, and draw_market_window then changes it in place: first the
 * dark ground, then the label, then the text regions. Each text region comes from
 * render_market_region with a ground of its own and replaces the pixels under it, so it has to be
 * pasted after the window's ground. All drawing is clipped, so a window may hang over an edge of
 * the frame.
 */
#include "support/market_window.h"

#include <random>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/market_packs.h"

namespace quillane::testing {

cv::Mat market_label_bgra(const GlyphRenderer& renderer) {
    const cv::Mat ink = renderer.render("MARKET PRICE", 1);
    const int border = 2;
    cv::Mat label(ink.rows + 2 * border, ink.cols + 2 * border, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    // Cuts the antialiased ink to a binary mask: 111 becomes alpha 255, while 110 stays fully
    // transparent.
    for (int y = 0; y < ink.rows; ++y)
        for (int x = 0; x < ink.cols; ++x)
            if (ink.at<std::uint8_t>(y, x) > 110) label.at<cv::Vec4b>(y + border, x + border)[3] = 255;
    return label;
}

cv::Mat simple_template_bgra(int width, int height) {
    cv::Mat image(height, width, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    // A transparent margin of 2 stays on each side, so a width of 20 leaves 16 opaque columns, 2
    // to 17. Both sides must be above 4 for a shape to remain.
    cv::rectangle(image, cv::Rect(2, 2, width - 4, height - 4), cv::Scalar(255, 255, 255, 255), cv::FILLED);
    return image;
}

void write_png(const std::filesystem::path& path, const cv::Mat& image) {
    std::filesystem::create_directories(path.parent_path());
    if (!cv::imwrite(path.string(), image)) throw std::runtime_error("cannot write " + path.string());
}

void write_market_assets(const std::filesystem::path& dir, const GlyphRenderer& renderer) {
    write_png(dir / "market_price_label.png", market_label_bgra(renderer));
    std::filesystem::create_directories(dir / "stpk");
    write_market_packs(dir / "stpk", renderer);
}

cv::Mat market_scene(int width, int height, std::uint32_t seed) {
    cv::Mat scene(height, width, CV_8UC3, cv::Scalar(90, 100, 95));
    if (seed == 0) return scene;
    // A seed repeats its scene within one build, but another standard library may give other
    // blocks, because the standard fixes the output of mt19937 and not that of the distributions.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> px(0, std::max(1, width - 1));
    std::uniform_int_distribution<int> py(0, std::max(1, height - 1));
    std::uniform_int_distribution<int> size(10, 120);
    std::uniform_int_distribution<int> level(20, 250);
    for (int i = 0; i < 400; ++i) {
        const cv::Scalar colour(level(random), level(random), level(random));
        cv::rectangle(scene, cv::Rect(px(random), py(random), size(random), size(random)), colour, cv::FILLED);
    }
    return scene;
}

void draw_bright_area(cv::Mat& frame, int x, int y, int width, int height) {
    const cv::Rect area = cv::Rect(x, y, width, height) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (area.area() > 0) frame(area).setTo(cv::Scalar(235, 235, 235));
}

namespace {

// Pastes the region with its top-left at (x, y), cut to the frame.
void paste_market_region(cv::Mat& frame, const cv::Mat& region, int x, int y) {
    const cv::Rect target = cv::Rect(x, y, region.cols, region.rows) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (target.area() <= 0) return;
    // The source is shifted by what the frame cuts off: with x = -10 the target starts at 0, so
    // copying starts at region column 10.
    region(cv::Rect(target.x - x, target.y - y, target.width, target.height)).copyTo(frame(target));
}

}  // namespace

void draw_market_window(cv::Mat& frame, const GlyphRenderer& renderer, const cv::Mat& label_bgra, int x, int y,
                        const MarketWindowContent& content) {
    // The window's ground: dark, semi-transparent over the scene.
    const cv::Rect window =
        cv::Rect(x - 90, y - 6, label_bgra.cols + 340, 290) & cv::Rect(0, 0, frame.cols, frame.rows);
    if (window.area() > 0) {
        // A view of the frame's own pixels; the output has the same size and type, so addWeighted
        // writes straight into the frame. A first-channel value of 235 becomes 235 * 0.2 + 20 *
        // 0.8 = 63.
        cv::Mat ground = frame(window);
        cv::addWeighted(ground, 0.2, cv::Mat(ground.size(), ground.type(), cv::Scalar(20, 22, 24)), 0.8, 0.0, ground);
    }
    for (int ly = 0; ly < label_bgra.rows; ++ly)
        for (int lx = 0; lx < label_bgra.cols; ++lx) {
            const int fx = x + lx;
            const int fy = y + ly;
            if (fx < 0 || fy < 0 || fx >= frame.cols || fy >= frame.rows) continue;
            // Alpha serves as a mask only: any value above 0 paints full white, and the label's
            // own colour is not read.
            if (label_bgra.at<cv::Vec4b>(ly, lx)[3] > 0) frame.at<cv::Vec3b>(fy, fx) = cv::Vec3b(255, 255, 255);
        }
    // The names and the tier keep the default white at full brightness; content.cell_style reaches
    // only the value cells.
    MarketTextStyle name_style;
    name_style.width = 340;
    name_style.height = 16;
    if (!content.name1.empty())
        paste_market_region(frame, render_market_region(renderer, content.name1, name_style), x - 80, y + 30);
    if (!content.name2.empty())
        paste_market_region(frame, render_market_region(renderer, content.name2, name_style), x - 80, y + 49);
    // An empty name is skipped, but an empty cell is still pasted as bare ground. The row tops are
    // 25 apart, from y + 112 to y + 212.
    for (int row = 0; row < 5; ++row) {
        paste_market_region(frame, render_market_region(renderer, content.markup[row], content.cell_style), x + 23,
                            y + 112 + 25 * row);
        paste_market_region(frame, render_market_region(renderer, content.sales[row], content.cell_style), x + 130,
                            y + 112 + 25 * row);
    }
    MarketTextStyle tier_style;
    tier_style.width = 18;
    tier_style.height = 14;
    tier_style.left = 2;
    paste_market_region(frame, render_market_region(renderer, content.tier, tier_style), x + 79, y + 252);
}

}  // namespace quillane::testing
