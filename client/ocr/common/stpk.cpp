/*
 * Decodes a binary pack of glyph templates into a header and a list of entries, throwing StpkError
 * on malformed data. read_stpk loads a file and hands its bytes to decode_stpk, which checks the
 * fixed header, inflates the rest if needed and then cuts the payload into font name, string
 * table, directory, grids and bitmaps. Each section starts where the one before it ends, so the
 * order of these steps matters. Sections are taken through Cursor, which checks their bounds
 * before any byte is read.
 */
#include "ocr/common/stpk.h"

#include <array>
#include <cstring>
#include <fstream>
#include <string_view>

#include <fmt/format.h>
#include <zlib.h>

#include "core/utf8_text.h"

namespace quillane {
namespace {

// Little-endian: the bytes 34 12 (hex) read as 0x1234. The caller must make sure that both bytes
// exist, as nothing is checked here.
std::uint16_t u16_at(std::span<const std::uint8_t> data, std::size_t at) {
    return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> data, std::size_t at) {
    // Each byte is widened to unsigned before shifting; as a signed int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
           (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

// b'STPK', with bytes outside printable ASCII as \xNN.
std::string quoted_bytes(std::span<const std::uint8_t> bytes) {
    std::string out = "b'";
    for (std::uint8_t b : bytes) {
        // The quote and the backslash are escaped so that the quoted text stays unambiguous.
        if (b == '\\' || b == '\'') out += fmt::format("\\{}", static_cast<char>(b));
        else if (b >= 0x20 && b < 0x7f) out += static_cast<char>(b);
        else out += fmt::format("\\x{:02x}", b);
    }
    return out + "'";
}

// Inflates one zlib stream in pieces into exactly `declared` bytes; a longer stream is counted on,
// up to the cap, only to report its size.
std::vector<std::uint8_t> inflate_payload(std::span<const std::uint8_t> input, std::uint64_t declared) {
    // The whole output is allocated up front, so the caller must have limited declared beforehand.
    std::vector<std::uint8_t> out(declared);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw StpkError("zlib: cannot start the inflater");
    // Frees the inflater's state on every way out, including the exceptions below. It is set up
    // only after inflateInit has succeeded.
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    std::array<std::uint8_t, 16384> spill{};
    std::uint64_t extra = 0;
    bool spilling = false;
    for (;;) {
        // A full output buffer does not prove that the stream has ended, so reading goes on into a
        // scratch buffer that is overwritten each round. With 100 bytes declared and 130 in the
        // stream, 30 land there and the error reads "130 != 100".
        if (stream.avail_out == 0) {
            spilling = true;
            stream.next_out = spill.data();
            stream.avail_out = static_cast<uInt>(spill.size());
        }
        const uInt before = stream.avail_out;
        const int status = inflate(&stream, Z_NO_FLUSH);
        if (spilling) extra += before - stream.avail_out;
        if (status == Z_STREAM_END) break;
        // Z_BUF_ERROR means that no progress was possible. With input left, the loop carries on
        // with fresh output space; with none left, the stream was cut short.
        if (status == Z_BUF_ERROR && stream.avail_in == 0) throw StpkError("zlib: incomplete or truncated stream");
        if (status != Z_OK && status != Z_BUF_ERROR)
            throw StpkError(fmt::format("zlib: {}", stream.msg ? stream.msg : "invalid stream"));
        // Leaving here still ends in an error, because total_out has already passed the declared
        // size.
        if (extra > STPK_MAX_BYTES) break;
    }
    const std::uint64_t produced = stream.total_out;
    if (produced != declared) throw StpkError(fmt::format("Decompressed size mismatch: {} != {}", produced, declared));
    return out;
}

// Bounds-checked reading of the payload sections.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> data) : data_(data) {}
    std::span<const std::uint8_t> take(std::uint64_t at, std::uint64_t length, const char* what) const {
        // Subtracting instead of adding keeps a huge offset from wrapping round. With 100 bytes,
        // offset 90 and length 20 fail because 20 > 10, while offset 100 with length 0 is allowed.
        if (at > data_.size() || length > data_.size() - at)
            throw StpkError(fmt::format("Truncated pack: {} runs past the end of the data", what));
        return data_.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
    }

private:
    std::span<const std::uint8_t> data_;
};

std::string utf8_text(std::span<const std::uint8_t> bytes, const char* what) {
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!is_valid_utf8(text)) throw StpkError(fmt::format("Invalid UTF-8 in {}", what));
    return text;
}

}  // namespace

std::pair<StpkHeader, std::vector<StpkEntry>> decode_stpk(std::span<const std::uint8_t> data) {
    if (data.size() > STPK_MAX_BYTES) throw StpkError("Pack larger than 64 MiB");
    // The size is tested first so that memcmp never reads past a shorter input; the message then
    // quotes only the bytes there are.
    if (data.size() < 4 || std::memcmp(data.data(), "STPK", 4) != 0) {
        throw StpkError(fmt::format("Bad magic: {}, expected b'STPK'",
                                    quoted_bytes(data.first(std::min<std::size_t>(4, data.size())))));
    }
    if (data.size() < STPK_HEADER_BYTES) throw StpkError("Truncated pack: shorter than its 32-byte header");
    StpkHeader header;
    header.version = u16_at(data, 4);
    if (header.version != STPK_VERSION)
        throw StpkError(fmt::format("Unsupported version {} (expected {})", header.version, STPK_VERSION));
    header.num_entries = u16_at(data, 6);
    header.grid_w = u16_at(data, 8);
    header.grid_h = u16_at(data, 10);
    header.font_size = u16_at(data, 12);
    const std::uint16_t bpp = u16_at(data, 14);
    // One 16-bit word holds both the depth, in its low byte, and the alignment flag.
    header.bits_per_pixel = bpp & 0xff;
    header.right_align = (bpp & FLAG_RIGHT_ALIGN) != 0;
    // The offsets are stored in ten-thousandths: 2500 becomes 0.25.
    header.x_offset = u16_at(data, 16) / 10000.0;
    header.y_offset = u16_at(data, 18) / 10000.0;
    // Sizes are kept in 64 bits so that the sums and products of untested header values below
    // cannot overflow.
    const std::uint64_t name_length = u32_at(data, 20);
    const std::uint64_t table_size = u32_at(data, 24);
    const std::uint64_t uncompressed = u32_at(data, 28);
    // Must come before inflate_payload, which allocates this many bytes at once.
    if (uncompressed > STPK_MAX_BYTES) throw StpkError("Declared payload larger than 64 MiB");

    const auto body = data.subspan(STPK_HEADER_BYTES);
    std::vector<std::uint8_t> inflated;
    std::span<const std::uint8_t> payload = body;
    // A declared size of 0 means the body is stored uncompressed and is used in place. Otherwise
    // payload views inflated, which therefore has to live until the entries are built.
    if (uncompressed > 0) {
        inflated = inflate_payload(body, uncompressed);
        payload = inflated;
    }
    const Cursor cursor(payload);
    header.font_name = utf8_text(cursor.take(0, name_length, "the font name"), "the font name");
    const auto table = cursor.take(name_length, table_size, "the string table");
    const std::uint64_t directory_at = name_length + table_size;
    const std::uint64_t count = static_cast<std::uint64_t>(header.num_entries);
    const auto directory = cursor.take(directory_at, count * 16, "the directory");
    // Two cells share a byte and each row starts on a new one, so an odd width rounds up: width 7
    // takes 4 bytes, and 10 such rows take 40.
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(header.grid_w) + 1) / 2;
    const std::uint64_t grid_bytes = row_bytes * static_cast<std::uint64_t>(header.grid_h);
    const std::uint64_t grids_at = directory_at + count * 16;
    const auto grids = cursor.take(grids_at, count * grid_bytes, "the grids");
    const std::uint64_t bitmaps_at = grids_at + count * grid_bytes;

    std::vector<StpkEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    // String offsets count from the start of the table, and this cursor covers only the table, so
    // a bad offset cannot reach the directory.
    const Cursor strings(table);
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto record = directory.subspan(static_cast<std::size_t>(i * 16), 16);
        StpkEntry entry;
        const std::uint32_t string_at = u32_at(record, 0);
        // A string is a two-byte length followed by its text: at offset 10 with length 3, the text
        // occupies bytes 12 to 14.
        const auto length_bytes = strings.take(string_at, 2, "a string");
        const auto text_bytes = strings.take(std::uint64_t{string_at} + 2, u16_at(length_bytes, 0), "a string");
        entry.text = utf8_text(text_bytes, "a template's text");
        entry.bitmap_w = u16_at(record, 4);
        entry.bitmap_h = u16_at(record, 6);
        const std::uint32_t bitmap_at = u32_at(record, 8);
        entry.content_w = u16_at(record, 12);
        entry.content_h = u16_at(record, 14);

        // The new matrix is uninitialised; the loops below write each of its cells.
        entry.grid = cv::Mat(header.grid_h, header.grid_w, CV_8UC1);
        const auto packed =
            grids.subspan(static_cast<std::size_t>(i * grid_bytes), static_cast<std::size_t>(grid_bytes));
        for (int r = 0; r < header.grid_h; ++r) {
            auto* row = entry.grid.ptr<std::uint8_t>(r);
            for (int c = 0; c < header.grid_w; ++c) {
                const std::uint8_t byte = packed[static_cast<std::size_t>(r * row_bytes + c / 2)];
                // The left cell of a pair is the high half of the byte: 0xA3 gives 10, then 3.
                row[c] = (c % 2 == 0) ? byte >> 4 : byte & 0x0f;
            }
        }
        // If either side is 0, the entry keeps an empty bitmap and its bitmap offset is not used.
        if (entry.bitmap_w > 0 && entry.bitmap_h > 0) {
            const std::uint64_t size = std::uint64_t{static_cast<std::uint32_t>(entry.bitmap_w)} * entry.bitmap_h;
            // The directory's offset counts from the start of the bitmap section, not of the
            // payload. The size is one byte per pixel.
            const auto pixels = cursor.take(bitmaps_at + bitmap_at, size, "a bitmap");
            cv::Mat bitmap(entry.bitmap_h, entry.bitmap_w, CV_8UC1);
            // A newly allocated matrix has no gaps between rows, so one copy fills it, and the
            // entry does not depend on the payload after the return.
            std::memcpy(bitmap.data, pixels.data(), pixels.size());
            entry.bitmap = std::move(bitmap);
        }
        entries.push_back(std::move(entry));
    }
    return {std::move(header), std::move(entries)};
}

std::pair<StpkHeader, std::vector<StpkEntry>> read_stpk(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw StpkError(fmt::format("Cannot open {}", path.string()));
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::streamoff>(in.tellg());
    // tellg reports failure as -1, which must be caught before the cast to an unsigned size.
    if (size < 0) throw StpkError(fmt::format("Cannot read {}", path.string()));
    // Checked before the buffer is allocated, although decode_stpk repeats the test for callers
    // that pass bytes directly.
    if (static_cast<std::uint64_t>(size) > STPK_MAX_BYTES) throw StpkError("Pack larger than 64 MiB");
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(data.data()), size))
        throw StpkError(fmt::format("Cannot read {}", path.string()));
    return decode_stpk(data);
}

}  // namespace quillane
