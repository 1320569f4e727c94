/*
 * Turns captured float samples into 16-bit WAV files and builds the FFmpeg filter text and
 * arguments for a clip's audio. WavStreamWriter carries the WAV side: its constructor reserves
 * room for the header, each write appends samples and counts them, and finish goes back to fill in
 * the header from that count, so it has to be the last call. On the filter side,
 * resolve_mic_filter finds the denoiser's model if needed and has build_mic_filter join the stages
 * into text; clip_audio_args puts such a text on the microphone input alone.
 */
#include "capture/audio_utils.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "capture/ffmpeg_discovery.h"
#include "core/config.h"
#include "core/file_system.h"
#include "core/logging.h"
#include "core/text_format.h"

namespace quillane {
namespace {

// Low byte first, whatever the machine's own byte order, because RIFF numbers are little-endian:
// 0x1234 becomes the bytes 34 12.
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A value fit for the filter text: finite, else the field's default.
double usable(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

void write_wav(const AudioSnapshot& pcm, const std::filesystem::path& path) {
    // Leaving before the writer is made matters: its constructor truncates the path, so an empty
    // snapshot leaves an existing file untouched.
    if (!pcm.has_frames()) return;
    WavStreamWriter writer(path, pcm.channels, pcm.sample_rate);
    // Counts whole frames only, so a trailing partial frame is dropped: 7 stereo samples are 3
    // frames, and 6 samples are written.
    writer.write(pcm.samples.data(), pcm.frames() * static_cast<std::size_t>(pcm.channels));
    writer.finish();
}

WavStreamWriter::WavStreamWriter(const std::filesystem::path& path, int channels, int sample_rate)
    : file_(path, std::ios::binary | std::ios::trunc), path_(path), channels_(channels), sample_rate_(sample_rate) {
    if (!file_) throw std::runtime_error("Cannot write audio file " + path.string());
    // The zeros keep the place of the 12-byte RIFF part, the 24-byte format chunk and the 8-byte
    // data chunk head, so samples start at byte 44.
    file_.write(std::string(44, '\0').data(), 44);  // completed by finish()
}

void WavStreamWriter::write(const float* samples, std::size_t count) {
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The clamp has to come before the cast, since converting an out-of-range double to an
        // integer is undefined. A sample of 1.5 scales to 49150.5 and is held at 32767; 0.5 scales
        // to 16383.5 and becomes 16383.
        const double scaled = std::clamp(static_cast<double>(samples[i]) * 32767.0, -32768.0, 32767.0);
        put_u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled)));
    }
    file_.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Counts interleaved samples, not frames; finish() doubles it to get the data size. A failed
    // write is not reported here: the stream stays in its failed state until finish() checks it.
    samples_ += count;
}

void WavStreamWriter::write_silence(std::size_t frames) {
    // One block of 4096 frames is reused, so long silences need no more memory than short ones.
    // For 10,000 stereo frames, 20,000 samples go out as 8192, 8192 and 3616.
    const std::vector<float> zeros(4096 * static_cast<std::size_t>(std::max(1, channels_)), 0.0f);
    std::size_t left = frames * static_cast<std::size_t>(channels_);
    while (left > 0) {
        const std::size_t n = std::min(left, zeros.size());
        write(zeros.data(), n);
        left -= n;
    }
}

void WavStreamWriter::finish() {
    const auto channels = static_cast<std::uint16_t>(channels_);
    const auto rate = static_cast<std::uint32_t>(sample_rate_);
    const auto data_bytes = static_cast<std::uint32_t>(samples_ * 2);
    std::string header;
    header += "RIFF";
    // The RIFF size leaves out the first 8 bytes of the file, so it is the 44-byte header less 8,
    // plus the data.
    put_u32(header, 36 + data_bytes);
    header += "WAVEfmt ";
    put_u32(header, 16);
    put_u16(header, 1);  // PCM
    put_u16(header, channels);
    put_u32(header, rate);
    // Bytes per second at two bytes a sample: 48,000 Hz stereo gives 192,000.
    put_u32(header, rate * channels * 2);
    put_u16(header, static_cast<std::uint16_t>(channels * 2));
    put_u16(header, 16);
    header += "data";
    put_u32(header, data_bytes);
    file_.seekp(0);
    file_.write(header.data(), static_cast<std::streamsize>(header.size()));
    file_.close();
    // Checked after close(), which flushes the last buffered bytes, so that a failure there is
    // reported along with any earlier one.
    if (!file_) throw std::runtime_error("Cannot write audio file " + path_.string());
}

AudioSnapshot apply_gain(AudioSnapshot pcm, double gain) {
    if (gain == 1.0) return pcm;
    for (float& sample : pcm.samples)
        sample = static_cast<float>(std::clamp(static_cast<double>(sample) * gain, -1.0, 1.0));
    return pcm;
}

MicFilterSettings mic_filter_settings(const AppConfig& c) {
    MicFilterSettings s;
    s.noise_suppression = c.clip_audio_noise_suppression;
    s.noise_gate = c.clip_audio_noise_gate;
    s.compressor = c.clip_audio_compressor;
    s.ns_mix = c.clip_audio_ns_mix;
    s.gate_threshold = c.clip_audio_gate_threshold;
    s.gate_ratio = c.clip_audio_gate_ratio;
    s.gate_attack = c.clip_audio_gate_attack;
    s.gate_release = c.clip_audio_gate_release;
    s.comp_threshold = c.clip_audio_comp_threshold;
    s.comp_ratio = c.clip_audio_comp_ratio;
    s.comp_attack = c.clip_audio_comp_attack;
    s.comp_release = c.clip_audio_comp_release;
    return s;
}

std::string build_mic_filter(const MicFilterSettings& f, const std::optional<std::filesystem::path>& rnnoise_model) {
    const MicFilterSettings d;
    std::vector<std::string> stages;
    // The order of these blocks is the order of processing: the gate hears the denoised signal and
    // the compressor the gated one. Only the file name goes in, because a colon in a folder path,
    // as after a drive letter, would end the option in FFmpeg's filter syntax.
    if (f.noise_suppression && rnnoise_model)
        stages.push_back("arnndn=m=" + rnnoise_model->filename().string() +
                         ":mix=" + format_fixed(usable(f.ns_mix, d.ns_mix), 4));
    // This threshold is a linear amplitude, unlike the compressor's, which carries a "dB" suffix.
    // The default of 0.01 corresponds to -40 dB, hence the six decimals.
    if (f.noise_gate)
        stages.push_back("agate=threshold=" + format_fixed(usable(f.gate_threshold, d.gate_threshold), 6) +
                         ":ratio=" + format_fixed(usable(f.gate_ratio, d.gate_ratio), 2) +
                         ":attack=" + format_fixed(usable(f.gate_attack, d.gate_attack), 2) +
                         ":release=" + format_fixed(usable(f.gate_release, d.gate_release), 2));
    if (f.compressor)
        stages.push_back("acompressor=threshold=" + format_fixed(usable(f.comp_threshold, d.comp_threshold), 2) +
                         "dB:ratio=" + format_fixed(usable(f.comp_ratio, d.comp_ratio), 2) +
                         ":attack=" + format_fixed(usable(f.comp_attack, d.comp_attack), 2) +
                         ":release=" + format_fixed(usable(f.comp_release, d.comp_release), 2));
    std::string text;
    for (const auto& stage : stages) {
        if (!text.empty()) text += ",";
        text += stage;
    }
    return text;
}

MicFilterChain resolve_mic_filter(const std::optional<MicFilterSettings>& filters, const ModelFinder& find_model,
                                  const char* logger) {
    MicFilterChain chain;
    if (!filters) return chain;
    std::optional<std::filesystem::path> model;
    if (filters->noise_suppression) {
        model = find_model ? find_model() : find_rnnoise_model();
        // A missing model costs only the denoiser; the gate and the compressor still go into the
        // chain.
        if (!model) get_logger(logger).warning("{}", RNNOISE_MISSING_WARNING);
    }
    chain.text = build_mic_filter(*filters, model);
    // The working folder stays empty unless the text names the model, so a caller can tell from it
    // whether the run needs a particular folder.
    if (model && chain.text.find("arnndn=") != std::string::npos) chain.working_dir = model->parent_path();
    return chain;
}

std::vector<std::string> clip_audio_args(bool game, bool mic, const std::string& mic_filter) {
    const std::vector<std::string> aac = {"-c:a", "aac", "-b:a", "128k"};
    // The MP4 muxer keeps no stream title; players and ffprobe read the handler name instead.
    const std::vector<std::string> titles = {"-metadata:s:a:0",  "title=System Audio",     "-metadata:s:a:1",
                                             "title=Microphone", "-metadata:s:a:0",        "handler_name=System Audio",
                                             "-metadata:s:a:1",  "handler_name=Microphone"};
    std::vector<std::string> args;
    auto add = [&args](const std::vector<std::string>& more) { args.insert(args.end(), more.begin(), more.end()); };
    // Two tracks need explicit -map options, which turn off FFmpeg's own stream choice, so the
    // video must be mapped too. System audio is mapped before the microphone, and the titles for
    // a:0 and a:1 rely on that order.
    if (game && mic) {
        if (!mic_filter.empty())
            add({"-filter_complex", "[2:a]" + mic_filter + "[mic_f]", "-map", "0:v", "-map", "1:a", "-map", "[mic_f]"});
        else add({"-map", "0:v", "-map", "1:a", "-map", "2:a"});
        add(aac);
        add(titles);
    } else if (game) {
        add(aac);
    } else if (mic) {
        // With a single audio track a plain -af is enough, since there is no other track the
        // filter could reach.
        if (!mic_filter.empty()) add({"-af", mic_filter});
        add(aac);
    } else {
        args.push_back("-an");
    }
    return args;
}

std::filesystem::path clip_temp_folder(const std::filesystem::path& configured) {
    if (!configured.empty()) return configured;
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    // The error_code overload does not throw; when the system names no usable folder, the current
    // directory serves instead.
    return ec ? std::filesystem::path(".") : folder;
}

std::filesystem::path unique_temp_file(const std::filesystem::path& folder, const std::string& prefix,
                                       const std::string& suffix) {
    const auto file = make_unique_file(folder, prefix, suffix);
    if (!file) throw std::runtime_error("Cannot create a temporary file in " + folder.string());
    return *file;
}

}  // namespace quillane
