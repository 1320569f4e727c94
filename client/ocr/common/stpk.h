#pragma once
// Template packs ("STPK", version 2): pre-rendered strings of the game's interface font, each as a
// 4-bit lightness grid of fixed size and an optional anti-aliased bitmap. read_stpk returns the
// whole pack or throws StpkError; it keeps no state, so any thread may call it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quillane {

inline constexpr std::uint16_t STPK_VERSION = 2;
inline constexpr std::uint16_t FLAG_RIGHT_ALIGN = 0x100;
inline constexpr std::size_t STPK_HEADER_BYTES = 32;
// Larger files and payloads are refused before anything is allocated for them.
inline constexpr std::uint64_t STPK_MAX_BYTES = 64ull << 20;

struct StpkHeader {
    int version = STPK_VERSION;
    int num_entries = 0;
    int grid_w = 0;
    int grid_h = 0;
    int font_size = 0;
    int bits_per_pixel = 0;
    bool right_align = false;
    double x_offset = 0.0;
    double y_offset = 0.0;
    std::string font_name;
};

struct StpkEntry {
    std::string text;
    cv::Mat grid;                   // grid_h x grid_w, CV_8UC1, values 0..15
    std::optional<cv::Mat> bitmap;  // bitmap_h x bitmap_w, CV_8UC1; absent when either is 0
    int bitmap_w = 0;
    int bitmap_h = 0;
    int content_w = 0;
    int content_h = 0;
};

class StpkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::pair<StpkHeader, std::vector<StpkEntry>> read_stpk(const std::filesystem::path& path);
// The same from the bytes of a pack.
std::pair<StpkHeader, std::vector<StpkEntry>> decode_stpk(std::span<const std::uint8_t> data);

}  // namespace quillane
