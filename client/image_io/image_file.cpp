/*
 * Moves pictures between files and matrices, with the whole coded file held in memory in between.
 * Reading loads the bytes and lets their signature pick the decoder; writing lets the extension
 * pick the encoder and opens the target only once coding has succeeded, so a picture that does not
 * encode leaves an existing file untouched.
 */
#include "image_io/image_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <system_error>

#include "image_io/jpeg_codec.h"
#include "image_io/png_codec.h"

namespace quillane {
namespace {

std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // Taken as unsigned char because std::tolower is undefined for negative values, which plain
    // char can give for non-ASCII names.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The file's bytes: as many as its size says in one read, then whatever follows (a file that grew,
// or one whose size is not known, such as a pipe) to its end.
bool read_whole_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec && size > 0) {
            bytes.resize(static_cast<std::size_t>(size));
            in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            // Cuts the buffer to what was really read, so a file that shrank after being measured
            // leaves no zero bytes at the end.
            bytes.resize(static_cast<std::size_t>(in.gcount()));
        }
        char block[64 * 1024];
        while (in) {
            in.read(block, sizeof block);
            bytes.insert(bytes.end(), block, block + in.gcount());
        }
        // Reaching the end sets failbit as well as eofbit, so only badbit tells a real read error
        // here.
        return !in.bad();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

cv::Mat decode_image(const std::uint8_t* data, std::size_t size, ImageReadMode mode) {
    if (looks_like_png(data, size)) return decode_png(data, size, mode);
    if (looks_like_jpeg(data, size)) return decode_jpeg(data, size, mode);
    return {};
}

cv::Mat read_image(const std::filesystem::path& path, ImageReadMode mode) {
    std::vector<std::uint8_t> bytes;
    if (!read_whole_file(path, bytes)) return {};
    return decode_image(bytes, mode);
}

bool encode_image_for(const std::filesystem::path& path, const cv::Mat& picture, std::vector<std::uint8_t>& out,
                      int jpeg_quality) {
    const std::string extension = lower_extension(path);
    if (extension == ".png") return encode_png(picture, out);
    if (extension == ".jpg" || extension == ".jpeg" || extension == ".jpe")
        return encode_jpeg(picture, jpeg_quality, out);
    return false;
}

bool write_image(const std::filesystem::path& path, const cv::Mat& picture, int jpeg_quality) {
    std::vector<std::uint8_t> bytes;
    if (!encode_image_for(path, picture, bytes, jpeg_quality)) return false;
    bool written = false;
    try {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // Returns before the removal below: a file that could not be opened was not changed and
        // must stay.
        if (!out) return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a full disk may show only now; the state is read
        // afterwards for that reason.
        out.close();
        written = static_cast<bool>(out);
    } catch (const std::exception&) {
        written = false;
    }
    if (!written) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return written;
}

}  // namespace quillane
