#pragma once
// Writes template packs for tests, in the format read_stpk reads: the header, then the payload
// (font name, string table, directory, 4-bit grids, bitmaps), uncompressed or as one zlib stream.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "ocr/common/stpk.h"

namespace quillane::testing {

struct StpkWriteOptions {
    bool compress = false;
    std::uint16_t bits_field = 4;  // the raw bits-per-pixel-and-flags field
    std::uint16_t x_offset_raw = 0;
    std::uint16_t y_offset_raw = 0;
};

// The bytes of a pack holding header.font_name, its grid size and font size, and the entries
// (texts, grids, bitmaps and content sizes); bitmap_w/bitmap_h are taken from each bitmap.
std::vector<std::uint8_t> write_stpk(const StpkHeader& header, const std::vector<StpkEntry>& entries,
                                     const StpkWriteOptions& options = {});
void write_stpk_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Little-endian patches of a written pack (hand-made damage).
void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

}  // namespace quillane::testing
