/*
 * Draws a synthetic HUD in layers over a flat dark frame: heart, health bar with its end marker,
 * reload bar, then tool words. Everything is placed relative to the heart's position, even when
 * the heart itself is not drawn. The heart on the frame is stamped from the same template that is
 * written to disk, so the two shapes match exactly.
 */
#include "support/hud_frames.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/glyph_renderer.h"

namespace quillane::testing {

cv::Mat heart_template_bgra() {
    // The ground is white too, so only alpha tells the shape apart; without anti-aliasing it is
    // either 0 or 255.
    cv::Mat image(HEART_SIZE, HEART_SIZE, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    const cv::Scalar opaque(255, 255, 255, 255);
    cv::circle(image, {7, 8}, 6, opaque, cv::FILLED);
    cv::circle(image, {16, 8}, 6, opaque, cv::FILLED);
    const std::vector<cv::Point> tip{{1, 10}, {22, 10}, {12, 22}};
    cv::fillConvexPoly(image, tip, opaque);
    return image;
}

void write_heart_template(const std::filesystem::path& assets) {
    cv::imwrite((assets / "player_heart.png").string(), heart_template_bgra());
}

cv::Mat draw_hud(const HudFrame& hud) {
    cv::Mat frame(hud.height, hud.width, CV_8UC3, cv::Scalar::all(30));
    const int x = hud.heart_x;
    const int y = hud.heart_y;
    if (hud.heart) {
        const cv::Mat heart = heart_template_bgra();
        // The whole icon has to fit in the frame, since pixels are written without a bounds test.
        for (int ty = 0; ty < heart.rows; ++ty)
            for (int tx = 0; tx < heart.cols; ++tx)
                if (heart.at<cv::Vec4b>(ty, tx)[3] > 0) frame.at<cv::Vec3b>(y + ty, x + tx) = cv::Vec3b(250, 250, 250);
    }
    // The default regions: health (30, -9, 315, 12), reload (30, 5, 315, 3), tool name (30, 13, 315, 14).
    auto paint = [&](int dy, int rows, int columns, const cv::Scalar& bgr) {
        if (columns > 0) cv::rectangle(frame, cv::Rect(x + 30, y + dy + hud.bar_shift, columns, rows), bgr, cv::FILLED);
    };
    paint(-9, 12, hud.health_columns, hud.health_bgr);
    // An empty or full bar gets no marker. By default the bar fills columns 50 to 249 and the
    // marker is column 250.
    if (hud.health_columns > 0 && hud.health_columns < 315)
        cv::rectangle(frame, cv::Rect(x + 30 + hud.health_columns, y - 9 + hud.bar_shift, 1, 12), cv::Scalar::all(255),
                      cv::FILLED);
    paint(5, 3, hud.reload_columns, hud.reload_bgr);
    if (hud.tool_first || hud.tool_second) {
        // Static, so the font is loaded once, at the first frame that shows a tool word.
        static const GlyphRenderer renderer(11);
        const cv::Scalar ink = cv::Scalar::all(hud.tool_ink);
        // Drawn twice, one pixel apart: the HUD's heavy strokes.
        auto word = [&](int at, const std::string& text) {
            for (int dx : {0, 1}) renderer.draw_text(frame, at + dx, y + 15, text, ink);
        };
        if (hud.tool_first) word(x + 32, *hud.tool_first);
        if (hud.tool_second) word(x + 30 + hud.tool_second_x, *hud.tool_second);
    }
    return frame;
}

}  // namespace quillane::testing
