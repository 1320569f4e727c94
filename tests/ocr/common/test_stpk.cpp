/*
 * Checks the reader of STPK template packs by building packs in memory, decoding them and
 * comparing header and templates field by field. The layout the tests rely on is a 32-byte header,
 * the font name, a string table, a 16-byte directory record per template, the 4-bit grids and then
 * the bitmaps; in a compressed pack, what follows the header is a zlib stream. Tests that patch
 * bytes compute their offsets from this layout, so a change to the sample font name or texts moves
 * them along. Damaged input has to end in StpkError, whether a chosen byte or a random one was
 * changed.
 */
#include <gtest/gtest.h>

#include <random>

#include <opencv2/core.hpp>

#include "ocr/common/stpk.h"
#include "support/glyph_renderer.h"
#include "support/stpk_writer.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::put_u16;
using testing::put_u32;
using testing::StpkWriteOptions;
using testing::write_stpk;

// Values stay within 0 to 15 because a grid cell is stored in four bits. The seed shifts the
// pattern, so templates with different seeds get different grids: seed 1, row 2, column 3 gives (1
// + 14 + 9) % 16 = 8.
cv::Mat grid_of(int h, int w, int seed) {
    cv::Mat grid(h, w, CV_8UC1);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            grid.at<std::uint8_t>(r, c) = static_cast<std::uint8_t>((seed + r * 7 + c * 3) % 16);
    return grid;
}

// Numbers the pixels row by row from a start set by the seed, wrapping at 256, so a wrong stride
// or offset shows up as different pixels. With width 6 and seed 1, row 2, column 3 holds 31 + 12 +
// 3 = 46.
cv::Mat bitmap_of(int h, int w, int seed) {
    cv::Mat bitmap(h, w, CV_8UC1);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            bitmap.at<std::uint8_t>(r, c) = static_cast<std::uint8_t>((seed * 31 + r * w + c) % 256);
    return bitmap;
}

// The default width of 7 is odd on purpose: a row then fills three and a half bytes, which brings
// the padding nibble into play.
StpkHeader sample_header(int gw = 7, int gh = 5) {
    StpkHeader header;
    // Left at 0; expect_same_pack compares the decoded count with the number of entries, not with
    // this field.
    header.num_entries = 0;
    header.grid_w = gw;
    header.grid_h = gh;
    header.font_size = 11;
    header.bits_per_pixel = 4;
    // Two letters take two bytes each in UTF-8, so the length in bytes (21) differs from the
    // length in characters (19). Offsets must use bytes.
    header.font_name = "DejaVu Sans Ünïcode";
    return header;
}

// Three templates: two variants of "7" (one with, one without a bitmap), and a name with a bitmap.
std::vector<StpkEntry> sample_entries(const StpkHeader& header) {
    std::vector<StpkEntry> entries(3);
    entries[0].text = "7";
    entries[0].bitmap = bitmap_of(9, 6, 1);
    entries[1].text = "7";
    entries[2].text = "Anatomy – Ä";
    entries[2].bitmap = bitmap_of(11, 40, 3);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].grid = grid_of(header.grid_h, header.grid_w, static_cast<int>(i));
        // Differs per template (5, 6, 7), so records read in the wrong order are noticed.
        entries[i].content_w = 5 + static_cast<int>(i);
        entries[i].content_h = 8;
        // A template without a bitmap carries width and height 0, which is how the pack marks it
        // as absent.
        entries[i].bitmap_w = entries[i].bitmap ? entries[i].bitmap->cols : 0;
        entries[i].bitmap_h = entries[i].bitmap ? entries[i].bitmap->rows : 0;
    }
    return entries;
}

// Size and type come first, because OpenCV cannot compare matrices that differ in them. Two empty
// matrices of one type count as the same and skip the pixel comparison.
bool same_mat(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::countNonZero(a != b) == 0);
}

void expect_same_pack(const std::pair<StpkHeader, std::vector<StpkEntry>>& pack, const StpkHeader& header,
                      const std::vector<StpkEntry>& entries, const char* name) {
    EXPECT_EQ(pack.first.version, 2) << name;
    EXPECT_EQ(pack.first.num_entries, static_cast<int>(entries.size())) << name;
    EXPECT_EQ(pack.first.grid_w, header.grid_w) << name;
    EXPECT_EQ(pack.first.grid_h, header.grid_h) << name;
    EXPECT_EQ(pack.first.font_size, header.font_size) << name;
    EXPECT_EQ(pack.first.font_name, header.font_name) << name;
    // Fatal because the loop indexes both lists with the same i. It leaves only this function; the
    // calling test carries on with its next case.
    ASSERT_EQ(pack.second.size(), entries.size()) << name;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& got = pack.second[i];
        const auto& want = entries[i];
        EXPECT_EQ(got.text, want.text) << name << " " << i;
        EXPECT_TRUE(same_mat(got.grid, want.grid)) << name << " " << i;
        EXPECT_EQ(got.bitmap.has_value(), want.bitmap.has_value()) << name << " " << i;
        // A bitmap present on one side only has been reported just above; this guard keeps the
        // empty optional from being dereferenced.
        if (got.bitmap && want.bitmap) {
            EXPECT_TRUE(same_mat(*got.bitmap, *want.bitmap)) << name << " " << i;
        }
        EXPECT_EQ(got.bitmap_w, want.bitmap_w) << name << " " << i;
        EXPECT_EQ(got.bitmap_h, want.bitmap_h) << name << " " << i;
        EXPECT_EQ(got.content_w, want.content_w) << name << " " << i;
        EXPECT_EQ(got.content_h, want.content_h) << name << " " << i;
    }
}

TEST(Stpk, WrittenPacksDecodeToTheSameHeaderAndEntriesCompressedOrNot) {
    struct Case {
        const char* name;
        int gw, gh;
        bool compress;
        bool empty;
    };
    const std::vector<Case> cases{{"odd grid width, plain", 7, 5, false, false},
                                  {"odd grid width, zlib", 7, 5, true, false},
                                  {"even grid width, zlib", 8, 12, true, false},
                                  {"no templates, plain", 7, 5, false, true},
                                  {"no templates, zlib", 7, 5, true, true}};
    testing::TempDir dir;
    for (const auto& c : cases) {
        const auto header = sample_header(c.gw, c.gh);
        const auto entries = c.empty ? std::vector<StpkEntry>{} : sample_entries(header);
        const auto bytes = write_stpk(header, entries, {.compress = c.compress});
        expect_same_pack(decode_stpk(bytes), header, entries, c.name);
        // The same path serves all cases, so each case overwrites the pack of the one before.
        const auto path = dir.path() / "pack.stpk";
        testing::write_stpk_file(path, bytes);
        expect_same_pack(read_stpk(path), header, entries, c.name);
    }
}

TEST(Stpk, FlagsOffsetsAndPaddingNibbles) {
    struct Case {
        std::uint16_t bits_field;
        int bits;
        bool right_align;
    };
    // The low byte is the bit depth and bit 0x100 the right-align flag; the higher bits are
    // ignored. So 0xfe04 gives 4 bits without the flag, as 0xfe has its lowest bit clear, while
    // 0xff01 gives 1 bit with it.
    const std::vector<Case> cases{{0x108, 8, true}, {0x008, 8, false}, {0xfe04, 4, false}, {0xff01, 1, true}};
    const auto header = sample_header();
    for (const auto& c : cases) {
        const auto pack = decode_stpk(write_stpk(header, {}, {.bits_field = c.bits_field}));
        EXPECT_EQ(pack.first.bits_per_pixel, c.bits) << c.bits_field;
        EXPECT_EQ(pack.first.right_align, c.right_align) << c.bits_field;
    }
    // Offsets are unsigned 16-bit values in steps of 1/10000, so the largest raw value, 65535,
    // reads as 6.5535.
    const auto offsets = decode_stpk(write_stpk(header, {}, {.x_offset_raw = 0, .y_offset_raw = 65535}));
    EXPECT_DOUBLE_EQ(offsets.first.x_offset, 0.0);
    EXPECT_DOUBLE_EQ(offsets.first.y_offset, 6.5535);

    // Grid width 7: four bytes a row; the low nibble of each fourth byte belongs to no column.
    auto entries = sample_entries(header);
    auto bytes = write_stpk(header, entries);
    // Each string takes a two-byte length plus its bytes, and repeated texts are stored again. For
    // the sample pack that is 32 + 21 + (3 + 3 + 16) + 48 = 123.
    const std::size_t grids_at = 32 + header.font_name.size() + [&] {
        std::size_t table = 0;
        for (const auto& e : entries) table += 2 + e.text.size();
        return table;
    }() + 16 * entries.size();
    // Touches only the first template's grid: byte 3 of each four-byte row, starting at 126. The
    // decoded grid must not change.
    for (int r = 0; r < header.grid_h; ++r) bytes[grids_at + static_cast<std::size_t>(r) * 4 + 3] |= 0x0f;
    expect_same_pack(decode_stpk(bytes), header, entries, "padding nibbles set");
}

TEST(Stpk, AZeroSizedBitmapIsAbsentWhateverItsOffset) {
    const auto header = sample_header();
    auto entries = sample_entries(header);
    auto bytes = write_stpk(header, entries);
    // Template 1 has no bitmap; its stored offset follows template 0's bitmap (nonzero).
    const std::size_t directory_at = 32 + header.font_name.size() + (2 + 1) * 2 + 2 + entries[2].text.size();
    // Confirms the precondition: record 1 starts 16 bytes in and holds its bitmap offset at byte
    // 8. Were that offset zero, the test could not show that size alone decides.
    ASSERT_NE(bytes[directory_at + 16 + 8], 0);
    // Only the width at byte 4 of the record is cleared, so one zero dimension is enough to make
    // the bitmap absent.
    put_u16(bytes, directory_at + 4, 0);  // template 0: width 0, height 9
    const auto pack = decode_stpk(bytes);
    EXPECT_FALSE(pack.second[0].bitmap.has_value());
    EXPECT_FALSE(pack.second[1].bitmap.has_value());
    EXPECT_TRUE(pack.second[2].bitmap.has_value());
}

TEST(Stpk, DamagedPacksAreRefusedWithTheirMessage) {
    const auto header = sample_header();
    const auto entries = sample_entries(header);
    const auto plain = write_stpk(header, entries);
    const auto packed = write_stpk(header, entries, {.compress = true});
    // The uncompressed size of all that follows the 32-byte header, which the compressed pack
    // declares at byte 28.
    const std::uint32_t payload_size = static_cast<std::uint32_t>(plain.size() - 32);
    const std::size_t table_at = 32 + header.font_name.size();
    // The 6 covers the two "7" strings, each a two-byte length and one character.
    const std::size_t directory_at = table_at + 6 + 2 + entries[2].text.size();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;  // start of the message
    };
    // Takes the bytes by value, so each case damages its own copy and plain and packed stay intact
    // for the next.
    const auto patched = [](std::vector<std::uint8_t> bytes, auto patch) {
        patch(bytes);
        return bytes;
    };
    // Header fields are patched at fixed bytes: version at 4, entry count at 6, grid sides at 8
    // and 10, font name length at 20, string table size at 24, payload size at 28. The huge values
    // also probe the bounds arithmetic: a bitmap offset of 0xfffffff0 plus template 0's 54 bytes
    // would wrap to 38 in 32 bits and seem to fit, so sums must be made in a wider type or checked
    // by subtraction.
    const std::vector<Case> cases{
        {"bad magic", patched(plain, [](auto& b) { b[0] = 'X'; }), "Bad magic: b'XTPK', expected b'STPK'"},
        {"bad magic, binary", patched(plain, [](auto& b) { b[1] = 0; }), "Bad magic: b'S\\x00PK', expected b'STPK'"},
        {"empty file", {}, "Bad magic: b'', expected b'STPK'"},
        {"version 3", patched(plain, [](auto& b) { put_u16(b, 4, 3); }), "Unsupported version 3"},
        {"shorter than the header", std::vector<std::uint8_t>(plain.begin(), plain.begin() + 20), "Truncated"},
        {"declared size one more", patched(packed, [&](auto& b) { put_u32(b, 28, payload_size + 1); }),
         "Decompressed size mismatch: " + std::to_string(payload_size) + " != " + std::to_string(payload_size + 1)},
        {"declared size one less", patched(packed, [&](auto& b) { put_u32(b, 28, payload_size - 1); }),
         "Decompressed size mismatch: " + std::to_string(payload_size) + " != " + std::to_string(payload_size - 1)},
        {"damaged zlib stream", patched(packed, [](auto& b) { b[32] ^= 0xff; }), "zlib"},
        {"truncated zlib stream", std::vector<std::uint8_t>(packed.begin(), packed.end() - 6), "zlib"},
        {"one byte short of the last bitmap", std::vector<std::uint8_t>(plain.begin(), plain.end() - 1), "Truncated"},
        {"font name past the end", patched(plain, [](auto& b) { put_u32(b, 20, 0x7fffffff); }), "Truncated"},
        {"string table past the end", patched(plain, [](auto& b) { put_u32(b, 24, 0xffffffff); }), "Truncated"},
        {"string offset past the table", patched(plain, [&](auto& b) { put_u32(b, directory_at, 10'000); }),
         "Truncated"},
        {"string count past the table", patched(plain, [&](auto& b) { put_u16(b, table_at, 60'000); }), "Truncated"},
        {"bitmap offset past the end", patched(plain, [&](auto& b) { put_u32(b, directory_at + 8, 0xfffffff0); }),
         "Truncated"},
        {"huge grids", patched(plain, [](auto& b) { put_u16(b, 8, 65535), put_u16(b, 10, 65535); }), "Truncated"},
        {"huge entry count", patched(plain, [](auto& b) { put_u16(b, 6, 65535); }), "Truncated"},
        {"declared payload over the cap", patched(packed, [](auto& b) { put_u32(b, 28, 0xffffffff); }),
         "Declared payload larger"},
        {"font name not UTF-8", patched(plain, [](auto& b) { b[32] = 0xc3, b[33] = 0x28; }), "Invalid UTF-8"},
        {"text not UTF-8", patched(plain, [&](auto& b) { b[table_at + 2] = 0xff; }), "Invalid UTF-8"},
    };
    for (const auto& c : cases) {
        try {
            decode_stpk(c.bytes);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const StpkError& error) {
            // rfind with position 0 can match only at the start, which makes this a prefix test;
            // the rest of the message may vary.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << c.name << ": " << error.what();
        }
    }
    // The temporary folder lives until the call has finished, so it is the file that is missing,
    // not its folder.
    EXPECT_THROW(read_stpk(testing::TempDir().path() / "missing.stpk"), StpkError);
}

// Random truncations and flipped bytes: a pack either decodes whole or is refused with StpkError;
// nothing else escapes and nothing is read past the end (the sanitizer build checks the latter).
TEST(Stpk, FuzzedPacksDecodeWholeOrAreRefused) {
    const auto header = sample_header();
    const auto entries = sample_entries(header);
    // The fixed seed makes the same damage come up on each run, so a failure can be repeated.
    std::mt19937 rng(20260101);
    for (bool compress : {false, true}) {
        const auto good = write_stpk(header, entries, {.compress = compress});
        int refused = 0;
        for (int round = 0; round < 3000; ++round) {
            auto bytes = good;
            if (round % 3 == 0) {
                // The new length runs from 0 to one less than the full size, so at least one byte
                // is always cut off.
                bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng));
            } else {
                // One to four changes, cycling with the round number.
                const int flips = 1 + round % 4;
                for (int f = 0; f < flips; ++f) {
                    const auto at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng);
                    // The mask lies between 1 and 255 and never 0, so each step really alters the
                    // byte it hits.
                    bytes[at] ^= static_cast<std::uint8_t>(1 + rng() % 255);
                }
            }
            try {
                const auto pack = decode_stpk(bytes);
                // An accepted pack must be complete: as many templates as its header announces,
                // not just those read before the damage.
                ASSERT_EQ(pack.second.size(), static_cast<std::size_t>(pack.first.num_entries));
            } catch (const StpkError&) {
                ++refused;
            }
        }
        // Every third round truncates, which makes 1000 of the 3000. Passing 1000 therefore
        // requires that some packs with altered bytes are refused as well.
        EXPECT_GT(refused, 1000) << (compress ? "zlib" : "plain");
    }
}

TEST(Stpk, RenderedDigitAndNamePacksRoundTrip) {
    const testing::GlyphRenderer renderer(13);
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        int gw, gh;
    };
    const std::vector<Case> cases{{"digits", testing::digit_texts(), 7, 11},
                                  {"names", {"Anatomy", "Aim", "Bioregenesis", "Laser Weaponry Technology"}, 24, 8},
                                  {"ranks", {"Newbie", "Inept", "Grand Master"}, 16, 8}};
    for (const auto& c : cases) {
        const auto header = renderer.make_header(c.gw, c.gh);
        const auto entries = renderer.make_entries(c.texts, c.gw, c.gh);
        for (const auto& entry : entries) {
            ASSERT_TRUE(entry.bitmap.has_value()) << entry.text;
            // 13 is the size the renderer was built with; two pixels of slack are allowed on top.
            EXPECT_LE(entry.content_h, 13 + 2) << entry.text;
            EXPECT_GT(cv::countNonZero(entry.grid), 0) << entry.text;
        }
        expect_same_pack(decode_stpk(write_stpk(header, entries, {.compress = true})), header, entries, c.name);
    }
    const auto one = renderer.make_entry("1", 7, 11);
    const auto eight = renderer.make_entry("8", 7, 11);
    // More than 5 of the 77 cells must differ, so that a template match can tell the two digits
    // apart.
    EXPECT_GT(cv::countNonZero(one.grid != eight.grid), 5) << "distinct digits render distinct grids";
    // 25 characters against 3: the width has to grow with the text instead of being fitted to a
    // fixed size.
    EXPECT_GT(renderer.render("Laser Weaponry Technology").cols, renderer.render("Aim").cols * 4);
    EXPECT_TRUE(renderer.render("   ").empty());
}

}  // namespace
}  // namespace quillane
