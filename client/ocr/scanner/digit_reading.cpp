/*
 * Turns the image of a points cell into a string of digits. points_intensity reduces the cell to
 * 4-bit levels with the background at 0, and read_points_4bit finds the text rows, cuts them into
 * runs of ink columns, splits runs too wide for one digit and classifies the pieces. The stages
 * share one intensity image, inclusive column ranges and the same text_top and text_h, so scores
 * from splitting and from classification are comparable. One grid matrix is handed through as a
 * work buffer and overwritten by each scoring.
 */
#include "ocr/scanner/digit_reading.h"

#include <fmt/format.h>
#include <algorithm>
#include <cstdint>

#include <opencv2/core.hpp>

#include "core/logging.h"
#include "ocr/common/normalize_blob.h"

namespace quillane {

namespace {

const Logger& digit_reading_log() {
    static const Logger& log = get_logger("FontMatcher");
    return log;
}

constexpr int POINTS_ORANGE_MIN_R = 120;
constexpr int POINTS_ORANGE_MIN_DIFF = 40;
constexpr int POINTS_BINARY_THRESHOLD = 110;

// Both row bounds are inclusive and must lie inside the image, as must the column; nothing is
// clamped here.
bool digit_column_has_ink(const cv::Mat& intensity, int column, int text_top, int text_bot) {
    for (int r = text_top; r <= text_bot; ++r)
        if (intensity.at<std::uint8_t>(r, column) != 0) return true;
    return false;
}

// Scores a column range as if it were a single glyph, overwriting grid on the way.
int digit_blob_score(const cv::Mat& intensity, int x0, int x1, int text_top, int text_h, const DigitMatcher& matcher,
                     cv::Mat& grid) {
    normalize_blob_into(grid, intensity, x0, x1, text_top, text_h, matcher.grid_w(), matcher.grid_h(), true);
    return matcher.best_score(grid);
}

// Recursive; a call appends the blob itself or hands its halves on. Starting from depth 0, the
// limit of three levels allows at most eight pieces.
void digit_split_into(std::vector<DigitBlob>& out, DigitBlob blob, int depth, const cv::Mat& intensity, int text_top,
                      int text_h, const DigitMatcher& matcher, int min_split_score, cv::Mat& grid) {
    const int width = blob.width();
    if (width <= MAX_BLOB_WIDTH || depth >= MAX_SPLIT_DEPTH) {
        out.push_back(blob);
        return;
    }
    const int text_bot = text_top + text_h - 1;
    // The width test comes first, so wider blobs skip this scoring and go straight to the search
    // for a cut.
    if (width <= MAX_BLOB_WIDTH + 2 &&
        digit_blob_score(intensity, blob.x0, blob.x1, text_top, text_h, matcher, grid) >= MIN_UNSPLIT_SCORE) {
        out.push_back(blob);
        return;
    }
    std::optional<int> best_column;
    int best_value = 0;
    // sc is the first column after the left half. Both sides get at least three columns before
    // blanks are skipped: for a blob 10-21 the cuts tried are 13 to 19, from 10-12 | 13-21 to
    // 10-18 | 19-21.
    for (int sc = blob.x0 + MIN_SPLIT_MARGIN; sc <= blob.x1 - 2; ++sc) {
        // Moves the right half past blank columns. Runs from find_digit_blobs have none, but
        // split_digit_blob accepts any range.
        int right = sc;
        while (right <= blob.x1 && !digit_column_has_ink(intensity, right, text_top, text_bot)) ++right;
        if (right > blob.x1) continue;
        const int left_score = digit_blob_score(intensity, blob.x0, sc - 1, text_top, text_h, matcher, grid);
        const int right_score = digit_blob_score(intensity, right, blob.x1, text_top, text_h, matcher, grid);
        // The weaker half counts, so one good digit can't make up for a fragment: 400 and 20 give
        // 20, while 150 and 140 give 140 and win.
        const int value = std::min(left_score, right_score);
        // Starting from 0, a cut with a half at zero or below is not taken; of equal cuts the
        // leftmost stays.
        if (value > best_value) {
            best_value = value;
            best_column = sc;
        }
    }
    // Without a good enough cut the wide blob goes on as one digit rather than being dropped.
    if (!best_column || best_value < min_split_score) {
        out.push_back(blob);
        return;
    }
    const int sc = *best_column;
    // The left half goes first, which keeps out in reading order.
    digit_split_into(out, {blob.x0, sc - 1}, depth + 1, intensity, text_top, text_h, matcher, min_split_score, grid);
    int right = sc;
    while (right <= blob.x1 && !digit_column_has_ink(intensity, right, text_top, text_bot)) ++right;
    if (right <= blob.x1)
        digit_split_into(out, {right, blob.x1}, depth + 1, intensity, text_top, text_h, matcher, min_split_score, grid);
}

std::string digit_blob_list(const std::vector<DigitBlob>& blobs) {
    std::string text;
    for (const auto& b : blobs) {
        if (!text.empty()) text += ' ';
        text += fmt::format("x{}-{}w{}", b.x0, b.x1, b.width());
    }
    return text;
}

}  // namespace

// Uses the colour cell when it is 8-bit with three channels and the grey one otherwise; in the
// grey case orange stays false.
PointsImage points_intensity(const cv::Mat& cell_gray, const cv::Mat& cell_bgr) {
    PointsImage image;
    if (!cell_bgr.empty() && cell_bgr.type() == CV_8UC3) {
        image.intensity.create(cell_bgr.rows, cell_bgr.cols, CV_8UC1);
        int orange = 0, white = 0;
        for (int r = 0; r < cell_bgr.rows; ++r) {
            const auto* px = cell_bgr.ptr<std::uint8_t>(r);
            auto* out = image.intensity.ptr<std::uint8_t>(r);
            for (int c = 0; c < cell_bgr.cols; ++c, px += 3) {
                const int b = px[0], g = px[1], red = px[2];
                int level = 0;
                // Orange is tested before white. B=60, G=140, R=220 passes and gives level 220,
                // stored as 13.
                if (red > POINTS_ORANGE_MIN_R && red > g && g > b && red - b > POINTS_ORANGE_MIN_DIFF) {
                    level = red;
                    ++orange;
                } else {
                    const int hi = std::max({red, g, b});
                    const int lo = std::min({red, g, b});
                    if (hi > WHITE_MIN_BRIGHTNESS && hi - lo < WHITE_TEXT_MAX_SATURATION) {
                        level = hi;
                        ++white;
                    }
                }
                // The division can't erase ink: accepted orange is at least 121 and accepted white
                // at least 101, so they end up at 7 and 6 or more.
                out[c] = static_cast<std::uint8_t>(level / 16);
            }
        }
        image.orange = orange > white;
        return image;
    }
    image.intensity.create(cell_gray.rows, cell_gray.cols, CV_8UC1);
    // Grey 110 becomes 0, 111 becomes 6 and 255 becomes 15.
    for (int r = 0; r < cell_gray.rows; ++r) {
        const auto* px = cell_gray.ptr<std::uint8_t>(r);
        auto* out = image.intensity.ptr<std::uint8_t>(r);
        for (int c = 0; c < cell_gray.cols; ++c)
            out[c] = static_cast<std::uint8_t>(px[c] <= POINTS_BINARY_THRESHOLD ? 0 : px[c] / 16);
    }
    return image;
}

// Ink in columns 2 to 4 and in column 7 of a nine-column image gives the ranges 2-4 and 7-7.
std::vector<DigitBlob> find_digit_blobs(const cv::Mat& intensity, int text_top, int text_bot) {
    std::vector<DigitBlob> blobs;
    std::optional<int> start;
    for (int c = 0; c < intensity.cols; ++c) {
        const bool ink = digit_column_has_ink(intensity, c, text_top, text_bot);
        if (ink && !start) start = c;
        if (!ink && start) {
            blobs.push_back({*start, c - 1});
            start.reset();
        }
    }
    // Closes a run that reaches the right edge, where no blank column follows to end it.
    if (start) blobs.push_back({*start, intensity.cols - 1});
    return blobs;
}

void split_digit_blob(std::vector<DigitBlob>& out, DigitBlob blob, int depth, const cv::Mat& intensity, int text_top,
                      int text_h, const DigitMatcher& matcher, int min_split_score) {
    cv::Mat grid;
    digit_split_into(out, blob, depth, intensity, text_top, text_h, matcher, min_split_score, grid);
}

std::optional<PointsReading> read_points_4bit(const PointsImage& image, const DigitMatcher& matcher) {
    const cv::Mat& intensity = image.intensity;
    int text_top = -1, text_bot = -1;
    // Takes the first and last rows with ink; blank rows in between stay part of the text height.
    for (int r = 0; r < intensity.rows; ++r) {
        if (cv::countNonZero(intensity.row(r)) == 0) continue;
        if (text_top < 0) text_top = r;
        text_bot = r;
    }
    if (text_top < 0) {
        digit_reading_log().debug("read_points_4bit: no content in {}x{} cell", intensity.rows, intensity.cols);
        return std::nullopt;
    }
    PointsReading reading;
    reading.text_top = text_top;
    reading.text_h = text_bot - text_top + 1;
    reading.orange = image.orange;
    reading.initial_blobs = find_digit_blobs(intensity, text_top, text_bot);
    if (reading.initial_blobs.empty()) {
        digit_reading_log().debug("read_points_4bit: no blobs in {}x{} cell", intensity.rows, intensity.cols);
        return std::nullopt;
    }
    std::vector<DigitBlob> blobs;
    cv::Mat grid;
    for (const auto& blob : reading.initial_blobs)
        digit_split_into(blobs, blob, 0, intensity, text_top, reading.text_h, matcher, SPLIT_MIN_SCORE, grid);
    // Counted after splitting, and the whole reading is refused, since a shortened number would
    // look valid.
    if (static_cast<int>(blobs.size()) > MAX_DIGITS) {
        digit_reading_log().debug("read_points_4bit: too many blobs ({}), rejecting", blobs.size());
        return std::nullopt;
    }
    // Splitting passes on column ranges without scores, so each final piece is drawn and scored
    // here.
    for (const auto& blob : blobs) {
        normalize_blob_into(grid, intensity, blob.x0, blob.x1, text_top, reading.text_h, matcher.grid_w(),
                            matcher.grid_h(), true);
        const DigitChoice choice = matcher.best_digit(grid);
        reading.blobs.push_back({blob.x0, blob.x1, choice.digit, choice.score, choice.scores});
    }
    // Must come before the text is built, because it changes the digits in place.
    apply_digit_tiebreakers(reading.blobs, intensity, text_top, reading.text_h, matcher.grid_w(), matcher.grid_h());

    std::string details;
    for (const auto& b : reading.blobs) {
        reading.text += static_cast<char>('0' + b.digit);
        std::string scores;
        for (const int s : b.scores) {
            if (!scores.empty()) scores += ',';
            scores += s == DigitMatcher::NO_VARIANT ? std::string("-") : fmt::format("{}", s);
        }
        details += fmt::format(" x{}-{}w{}->{}@{}[{}]", b.x0, b.x1, b.x1 - b.x0 + 1, b.digit, b.score, scores);
    }
    digit_reading_log().info("read_points_4bit: initBlobs={} [{}] textH={} top={} {} | blobs={}{} → {}",
                             reading.initial_blobs.size(), digit_blob_list(reading.initial_blobs), reading.text_h,
                             text_top, reading.orange ? "ORANGE" : "WHITE", reading.blobs.size(), details,
                             reading.text.empty() ? std::string("?") : reading.text);
    return reading;
}

}  // namespace quillane
