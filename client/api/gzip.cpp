/*
 * Packs and unpacks gzip data held in memory through zlib. Packing takes one call into a buffer
 * sized beforehand. Unpacking cannot know its result's size, so it appends pieces until the stream
 * ends.
 */
#include "api/gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace quillane {

namespace {
// 15 is the largest window, 32 KB; with the sum of 31, inflate refuses zlib-wrapped and raw
// deflate data.
constexpr int GZIP_WINDOW_BITS = 15 + 16;  // 16 asks zlib for the gzip wrapper
}

std::string gzip_compress(std::string_view bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, GZIP_WINDOW_BITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip: deflateInit2 failed");
    }
    std::string out;
    // deflateBound gives the worst case, so the single Z_FINISH call below can reach Z_STREAM_END.
    out.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate failed");
    out.resize(written);
    return out;
}

std::string gzip_decompress(std::string_view bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, GZIP_WINDOW_BITS) != Z_OK) throw std::runtime_error("gzip: inflateInit2 failed");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buffer[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        // Empty input ends here too: inflate can make no progress and returns Z_BUF_ERROR.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&stream);
            throw std::runtime_error("gzip: damaged data");
        }
        out.append(buffer, sizeof buffer - stream.avail_out);
        // Spare output room with no input left means the member's end is missing. A full buffer
        // may leave output pending, so the loop goes on: 100,000 bytes need at least two passes.
        if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            throw std::runtime_error("gzip: truncated data");
        }
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace quillane
