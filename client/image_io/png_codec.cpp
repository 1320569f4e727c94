#include "image_io/png_codec.h"

#include <bit>
#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>
#include <zlib.h>
#include <opencv2/core.hpp>

namespace quillane {
namespace {

// libpng reports a fatal error by jumping back to the setjmp of the call in progress. The state
// the jump must not skip (the codec's structures, the row pointers, the output) lives in the
// caller's frame, outside the function that calls setjmp.
[[noreturn]] void jump_out(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings (an sRGB profile libpng dislikes, a stray chunk) are not printed.
void stay_quiet(png_structp, png_const_charp) {}

constexpr bool LITTLE_ENDIAN_HOST = std::endian::native == std::endian::little;

struct PngReading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    cv::Mat picture;
    std::vector<png_bytep> rows;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<PngReading*>(png_get_io_ptr(png));
    if (length > r->size - r->at) png_error(png, "truncated");
    std::memcpy(out, r->data + r->at, length);
    r->at += length;
}

bool read_png(PngReading& r, ImageReadMode mode) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, read_bytes);
    // Every chunk's CRC still guards the file's bytes; the compressed stream's own checksum only
    // checks the same data again after inflating it, and cost an eighth of a 1080p decode.
    png_set_option(r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(r.png, r.info);
    const auto width = png_get_image_width(r.png, r.info);
    const auto height = png_get_image_height(r.png, r.info);
    const int bit_depth = png_get_bit_depth(r.png, r.info);
    const int color_type = png_get_color_type(r.png, r.info);

    // What the file holds: grey, colour, or colour with alpha (transparency included).
    int file_channels = 1;
    if (color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_PALETTE) {
        png_bytep trans = nullptr;
        int num_trans = 0;
        png_color_16p trans_values = nullptr;
        png_get_tRNS(r.png, r.info, &trans, &num_trans, &trans_values);
        file_channels = num_trans > 0 ? 4 : 3;
    } else if (color_type == PNG_COLOR_TYPE_GRAY_ALPHA || color_type == PNG_COLOR_TYPE_RGB_ALPHA) {
        file_channels = 4;
    }
    int channels = 3;
    int depth = CV_8U;
    if (mode == ImageReadMode::grayscale) channels = 1;
    if (mode == ImageReadMode::unchanged) {
        channels = file_channels;
        if (bit_depth == 16) depth = CV_16U;
    }
    const bool color = channels > 1;

    if (depth == CV_8U && bit_depth == 16) png_set_strip_16(r.png);
    else if (LITTLE_ENDIAN_HOST) png_set_swap(r.png);
    if (channels < 4) png_set_strip_alpha(r.png);
    else png_set_tRNS_to_alpha(r.png);
    if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if ((color_type & PNG_COLOR_MASK_COLOR) == 0 && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if ((color_type & PNG_COLOR_MASK_COLOR) && color) png_set_bgr(r.png);
    else if (color) png_set_gray_to_rgb(r.png);
    else png_set_rgb_to_gray(r.png, 1, 0.299, 0.587);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);

    r.picture.create(static_cast<int>(height), static_cast<int>(width), CV_MAKETYPE(depth, channels));
    r.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) r.rows[y] = r.picture.ptr<png_byte>(static_cast<int>(y));
    png_read_image(r.png, r.rows.data());
    png_read_end(r.png, nullptr);
    return true;
}

struct PngWriting {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t>* out = nullptr;
    std::vector<png_bytep> rows;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* w = static_cast<PngWriting*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        w->out->insert(w->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

void flush_bytes(png_structp) {}

bool write_png(PngWriting& w, const cv::Mat& picture) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &w, write_bytes, flush_bytes);
    // Speed first: a screenshot is written while the game runs.
    png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(w.png, Z_BEST_SPEED);
    png_set_compression_strategy(w.png, Z_RLE);
    const int channels = picture.channels();
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(picture.cols), static_cast<png_uint_32>(picture.rows),
                 picture.depth() == CV_8U ? 8 : 16,
                 channels == 1   ? PNG_COLOR_TYPE_GRAY
                 : channels == 3 ? PNG_COLOR_TYPE_RGB
                                 : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    png_set_bgr(w.png);
    if (LITTLE_ENDIAN_HOST) png_set_swap(w.png);
    png_write_image(w.png, w.rows.data());
    png_write_end(w.png, w.info);
    return true;
}

}  // namespace

bool looks_like_png(const std::uint8_t* data, std::size_t size) { return size >= 8 && png_sig_cmp(data, 0, 8) == 0; }

bool encode_png(const cv::Mat& picture, std::vector<std::uint8_t>& out) {
    const int channels = picture.channels();
    if (picture.empty() || picture.dims != 2 || (picture.depth() != CV_8U && picture.depth() != CV_16U) ||
        (channels != 1 && channels != 3 && channels != 4))
        return false;
    std::vector<std::uint8_t> bytes;
    PngWriting w;
    w.out = &bytes;
    try {
        // Roughly what level 1 makes of a screenshot, so the output grows a few times at most.
        bytes.reserve(picture.total() * picture.elemSize() / 4 + 1024);
        w.rows.resize(static_cast<std::size_t>(picture.rows));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < picture.rows; ++y)
        w.rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(picture.ptr<png_byte>(y));
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_out, stay_quiet);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    const bool ok = w.info && write_png(w, picture);
    png_destroy_write_struct(&w.png, &w.info);
    if (ok) out = std::move(bytes);
    return ok;
}

cv::Mat decode_png(const std::uint8_t* data, std::size_t size, ImageReadMode mode) {
    if (!looks_like_png(data, size)) return {};
    PngReading r;
    r.data = data;
    r.size = size;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_out, stay_quiet);
    if (!r.png) return {};
    r.info = png_create_info_struct(r.png);
    bool ok = false;
    try {
        ok = r.info && read_png(r, mode);
    } catch (const std::exception&) {
        ok = false;  // no memory for the picture or its rows
    }
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    if (!ok) return {};
    return std::move(r.picture);
}

}  // namespace quillane
