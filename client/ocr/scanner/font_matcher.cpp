/*
 * Recognises skill names and ranks in cell images by comparing them with template bitmaps, and
 * passes points cells on to the digit reader. pre_initialize loads the packs, then the captured
 * crops, and raises a ready flag; calibrate waits for that flag and opens the matching calls,
 * which return nothing before. A name is first looked up by an exact key of its thresholded pixels
 * among the captured crops, then by correlation over templates grouped by width. capture stores a
 * cell's cleaned crop on disk and its key in memory, so the same pixels later take the exact path.
 */
#include "ocr/scanner/font_matcher.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <system_error>

#include "core/assets_dir.h"
#include "core/durable_file.h"
#include "core/logging.h"
#include "image_io/image_file.h"
#include "image_io/png_codec.h"
#include "ocr/common/ocr_tracer.h"
#include "ocr/common/stpk.h"
#include "ocr/scanner/digit_reading.h"

namespace quillane {

namespace {

const Logger& font_matcher_log() {
    static const Logger& log = get_logger("FontMatcher");
    return log;
}

using FontClock = std::chrono::steady_clock;

double font_seconds_since(FontClock::time_point start) {
    return std::chrono::duration<double>(FontClock::now() - start).count();
}

// The bounding box of the pixels above level, or an empty rectangle.
cv::Rect font_ink_box(const cv::Mat& image, int level) {
    cv::Mat mask = image > level;
    std::vector<cv::Point> points;
    cv::findNonZero(mask, points);
    // Returns early because there are no points to bound; callers test the result with empty().
    if (points.empty()) return {};
    return cv::boundingRect(points);
}

// Pixels at or below level set to 0 (a copy).
cv::Mat font_zero_at_or_below(const cv::Mat& image, int level) {
    cv::Mat out;
    cv::threshold(image, out, level, 0, cv::THRESH_TOZERO);
    return out;
}

// Inclusive on both ends, so a single column has width 1.
struct FontTextExtent {
    int x0 = 0;
    int x1 = 0;
    int width() const { return x1 - x0 + 1; }
};

// The densest run of ink columns of a binary image (columns with at least MIN_COL_DENSITY ink
// pixels, a new run after a gap of more than MAX_TEXT_GAP columns); the leftmost on a tie.
std::optional<FontTextExtent> font_text_extent(const cv::Mat& binary) {
    std::optional<FontTextExtent> best;
    long best_sum = -1;
    std::optional<FontTextExtent> run;
    long run_sum = 0;
    int last_dense = -1;
    // Columns below the density minimum neither extend a run nor end it at once; the run closes
    // when the next dense column turns out to be too far away.
    for (int c = 0; c < binary.cols; ++c) {
        const int count = cv::countNonZero(binary.col(c));
        if (count < FontMatcher::MIN_COL_DENSITY) continue;
        // The distance is taken between dense columns: with the last at 10 and the next at 14 it
        // is 4.
        if (run && c - last_dense > FontMatcher::MAX_TEXT_GAP) {
            if (run_sum > best_sum) {
                best = run;
                best_sum = run_sum;
            }
            run.reset();
        }
        if (!run) {
            run = FontTextExtent{c, c};
            run_sum = 0;
        }
        // Moves on dense columns alone, so sparse columns after the last one stay outside the
        // extent.
        run->x1 = c;
        run_sum += count;
        last_dense = c;
    }
    // The last run has no later column to close it, so it is compared here.
    if (run && run_sum > best_sum) best = run;
    return best;
}

// The clean crop of a grey cell's text (thresholded ink rows and columns, widened by one pixel,
// levels at or below BINARY_THRESHOLD as 0), or an empty matrix.
cv::Mat font_clean_crop(const cv::Mat& cell_gray) {
    const cv::Mat binary = FontMatcher::to_binary(cell_gray);
    const auto extent = font_text_extent(binary);
    if (!extent) return {};
    int top = -1, bottom = -1;
    for (int r = 0; r < binary.rows; ++r) {
        // Counts within the text's columns, so ink elsewhere in the cell can't stretch the crop
        // upwards or downwards.
        const int count = cv::countNonZero(binary.row(r).colRange(extent->x0, extent->x1 + 1));
        if (count < FontMatcher::MIN_COL_DENSITY) continue;
        if (top < 0) top = r;
        bottom = r;
    }
    if (top < 0) return {};
    // The widening stops at the cell's edge, so text touching the edge gets no margin on that
    // side.
    const int x0 = std::max(extent->x0 - 1, 0);
    const int x1 = std::min(extent->x1 + 1, cell_gray.cols - 1);
    const int y0 = std::max(top - 1, 0);
    const int y1 = std::min(bottom + 1, cell_gray.rows - 1);
    return font_zero_at_or_below(cell_gray(cv::Range(y0, y1 + 1), cv::Range(x0, x1 + 1)),
                                 FontMatcher::BINARY_THRESHOLD);
}

// templ must fit inside image in both directions, which matchTemplate requires and both callers
// check first. A result that isn't finite counts as 0.
double font_best_correlation(const cv::Mat& image, const cv::Mat& templ) {
    cv::Mat result;
    cv::matchTemplate(image, templ, result, cv::TM_CCOEFF_NORMED);
    double max_value = 0.0;
    cv::minMaxLoc(result, nullptr, &max_value);
    // A coefficient is at most 1; rounding may lift a perfect match a hair above it.
    return std::isfinite(max_value) ? std::min(max_value, 1.0) : 0.0;
}

// Whether templ still reaches CAPTURE_MIN_SCORE against the cell.
bool font_template_validates(const cv::Mat& templ, const cv::Mat& cell_gray) {
    if (templ.empty() || templ.cols > cell_gray.cols || templ.rows > cell_gray.rows) return false;
    // The cell is zeroed at the same level as a captured crop, so a crop taken from this very cell
    // meets its own pixels again.
    const double score = font_best_correlation(font_zero_at_or_below(cell_gray, FontMatcher::BINARY_THRESHOLD), templ);
    if (score < FontMatcher::CAPTURE_MIN_SCORE) {
        font_matcher_log().debug("Capture rejected: score={:.3f} < {:.2f}", score, FontMatcher::CAPTURE_MIN_SCORE);
        return false;
    }
    return true;
}

// A missing folder counts as 0, and an error while listing ends the loop with the count reached so
// far; the error_code overloads keep either from throwing.
int font_count_png(const std::filesystem::path& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return 0;
    int count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".png" && it->is_regular_file(error)) ++count;
    return count;
}

// '_' is not in the set because it stands for a space in file names; a literal one becomes %5F, so
// both survive the way back. Taking an unsigned char keeps bytes from 0x80 up out of the ranges.
bool font_plain_file_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Accepts lower case too, although captured_template_file_name writes upper case; -1 marks any
// other character.
int font_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool font_is_colour(const cv::Mat& cell_bgr) { return !cell_bgr.empty() && cell_bgr.type() == CV_8UC3; }

// The path stays inside folder once both are resolved (symbolic links and "..").
bool font_stays_inside(const std::filesystem::path& folder, const std::filesystem::path& path) {
    std::error_code error;
    // weakly_canonical also accepts a path whose last parts don't exist yet, as with a template
    // not captured so far. An error counts as outside.
    const auto base = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    // Comparing the parent means that just direct children of folder pass, not files in deeper
    // folders.
    return resolved.parent_path() == base;
}

}  // namespace

// The captured folder is relative here; the FontMatcher constructor makes it absolute.
FontMatcherFolders default_font_matcher_folders() {
    return {std::filesystem::path(assets_dir()) / "stpk", std::filesystem::path("data") / "captured_templates"};
}

// Encodes a name as a single path component: "Iron & Ore" becomes "Iron_%26_Ore.png", and a slash
// becomes %2F. Empty names and names containing ".." are refused.
std::optional<std::string> captured_template_file_name(std::string_view name) {
    if (name.empty() || name.find("..") != std::string_view::npos) return std::nullopt;
    std::string file;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ') file += '_';
        else if (font_plain_file_char(c)) file += ch;
        else file += fmt::format("%{:02X}", static_cast<unsigned>(c));
    }
    return file + ".png";
}

// The inverse of captured_template_file_name; a broken escape rejects the whole name instead of
// being kept literally.
std::optional<std::string> name_from_captured_file(std::string_view file_name) {
    constexpr std::string_view EXTENSION = ".png";
    // The size test also refuses a file called just ".png", which has no stem to decode.
    if (file_name.size() <= EXTENSION.size() || file_name.substr(file_name.size() - EXTENSION.size()) != EXTENSION)
        return std::nullopt;
    const std::string_view stem = file_name.substr(0, file_name.size() - EXTENSION.size());
    std::string name;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        const char ch = stem[i];
        if (ch == '_') {
            name += ' ';
        } else if (ch == '%') {
            // Two characters must follow the percent sign: in "a%2" it stands at index 1 and the
            // size is 3, so the name is refused.
            if (i + 2 >= stem.size()) return std::nullopt;
            const int hi = font_hex_value(stem[i + 1]);
            const int lo = font_hex_value(stem[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            name += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            name += ch;
        }
    }
    // Checked after decoding, because "%2E%2E" contains no ".." until then.
    if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
    return name;
}

// Buckets keep the order in which their widths first appeared, and templates their order of
// adding; match_against_index builds its tie order on both. The stored cv::Mat shares its pixels
// with the one passed in.
void FontMatcher::WidthIndex::add(const std::string& name, const cv::Mat& image) {
    for (auto& [width, list] : buckets)
        if (width == image.cols) {
            list.push_back({name, image});
            return;
        }
    buckets.push_back({image.cols, {Template{name, image}}});
}

FontMatcher::FontMatcher(std::vector<std::string> skill_names, std::vector<std::string> rank_names,
                         FontMatcherFolders folders)
    : skill_names_(std::move(skill_names)), rank_names_(std::move(rank_names)), folders_(std::move(folders)) {
    // Fixing the path now means a later change of working directory doesn't move the captured
    // folder. If it can't be made absolute, the given path stays.
    std::error_code error;
    auto absolute = std::filesystem::absolute(folders_.captured, error);
    if (!error) folders_.captured = absolute.lexically_normal();
}

FontMatcher::~FontMatcher() = default;

// A null tracer turns tracing off; the matching calls test the pointer before using it.
void FontMatcher::set_tracer(std::shared_ptr<OcrTracer> tracer) { tracer_ = std::move(tracer); }

// The skill pack is required, while the rank and digit packs may be absent. An exception from any
// of the three makes the whole load fail, even when earlier tables are already filled.
bool FontMatcher::load_packs() {
    const auto start = FontClock::now();
    const auto skills_pack = folders_.packs / SKILL_NAMES_PACK;
    std::error_code error;
    if (!std::filesystem::exists(skills_pack, error)) return false;
    try {
        const std::unordered_set<std::string> skill_set(skill_names_.begin(), skill_names_.end());
        const std::unordered_set<std::string> rank_set(rank_names_.begin(), rank_names_.end());
        auto load_table = [](const std::filesystem::path& path, const std::unordered_set<std::string>& wanted,
                             std::unordered_map<std::string, cv::Mat>& table, WidthIndex& index) {
            table.clear();
            index.clear();
            auto [header, entries] = read_stpk(path);
            for (auto& entry : entries) {
                // Entries the caller didn't ask for, or without a bitmap, are left out, so a table
                // may end up smaller than its pack.
                if (!wanted.contains(entry.text) || !entry.bitmap) continue;
                // Trimming to the ink makes the bucket width the width of the text itself, which
                // the coverage in match_against_index relies on.
                const cv::Rect box = font_ink_box(*entry.bitmap, INK_LEVEL);
                if (box.empty()) continue;
                // A clone owns just the trimmed pixels; a plain view would keep the full bitmap
                // alive.
                cv::Mat templ = (*entry.bitmap)(box).clone();
                // If an entry's text occurs twice, the table keeps the last image while the index
                // holds both as candidates.
                table[entry.text] = templ;
                index.add(entry.text, templ);
            }
            return header.font_size;
        };
        pack_font_size_ = load_table(skills_pack, skill_set, skill_templates_, skill_index_);
        const auto ranks_pack = folders_.packs / SKILL_RANKS_PACK;
        rank_templates_.clear();
        rank_index_.clear();
        if (std::filesystem::exists(ranks_pack, error)) load_table(ranks_pack, rank_set, rank_templates_, rank_index_);

        // Cleared before the pack is looked for, so without a digit pack read_points returns
        // nothing instead of using an earlier matcher.
        digit_matcher_.reset();
        const auto digits_pack = folders_.packs / SKILL_DIGITS_PACK;
        if (std::filesystem::exists(digits_pack, error)) {
            auto [header, entries] = read_stpk(digits_pack);
            std::vector<std::vector<cv::Mat>> variants(10);
            int total = 0;
            for (const auto& entry : entries) {
                if (entry.text.size() != 1 || entry.text[0] < '0' || entry.text[0] > '9') continue;
                // Digits use the entry's grid, not its bitmap. A grid the DigitMatcher constructor
                // refuses throws to the catch below and fails the load.
                variants[static_cast<std::size_t>(entry.text[0] - '0')].push_back(entry.grid);
                ++total;
            }
            if (total > 0) {
                digit_matcher_.emplace(variants);
                font_matcher_log().info("DigitMatcher: {} variants across 10 digits, grid {}x{}", total, header.grid_w,
                                        header.grid_h);
            }
        }

        std::vector<std::string> missing;
        for (const auto& name : skill_names_)
            if (!skill_templates_.contains(name)) missing.push_back(name);
        if (!missing.empty()) {
            // Sorting brings repeated names together for unique, so the logged count is of
            // distinct names.
            std::sort(missing.begin(), missing.end());
            missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
            const std::vector<std::string> first(missing.begin(),
                                                 missing.begin() + std::min<std::ptrdiff_t>(5, std::ssize(missing)));
            font_matcher_log().warning("STPK missing {} skills: {}", missing.size(), fmt::join(first, ", "));
        }
        // Set after the tables are complete; calibrate goes by this flag.
        packs_loaded_ = true;
        font_matcher_log().info("Loaded STPK templates in {:.2f}s: {} skills, {} ranks (font_size={})",
                                font_seconds_since(start), skill_templates_.size(), rank_templates_.size(),
                                pack_font_size_);
        return true;
    } catch (const std::exception& e) {
        packs_loaded_ = false;
        font_matcher_log().error("Failed to load STPK templates: {}", e.what());
        return false;
    }
}

// Needs the packs loaded first: a captured file is accepted only if its name has a pack template
// in the matching table.
void FontMatcher::load_captured_templates() {
    captured_skills_.clear();
    captured_ranks_.clear();
    auto load_folder = [this](std::string_view folder, const std::unordered_map<std::string, cv::Mat>& templates,
                              std::unordered_map<std::string, std::string>& lookup) {
        const auto dir = folders_.captured / folder;
        std::error_code error;
        if (!std::filesystem::is_directory(dir, error)) return 0;
        int taken = 0;
        // An error while listing ends the loop and keeps the files taken so far.
        for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            const auto name = name_from_captured_file(it->path().filename().string());
            if (!name || !templates.contains(*name)) continue;
            const cv::Mat image = read_image(it->path(), ImageReadMode::grayscale);
            if (image.empty()) continue;
            // The key isn't stored with the file but recomputed from its image by the same
            // function that live cells go through.
            const auto key = to_lookup_key(image);
            if (!key) continue;
            // When two files give the same key, the later one listed wins, and directory order is
            // not defined. taken counts both.
            lookup[*key] = *name;
            ++taken;
        }
        return taken;
    };
    const int skills = load_folder("skills", skill_templates_, captured_skills_);
    const int ranks = load_folder("ranks", rank_templates_, captured_ranks_);
    if (skills + ranks > 0) font_matcher_log().info("Loaded captured templates: {} skills, {} ranks", skills, ranks);
}

// Failures are logged, not thrown, and the ready flag is raised whatever the outcome, since
// calibrate would otherwise wait forever.
void FontMatcher::pre_initialize() {
    const auto start = FontClock::now();
    try {
        if (!load_packs()) {
            font_matcher_log().error("STPK templates not found — OCR will not work");
        } else {
            font_size_ = pack_font_size_;
            load_captured_templates();
            font_matcher_log().info("Pre-initialized STPK templates in {:.1f}s (font_size={})",
                                    font_seconds_since(start), pack_font_size_);
        }
    } catch (const std::exception& e) {
        font_matcher_log().error("Pre-initialization failed: {}", e.what());
    }
    {
        // Changing the flag under the mutex keeps a waiter from missing it between its test and
        // its sleep, and makes the tables loaded before visible to the thread that wakes.
        std::lock_guard lock(ready_mutex_);
        ready_ = true;
    }
    ready_changed_.notify_all();
}

// Blocks until pre_initialize has finished, so it must not be called on the thread that is to run
// pre_initialize afterwards.
void FontMatcher::calibrate(int /*panel_height*/) {
    {
        std::unique_lock lock(ready_mutex_);
        // The predicate returns at once if loading is already done and sends spurious wake-ups
        // back to waiting.
        ready_changed_.wait(lock, [this] { return ready_; });
    }
    if (!packs_loaded_) {
        font_matcher_log().error("STPK templates not loaded — cannot calibrate");
        return;
    }
    font_size_ = pack_font_size_;
    calibrated_ = true;
    font_matcher_log().info("Calibrated with STPK templates (font_size={})", pack_font_size_);
}

// Pixels strictly above threshold become 255; a pixel equal to it becomes 0.
cv::Mat FontMatcher::to_binary(const cv::Mat& image, int threshold) {
    cv::Mat out;
    cv::threshold(image, out, threshold, 255, cv::THRESH_BINARY);
    return out;
}

// Builds a byte string from the size and thresholded pixels of the ink box, so position in the
// cell mostly doesn't matter but a single flipped pixel gives another key. A 12x40 crop yields 484
// bytes: 0, 12, 0, 40 and then 480 pixels.
std::optional<std::string> FontMatcher::to_lookup_key(const cv::Mat& cell_gray) {
    if (cell_gray.empty()) return std::nullopt;
    const cv::Mat binary = to_binary(cell_gray);
    const cv::Rect box = font_ink_box(binary, INK_LEVEL);
    if (box.empty()) return std::nullopt;
    // The one-pixel margin is cut off at the cell's edge, so the same glyphs touching an edge give
    // a different key from glyphs with room around them.
    const int x0 = std::max(box.x - 1, 0);
    const int y0 = std::max(box.y - 1, 0);
    const int x1 = std::min(box.x + box.width + 1, binary.cols);
    const int y1 = std::min(box.y + box.height + 1, binary.rows);
    const cv::Mat crop = binary(cv::Range(y0, y1), cv::Range(x0, x1));
    std::string key;
    key.reserve(4 + static_cast<std::size_t>(crop.rows * crop.cols));
    // The size goes first, high byte before low, so crops of different shape but equal pixel
    // bytes, such as 2x6 and 3x4, stay distinct.
    key += static_cast<char>((crop.rows >> 8) & 0xFF);
    key += static_cast<char>(crop.rows & 0xFF);
    key += static_cast<char>((crop.cols >> 8) & 0xFF);
    key += static_cast<char>(crop.cols & 0xFF);
    // crop is a view into binary, whose rows need not be adjacent in memory, hence the copy row by
    // row.
    for (int r = 0; r < crop.rows; ++r) {
        const auto* row = crop.ptr<char>(r);
        key.append(row, row + crop.cols);
    }
    return key;
}

// One matching pixel is enough, unlike in points_intensity, where orange has to outnumber white.
bool FontMatcher::detect_orange(const cv::Mat& cell_bgr) {
    if (!font_is_colour(cell_bgr)) return false;
    for (int r = 0; r < cell_bgr.rows; ++r) {
        const auto* px = cell_bgr.ptr<std::uint8_t>(r);
        for (int c = 0; c < cell_bgr.cols; ++c, px += 3) {
            const int b = px[0], g = px[1], red = px[2];
            if (red > ORANGE_MIN_R && red > g && g > b && red - b > ORANGE_MIN_DIFF) return true;
        }
    }
    return false;
}

// Channel 2 is red in BGR order. Red is the strongest channel of every pixel detect_orange
// accepts, so orange text stays bright here.
cv::Mat FontMatcher::orange_grayscale(const cv::Mat& cell_bgr) {
    cv::Mat red;
    cv::extractChannel(cell_bgr, red, 2);
    return red;
}

// Returns a reference to either red or cell_gray, so the caller must keep both alive for as long
// as it uses the result.
const cv::Mat& FontMatcher::fuzzy_image(const cv::Mat& cell_gray, const cv::Mat& cell_bgr, cv::Mat& red) const {
    if (font_is_colour(cell_bgr) && detect_orange(cell_bgr)) {
        red = orange_grayscale(cell_bgr);
        return red;
    }
    return cell_gray;
}

// Cleans the cell, crops it around the text and scores templates by correlation times coverage,
// the share of the text width a template spans. The result carries the best match at or above
// threshold, plus the cleaned image and figures for logs and traces.
FontMatcher::FuzzyResult FontMatcher::match_against_index(const cv::Mat& image, const WidthIndex& index,
                                                          double threshold) const {
    FuzzyResult result;
    if (image.empty() || image.rows < 4 || image.cols < 4) return result;
    double max_level = 0.0;
    cv::minMaxLoc(image, nullptr, &max_level);
    // Leaves matched empty, which tells the tracing callers to save the raw cell instead.
    if (max_level <= BINARY_THRESHOLD) {
        font_matcher_log().debug("match_against_index: no content above threshold in cell {}x{}", image.rows,
                                 image.cols);
        return result;
    }
    // The clone protects the caller's image. Background goes to 0 before the stretch, so that it
    // isn't amplified with the text: with a darkest level of 0 and a brightest of 170, level 100
    // rises to 150. The threshold is then applied to the stretched levels.
    cv::Mat cleaned = image.clone();
    cleaned.setTo(0, image < BACKGROUND_FLOOR);
    cv::normalize(cleaned, cleaned, 0, 255, cv::NORM_MINMAX, CV_8U);
    cleaned.setTo(0, cleaned <= BINARY_THRESHOLD);

    // Measured on the unstretched image, so faint pixels lifted by the stretch don't widen the
    // text.
    const auto extent = font_text_extent(to_binary(image));
    const int text_w = extent ? extent->width() : image.cols;
    // Crops only when the cell is clearly wider than its text. Text in columns 40-79 of a
    // 200-column cell is 40 wide, so the margin is 10 and columns 30-89 remain; for text 16 wide
    // the minimum margin of 6 applies.
    if (extent && image.cols > 1.5 * text_w) {
        const int margin = std::max(6, text_w / 4);
        const int x0 = std::max(extent->x0 - margin, 0);
        const int x1 = std::min(extent->x1 + margin, image.cols - 1);
        cleaned = cleaned.colRange(x0, x1 + 1);
    }
    result.matched = cleaned;

    // Buckets by falling coverage (a stable sort keeps the candidate order among equal ones): the
    // correlation is at most 1, so once the coverage alone falls short of the threshold or of
    // the best score so far, no later candidate can win. Ties go to the earlier candidate in
    // candidate order, as if every candidate had been scored in that order.
    struct Bucket {
        double coverage;
        std::size_t first_order;  // candidate order of the bucket's first template
        const std::vector<Template>* templates;
    };
    std::vector<Bucket> buckets;
    buckets.reserve(index.buckets.size());
    std::size_t order = 0;
    for (const auto& [width, templates] : index.buckets) {
        // Coverage holds back a short name found inside a longer text: a template 30 wide on text
        // 40 wide has 0.75, so a correlation of 0.98 counts as 0.735. Wider templates are capped
        // at 1.
        buckets.push_back({std::min(1.0, static_cast<double>(width) / text_w), order, &templates});
        // Advances by every template, including those too large for the cell, so the order doesn't
        // depend on the image.
        order += templates.size();
        for (const auto& candidate : templates)
            if (candidate.image.cols <= cleaned.cols && candidate.image.rows <= cleaned.rows) ++result.candidates;
    }
    std::stable_sort(buckets.begin(), buckets.end(),
                     [](const Bucket& a, const Bucket& b) { return a.coverage > b.coverage; });
    std::size_t best_order = 0;
    for (const auto& bucket : buckets) {
        // Equality doesn't stop the loop, because an equal score from an earlier candidate may
        // still take the lead.
        if (bucket.coverage < threshold || (result.best && bucket.coverage < result.best->confidence)) break;
        for (std::size_t i = 0; i < bucket.templates->size(); ++i) {
            const auto& candidate = (*bucket.templates)[i];
            if (candidate.image.cols > cleaned.cols || candidate.image.rows > cleaned.rows) continue;
            const std::size_t candidate_order = bucket.first_order + i;
            // Here only a perfect correlation could reach the best score, and a later candidate
            // loses the tie, so the costly comparison is skipped.
            if (result.best && bucket.coverage == result.best->confidence && candidate_order > best_order) continue;
            const double raw = font_best_correlation(cleaned, candidate.image);
            // Recorded before coverage and threshold, so the log can tell a poor likeness from a
            // good one that covers too little of the text.
            result.best_raw = std::max(result.best_raw, raw);
            const double score = raw * bucket.coverage;
            if (score < threshold) continue;
            if (!result.best || score > result.best->confidence ||
                (score == result.best->confidence && candidate_order < best_order)) {
                result.best = NameMatch{candidate.name, score};
                best_order = candidate_order;
            }
        }
    }
    if (!result.best) {
        if (result.best_raw > 0.0)
            font_matcher_log().debug("Below threshold: best raw={:.3f} (need {:.2f}), cell {}x{}", result.best_raw,
                                     threshold, image.rows, image.cols);
        font_matcher_log().debug("match_against_index: no match in {} candidates, cell {}x{}, threshold={:.2f}",
                                 result.candidates, image.rows, image.cols, threshold);
    }
    return result;
}

// Callers make sure tracer_ is set. skill_template picks the table that name is looked up in; an
// unknown name saves the cell alone.
void FontMatcher::trace_side_by_side(std::string_view step, const cv::Mat& cell, const std::string& name, double score,
                                     bool skill_template) const {
    const auto& table = skill_template ? skill_templates_ : rank_templates_;
    const auto found = table.find(name);
    if (found == table.end() || cell.empty()) {
        tracer_->save_image(step, cell, name);
        return;
    }
    const cv::Mat& templ = found->second;
    // Sixteen rows at the top hold the caption and four columns separate the images: a cell 100x20
    // beside a template 60x14 gives a canvas of 164x36.
    cv::Mat canvas(std::max(cell.rows, templ.rows) + 16, cell.cols + 4 + templ.cols, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::Mat cell_colour, templ_colour;
    cv::cvtColor(cell, cell_colour, cell.channels() == 1 ? cv::COLOR_GRAY2BGR : cv::COLOR_BGRA2BGR);
    cv::cvtColor(templ, templ_colour, cv::COLOR_GRAY2BGR);
    cell_colour.copyTo(canvas(cv::Rect(0, 16, cell.cols, cell.rows)));
    templ_colour.copyTo(canvas(cv::Rect(cell.cols + 4, 16, templ.cols, templ.rows)));
    cv::putText(canvas, fmt::format("{} ({:.2f})", name, score), cv::Point(2, 11), cv::FONT_HERSHEY_SIMPLEX, 0.35,
                cv::Scalar(0, 255, 255), 1);
    tracer_->save_image(step, canvas, name);
}

// Tries the captured keys first and reports confidence 1.0 for a hit, without any correlation;
// otherwise the fuzzy match must reach SKILL_THRESHOLD.
std::optional<NameMatch> FontMatcher::match_skill_name(const cv::Mat& cell_gray, const cv::Mat& cell_bgr, bool trace) {
    if (!calibrated_ || skill_index_.empty()) return std::nullopt;
    const bool tracing = trace && tracer_ && tracer_->enabled();
    if (!captured_skills_.empty()) {
        // The key comes from the grey cell even for orange text, matching capture, which also
        // takes its key from the grey cell.
        if (const auto key = to_lookup_key(cell_gray)) {
            const auto hit = captured_skills_.find(*key);
            if (hit != captured_skills_.end()) {
                font_matcher_log().debug("match_skill: exact lookup → '{}'", hit->second);
                if (tracing) {
                    tracer_->log("SKILL", "exact=" + hit->second);
                    trace_side_by_side("skill", cell_gray, hit->second, 1.0, true);
                }
                return NameMatch{hit->second, 1.0};
            }
        }
    }
    cv::Mat red;
    const FuzzyResult result =
        match_against_index(fuzzy_image(cell_gray, cell_bgr, red), skill_index_, SKILL_THRESHOLD);
    if (result.best) {
        font_matcher_log().debug("match_skill: fuzzy → '{}' (score={:.3f})", result.best->name,
                                 result.best->confidence);
        if (tracing) {
            tracer_->log("SKILL", fmt::format("fuzzy={} ({:.2f})", result.best->name, result.best->confidence));
            trace_side_by_side("skill", cell_gray, result.best->name, result.best->confidence, true);
        }
        return result.best;
    }
    font_matcher_log().debug("match_skill: no match");
    if (tracing) {
        tracer_->log("SKILL", "no_match");
        // Prefers the cleaned image, because that is what the templates were compared with.
        tracer_->save_image("skill_miss", result.matched.empty() ? cell_gray : result.matched);
    }
    return std::nullopt;
}

// Follows the same path as match_skill_name, but a miss costs a second scoring pass, which runs
// whether or not tracing is on.
std::optional<NameMatch> FontMatcher::match_rank(const cv::Mat& cell_gray, const cv::Mat& cell_bgr) {
    if (!calibrated_ || rank_index_.empty()) return std::nullopt;
    const bool tracing = tracer_ && tracer_->enabled();
    if (!captured_ranks_.empty()) {
        if (const auto key = to_lookup_key(cell_gray)) {
            const auto hit = captured_ranks_.find(*key);
            if (hit != captured_ranks_.end()) {
                font_matcher_log().debug("match_rank: exact lookup → '{}'", hit->second);
                if (tracing) tracer_->log("RANK", "exact=" + hit->second);
                return NameMatch{hit->second, 1.0};
            }
        }
    }
    cv::Mat red;
    const cv::Mat& image = fuzzy_image(cell_gray, cell_bgr, red);
    const FuzzyResult result = match_against_index(image, rank_index_, RANK_THRESHOLD);
    if (result.best) {
        font_matcher_log().debug("match_rank: fuzzy → '{}' (score={:.3f})", result.best->name, result.best->confidence);
        if (tracing) {
            tracer_->log("RANK", fmt::format("fuzzy={} ({:.2f})", result.best->name, result.best->confidence));
            trace_side_by_side("rank", cell_gray, result.best->name, result.best->confidence, false);
        }
        return result.best;
    }
    // Once more with any score, only to report the best candidate.
    const FuzzyResult any = match_against_index(image, rank_index_, -1.0);
    // With a threshold of -1 any template that fits is accepted, so an empty best means the cell
    // was too small or blank, or no template fitted into it.
    if (any.best) {
        font_matcher_log().debug("match_rank: no match (best='{}' score={:.3f} < {:.2f})", any.best->name,
                                 any.best->confidence, RANK_THRESHOLD);
        if (tracing) {
            tracer_->log("RANK", fmt::format("no_match best={} ({:.2f}) <{:.1f}", any.best->name, any.best->confidence,
                                             RANK_THRESHOLD));
            trace_side_by_side("rank_miss", cell_gray, any.best->name, any.best->confidence, false);
        }
    } else {
        font_matcher_log().debug("match_rank: no match (no candidates)");
        if (tracing) {
            tracer_->log("RANK", "no_match no_candidates");
            tracer_->save_image("rank_miss", any.matched.empty() ? cell_gray : any.matched);
        }
    }
    return std::nullopt;
}

// Skips the captured keys and applies no minimum, so the confidence may be low or even negative
// and the caller has to judge it.
std::optional<NameMatch> FontMatcher::best_skill_match(const cv::Mat& cell_gray, const cv::Mat& cell_bgr) const {
    if (!calibrated_) return std::nullopt;
    cv::Mat red;
    return match_against_index(fuzzy_image(cell_gray, cell_bgr, red), skill_index_, -1.0).best;
}

std::optional<NameMatch> FontMatcher::best_rank_match(const cv::Mat& cell_gray, const cv::Mat& cell_bgr) const {
    if (!calibrated_) return std::nullopt;
    cv::Mat red;
    return match_against_index(fuzzy_image(cell_gray, cell_bgr, red), rank_index_, -1.0).best;
}

// The returned cv::Mat shares its pixels with the stored template; clone it before drawing on it,
// or matching changes too.
std::optional<cv::Mat> FontMatcher::get_skill_template(const std::string& name) const {
    const auto found = skill_templates_.find(name);
    if (found == skill_templates_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> FontMatcher::read_points(const cv::Mat& cell_gray, const cv::Mat& cell_bgr) {
    if (!calibrated_ || !digit_matcher_) return std::nullopt;
    // Checks the size of the image points_intensity will actually read: the colour cell if usable,
    // the grey one otherwise.
    const cv::Mat& size_of = font_is_colour(cell_bgr) ? cell_bgr : cell_gray;
    if (size_of.rows < 4 || size_of.cols < 4) return std::nullopt;
    const PointsImage image = points_intensity(cell_gray, cell_bgr);
    const auto reading = read_points_4bit(image, *digit_matcher_);
    if (reading && tracer_ && tracer_->enabled()) {
        std::vector<int> scores;
        for (const auto& blob : reading->blobs) scores.push_back(blob.score);
        tracer_->log("POINTS",
                     fmt::format("blobs={} digits={} scores=[{}]", reading->blobs.size(),
                                 reading->text.empty() ? std::string("?") : reading->text, fmt::join(scores, ", ")));
        cv::Mat canvas;
        if (cell_gray.channels() == 1) cv::cvtColor(cell_gray, canvas, cv::COLOR_GRAY2BGR);
        else canvas = cell_gray.clone();
        for (const auto& blob : reading->blobs) {
            // Blob columns refer to the image that was read. The bounds test covers a grey cell
            // narrower than the colour one.
            for (const int x : {blob.x0, blob.x1})
                if (x >= 0 && x < canvas.cols) cv::line(canvas, {x, 0}, {x, canvas.rows - 1}, cv::Scalar(0, 200, 0), 1);
            // The label is roughly centred over the blob, and the minimum of 10 keeps it inside
            // the canvas when the text starts near the top.
            cv::putText(canvas, std::to_string(blob.digit),
                        cv::Point(std::max(0, (blob.x0 + blob.x1) / 2 - 3), std::max(10, reading->text_top - 2)),
                        cv::FONT_HERSHEY_SIMPLEX, 0.3, cv::Scalar(0, 255, 255), 1);
        }
        tracer_->save_image("points", canvas);
    }
    if (!reading || reading->text.empty()) return std::nullopt;
    return reading->text;
}

// Refuses in two stages: the name must be encodable, and the resulting path, with links resolved,
// must still lie directly in its folder.
std::optional<std::filesystem::path> FontMatcher::captured_path(std::string_view folder, std::string_view name) const {
    const auto file = captured_template_file_name(name);
    if (!file) return std::nullopt;
    const auto dir = folders_.captured / folder;
    auto path = dir / *file;
    if (!font_stays_inside(dir, path)) return std::nullopt;
    return path;
}

// Returns true only when a new file has been written. An existing rank template is left alone,
// while a skill template is replaced once it no longer matches the cell.
bool FontMatcher::capture(const std::string& name, const cv::Mat& cell_gray, bool is_skill) {
    const std::string_view folder = is_skill ? "skills" : "ranks";
    const auto path = captured_path(folder, name);
    if (!path) {
        font_matcher_log().warning("Refused captured template name: {}", name);
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (!is_skill && std::filesystem::exists(*path, error)) return false;

    const cv::Mat crop = font_clean_crop(cell_gray);
    // The limits include the margin added by font_clean_crop.
    if (crop.empty() || crop.cols < 3 || crop.rows < 3) return false;
    if (is_skill && std::filesystem::exists(*path, error)) {
        const cv::Mat stored = read_image(*path, ImageReadMode::grayscale);
        // An unreadable stored file is treated like a stale one and captured again.
        if (!stored.empty() && font_template_validates(stored, cell_gray)) return false;
        font_matcher_log().debug("Re-capturing stale skill template: {}", name);
    }
    // The new crop has to pass the same check before anything on disk is touched, so a poor crop
    // can't replace a stored template.
    if (!font_template_validates(crop, cell_gray)) return false;

    std::vector<std::uint8_t> png;
    if (!encode_png(crop, png)) return false;
    // Writing beside the target and then renaming replaces the file in one step, so a failed write
    // leaves the old template intact. A leftover ".tmp" file is ignored by both the loader and the
    // counters.
    const auto temporary = path->parent_path() / (path->filename().string() + ".tmp");
    try {
        write_file_durably(temporary, std::string(png.begin(), png.end()));
        std::filesystem::rename(temporary, *path);
    } catch (const std::exception& e) {
        // The error_code overload doesn't throw, so a failed removal can't escape from this
        // handler.
        std::filesystem::remove(temporary, error);
        font_matcher_log().warning("Failed to write captured template {}: {}", path->string(), e.what());
        return false;
    }
    // Uses the cell, not the crop, because later lookups start from whole cells. Keys from an
    // earlier capture of the same name stay in the map until load_captured_templates clears it.
    if (const auto key = to_lookup_key(cell_gray)) (is_skill ? captured_skills_ : captured_ranks_)[*key] = name;
    font_matcher_log().debug("Captured {} template: {} ({}x{})", is_skill ? "skill" : "rank", name, crop.cols,
                             crop.rows);
    return true;
}

bool FontMatcher::capture_skill(const std::string& name, const cv::Mat& cell_gray) {
    return capture(name, cell_gray, true);
}

bool FontMatcher::capture_rank(const std::string& name, const cv::Mat& cell_gray) {
    return capture(name, cell_gray, false);
}

// Asks the disk, not captured_ranks_, so a file counts even if it hasn't been loaded; a refused
// name gives false.
bool FontMatcher::has_captured_rank(const std::string& name) const {
    const auto path = captured_path("ranks", name);
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

// The counts list the folder on every call, so they follow changes on disk but cost a directory
// scan.
int FontMatcher::captured_skill_count() const { return font_count_png(folders_.captured / "skills"); }
int FontMatcher::captured_rank_count() const { return font_count_png(folders_.captured / "ranks"); }
int FontMatcher::captured_digit_count() const { return font_count_png(folders_.captured / "digits"); }

}  // namespace quillane
