#pragma once
// The digit templates of the development-build radar reader. The radar digit pack ("STPK") holds
// the ten digits of the radar's coordinate font at several sizes, each a grid of the pack's size
// with the digit at its bottom left; only sizes with all ten digits are kept, made binary (15 or 0).
// Templates can also be rendered from the radar font through the ScaleformRenderer, at the
// detector's font size and at five sizes around it; the row reader uses the pack only.
// Owned by the radar detector and used on its frame thread only.
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillane {

inline constexpr std::string_view RADAR_DIGIT_STPK_DEFAULT = "radar_digits.stpk";
inline constexpr std::string_view RADAR_CHARS = "0123456789Lonat:";
inline constexpr double SCALEFORM_X_OFFSET = 0.28;
inline constexpr double SCALEFORM_Y_OFFSET = 0.04;

// Templates in their set's order: a character and its grid (CV_8UC1, values 0..15).
using RadarTemplates = std::vector<std::pair<char, cv::Mat>>;

struct RadarTemplateSet {
    RadarTemplates templates;
    int grid_w = 0;
    int grid_h = 0;
    double size = 0;
};

// An entry text of the pack as (size, digit): "22|4", "4:22", "22@4" or a lone digit (the
// default size when above 0, else 22); sizes below 8 are raised to 8. Absent when it does not parse.
std::optional<std::pair<int, char>> parse_radar_stpk_text(std::string_view text, int default_size);

// "<assets>/stpk".
std::filesystem::path radar_stpk_dir();
// The radar font: the first that exists of the assets' "arial-unicode-ms.ttf" and the Windows
// copies of Arial Unicode MS, else the first of them (rendering then fails).
std::filesystem::path radar_font_path();

class RadarDigitTemplates {
public:
    // Loads the pack at pack_path (a missing or damaged pack leaves no sizes, and says so in the log).
    explicit RadarDigitTemplates(const std::filesystem::path& pack_path,
                                 std::filesystem::path font_path = radar_font_path());

    // Reads the pack again; on an error what was loaded before stays.
    void load(const std::filesystem::path& pack_path);

    const std::vector<int>& pack_sizes() const { return pack_sizes_; }
    int pack_grid_w() const { return pack_grid_w_; }
    int pack_grid_h() const { return pack_grid_h_; }
    const RadarTemplates* pack_templates(int size) const;
    // Whether the warning about a pack without sizes was given (the calibration gives it once).
    bool pack_missing_logged() const { return pack_missing_logged_; }
    void set_pack_missing_logged() { pack_missing_logged_ = true; }

    // The pack sizes nearest the hint (the smaller first on equal distance), at most count of them.
    std::vector<int> candidate_sizes(int hint, std::size_t count) const;
    // The pack set of that size, else of the nearest pack size; empty without pack sizes.
    std::vector<RadarTemplateSet> resolve_template_sets(int size) const;

    // The font size the rendered templates follow; a change empties both rendered caches.
    void set_font_size(int font_size);
    int font_size() const { return font_size_; }
    // Templates rendered at the font size, made on the first request per font size; absent when
    // rendering fails.
    const std::optional<RadarTemplates>& rendered_templates();
    // Sets rendered at the font size -1, -0.5, +0, +0.5 and +1 (each at least 8).
    const std::vector<RadarTemplateSet>& rendered_template_sets();
    int rendered_grid_w() const { return rendered_grid_w_; }
    int rendered_grid_h() const { return rendered_grid_h_; }
    // One rendering at a size; sets the rendered grid size to its first digit's when it succeeds.
    std::optional<RadarTemplates> render_templates(double size);

private:
    std::filesystem::path font_path_;
    std::map<int, RadarTemplates> pack_;
    std::vector<int> pack_sizes_;
    int pack_grid_w_ = 0;
    int pack_grid_h_ = 0;
    bool pack_missing_logged_ = false;

    int font_size_ = 11;
    bool rendered_tried_ = false;
    std::optional<RadarTemplates> rendered_;
    std::optional<std::vector<RadarTemplateSet>> rendered_sets_;
    int rendered_grid_w_ = 0;
    int rendered_grid_h_ = 0;
};

}  // namespace quillane
