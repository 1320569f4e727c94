/*
 * Codes and decodes JPEG in memory through libjpeg's C interface. The public functions own the
 * codec state, install the error handlers and destroy the codec on success and failure alike;
 * compress and decompress do the libjpeg calls in between and return false when an error jumps
 * back to them. Orientation and CMYK are dealt with after decoding, on the finished matrix.
 */
#include "image_io/jpeg_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace quillane {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back to
// the setjmp of the call in progress. Everything the jump must not skip (the codec's state, the
// output) lives in the caller's frame, outside the function that calls setjmp.
struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
};

[[noreturn]] void jump_out(j_common_ptr info) {
    // info->err points at manager, the first member, so the same address is that of the whole
    // JpegErrors.
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::longjmp(errors->jump, 1);
}

// Warnings about damaged data are not printed; a picture that still decodes is used.
void stay_quiet(j_common_ptr, int) {}

void install_errors(JpegErrors& errors) {
    // Fills in every handler with its default, so the two replacements have to come after it.
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jump_out;
    errors.manager.emit_message = stay_quiet;
}

struct Compression {
    jpeg_compress_struct info{};
    JpegErrors errors{};
    unsigned char* bytes = nullptr;  // libjpeg's own growing buffer (malloc)
    unsigned long size = 0;
};

bool compress(Compression& c, const cv::Mat& picture, int quality) {
    // Gives 0 when set and 1 when jump_out lands here; it precedes jpeg_create_compress because
    // that call can already fail.
    if (setjmp(c.errors.jump)) return false;
    jpeg_create_compress(&c.info);
    // With a null pointer and a zero size libjpeg allocates the buffer itself.
    jpeg_mem_dest(&c.info, &c.bytes, &c.size);
    const int channels = picture.channels();
    c.info.image_width = static_cast<JDIMENSION>(picture.cols);
    c.info.image_height = static_cast<JDIMENSION>(picture.rows);
    c.info.input_components = channels;
    c.info.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_EXT_BGR : JCS_EXT_BGRA;
    // Picks its defaults from in_color_space, which must be set by now, and resets the
    // quantisation tables, so the quality comes after it.
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, quality, TRUE);  // baseline quantisation tables
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        // Rows are handed over one at a time through ptr, so a matrix with padding between its
        // rows works too. jpeg_write_scanlines advances next_scanline.
        JSAMPROW row = const_cast<JSAMPROW>(picture.ptr<unsigned char>(static_cast<int>(c.info.next_scanline)));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    // Flushes the last bytes and stores the final buffer and length in c.bytes and c.size, which
    // the caller then copies.
    jpeg_finish_compress(&c.info);
    return true;
}

// The EXIF orientation (1..8) of the first APP1 "Exif" segment that holds one; 1 (upright) when
// there is none or it cannot be read.
int exif_orientation(jpeg_saved_marker_ptr marker) {
    for (; marker; marker = marker->next) {
        // The 6 bytes of "Exif\0\0" and the 8 of the TIFF header must be there before the fixed
        // offsets below are read.
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 + 8) continue;
        if (std::memcmp(marker->data, "Exif\0\0", 6) != 0) continue;
        const unsigned char* tiff = marker->data + 6;
        const std::size_t size = marker->data_length - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) continue;
        // Reads in the file's own byte order: 06 00 after "II" and 00 06 after "MM" both give 6.
        const auto u16 = [&](std::size_t at) -> unsigned {
            return little ? tiff[at] | (tiff[at + 1] << 8) : (tiff[at] << 8) | tiff[at + 1];
        };
        const auto u32 = [&](std::size_t at) -> std::size_t {
            return little ? u16(at) | (static_cast<std::size_t>(u16(at + 2)) << 16)
                          : (static_cast<std::size_t>(u16(at)) << 16) | u16(at + 2);
        };
        if (u16(2) != 42) continue;
        // Offsets count from the TIFF header, not from the start of the segment.
        const std::size_t ifd = u32(4);
        if (ifd + 2 > size) continue;
        const unsigned entries = u16(ifd);
        for (unsigned i = 0; i < entries; ++i) {
            // A directory is a 2-byte count followed by 12-byte entries: with ifd at 8, entry 0
            // starts at 10 and entry 1 at 22.
            const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
            // The count comes from the file and may promise more entries than the segment holds.
            if (entry + 12 > size) break;
            if (u16(entry) != 0x0112 || u16(entry + 2) != 3) continue;  // Orientation, SHORT
            // An entry holds tag, type, a 4-byte count, then the value; a SHORT fills the first
            // two value bytes in either byte order.
            const unsigned value = u16(entry + 8);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

// Turns a picture stored as the orientation says into the picture as it is meant to be seen.
void make_upright(cv::Mat& picture, int orientation) {
    // Cases 5 to 8 transpose, so width and height change places: 4000x3000 becomes 3000x4000. Case
    // 6 is a quarter turn clockwise, case 8 one counter-clockwise.
    switch (orientation) {
        case 2: cv::flip(picture, picture, 1); break;
        case 3: cv::flip(picture, picture, -1); break;
        case 4: cv::flip(picture, picture, 0); break;
        case 5: cv::transpose(picture, picture); break;
        case 6:
            cv::transpose(picture, picture);
            cv::flip(picture, picture, 1);
            break;
        case 7:
            cv::transpose(picture, picture);
            cv::flip(picture, picture, -1);
            break;
        case 8:
            cv::transpose(picture, picture);
            cv::flip(picture, picture, 0);
            break;
        default: break;
    }
}

// Adobe's inverted CMYK samples as BGR.
cv::Mat bgr_from_cmyk(const cv::Mat& cmyk) {
    cv::Mat bgr(cmyk.rows, cmyk.cols, CV_8UC3);
    for (int y = 0; y < cmyk.rows; ++y) {
        const unsigned char* in = cmyk.ptr<unsigned char>(y);
        unsigned char* out = bgr.ptr<unsigned char>(y);
        for (int x = 0; x < cmyk.cols; ++x, in += 4, out += 3) {
            const int k = in[3];
            // Approximates in * k / 255 without a division: in 128 and k 200 give 200 - (127 * 200
            // >> 8) = 200 - 99 = 101. The result stays within 0..k, so the cast loses nothing.
            out[2] = static_cast<unsigned char>(k - ((255 - in[0]) * k >> 8));
            out[1] = static_cast<unsigned char>(k - ((255 - in[1]) * k >> 8));
            out[0] = static_cast<unsigned char>(k - ((255 - in[2]) * k >> 8));
        }
    }
    return bgr;
}

struct Decompression {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    cv::Mat picture;
    bool cmyk = false;
    int orientation = 1;
};

bool decompress(Decompression& d, const std::uint8_t* data, std::size_t size, ImageReadMode mode) {
    if (setjmp(d.errors.jump)) return false;
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    // Must come before jpeg_read_header, which otherwise skips the APP1 segments that
    // exif_orientation looks through.
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.info, TRUE);
    // Kept as a plain number because the marker list belongs to the codec and goes when it is
    // destroyed.
    d.orientation = exif_orientation(d.info.marker_list);
    d.cmyk = d.info.num_components == 4;
    const bool gray =
        mode == ImageReadMode::grayscale || (mode == ImageReadMode::unchanged && d.info.num_components == 1);
    // libjpeg does not convert four-component files to BGR or grey, so these come out as CMYK and
    // decode_jpeg converts them.
    d.info.out_color_space = d.cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_start_decompress(&d.info);
    const int type = d.cmyk ? CV_8UC4 : gray ? CV_8UC1 : CV_8UC3;
    // The output size is known only after jpeg_start_decompress. A failed allocation throws
    // cv::Exception, which decode_jpeg catches.
    d.picture.create(static_cast<int>(d.info.output_height), static_cast<int>(d.info.output_width), type);
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = d.picture.ptr<unsigned char>(static_cast<int>(d.info.output_scanline));
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

bool looks_like_jpeg(const std::uint8_t* data, std::size_t size) {
    // The start-of-image marker FF D8 and the FF that opens the next marker.
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool encode_jpeg(const cv::Mat& picture, int quality, std::vector<std::uint8_t>& out) {
    const int channels = picture.channels();
    if (picture.empty() || picture.dims != 2 || picture.depth() != CV_8U ||
        (channels != 1 && channels != 3 && channels != 4))
        return false;
    Compression c;
    install_errors(c.errors);
    // Set before the codec is created, since creation already reports its errors through this
    // pointer.
    c.info.err = &c.errors.manager;
    bool ok = compress(c, picture, std::clamp(quality, 0, 100));
    // Releases the codec's own memory but not c.bytes, which is still to be copied.
    jpeg_destroy_compress(&c.info);
    if (ok) {
        try {
            out.assign(c.bytes, c.bytes + c.size);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    std::free(c.bytes);
    return ok;
}

cv::Mat decode_jpeg(const std::uint8_t* data, std::size_t size, ImageReadMode mode) {
    if (!data || size == 0) return {};
    Decompression d;
    install_errors(d.errors);
    d.info.err = &d.errors.manager;
    bool ok = false;
    try {
        ok = decompress(d, data, size, mode);
    } catch (const cv::Exception&) {
        ok = false;  // no memory for the picture
    }
    jpeg_destroy_decompress(&d.info);
    if (!ok) return {};
    cv::Mat picture = std::move(d.picture);
    if (d.cmyk) {
        picture = bgr_from_cmyk(picture);
        // The grey request could not be passed to libjpeg for a CMYK file, so it is met here by
        // way of BGR.
        if (mode == ImageReadMode::grayscale) cv::cvtColor(picture, picture, cv::COLOR_BGR2GRAY);
    }
    // An unchanged read keeps the stored row order, even when the EXIF data asks for a turn.
    if (mode != ImageReadMode::unchanged) make_upright(picture, d.orientation);
    return picture;
}

}  // namespace quillane
