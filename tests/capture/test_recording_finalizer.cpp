// The end of a recording: the audio spool and its WAV, the timing and audio pass command lines,
// and the finalisation with the real FFmpeg (moves, timing remux, audio pass failure, thumbnails,
// the outcome without a video) and the finishing of a leftover at the next start.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <opencv2/imgcodecs.hpp>

#include "capture/capture_paths.h"
#include "capture/clip_remuxer.h"
#include "capture/recording_finalizer.h"
#include "core/event_bus.h"
#include "recording_fixtures.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "wav_file.h"

namespace quillane {
namespace {

namespace fs = std::filesystem;
// One frame at the job's 30 fps: a one-frame job lasting this long gives 1/30 × 30 / 1 = 1, so its
// timing needs no correction.
constexpr double FRAME_S = 1.0 / 30;
using testing::LogCapture;
using testing::read_wav;
using testing::RecordingEvents;
using testing::TempDir;
using testing::Wav;

// Builds a constant level rather than a wave, so a test can tell from a single sample which chunk
// it came from and what gain it got.
AudioSnapshot tone(int rate, int channels, double seconds, float value) {
    AudioSnapshot a;
    a.sample_rate = rate;
    a.channels = channels;
    // The frame count is truncated to an integer before it is multiplied by the channels, so the
    // buffer holds whole frames: 48000 Hz × 0.5 s gives 24000 frames, 48000 floats in stereo.
    a.samples.assign(static_cast<std::size_t>(rate * seconds) * static_cast<std::size_t>(channels), value);
    return a;
}

// Three complete records and one cut short go through the spool. Each level is different, so the
// positions checked in the WAV show whether the odd chunk was replaced by silence of equal length,
// not dropped or played at the wrong speed.
TEST(AudioSpoolTest, RateChangeNeverPlaysSamplesAtAnotherRate) {
    TempDir dir;
    const fs::path spool = dir.path() / ".rec.game.pcm";
    AudioSpool writer(spool);
    writer.append(tone(48000, 2, 0.5, 0.5f));
    writer.append(tone(44100, 2, 0.1, 0.9f));  // the device changed its rate for a while
    writer.append(tone(48000, 2, 0.25, 0.25f));
    {  // a crash in the middle of the next record leaves only part of it
        // Opened for appending while the writer still exists, so the partial record lands behind
        // the three whole ones only if append has already put its bytes into the file.
        std::ofstream out(spool, std::ios::binary | std::ios::app);
        const std::int32_t header[2] = {48000, 2};
        // The record promises 1000 frames but five floats follow, which is two and a half stereo
        // frames. The reader has to go by what is there, not by this count.
        const std::uint64_t frames = 1000;
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(reinterpret_cast<const char*>(&frames), sizeof frames);
        const float some[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        out.write(reinterpret_cast<const char*>(some), 5 * sizeof(float));  // two whole frames and a half
    }
    LogCapture logs;
    const fs::path wav_path = dir.path() / "game.wav";
    ASSERT_TRUE(spool_to_wav(spool, wav_path, 2.0));

    const Wav wav = read_wav(wav_path);
    // 48000 Hz covers 0.5 + 0.25 s against 0.1 s of 44100 Hz, so it sets the format of the whole
    // WAV.
    EXPECT_EQ(wav.rate, 48000) << "the format of the longest stretch";
    EXPECT_EQ(wav.channels, 2);
    // The odd chunk lasted 0.1 s, which is 4800 frames at 48000 Hz and not its own 4410. With
    // 24000 before it, 12000 after it and 2 from the cut record, that makes 40802 frames of two
    // samples.
    ASSERT_EQ(wav.samples.size(), (24000u + 4800u + 12000u + 2u) * 2u)
        << "the odd chunk keeps its duration as silence; the cut record keeps its whole frames";
    EXPECT_EQ(wav.samples[0], 32767) << "0.5 with gain 2";
    EXPECT_EQ(wav.samples[24000 * 2], 0) << "silence where the 44.1 kHz chunk was";
    // Samples are interleaved, so a frame number times two is the index of its first channel. 0.25
    // × 2 = 0.5, and half of 32767 is cut down to 16383, not rounded up.
    EXPECT_EQ(wav.samples[(24000 + 4800) * 2], 16383) << "0.25 with gain 2, back in place after the gap";
    EXPECT_TRUE(logs.contains("does not match the recording's 48000 Hz", LogLevel::Warning));

    // A spool that is not there is reported by the return value, and no empty WAV is left that a
    // later step could take for audio.
    EXPECT_FALSE(spool_to_wav(dir.path() / "missing.pcm", dir.path() / "none.wav", 1.0));
    EXPECT_FALSE(fs::exists(dir.path() / "none.wav"));
}

TEST(RecordingTimingTest, ScaleAndAudioPassCommandLines) {
    struct Timing {
        double seconds;
        std::int64_t frames;
        double scale;
    };
    // The scale is the frames expected in the elapsed time over the frames counted: 60 s × 30 =
    // 1800, and 1800 / 1620 = 60 / 54. With no frames there is nothing to divide by, so the scale
    // stays 1.
    for (const Timing& t : std::vector<Timing>{{60, 1800, 1.0}, {60, 1620, 60.0 / 54.0}, {5, 0, 1.0}})
        EXPECT_DOUBLE_EQ(recording_timing(100, 100 + t.seconds, t.frames, 30).scale, t.scale) << t.frames;
    // The text keeps enough digits to give the same double back, yet a short value such as 1.005
    // gets no trailing digits.
    EXPECT_EQ(itsscale_text(60.0 / 54.0), "1.1111111111111112");
    EXPECT_EQ(itsscale_text(1.005), "1.005");

    AudioPassCommand c{"ffmpeg", 1.005, "v.mp4", "g.wav", "m.wav", "agate", "out.mp4"};
    // The order matters to FFmpeg: -itsscale stands before the first -i and so stretches the video
    // input alone. The inputs count from 0, which makes the game audio 1 and the microphone 2; the
    // filter graph names 2 so that only the microphone goes through the gate.
    EXPECT_EQ(build_audio_pass_command(c), (std::vector<std::string>{"ffmpeg",
                                                                     "-y",
                                                                     "-itsscale",
                                                                     "1.005",
                                                                     "-i",
                                                                     "v.mp4",
                                                                     "-i",
                                                                     "g.wav",
                                                                     "-i",
                                                                     "m.wav",
                                                                     "-c:v",
                                                                     "copy",
                                                                     "-shortest",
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
                                                                     "out.mp4"}));
    // Without game audio the microphone is the only sound, so a plain -af does instead of a filter
    // graph with explicit maps and track titles.
    AudioPassCommand mic_only{"ffmpeg", 1.0005, "v.mp4", std::nullopt, "m.wav", "agate", "out.mp4"};
    EXPECT_EQ(build_audio_pass_command(mic_only),
              (std::vector<std::string>{"ffmpeg", "-y", "-i", "v.mp4", "-i", "m.wav", "-c:v", "copy", "-shortest",
                                        "-af", "agate", "-c:a", "aac", "-b:a", "128k", "out.mp4"}))
        << "0.05 % is left to the encoder's timing";
}

// Sets up one claimed output with its temporary video, and collects the events of every
// finalisation in a test. The event lists are not cleared in between, so later checks in a test
// count the earlier events too.
class RecordingFinalizeTest : public ::testing::Test {
protected:
    RecordingFinalizeTest() { std::filesystem::create_directories(folder); }

    // Describes a recording by its wall clock time and frame count, which need not match the video
    // laid down. The ffmpeg member is read at each call, so a test can replace it between two
    // jobs. Noise suppression is off and the model search finds nothing, so no model file is
    // needed.
    FinalizeJob job(double seconds, std::int64_t frames) {
        FinalizeJob j;
        j.ffmpeg_path = ffmpeg;
        j.output = output;
        j.start_time = 1000;
        j.stop_time = 1000 + seconds;
        j.frames = frames;
        j.fps = 30;
        j.settings.mic_filters.noise_suppression = false;
        j.temp_dir = dir.path();
        j.find_model = [] { return std::nullopt; };
        return j;
    }
    // The encoder's video and a claimed final name, as a recording leaves them.
    void lay_recording(int width = 64, int height = 48, double seconds = 0.5) {
        testing::make_test_video(temp, width, height, seconds);
        // The empty file stands for the claim on the final name; finalisation has to replace it
        // with the video or remove it.
        testing::write_file(output, "");
    }

    TempDir dir;
    fs::path folder = dir.path() / "clips";
    fs::path output = folder / "2026-01-02_03-04-05_recording.mp4";
    fs::path temp = recording_temp_video(output);
    std::string ffmpeg = testing::fake_ffmpeg_noting(dir.path() / "ffmpeg");
    EventBus bus;
    RecordingEvents events{bus};
};

TEST_F(RecordingFinalizeTest, TimingDecidesBetweenMoveAndRemux) {
    EXPECT_EQ(temp.filename(), ".2026-01-02_03-04-05_recording_rec_tmp.mp4");
    lay_recording();
    const auto encoded = fs::file_size(temp);
    LogCapture logs;
    // 1800 frames in 60 s at 30 fps are exactly on time, so the video can be moved as it is. The
    // empty last argument means that the encoder reported no failure.
    finalize_recording(bus, job(60, 1800), {});
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(fs::file_size(output), encoded) << "moved unchanged";
    EXPECT_TRUE(testing::noted_lines(ffmpeg).empty()) << "no second pass";
    EXPECT_FALSE(logs.contains("Frame rate mismatch"));
    ASSERT_EQ(events.stopped().size(), 1u);
    // The duration is stop time minus start time, not the length of the half-second test video.
    EXPECT_EQ(events.stopped()[0], (Json{{"path", output.string()}, {"duration", 60.0}, {"frames", 1800}}));

    // The first run moved the temporary video away, so a new one is needed, and the finished file
    // goes back to being an empty claim.
    lay_recording();
    finalize_recording(bus, job(60, 1620), {});
    EXPECT_TRUE(
        logs.contains("Frame rate mismatch: configured 30fps, actual 27.0fps (itsscale=1.1111, 1620 frames in "
                      "60.0s)",
                      LogLevel::Warning));
    const auto lines = testing::noted_lines(ffmpeg);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("-y -itsscale 1.1111111111111112 -i " + temp.string() + " -c copy"), std::string::npos)
        << lines[0];
    // The test video lasts 0.5 s whatever the job says, so the scale of 60 / 54 stretches it to
    // about 0.556 s.
    EXPECT_NEAR(testing::probed_duration(output), 0.5 * 60 / 54, 0.05) << "stretched to the wall clock";
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(events.errors().empty());
    EXPECT_EQ(events.stopped().size(), 2u);
}

TEST_F(RecordingFinalizeTest, AudioPassCorrectsSmallDeviationsAndItsFailureKeepsTheVideo) {
    lay_recording();
    // The AudioSpool is a temporary that ends with this statement, so the writer is gone before
    // finalisation reads and deletes the spool.
    AudioSpool(recording_spool(output, "game")).append(tone(48000, 2, 0.5, 0.1f));
    // 0.5025 s × 30 = 15.075 frames were due and 15 came, a scale of about 1.005. The correction
    // travels with the audio pass, so FFmpeg runs once and not twice.
    finalize_recording(bus, job(0.5025, 15), {});  // 0.5 % slow
    ASSERT_EQ(events.stopped().size(), 1u) << ::testing::PrintToString(events.errors());
    const auto lines = testing::noted_lines(ffmpeg);
    ASSERT_EQ(lines.size(), 1u);
    // The expected text is computed from the same start and stop times, because 1000.5025 − 1000
    // in doubles need not be exactly 0.5025 and the text shows every digit.
    EXPECT_NE(lines[0].find("-y -itsscale " + itsscale_text(recording_timing(1000, 1000.5025, 15, 30).scale) + " -i"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(testing::audio_streams(output), 1);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(recording_spool(output, "game"))) << "the spool goes with the finished file";
    EXPECT_TRUE(fs::exists(thumbnail_path(output)));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

    // An FFmpeg whose audio encoder is missing fails only the audio pass.
    ffmpeg = testing::fake_ffmpeg_failing(dir.path() / "ffmpeg-no-aac", "aac");
    lay_recording();
    // Taken before finalisation, since the temporary video is gone afterwards; an equal size shows
    // that the video was moved without its audio.
    const auto encoded = fs::file_size(temp);
    AudioSpool(recording_spool(output, "mic")).append(tone(48000, 1, 0.5, 0.1f));
    finalize_recording(bus, job(0.5, 15), {});
    ASSERT_EQ(events.errors().size(), 1u);
    EXPECT_EQ(events.errors()[0], "Audio mux failed: No device for aac");
    EXPECT_EQ(events.stopped().size(), 1u) << "no notice for the failed one";
    EXPECT_EQ(fs::file_size(output), encoded) << "the silent video is kept under the final name";
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(hidden_temp_path(output, ".audio")));
}

TEST_F(RecordingFinalizeTest, FailuresLeaveNoFileBehind) {
    // No temporary video is laid here, so the claim is the only file, and it must go or an empty
    // clip would stay in the folder.
    testing::write_file(output, "");  // claimed, but the encoder never wrote a video
    finalize_recording(bus, job(3, 0), {});
    EXPECT_EQ(events.errors(), (std::vector<std::string>{"Recording produced no video"}));
    EXPECT_TRUE(events.stopped().empty()) << "no notice for a file that does not exist";
    EXPECT_FALSE(fs::exists(output));

    lay_recording();
    AudioSpool(recording_spool(output, "game")).append(tone(48000, 2, 0.5, 0.1f));
    // A reported encoder failure outweighs a readable video and a filled spool: both are deleted
    // along with the claim, and the encoder's message is passed on as it is.
    finalize_recording(bus, job(0.5, 15), EncoderOutcome{"Recording FFmpeg failed: broken"});
    EXPECT_EQ(events.errors().back(), "Recording FFmpeg failed: broken");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(recording_spool(output, "game")));
}

// The box is 320 × 180. A 1920 × 1080 picture is divided by 6 to fill it, while 300 × 150 already
// fits and is not enlarged.
TEST_F(RecordingFinalizeTest, ThumbnailFitsInsideItsBox) {
    struct Case {
        int width, height;
        cv::Size thumb;
    };
    for (const Case& c : std::vector<Case>{{1920, 1080, {320, 180}}, {300, 150, {300, 150}}}) {
        lay_recording(c.width, c.height, 0.04);
        finalize_recording(bus, job(FRAME_S, 1), {});
        const cv::Mat thumb = cv::imread(thumbnail_path(output).string());
        EXPECT_EQ(thumb.size(), c.thumb) << c.width;
        // Removed so that the next case cannot pass by reading the thumbnail of this one.
        fs::remove(thumbnail_path(output));
    }
}

TEST_F(RecordingFinalizeTest, TheThumbnailComesFromTheFirstPictureWhenTheRecordingKeptIt) {
    lay_recording(64, 48, 0.2);
    FinalizeJob with_picture = job(0.2, 6);
    // Rows come before columns, so this is a 1280 × 720 picture; the colour is in blue, green, red
    // order, which makes it red. Its 320 × 180 thumbnail cannot be mistaken for one from the 64 ×
    // 48 video.
    with_picture.first_frame = std::make_shared<const cv::Mat>(720, 1280, CV_8UC3, cv::Scalar(0, 0, 230));
    // This program fails for any arguments and notes each launch in its .pids file, so the absence
    // of that file proves it was not started.
    with_picture.picture_ffmpeg = testing::fake_ffmpeg_failing(dir.path() / "ffmpeg-never", "*");
    finalize_recording(bus, with_picture, {});
    const cv::Mat kept = cv::imread(thumbnail_path(output).string());
    ASSERT_EQ(kept.size(), cv::Size(320, 180));
    EXPECT_GT(kept.at<cv::Vec3b>(90, 160)[2], 200) << "the kept picture, not the video's";
    EXPECT_FALSE(fs::exists(dir.path() / "ffmpeg-never.pids")) << "nothing read back from the video";
    fs::remove(thumbnail_path(output));

    lay_recording(64, 48, 0.2);
    FinalizeJob without = job(0.2, 6);
    without.picture_ffmpeg = ffmpeg;
    finalize_recording(bus, without, {});
    EXPECT_EQ(cv::imread(thumbnail_path(output).string()).size(), cv::Size(64, 48)) << "read out of the video";
    const auto lines = testing::noted_lines(ffmpeg);
    // Six frames in 0.2 s are on time, so the video is moved without a pass in both halves, and
    // the one noted command is the thumbnail's.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("-frames:v 1"), std::string::npos) << lines[0];
}

// The search has to look into day folders as well as the top folder. It must pass over a finished
// clip, which has no leading dot, and a hidden file without the _rec_tmp ending.
TEST_F(RecordingFinalizeTest, LeftoverIsFoundAndNamedFromItsTemporaryVideo) {
    const fs::path day = folder / "2026-01-02";
    fs::create_directories(day);
    testing::write_file(day / ".2026-01-02_10-00-00_recording_rec_tmp.mp4", "");
    testing::write_file(folder / ".2026-01-01_09-00-00_recording_1_rec_tmp.mp4", "");
    testing::write_file(folder / "2026-01-01_09-00-00_recording.mp4", "");
    testing::write_file(folder / ".other.remux.mp4", "");
    const auto found = find_leftover_recordings(folder);
    ASSERT_EQ(found.size(), 2u);
    // The _1 belongs to the claimed name and has to survive; without it the result would collide
    // with the finished recording laid beside it.
    EXPECT_EQ(leftover_output(found[0]), folder / "2026-01-01_09-00-00_recording_1.mp4");
    EXPECT_EQ(leftover_output(found[1]), day / "2026-01-02_10-00-00_recording.mp4");
}

}  // namespace
}  // namespace quillane
