// The segment buffer: its capacity, trimming that deletes files (after the last reader lets go),
// the inclusive range query, encoder runs kept apart, clean-up, and thumbnails read from real
// MPEG-TS files made by FFmpeg.
#include "capture/segment_buffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Registers count empty segment files of 2 s each, the first starting at 100 s.
std::vector<fs::path> add_segments(SegmentBuffer& buffer, const fs::path& folder, int count, int first = 0,
                                   int run = 0) {
    std::vector<fs::path> paths;
    // The number i gives both the file name and the times, so a second call with first = 9 carries
    // on without a gap: segment 9 covers 118 to 120 s.
    for (int i = first; i < first + count; ++i) {
        auto path = folder / ("seg_" + std::to_string(i) + ".ts");
        testing::write_file(path, "ts");
        buffer.on_segment_complete(path, 100.0 + 2 * i, 102.0 + 2 * i, run);
        paths.push_back(path);
    }
    return paths;
}

// Reduces a query to segment numbers so that a whole result can be compared at once. The numbers
// are the buffer's own: on_segment_complete is not given one.
std::vector<int> indices(const std::vector<SegmentPin>& segments) {
    std::vector<int> out;
    for (const auto& s : segments) out.push_back(s->index);
    return out;
}

// The capacity is the length divided by the segment duration, rounded up, plus one: 15 / 2 gives
// 8, and 9 with the extra one. A duration of 0 counts as 1, so 15 s then need 16, and a length of
// 0 still keeps one segment.
TEST(SegmentBuffer, CapacityCoversTheBufferLengthPlusOneSegment) {
    struct Case {
        int seconds;
        int duration;
        std::size_t capacity;
    };
    for (const Case& c : {Case{15, 2, 9}, Case{0, 2, 1}, Case{120, 2, 61}, Case{5, 2, 4}, Case{10, 2, 6},
                          Case{30, 2, 16}, Case{60, 2, 31}, Case{15, 0, 16}, Case{0, 0, 1}}) {
        EXPECT_EQ(segment_capacity(c.seconds, c.duration), c.capacity) << c.seconds << "s / " << c.duration;
        EXPECT_EQ(SegmentBuffer(c.seconds, c.duration).max_segments(), c.capacity);
    }
}

// A 15 s buffer of 2 s segments holds nine, so the first nine delete nothing and the tenth, number
// 9, pushes out number 0 together with its file.
TEST(SegmentBuffer, TheTenthSegmentDeletesTheFirstFile) {
    TempDir dir;
    SegmentBuffer buffer(15, 2);
    auto paths = add_segments(buffer, dir.path(), 9);
    EXPECT_EQ(buffer.segment_count(), 9u);
    EXPECT_TRUE(fs::exists(paths[0]));
    auto more = add_segments(buffer, dir.path(), 1, 9);
    EXPECT_EQ(buffer.segment_count(), 9u);
    EXPECT_FALSE(fs::exists(paths[0]));
    EXPECT_TRUE(fs::exists(paths[1]));
    EXPECT_TRUE(fs::exists(more[0]));
    EXPECT_EQ(indices(buffer.get_segments()), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(SegmentBuffer, ShrinkingRemovesTheOldestAtOnce) {
    TempDir dir;
    SegmentBuffer buffer(30, 2);
    // 16 is exactly the capacity for 30 s, so nothing has been trimmed before the resize.
    auto paths = add_segments(buffer, dir.path(), 16);
    ASSERT_EQ(buffer.segment_count(), 16u);
    buffer.resize(10);
    EXPECT_EQ(buffer.max_segments(), 6u);
    EXPECT_EQ(buffer.segment_count(), 6u);
    // Ten seconds leave room for 10 / 2 + 1 = 6 segments, so numbers 0 to 9 lose their files and
    // 10 to 15 stay.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fs::exists(paths[i]), i >= 10) << i;
    buffer.resize(60);  // growing keeps what is held
    EXPECT_EQ(buffer.segment_count(), 6u);
}

// Both bounds are inclusive and either may be left open. A segment belongs to the result when it
// ends at or after the start bound and starts at or before the end bound.
TEST(SegmentBuffer, RangesIncludeTouchingSegments) {
    TempDir dir;
    SegmentBuffer buffer(15, 2);
    add_segments(buffer, dir.path(), 3);  // [100,102] [102,104] [104,106]
    struct Case {
        std::optional<double> start, end;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {0, 1, 2}},
        {103.0, 103.0, {1}},         // an instant inside one segment
        {102.0, 102.0, {0, 1}},      // the shared boundary: both neighbours
        {95.0, 99.0, {}},            // before the first
        {107.0, std::nullopt, {}},   // after the last
        {105.0, std::nullopt, {2}},  // start bound only
        {std::nullopt, 101.0, {0}},  // end bound only
        {101.0, 105.0, {0, 1, 2}},   // partial overlaps count
        {std::nullopt, 100.0, {0}},  // a start equal to the end bound
    };
    // An open bound is shown as -1 in the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(indices(buffer.get_segments(c.start, c.end)), c.expected)
            << c.start.value_or(-1) << ".." << c.end.value_or(-1);
}

// A pin is shared ownership: trimming takes a segment out of the list, but its file lives until
// the last pin goes. That lets a save go on reading files the buffer has already dropped.
TEST(SegmentBuffer, APinnedSegmentOutlivesTrimmingUntilReleased) {
    TempDir dir;
    SegmentBuffer buffer(15, 2);
    auto paths = add_segments(buffer, dir.path(), 9);
    auto held = buffer.get_segments(100.0, 103.0);  // a save's snapshot: segments 0 and 1
    ASSERT_EQ(indices(held), (std::vector<int>{0, 1}));
    // Twelve segments against a capacity of nine push out 0, 1 and 2; of these only 2 has no pin.
    add_segments(buffer, dir.path(), 3, 9);
    // Segment 3 starts at 106 s and so just touches the end bound, which makes it the only match
    // once 0 to 2 are gone.
    EXPECT_EQ(indices(buffer.get_segments(std::nullopt, 106.0)), (std::vector<int>{3}));  // gone from the list
    EXPECT_TRUE(fs::exists(paths[0]));
    EXPECT_TRUE(fs::exists(paths[1]));
    EXPECT_FALSE(fs::exists(paths[2]));  // not pinned: deleted at once
    // Drops the pin on segment 1 alone, to show that each file follows its own pins and not the
    // whole snapshot.
    held.pop_back();
    EXPECT_FALSE(fs::exists(paths[1]));
    EXPECT_TRUE(fs::exists(paths[0]));
    held.clear();
    EXPECT_FALSE(fs::exists(paths[0]));
}

// The first segment with a new run number empties the buffer of the old run. Five segments would
// fit easily into nine places, so it is the run and not the capacity that removes them.
TEST(SegmentBuffer, ANewEncoderRunStartsAfreshSoQueriesNeverMixRuns) {
    TempDir dir;
    SegmentBuffer buffer(15, 2);
    auto old_run = add_segments(buffer, dir.path(), 3, 0, 0);
    add_segments(buffer, dir.path(), 2, 3, 1);
    auto all = buffer.get_segments();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& s : all) EXPECT_EQ(s->run, 1);
    EXPECT_EQ(indices(all), (std::vector<int>{3, 4}));
    for (const auto& p : old_run) EXPECT_FALSE(fs::exists(p));
}

TEST(SegmentBuffer, CleanupDeletesFilesAndOnlyTheFoldersLeftEmpty) {
    TempDir dir;
    const fs::path mine = dir.path() / "quillane_segments_a";
    const fs::path shared = dir.path() / "quillane_segments_b";
    fs::create_directories(mine);
    fs::create_directories(shared);
    SegmentBuffer buffer(15, 2);
    auto a = add_segments(buffer, mine, 2);
    // Starts at number 2 so that the times follow on from the first folder's segments.
    auto b = add_segments(buffer, shared, 2, 2);
    // This file was never registered, so clean-up must leave it alone, and with it the folder that
    // still holds it.
    testing::write_file(shared / "unknown.ts", "x");
    buffer.cleanup();
    EXPECT_EQ(buffer.segment_count(), 0u);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(shared / "unknown.ts"));
    for (const auto& p : a) EXPECT_FALSE(fs::exists(p));
    for (const auto& p : b) EXPECT_FALSE(fs::exists(p));
}

// A 2 s MPEG-TS file: red for the first second, blue for the second.
fs::path red_then_blue(const fs::path& path) {
    // Two one-second sources at 25 fps are joined into one stream, so the colour changes at 1 s
    // and tells which half of the file a frame was read from.
    auto result = run_child({"ffmpeg",
                             "-v",
                             "error",
                             "-y",
                             "-f",
                             "lavfi",
                             "-i",
                             "color=c=red:s=320x240:r=25:d=1",
                             "-f",
                             "lavfi",
                             "-i",
                             "color=c=blue:s=320x240:r=25:d=1",
                             "-filter_complex",
                             "[0:v][1:v]concat=n=2:v=1:a=0[v]",
                             "-map",
                             "[v]",
                             "-c:v",
                             "libx264",
                             "-pix_fmt",
                             "yuv420p",
                             "-f",
                             "mpegts",
                             path.string()},
                            std::chrono::seconds(60));
    // A failed check here does not stop the test: the path is returned all the same, and the
    // thumbnail checks then fail as well.
    EXPECT_EQ(result.exit_code, 0) << result.error;
    return path;
}

// A file's own time starts at 0, so the buffer has to subtract the segment's start: 101.5 is 1.5 s
// into seg_0 and blue, while 102.3 is 0.3 s into seg_1 and red again. Using the absolute time, or
// the wrong segment, would give another colour or no frame.
TEST(SegmentBuffer, TheThumbnailIsTheFrameAtItsOffsetInTheSegment) {
    TempDir dir;
    SegmentBuffer buffer(15, 2);
    buffer.on_segment_complete(red_then_blue(dir.path() / "seg_0.ts"), 100.0, 102.0);
    buffer.on_segment_complete(red_then_blue(dir.path() / "seg_1.ts"), 102.0, 104.0);
    // 99 lies before the first segment and 105 after the last one, which ends at 104, so neither
    // has a frame.
    EXPECT_EQ(buffer.get_thumbnail_frame(99.0), nullptr);
    EXPECT_EQ(buffer.get_thumbnail_frame(105.0), nullptr);
    struct Case {
        double at;
        bool blue;
    };
    for (const Case& c : {Case{100.4, false}, Case{101.5, true}, Case{102.3, false}, Case{103.6, true}}) {
        auto frame = buffer.get_thumbnail_frame(c.at);
        ASSERT_NE(frame, nullptr) << c.at;
        EXPECT_EQ(frame->size(), cv::Size(320, 240));
        const cv::Vec3b px = frame->at<cv::Vec3b>(120, 160);  // blue, green, red
        // Both colours are checked for each frame, so a blend of the two or a dark picture fails
        // whichever colour was expected. The limits leave room for what encoding does to pure
        // colours.
        EXPECT_EQ(px[0] > 200 && px[2] < 60, c.blue) << c.at << " " << px;
        EXPECT_EQ(px[2] > 200 && px[0] < 60, !c.blue) << c.at << " " << px;
    }
    // A file that is no video gives none.
    testing::write_file(dir.path() / "seg_2.ts", "not a video");
    // Now 105 s is covered by a segment, so the null result below comes from the file that cannot
    // be decoded and not from a gap in time.
    buffer.on_segment_complete(dir.path() / "seg_2.ts", 104.0, 106.0);
    EXPECT_EQ(buffer.get_thumbnail_frame(105.0), nullptr);
}

}  // namespace
}  // namespace quillane
