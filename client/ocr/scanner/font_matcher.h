#pragma once
// Recognises the text of the game's SKILLS window rows: skill and rank names by correlation with
// the template packs' pre-rendered names and, exactly, with templates cut from the game's own
// rendering of names already recognised; and the points digits (digit_reading.h).
//
// Threads: pre_initialize fills every table on "font-init" and then sets the ready event;
// calibrate (on "ocr-scan") waits for that event, and every other call comes from "ocr-scan"
// after it. Matching calls test the calibrated flag first, so they never see tables being filled.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "ocr/scanner/digit_matcher.h"

namespace quillane {

class OcrTracer;

// The packs of the skills window's fonts: skill names (required), ranks and digits.
inline constexpr std::string_view SKILL_NAMES_PACK = "skill_names.stpk";
inline constexpr std::string_view SKILL_RANKS_PACK = "skill_ranks.stpk";
inline constexpr std::string_view SKILL_DIGITS_PACK = "digits.stpk";

// Where the matcher reads its packs and keeps its captured templates.
struct FontMatcherFolders {
    std::filesystem::path packs;     // SKILL_NAMES_PACK, SKILL_RANKS_PACK, SKILL_DIGITS_PACK
    std::filesystem::path captured;  // skills/, ranks/, digits/
};

// "<assets folder>/stpk" and "./data/captured_templates" (relative to the working directory).
FontMatcherFolders default_font_matcher_folders();

struct NameMatch {
    std::string name;
    double confidence = 0.0;
};

// The file name (without folder) of a name's captured template: every blank becomes "_", and
// every byte other than ASCII letters, digits, "." and "-" is percent-encoded ("%5F" for "_",
// "%2F" for "/"), then ".png". Absent for an empty name or one holding "..".
std::optional<std::string> captured_template_file_name(std::string_view name);
// The name a captured template's file name stands for; absent when it is not one that
// captured_template_file_name makes.
std::optional<std::string> name_from_captured_file(std::string_view file_name);

class FontMatcher {
public:
    static constexpr double SKILL_THRESHOLD = 0.7;
    static constexpr double RANK_THRESHOLD = 0.7;
    static constexpr int BINARY_THRESHOLD = 110;
    static constexpr int BACKGROUND_FLOOR = 75;
    static constexpr double CAPTURE_MIN_SCORE = 0.95;
    static constexpr int MIN_COL_DENSITY = 2;
    static constexpr int MAX_TEXT_GAP = 8;
    static constexpr int ORANGE_MIN_R = 120;
    static constexpr int ORANGE_MIN_DIFF = 40;
    // A pixel above this level belongs to a template's or crop's ink box.
    static constexpr int INK_LEVEL = 30;

    // Stores the lists; loads nothing. The captured-templates folder is made absolute here, once.
    FontMatcher(std::vector<std::string> skill_names, std::vector<std::string> rank_names,
                FontMatcherFolders folders = default_font_matcher_folders());
    ~FontMatcher();
    FontMatcher(const FontMatcher&) = delete;
    FontMatcher& operator=(const FontMatcher&) = delete;

    // Loads the packs and the captured templates; never throws; sets the ready event at its end.
    void pre_initialize();
    void set_tracer(std::shared_ptr<OcrTracer> tracer);
    // Waits for pre-initialisation, then calibrates when the packs were loaded. The panel height
    // does not influence matching.
    void calibrate(int panel_height);
    bool calibrated() const { return calibrated_.load(); }
    int font_size() const { return font_size_.load(); }

    // A colour cell that is empty or not three-channel counts as absent in every call below; all
    // of them answer absent while the matcher is not calibrated.
    std::optional<NameMatch> match_skill_name(const cv::Mat& cell_gray, const cv::Mat& cell_bgr = cv::Mat(),
                                              bool trace = true);
    std::optional<NameMatch> match_rank(const cv::Mat& cell_gray, const cv::Mat& cell_bgr = cv::Mat());
    // The best fuzzy candidate whatever its score; no exact look-up, no trace output.
    std::optional<NameMatch> best_skill_match(const cv::Mat& cell_gray, const cv::Mat& cell_bgr = cv::Mat()) const;
    std::optional<NameMatch> best_rank_match(const cv::Mat& cell_gray, const cv::Mat& cell_bgr = cv::Mat()) const;
    std::optional<cv::Mat> get_skill_template(const std::string& name) const;

    // The digits of a points cell, left to right, as text ("0123" keeps its zero).
    std::optional<std::string> read_points(const cv::Mat& cell_gray, const cv::Mat& cell_bgr = cv::Mat());

    // Stores the cell's text as the name's captured template; true when a file was written.
    bool capture_skill(const std::string& name, const cv::Mat& cell_gray);
    bool capture_rank(const std::string& name, const cv::Mat& cell_gray);
    bool has_captured_rank(const std::string& name) const;
    int captured_skill_count() const;
    int captured_rank_count() const;
    int captured_digit_count() const;

    const FontMatcherFolders& folders() const { return folders_; }

    // Shared image operations, also used by the scan orchestrator.
    // The lookup key of the cell's thresholded ink box widened by one pixel; absent without ink.
    static std::optional<std::string> to_lookup_key(const cv::Mat& cell_gray);
    // 255 where a pixel is above threshold, else 0.
    static cv::Mat to_binary(const cv::Mat& image, int threshold = BINARY_THRESHOLD);
    // Whether at least one pixel is orange.
    static bool detect_orange(const cv::Mat& cell_bgr);
    // The cell's red channel.
    static cv::Mat orange_grayscale(const cv::Mat& cell_bgr);

private:
    struct Template {
        std::string name;
        cv::Mat image;
    };
    // Template width -> templates, widths in order of first insertion, each bucket in insertion order.
    struct WidthIndex {
        std::vector<std::pair<int, std::vector<Template>>> buckets;
        void add(const std::string& name, const cv::Mat& image);
        bool empty() const { return buckets.empty(); }
        void clear() { buckets.clear(); }
    };
    struct FuzzyResult {
        std::optional<NameMatch> best;
        double best_raw = 0.0;
        int candidates = 0;
        cv::Mat matched;  // the image the templates were compared with
    };

    bool load_packs();
    void load_captured_templates();
    FuzzyResult match_against_index(const cv::Mat& image, const WidthIndex& index, double threshold) const;
    const cv::Mat& fuzzy_image(const cv::Mat& cell_gray, const cv::Mat& cell_bgr, cv::Mat& red) const;
    bool capture(const std::string& name, const cv::Mat& cell_gray, bool is_skill);
    std::optional<std::filesystem::path> captured_path(std::string_view folder, std::string_view name) const;
    void trace_side_by_side(std::string_view step, const cv::Mat& cell, const std::string& name, double score,
                            bool skill_template) const;

    std::vector<std::string> skill_names_;
    std::vector<std::string> rank_names_;
    FontMatcherFolders folders_;

    std::unordered_map<std::string, cv::Mat> skill_templates_;
    std::unordered_map<std::string, cv::Mat> rank_templates_;
    WidthIndex skill_index_;
    WidthIndex rank_index_;
    std::unordered_map<std::string, std::string> captured_skills_;  // lookup key -> name
    std::unordered_map<std::string, std::string> captured_ranks_;
    std::optional<DigitMatcher> digit_matcher_;
    int pack_font_size_ = 0;

    std::atomic<int> font_size_{0};
    std::atomic<bool> packs_loaded_{false};
    std::atomic<bool> calibrated_{false};
    std::shared_ptr<OcrTracer> tracer_;

    std::mutex ready_mutex_;  // guards ready_
    std::condition_variable ready_changed_;
    bool ready_ = false;
};

}  // namespace quillane
