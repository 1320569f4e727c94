/*
 * Builds the bytes of a template pack in memory, so tests can read it back or damage it first.
 * write_stpk fills separate blocks for strings, directory, grids and bitmaps, joins them into a
 * payload and puts a fixed-size header in front. Directory entries hold offsets into the string
 * and bitmap blocks, so each offset is taken before its data is appended. All multi-byte numbers
 * pass through put_u16 and put_u32, which fixes the byte order in one place.
 */
#include "support/stpk_writer.h"

#include <fstream>
#include <stdexcept>

#include <zlib.h>

namespace quillane::testing {

// Stores the low byte first, so 0x1234 becomes 34 12. It overwrites in place and never grows the
// vector: at and at + 1 must already exist.
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xff);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xff);
}

namespace {

void append_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.resize(out.size() + 2);
    put_u16(out, out.size() - 2, value);
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.resize(out.size() + 4);
    put_u32(out, out.size() - 4, value);
}

}  // namespace

std::vector<std::uint8_t> write_stpk(const StpkHeader& header, const std::vector<StpkEntry>& entries,
                                     const StpkWriteOptions& options) {
    std::vector<std::uint8_t> table;
    std::vector<std::uint32_t> string_offsets;
    for (const auto& entry : entries) {
        // The offset points at the length prefix, not at the text. Texts "ab" and "c" get offsets
        // 0 and 4, as the first takes two length bytes and two characters.
        string_offsets.push_back(static_cast<std::uint32_t>(table.size()));
        append_u16(table, static_cast<std::uint16_t>(entry.text.size()));
        table.insert(table.end(), entry.text.begin(), entry.text.end());
    }
    std::vector<std::uint8_t> grids;
    std::vector<std::uint8_t> bitmaps;
    std::vector<std::uint8_t> directory;
    // Two cells share a byte, rounded up for an odd width: five cells take three bytes.
    const int row_bytes = (header.grid_w + 1) / 2;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        for (int r = 0; r < header.grid_h; ++r) {
            for (int b = 0; b < row_bytes; ++b) {
                const int c = 2 * b;
                // The left cell goes in the high half, so cells 3 and 10 give 0x3A. With an odd
                // width the last low half stays 0. Grids must hold 8-bit cells and cover the
                // header's grid size.
                std::uint8_t byte = static_cast<std::uint8_t>((entry.grid.at<std::uint8_t>(r, c) & 0x0f) << 4);
                if (c + 1 < header.grid_w) byte |= entry.grid.at<std::uint8_t>(r, c + 1) & 0x0f;
                grids.push_back(byte);
            }
        }
        // An entry without a bitmap still gets a full 16-byte directory record, with size 0 by 0.
        const int bw = entry.bitmap ? entry.bitmap->cols : 0;
        const int bh = entry.bitmap ? entry.bitmap->rows : 0;
        append_u32(directory, string_offsets[i]);
        append_u16(directory, static_cast<std::uint16_t>(bw));
        append_u16(directory, static_cast<std::uint16_t>(bh));
        append_u32(directory, static_cast<std::uint32_t>(bitmaps.size()));
        append_u16(directory, static_cast<std::uint16_t>(entry.content_w));
        append_u16(directory, static_cast<std::uint16_t>(entry.content_h));
        // Copied row by row, because a matrix may have gaps between its rows in memory; one byte
        // is taken per pixel.
        if (entry.bitmap)
            for (int r = 0; r < bh; ++r) bitmaps.insert(bitmaps.end(), entry.bitmap->ptr(r), entry.bitmap->ptr(r) + bw);
    }
    std::vector<std::uint8_t> payload(header.font_name.begin(), header.font_name.end());
    payload.insert(payload.end(), table.begin(), table.end());
    payload.insert(payload.end(), directory.begin(), directory.end());
    payload.insert(payload.end(), grids.begin(), grids.end());
    payload.insert(payload.end(), bitmaps.begin(), bitmaps.end());

    // The header is 32 bytes: four for the mark, eight 16-bit fields and three 32-bit ones.
    std::vector<std::uint8_t> out{'S', 'T', 'P', 'K'};
    append_u16(out, STPK_VERSION);
    append_u16(out, static_cast<std::uint16_t>(entries.size()));
    append_u16(out, static_cast<std::uint16_t>(header.grid_w));
    append_u16(out, static_cast<std::uint16_t>(header.grid_h));
    append_u16(out, static_cast<std::uint16_t>(header.font_size));
    // This field and the two offsets come raw from the options, not from the header argument, so a
    // test can set any bit pattern.
    append_u16(out, options.bits_field);
    append_u16(out, options.x_offset_raw);
    append_u16(out, options.y_offset_raw);
    append_u32(out, static_cast<std::uint32_t>(header.font_name.size()));
    append_u32(out, static_cast<std::uint32_t>(table.size()));
    // Holds the payload's size before compression; 0 marks a payload stored as it is.
    append_u32(out, options.compress ? static_cast<std::uint32_t>(payload.size()) : 0);
    if (!options.compress) {
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    // Starts as the worst-case size, and compress replaces it with the real one, so only that many
    // bytes are appended.
    uLongf packed_size = compressBound(static_cast<uLong>(payload.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress(packed.data(), &packed_size, payload.data(), static_cast<uLong>(payload.size())) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed_size));
    return out;
}

void write_stpk_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Binary mode keeps Windows from expanding newline bytes inside the pack.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quillane::testing
