// The clip remuxer: the concat list and the command line per track case, then real runs of
// FFmpeg over real segments into folders with a blank and an apostrophe, checked with ffprobe,
// and failed runs that must leave nothing behind.
#include "capture/clip_remuxer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>

#include "capture/video_frames.h"
#include "clip_fixtures.h"
#include "support/fake_ffmpeg.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Checks how a clip is joined from buffered segments, first as plain values and then as real runs.
// The value tests compare the list text, the argument vector and the thumbnail size, using two
// small lookups over the arguments. The run tests share three segments made once for the suite,
// while each test gets its own buffer, folders and prepared request and changes the fields it is
// about before calling remux_clip. What was written is then read back from disk, including the
// folders, where leftovers would show. These runs need a working ffmpeg on the search path.
bool has(const std::vector<std::string>& args, const std::string& arg) {
    return std::find(args.begin(), args.end(), arg) != args.end();
}
// Looks at the first occurrence only. The empty string stands both for an argument that is absent
// and for one with nothing behind it, so callers that must tell these apart ask has as well.
std::string after(const std::vector<std::string>& args, const std::string& arg) {
    auto at = std::find(args.begin(), args.end(), arg);
    return at == args.end() || at + 1 == args.end() ? std::string() : *(at + 1);
}

TEST(ConcatList, OneQuotedLinePerSegmentWithQuotesEscaped) {
    auto a = std::make_shared<const SegmentInfo>(SegmentInfo{"/tmp/it's here/seg_000.ts", 0, 2, 0, 0});
    auto b = std::make_shared<const SegmentInfo>(SegmentInfo{"C:\\Temp\\seg_001.ts", 2, 4, 1, 0});
    // Inside single quotes an apostrophe is written by closing the quote, adding an escaped one
    // and opening again: it's becomes it'\''s. Backslashes of a Windows path turn into forward
    // slashes.
    EXPECT_EQ(concat_list_text({a, b}), "file '/tmp/it'\\''s here/seg_000.ts'\nfile 'C:/Temp/seg_001.ts'\n");
}

TEST(RemuxCommand, TheArgumentsInOrderPerTrimAndTrackCase) {
    // This one command is changed step by step through the test, so each block starts from the
    // fields the block before left.
    RemuxCommand c{"ffmpeg", "list.txt", "game.wav", "mic.wav", 0.0, 18.0, "agate", ".clip.remux.mp4"};
    // Compared whole because order matters to FFmpeg: an option applies to the next file named.
    // Inputs are numbered as they appear, so the list is 0, the game sound 1 and the microphone 2,
    // which is what "[2:a]" and the maps refer to. The microphone is mapped by its filter's output
    // label.
    const std::vector<std::string> full = {"ffmpeg",
                                           "-y",
                                           "-f",
                                           "concat",
                                           "-safe",
                                           "0",
                                           "-i",
                                           "list.txt",
                                           "-i",
                                           "game.wav",
                                           "-i",
                                           "mic.wav",
                                           "-t",
                                           "18.000",
                                           "-c:v",
                                           "copy",
                                           "-filter_complex",
                                           "[2:a]agate[mic_f]",
                                           "-map",
                                           "0:v",
                                           "-map",
                                           "1:a",
                                           "-map",
                                           "[mic_f]",
                                           "-c:a",
                                           "aac",
                                           "-b:a",
                                           "128k",
                                           "-metadata:s:a:0",
                                           "title=System Audio",
                                           "-metadata:s:a:1",
                                           "title=Microphone",
                                           "-metadata:s:a:0",
                                           "handler_name=System Audio",
                                           "-metadata:s:a:1",
                                           "handler_name=Microphone",
                                           "-movflags",
                                           "+faststart",
                                           ".clip.remux.mp4"};
    EXPECT_EQ(build_remux_command(c), full);

    struct Case {
        double trim, duration;
        std::string ss, t;  // empty: absent
    };
    // A trim has to exceed 0.05 seconds to be used: 0.05 gives no -ss, while 0.0501 does and is
    // then printed with three decimals as "0.050". A duration of zero or less leaves -t out.
    for (const Case& k : std::vector<Case>{
             {0.05, 6, "", "6.000"}, {0.0501, 6, "0.050", "6.000"}, {1.25, 0, "1.250", ""}, {0, -2, "", ""}}) {
        c.trim_start = k.trim;
        c.duration = k.duration;
        const auto args = build_remux_command(c);
        EXPECT_EQ(has(args, "-ss"), !k.ss.empty()) << k.trim;
        EXPECT_EQ(after(args, "-ss"), k.ss);
        EXPECT_EQ(has(args, "-t"), !k.t.empty()) << k.duration;
        EXPECT_EQ(after(args, "-t"), k.t);
    }

    // Microphone alone with no filter. With a single sound input the command needs neither maps
    // nor a track title.
    c = RemuxCommand{"ffmpeg", "list.txt", std::nullopt, "mic.wav", 0, 4, "", "out.mp4"};
    auto args = build_remux_command(c);
    // The argument behind the list is the next -i, so the sound is still a second input. The first
    // -i belongs to the list, which keeps the video as input 0.
    EXPECT_EQ(after(args, "list.txt"), "-i");
    EXPECT_EQ(after(args, "-i"), "list.txt");
    EXPECT_FALSE(has(args, "-af") || has(args, "-map") || has(args, "title=Microphone"));
    // The mirror case, game sound alone, which is still encoded as AAC.
    c.mic_wav.reset();
    c.game_wav = "game.wav";
    args = build_remux_command(c);
    EXPECT_FALSE(has(args, "-map") || has(args, "title=System Audio"));
    EXPECT_EQ(after(args, "-c:a"), "aac");
    c.game_wav.reset();
    // With no sound input at all, -an keeps any audio track out of the clip.
    EXPECT_TRUE(has(build_remux_command(c), "-an"));
}

TEST(Thumbnail, ShrunkToFitAndNeverEnlarged) {
    // The sizes fit a box of 320 by 200 with the shape kept. 1280 by 720 is bound by the width,
    // 320 / 1280 = 0.25, giving 320 by 180. 1000 by 1000 is bound by the height, 0.2, giving 200
    // by 200. 200 by 100 already fits and stays.
    EXPECT_EQ(thumbnail_size(1280, 720), cv::Size(320, 180));
    EXPECT_EQ(thumbnail_size(200, 100), cv::Size(200, 100));
    EXPECT_EQ(thumbnail_size(1000, 1000), cv::Size(200, 200));
    // Only the last extension is replaced; the dot inside "125.50" must survive.
    EXPECT_EQ(thumbnail_path("/a/2025-03-07_18-04-59_Sample Target_125.50.mp4"),
              "/a/2025-03-07_18-04-59_Sample Target_125.50.thumb.jpg");
}

class RemuxRun : public ::testing::Test {
protected:
    // Making segments means encoding video, so it is done once and the tests share the files. They
    // have to leave these files as they are.
    static void SetUpTestSuite() {
        fixture_dir_ = new TempDir;
        segment_files_ = new std::vector<fs::path>(testing::make_segments(fixture_dir_->path(), 3));
    }
    static void TearDownTestSuite() {
        // The list goes before the folder that its paths point into.
        delete segment_files_;
        delete fixture_dir_;
    }

    RemuxRun() {
        // The buffer's time starts at 100.0 and the three segments last two seconds each, so it
        // covers 100 to 106. The clip times in the request are on this same scale.
        buffer = testing::buffer_of(*segment_files_, testing::awkward_folder(dir.path(), "seg's dir"), 100.0);
        temp = testing::awkward_folder(dir.path(), "tmp o'brien");
        out = testing::awkward_folder(dir.path(), "Quillane Clips's") / "2025-03-07_18-04-59_Atrox_125.50.mp4";
        // The segments are held by shared pointers, as the remuxer takes them.
        request.segments = buffer->get_segments();
        request.output_path = out;
        request.ffmpeg_path = "ffmpeg";
        request.clip_start = 100.0;
        request.clip_end = 106.0;
        request.temp_dir = temp;
        // Always finds no model, so the outcome does not depend on what is installed on the
        // machine.
        request.find_model = [] { return std::optional<fs::path>(); };
    }

    static TempDir* fixture_dir_;
    static std::vector<fs::path>* segment_files_;
    TempDir dir;
    std::shared_ptr<SegmentBuffer> buffer;
    fs::path temp;
    fs::path out;
    RemuxRequest request;
};
TempDir* RemuxRun::fixture_dir_ = nullptr;
std::vector<fs::path>* RemuxRun::segment_files_ = nullptr;

TEST_F(RemuxRun, TwoTitledAacTracksBesideTheCopiedVideoAndAThumbnail) {
    // Six seconds of sound match the three segments. Channel count and sample rate differ between
    // the two tracks, so neither can pass for the other's format.
    request.audio = testing::sine_track(2, 48000, 6.0);
    request.mic = testing::sine_track(1, 44100, 6.0);
    // The default settings ask for noise suppression. As no model is found, the run must go on
    // without it and log the line checked below.
    request.mic_filters = MicFilterSettings{};
    request.game_gain = 1.5;
    testing::LogCapture logs;
    remux_clip(request);

    const std::string streams = testing::probe_streams(out, "stream=codec_name,bit_rate:stream_tags=handler_name");
    EXPECT_NE(streams.find("codec_name=h264"), std::string::npos) << streams;
    EXPECT_NE(streams.find("TAG:handler_name=System Audio"), std::string::npos) << streams;
    EXPECT_NE(streams.find("TAG:handler_name=Microphone"), std::string::npos) << streams;
    const auto aac = [&] {
        std::size_t n = 0;
        // Each search starts one character past the last hit, so every occurrence is counted once.
        for (std::size_t at = streams.find("codec_name=aac"); at != std::string::npos;
             at = streams.find("codec_name=aac", at + 1))
            ++n;
        return n;
    }();
    EXPECT_EQ(aac, 2u);
    const std::string duration = testing::probe_streams(out, "format=duration");
    // The probe answers with a name, an equals sign and the number; the part after the sign is
    // parsed. The tolerance allows for whole frames and audio packets at the end.
    EXPECT_NEAR(std::stod(duration.substr(duration.find('=') + 1)), 6.0, 0.2) << duration;
    EXPECT_TRUE(logs.contains("Noise suppression requested but RNNoise model not found — skipping"));

    const cv::Mat thumb = cv::imread(thumbnail_path(out).string());
    EXPECT_EQ(thumb.size(), cv::Size(320, 180));
    // The list and the sound files written for the run must be gone, and the next check does the
    // same for the temporary video beside the clip.
    EXPECT_TRUE(testing::files_in(temp).empty());
    EXPECT_EQ(
        testing::files_in(out.parent_path()),
        (std::vector<fs::path>{"2025-03-07_18-04-59_Atrox_125.50.mp4", "2025-03-07_18-04-59_Atrox_125.50.thumb.jpg"}));
}

TEST_F(RemuxRun, AFailedOrHungRunLeavesNothingAndTheOlderClipUntouched) {
    // Sits at the output path beforehand, so a run that wrote straight to its final name would
    // destroy it.
    testing::write_file(out, "older clip");
    request.audio = testing::sine_track(2, 48000, 1.0);
    request.ffmpeg_path = testing::fake_ffmpeg_failing(dir.path() / "ffmpeg-fails", "*");
    try {
        remux_clip(request);
        // Reached only if nothing was thrown. EXPECT_THROW would not give access to the message,
        // which must carry the exit code and FFmpeg's own text.
        ADD_FAILURE() << "no error";
    } catch (const ClipError& e) {
        EXPECT_STREQ(e.what(), "Remux failed (exit 1): Simulated encoder failure\n");
    }
    request.ffmpeg_path = testing::fake_ffmpeg_hanging(dir.path() / "ffmpeg-hangs");
    // Ends the hanging process after 200 milliseconds, so the test does not wait for the normal
    // limit.
    request.limit = std::chrono::milliseconds(200);
    EXPECT_THROW(remux_clip(request), ClipError);

    EXPECT_EQ(testing::read_file(out), "older clip");
    EXPECT_TRUE(testing::files_in(temp).empty());
    // Just the older clip: neither a partial video nor a thumbnail may stay behind from the two
    // runs.
    EXPECT_EQ(testing::files_in(out.parent_path()), (std::vector<fs::path>{out.filename()}));
    request.segments.clear();
    EXPECT_THROW(remux_clip(request), ClipError);
}

TEST_F(RemuxRun, WithoutAThumbnailTimeTheThumbnailIsTheClipsOwnFirstPicture) {
    // Decoded beside the remux from the first segment unless the clip is trimmed at its start:
    // either way the same picture as the written clip's first one.
    auto thumbnail_of = [this](const fs::path& video, const std::string& name) {
        // Goes through the same shrinking and JPEG writing as the real thumbnail, so losses from
        // these steps fall on both sides of the comparison.
        const auto picture = read_first_video_frame(request.ffmpeg_path, video);
        const fs::path path = dir.path() / name;
        EXPECT_TRUE(picture && write_thumbnail(*picture, path));
        return cv::imread(path.string());
    };
    auto distance = [](const cv::Mat& a, const cv::Mat& b) {
        // The mean difference per channel value: the sum of all differences over 320 * 180 * 3 =
        // 172800 values. A limit of 0.5 therefore allows a sum of 86400.
        return cv::norm(a, b, cv::NORM_L1) / static_cast<double>(a.total() * a.channels());
    };
    // 100.0 is the start of the first segment, so nothing is trimmed. 102.0 cuts the first two
    // seconds, and the clip opens with the second segment.
    for (double start : {100.0, 102.0}) {
        SCOPED_TRACE(start);
        request.clip_start = start;
        request.segment_buffer = buffer;
        // Zero stands for no chosen time, which leads to the clip's first picture.
        request.thumb_time = 0;
        remux_clip(request);
        const cv::Mat thumb = cv::imread(thumbnail_path(out).string());
        ASSERT_EQ(thumb.size(), cv::Size(320, 180));
        const cv::Mat own = thumbnail_of(out, "own.jpg");
        // The picture to be told apart: the second segment for the untrimmed clip, and the first
        // for the trimmed one, which is what would appear if the trim were ignored.
        const cv::Mat other = thumbnail_of(segment_files_->at(start == 100.0 ? 1 : 0), "other.jpg");
        // cv::norm throws on pictures of different size, so the sizes are settled before the
        // distances.
        ASSERT_EQ(own.size(), thumb.size());
        ASSERT_EQ(other.size(), thumb.size());
        EXPECT_LT(distance(thumb, own), 0.5);
        EXPECT_GT(distance(thumb, other), 2.0) << "not another segment's picture";
    }
}

TEST_F(RemuxRun, ATrimmedClipWithoutAudioAndTheThumbnailAtItsTime) {
    request.clip_start = 102.0;  // the second segment on
    request.clip_end = 106.0;
    request.segment_buffer = buffer;
    // A time on the buffer's scale, not an offset into the clip: one second after its start at
    // 102.
    request.thumb_time = 103.0;
    remux_clip(request);
    // No sound was put in the request, so the video has to be the only stream.
    EXPECT_EQ(testing::probe_streams(out, "stream=codec_type"), "codec_type=video\n");
    const std::string duration = testing::probe_streams(out, "format=duration");
    // 106 - 102 = 4 seconds, though the request still lists all six seconds of segments.
    EXPECT_NEAR(std::stod(duration.substr(duration.find('=') + 1)), 4.0, 0.2) << duration;
    EXPECT_EQ(cv::imread(thumbnail_path(out).string()).size(), cv::Size(320, 180));
}

}  // namespace
}  // namespace quillane
