// The microphone previews over the scripted audio library: the filter text and command line, the
// meter and the check through the real FFmpeg, the gain-only fallback without it, and stops that
// leave no stream, session or child behind (during a slow FFmpeg lookup, after a failed start).
#include "capture/audio_check.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_audio_backend.h"
#include "support/fake_ffmpeg.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::FakeAudioBackend;
using testing::TempDir;

constexpr const char* REAL_FFMPEG = "/usr/bin/ffmpeg";
// The tests expect two channels for this device and one for MONO_MIC, so between them they cover
// both values of the -ac argument that stands before pipe:0.
constexpr const char* STEREO_MIC = "Headset Microphone";
constexpr const char* MONO_MIC = "USB Microphone: Audio (hw:1,0)";

// Switches all three stages off so that a test turns on only what it checks. Passed to options()
// this is still a set of filters, unlike nullopt, although both give anull at a gain of 1.0.
MicFilterSettings filters_off() {
    MicFilterSettings f;
    f.noise_suppression = false;
    f.noise_gate = false;
    f.compressor = false;
    return f;
}

// Polls a condition that another thread makes true, up to a deadline that only a fault reaches.
template <class Predicate>
bool audio_check_eventually(Predicate predicate) {
    // The steady clock keeps the limit right even if the system time is changed during a run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!predicate()) {
        // The condition is tested before the clock, so one that already holds passes without a
        // sleep.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Delivers blocks of a known peak (alternating sign) faster than real time until the condition
// holds: FFmpeg reads about a second of audio before its first output.
template <class Predicate>
bool feed_until(testing::FakeInputStream& input, float peak, Predicate predicate) {
    // The samples are interleaved, so 1024 frames need 2048 floats for a stereo stream and 1024
    // for a mono one.
    std::vector<float> block(1024U * static_cast<std::size_t>(input.params.channels));
    // Dividing by the channel count gives the frame number, so the channels of a frame share one
    // value. Stereo at a peak of 0.5 runs 0.5, 0.5, -0.5, -0.5. Every sample has the full
    // magnitude, so any stretch of it has the same peak.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = (i / input.params.channels) % 2 ? -peak : peak;
    // The delivery sits inside the polled condition, so each round sends one more block before it
    // looks. At 48000 Hz a block lasts about 21 ms, against a pause of 2 ms between rounds.
    return audio_check_eventually([&] {
        input.deliver_samples(block);
        return predicate();
    });
}

// A file that does not exist gives an empty list, which is how the tests read "never launched".
std::vector<std::string> lines_of(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Signal 0 delivers nothing and only asks whether the process exists. A child that has exited but
// has not been waited for still exists, so a true result means it was reaped as well.
bool process_gone(int pid) { return ::kill(pid, 0) != 0; }

// Gives each test its own folder, launch script and fake audio library, which options() wires into
// a preview. A test starts the preview, waits until pids() has a line, feeds the fake input
// stream, then stops and checks that the noted process is gone. The backend is shared with the
// preview, so its streams can still be inspected after the stop.
class AudioCheckTest : public ::testing::Test {
protected:
    // The exec replaces the shell, so the process id noted from $$ becomes FFmpeg's own. $0 is the
    // script's path, which puts both logs beside it, where launches() and pids() read them. "$*"
    // joins a launch into one line, while "$@" passes the arguments on unsplit.
    AudioCheckTest() {
        // The real FFmpeg behind a script that notes each launch's arguments and process id.
        // The arguments are noted first, so a noted process id means both lines are there.
        ffmpeg =
            testing::write_script(dir.path() / "ffmpeg", "echo \"$*\" >> \"$0.args\"\necho $$ >> \"$0.pids\"\nexec " +
                                                             std::string(REAL_FFMPEG) + " \"$@\"");
    }
    MicPreviewOptions options(const std::string& mic, double gain, std::optional<MicFilterSettings> filters,
                              bool with_ffmpeg = true) {
        MicPreviewOptions o;
        o.mic_device = mic;
        o.mic_gain = gain;
        o.filters = filters;
        o.backend = backend;
        const std::optional<std::string> found = with_ffmpeg ? std::optional(ffmpeg) : std::nullopt;
        // The result is captured by value because the returned options outlive this call.
        o.find_ffmpeg = [found](const std::string&) { return found; };
        // No model is found by default, so a test that wants the denoiser in the chain must
        // replace this function.
        o.find_model = [] { return std::nullopt; };
        return o;
    }
    // One string per launch with the arguments joined by spaces, so a test can search for a run of
    // neighbouring arguments.
    std::vector<std::string> launches() const { return lines_of(ffmpeg + ".args"); }
    std::vector<std::string> pids() const { return lines_of(ffmpeg + ".pids"); }

    TempDir dir;
    std::string ffmpeg;
    std::shared_ptr<FakeAudioBackend> backend = std::make_shared<FakeAudioBackend>();
};

TEST(MicPreviewText, GainStagesAndCommandLine) {
    MicFilterSettings gate = filters_off();
    gate.noise_gate = true;
    MicFilterSettings denoise = filters_off();
    denoise.noise_suppression = true;
    struct Case {
        double gain;
        std::optional<MicFilterSettings> filters;
        std::optional<std::filesystem::path> model;
        std::string text;
    };
    // A gain of 1 or NaN adds no volume stage. When no stage is left the text is anull, FFmpeg's
    // pass-through filter, so -af still has a value. The last row gets there because its only
    // stage, the denoiser, has no model.
    const std::vector<Case> cases{
        {1.5, filters_off(), std::nullopt, "volume=1.5"},
        {1.0, filters_off(), std::nullopt, "anull"},
        {1.0, std::nullopt, std::nullopt, "anull"},
        {NAN, std::nullopt, std::nullopt, "anull"},
        {2.0, gate, std::nullopt, "volume=2.0,agate=threshold=0.010000:ratio=2.00:attack=10.00:release=100.00"},
        {0.25, denoise, std::filesystem::path("/models/bd.rnnn"), "volume=0.25,arnndn=m=bd.rnnn:mix=1.0000"},
        {1.0, denoise, std::nullopt, "anull"},
    };
    for (const Case& c : cases) EXPECT_EQ(mic_preview_filter(c.gain, c.filters, c.model), c.text) << c.text;

    // Raw f32le carries no header, so the rate and channel count must be given twice: before -i
    // for what is piped in, and before pipe:1 for what comes out.
    EXPECT_EQ(mic_preview_args("ffmpeg", 48000, 1, 2, "anull"),
              (std::vector<std::string>{"ffmpeg", "-y", "-f", "f32le", "-ar", "48000", "-ac", "1", "-i", "pipe:0",
                                        "-af", "anull", "-f", "f32le", "-ar", "48000", "-ac", "2", "pipe:1"}));
}

TEST_F(AudioCheckTest, MeterPeakThroughFfmpegIsTheStreamPeakTimesGain) {
    FilteredMicMeter meter(options(STEREO_MIC, 1.5, filters_off()));
    meter.start();
    ASSERT_TRUE(meter.running());
    // Without this wait the log could still be empty, and launches()[0] below would read past its
    // end.
    ASSERT_TRUE(audio_check_eventually([&] { return pids().size() == 1; }));
    EXPECT_NE(launches()[0].find("-ac 2 -i pipe:0 -af volume=1.5 -f f32le"), std::string::npos) << launches()[0];
    EXPECT_EQ(backend->last_input()->device.name, STEREO_MIC);
    EXPECT_TRUE(feed_until(*backend->last_input(), 0.5F, [&] { return meter.peak() > 0.0; }));
    // Each sample fed is 0.5 or -0.5, and 0.5 times 1.5 is 0.75, so the first block that reaches
    // the meter already shows the final value.
    EXPECT_NEAR(meter.peak(), 0.75, 1e-6);
    meter.stop();
    EXPECT_EQ(meter.peak(), 0.0);
    EXPECT_TRUE(backend->last_input()->closed());
    EXPECT_EQ(backend->sessions_alive(), 0);
    EXPECT_TRUE(process_gone(std::stoi(pids().at(0))));
}

TEST_F(AudioCheckTest, MonoMicrophoneFeedsOneChannelAndPlaysTwo) {
    AudioCheck check(options(MONO_MIC, 1.0, filters_off()));
    check.start();
    ASSERT_TRUE(audio_check_eventually([&] { return pids().size() == 1; }));
    EXPECT_NE(launches()[0].find("-ac 1 -i pipe:0 -af anull -f f32le -ar 48000 -ac 2 pipe:1"), std::string::npos)
        << launches()[0];
    EXPECT_EQ(backend->last_input()->params.channels, 1);
    ASSERT_EQ(backend->outputs().size(), 1U);
    auto output = backend->outputs()[0];
    EXPECT_EQ(output->params.channels, 2);
    // 4096 samples are 2048 stereo frames, enough for the pair comparison below to stay within the
    // copy.
    ASSERT_TRUE(feed_until(*backend->last_input(), 0.5F, [&] { return output->written().size() >= 4096; }));
    const std::vector<float> played = output->written();
    for (std::size_t i = 0; i + 1 < 4096; i += 2) ASSERT_EQ(played[i], played[i + 1]) << i;
    // Equal pairs would also pass on silence, so this shows that the signal itself came through.
    EXPECT_GT(std::fabs(played[0]), 0.1F);
    check.stop();
    EXPECT_FALSE(check.running());
    EXPECT_TRUE(output->closed());
    EXPECT_TRUE(process_gone(std::stoi(pids().at(0))));
}

TEST_F(AudioCheckTest, DenoiserWithoutAModelIsLeftOutAndWithOneRunsInTheModelsFolder) {
    MicFilterSettings filters = filters_off();
    filters.noise_suppression = true;
    filters.noise_gate = true;
    {
        testing::LogCapture logs;
        AudioCheck check(options(STEREO_MIC, 1.0, filters));
        check.start();
        FilteredMicMeter meter(options(STEREO_MIC, 1.0, filters));
        meter.start();
        // Both previews must have launched before the stops, or the loop over launches() could
        // miss one of them.
        ASSERT_TRUE(audio_check_eventually([&] { return pids().size() == 2; }));
        check.stop();
        meter.stop();
        EXPECT_EQ(logs.count(RNNOISE_MISSING_WARNING), 1U);  // the check's; the meter says nothing
        for (const auto& line : launches()) {
            EXPECT_EQ(line.find("arnndn"), std::string::npos) << line;
            // The gate follows -af directly, so nothing is left in front of it where the denoiser
            // would have stood.
            EXPECT_NE(line.find("-af agate=threshold="), std::string::npos) << line;
        }
    }
    // With a model the denoiser names it bare, so FFmpeg runs in the model's folder.
    const auto models = dir.path() / "models";
    std::filesystem::create_directories(models);
    testing::write_file(models / "bd.rnnn", "not a real model");
    // This script stands in for FFmpeg: it notes its working folder and stays alive until it is
    // stopped. It never opens the model, so the model's content does not matter.
    const std::string where = testing::write_script(dir.path() / "ffmpeg-cwd", "pwd > \"$0.cwd\"\nexec sleep 100000");
    MicPreviewOptions o = options(STEREO_MIC, 1.0, filters);
    o.find_ffmpeg = [where](const std::string&) { return std::optional(where); };
    o.find_model = [models] { return std::optional(models / "bd.rnnn"); };
    FilteredMicMeter meter(o);
    meter.start();
    ASSERT_TRUE(audio_check_eventually([&] { return lines_of(where + ".cwd").size() == 1; }));
    EXPECT_EQ(std::filesystem::path(lines_of(where + ".cwd")[0]), models);
    meter.stop();
}

TEST_F(AudioCheckTest, WithoutFfmpegTheCheckPlaysTheGainedBlockOnEveryChannel) {
    AudioCheck check(options(MONO_MIC, 2.0, filters_off(), false));
    check.start();
    EXPECT_TRUE(launches().empty());
    auto input = backend->last_input();
    ASSERT_TRUE(input);
    ASSERT_TRUE(input->deliver_samples({0.1F, -0.2F, 0.6F}));
    auto output = backend->outputs().at(0);
    // Each mono sample is doubled and written to both channels: 0.1 becomes 0.2 twice, and 0.6
    // becomes 1.2, which is clipped to 1.0. There is no polling here, so the block must be played
    // before deliver_samples returns.
    EXPECT_EQ(output->written(), (std::vector<float>{0.2F, 0.2F, -0.4F, -0.4F, 1.0F, 1.0F}));
    check.stop();
    EXPECT_TRUE(input->closed());
    EXPECT_TRUE(output->closed());

    FilteredMicMeter meter(options(STEREO_MIC, 0.5, filters_off(), false));
    meter.start();
    ASSERT_TRUE(backend->last_input()->deliver_samples({0.1F, -0.8F, 0.3F, 0.2F}));
    // The loudest sample is the negative one: 0.8 times 0.5 is 0.4, so the peak is taken from
    // magnitudes.
    EXPECT_FLOAT_EQ(static_cast<float>(meter.peak()), 0.4F);
}

TEST_F(AudioCheckTest, StopDuringASlowLookupLeavesNothingOpen) {
    std::mutex mutex;
    std::condition_variable changed;
    bool looking = false;
    bool release = false;
    MicPreviewOptions o = options(STEREO_MIC, 1.0, filters_off());
    const std::string path = ffmpeg;
    // The lambda uses the mutex, the condition variable and both flags by reference, so the
    // starter thread must be joined before they go out of scope.
    o.find_ffmpeg = [&, path](const std::string&) -> std::optional<std::string> {
        std::unique_lock lock(mutex);
        looking = true;
        changed.notify_all();
        // Waiting gives up the mutex, which lets the test see the looking flag and later set
        // release.
        changed.wait(lock, [&] { return release; });
        return path;
    };
    AudioCheck check(o);
    std::thread starter([&] { check.start(); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return looking; });
    }
    // The lookup is released only after this call, so stop() must return without waiting for
    // start() or the test would hang.
    check.stop();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Only after the join is start() finished, so the checks below also cover whatever it might
    // have opened once the lookup returned a path.
    starter.join();
    EXPECT_FALSE(check.running());
    EXPECT_TRUE(backend->inputs().empty());
    EXPECT_TRUE(backend->outputs().empty());
    EXPECT_EQ(backend->sessions_alive(), 0);
    EXPECT_TRUE(launches().empty());
}

TEST_F(AudioCheckTest, StopReleasesAStartThatFailedPartWay) {
    backend->fail_device(STEREO_MIC);
    AudioCheck check(options(STEREO_MIC, 1.0, filters_off()));
    EXPECT_THROW(check.start(), std::runtime_error);
    ASSERT_TRUE(audio_check_eventually([&] { return pids().size() == 1; }));  // FFmpeg ran before the stream failed
    // The start threw, yet the child is still there, so stop() has to clean up even when the
    // preview never got running.
    check.stop();
    EXPECT_TRUE(process_gone(std::stoi(pids()[0])));
    EXPECT_EQ(backend->sessions_alive(), 0);
    EXPECT_FALSE(check.running());
}

}  // namespace
}  // namespace quillane
