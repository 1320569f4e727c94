#pragma once
// Reads back the 16-bit WAV files that the audio paths write, for the tests that check them.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quillane::testing {

struct Wav {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::vector<std::int16_t> samples;
};

// The header's format and every sample after it; an empty record for a file that is no WAV.
inline Wav read_wav(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    Wav wav;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wav;
    auto u16 = [&](std::size_t at) {
        return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                                (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    wav.channels = u16(22);
    wav.rate = u16(24) | (u16(26) << 16);
    wav.bits = u16(34);
    wav.samples.resize((bytes.size() - 44) / 2);
    std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
    return wav;
}

}  // namespace quillane::testing
