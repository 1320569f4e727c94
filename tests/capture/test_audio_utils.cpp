// The audio utilities: WAV files from sample arrays (sines made here), gains, and the microphone
// filter text with the clip's audio arguments per track case.
#include "capture/audio_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#include "core/config.h"
#include "support/temp_dir.h"
#include "wav_file.h"

namespace quillane {
namespace {

using testing::read_wav;
using testing::TempDir;
using testing::Wav;

// Makes an interleaved 440 Hz tone with the same value in every channel of a frame, so the array
// holds frames times channels samples. The default amplitude of 0.5 stays clear of clipping.
AudioSnapshot sine(int channels, int rate, int frames, double amplitude = 0.5) {
    AudioSnapshot s;
    s.channels = channels;
    s.sample_rate = rate;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s.samples.push_back(static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 440.0 * i / rate)));
    return s;
}

TEST(WriteWav, ChannelsAndRateComeFromTheArray) {
    TempDir dir;
    const auto stereo = sine(2, 48000, 4800);
    write_wav(stereo, dir.path() / "stereo.wav");
    Wav wav = read_wav(dir.path() / "stereo.wav");
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.rate, 48000);
    EXPECT_EQ(wav.bits, 16);
    // The count covers all channels: 4800 frames of 2 channels are 9600 samples.
    EXPECT_EQ(wav.samples.size(), 9600u);

    write_wav(sine(1, 44100, 441), dir.path() / "mono.wav");
    wav = read_wav(dir.path() / "mono.wav");
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.samples.size(), 441u);

    write_wav(sine(8, 48000, 10), dir.path() / "surround.wav");
    EXPECT_EQ(read_wav(dir.path() / "surround.wav").channels, 8);

    // A snapshot without samples writes no file at all, not a WAV with only a header.
    AudioSnapshot empty;
    write_wav(empty, dir.path() / "empty.wav");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "empty.wav"));
}

TEST(WriteWav, SamplesAreScaledClippedAndTruncated) {
    TempDir dir;
    AudioSnapshot s;
    s.channels = 1;
    s.samples = {1.0f, -1.0f, 1.5f, -1.5f, 0.5f, -0.00002f};
    write_wav(s, dir.path() / "edge.wav");
    const Wav wav = read_wav(dir.path() / "edge.wav");
    // Samples are multiplied by 32767, then clipped to the 16-bit range and cut towards zero. So
    // -1.0 gives -32767, while -1.5 gives -49150.5 and stops at -32768. 0.5 gives 16383.5 and
    // becomes 16383, and -0.00002 gives about -0.66 and becomes 0, where rounding would give -1.
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t>{32767, -32767, 32767, -32768, 16383, 0}));
}

TEST(ApplyGain, OneLeavesSamplesAndOthersScaleAndClip) {
    auto s = sine(2, 48000, 100);
    const auto same = apply_gain(s, 1.0);
    // The comparison is exact: a gain of 1 must not change a single bit of the samples.
    EXPECT_EQ(same.samples, s.samples);
    AudioSnapshot loud;
    loud.channels = 1;
    loud.samples = {0.7f, -0.7f, 0.25f};
    const auto doubled = apply_gain(loud, 2.0);
    // 0.7 doubled is 1.4 and is clipped to 1.0, with the same limit on the negative side, while
    // 0.25 stays in range and becomes 0.5.
    EXPECT_EQ(doubled.samples, (std::vector<float>{1.0f, -1.0f, 0.5f}));
    EXPECT_EQ(doubled.channels, 1);
}

TEST(MicFilter, TheDefaultsWithAModelGiveTheFullChain) {
    const MicFilterSettings defaults = mic_filter_settings(AppConfig{});
    // The order is fixed as denoiser, gate, compressor. Only the model's file name enters the
    // text, without its folder, so FFmpeg must run in that folder to find it.
    EXPECT_EQ(build_mic_filter(defaults, std::filesystem::path("/home/user/.quillane/bin/bd.rnnn")),
              "arnndn=m=bd.rnnn:mix=1.0000,agate=threshold=0.010000:ratio=2.00:attack=10.00:release=100.00,"
              "acompressor=threshold=-20.00dB:ratio=4.00:attack=5.00:release=100.00");
    // Without the model the denoiser goes and the rest stays.
    EXPECT_EQ(build_mic_filter(defaults, std::nullopt),
              "agate=threshold=0.010000:ratio=2.00:attack=10.00:release=100.00,"
              "acompressor=threshold=-20.00dB:ratio=4.00:attack=5.00:release=100.00");
}

TEST(MicFilter, StagesByTheirSwitchesAndOnlyNumbersReachTheText) {
    MicFilterSettings gate_only;
    gate_only.noise_suppression = false;
    gate_only.compressor = false;
    gate_only.gate_ratio = 3;
    // NaN must not be printed into the filter text, so the attack comes out as 10.00, while the
    // valid ratio of 3 is kept.
    gate_only.gate_attack = std::numeric_limits<double>::quiet_NaN();  // unreadable: its default
    // A model path is given here too, but it has no effect while noise suppression is off.
    EXPECT_EQ(build_mic_filter(gate_only, std::filesystem::path("bd.rnnn")),
              "agate=threshold=0.010000:ratio=3.00:attack=10.00:release=100.00");

    MicFilterSettings off;
    off.noise_suppression = off.noise_gate = off.compressor = false;
    // With every stage off the result is an empty string. The anull filter comes from
    // mic_preview_filter, not from here.
    EXPECT_EQ(build_mic_filter(off, std::filesystem::path("bd.rnnn")), "");

    MicFilterSettings denoise;
    denoise.noise_gate = denoise.compressor = false;
    // Infinity is handled like NaN, and the mix falls back to 1.0000.
    denoise.ns_mix = std::numeric_limits<double>::infinity();
    EXPECT_EQ(build_mic_filter(denoise, std::filesystem::path("/opt/quillane/bin/bd.rnnn")),
              "arnndn=m=bd.rnnn:mix=1.0000");
}

TEST(MicFilter, TheChainLooksForTheModelOnlyWhenAskedAndNamesItsFolder) {
    int lookups = 0;
    // Counts its calls, so the test can tell a skipped lookup from one whose result was ignored.
    const ModelFinder found = [&lookups] {
        ++lookups;
        return std::optional<std::filesystem::path>("/models/bd.rnnn");
    };
    MicFilterSettings s;
    auto chain = resolve_mic_filter(s, found, "ClipRemuxer");
    EXPECT_EQ(chain.working_dir, "/models");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the denoiser.
    EXPECT_EQ(chain.text.rfind("arnndn=m=bd.rnnn:", 0), 0u);
    s.noise_suppression = false;
    chain = resolve_mic_filter(s, found, "ClipRemuxer");
    // The count is still 1 after two calls, so the second one, with noise suppression off, never
    // asked for the model.
    EXPECT_EQ(lookups, 1);
    EXPECT_TRUE(chain.working_dir.empty());
    // Absent settings give an empty text, just as settings with every stage off do.
    EXPECT_TRUE(resolve_mic_filter(std::nullopt, found, "ClipRemuxer").text.empty());
}

TEST(ClipAudioArgs, OneRowPerTrackCase) {
    using Args = std::vector<std::string>;
    const Args aac = {"-c:a", "aac", "-b:a", "128k"};
    // Each track gets its name both as title and as handler_name. The indexes 0 and 1 follow the
    // order of the -map arguments, system audio first.
    const Args titles = {"-metadata:s:a:0", "title=System Audio",        "-metadata:s:a:1", "title=Microphone",
                         "-metadata:s:a:0", "handler_name=System Audio", "-metadata:s:a:1", "handler_name=Microphone"};
    auto join = [](std::initializer_list<Args> parts) {
        Args out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        bool game, mic;
        std::string filter;
        Args expected;
    };
    // With both tracks, input 1 is the system audio and input 2 the microphone. A filter then
    // needs -filter_complex, whose output [mic_f] is mapped in place of 2:a. With one track there
    // is no mapping: the filter goes into -af for the microphone and is ignored for system audio.
    // With no track, -an turns audio off.
    const std::vector<Case> cases = {
        {true, true, "agate",
         join(
             {{"-filter_complex", "[2:a]agate[mic_f]", "-map", "0:v", "-map", "1:a", "-map", "[mic_f]"}, aac, titles})},
        {true, true, "", join({{"-map", "0:v", "-map", "1:a", "-map", "2:a"}, aac, titles})},
        {true, false, "agate", aac},
        {false, true, "agate", join({{"-af", "agate"}, aac})},
        {false, true, "", aac},
        {false, false, "agate", {"-an"}},
    };
    // The two flags and the filter are printed on a failure to show which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(clip_audio_args(c.game, c.mic, c.filter), c.expected) << c.game << c.mic << c.filter;
}

}  // namespace
}  // namespace quillane
