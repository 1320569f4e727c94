#pragma once
// The generated chat log the catch-up and live benchmarks read: the mix of a real hunt's log (combat,
// skill gains, kills and their loot, globals and chat, now and then an idle gap), written by the
// generator beside the checkout (../shared/tools/gen_chatlog.py) into /tmp/perf once, and read
// from there by later runs. The same generator's longer logs begin with its shorter ones.
//
//   python3 ../shared/tools/gen_chatlog.py -n 3000000 -o /tmp/perf/chat_3m.log
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillane::bench {

// The log of that many lines (1,000,000 or 3,000,000 for the files above); empty when it is
// neither there nor can be written.
inline std::string generated_chat_log(std::int64_t lines) {
    namespace fs = std::filesystem;
    const std::string name =
        lines % 1000000 == 0 ? std::to_string(lines / 1000000) + "m" : std::to_string(lines / 1000) + "k";
    const fs::path path = fs::path("/tmp/perf") / ("chat_" + name + ".log");
    if (fs::exists(path)) return path.string();
    const fs::path generator = fs::path(QUILLANE_SOURCE_DIR).parent_path() / "shared" / "tools" / "gen_chatlog.py";
    if (!fs::exists(generator)) return {};
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const std::string part = path.string() + ".part";
    const std::string command = "python3 '" + generator.string() + "' -n " + std::to_string(lines) + " -o '" + part +
                                "' && mv '" + part + "' '" + path.string() + "'";
    if (std::system(command.c_str()) != 0 || !fs::exists(path)) return {};
    return path.string();
}

inline std::int64_t count_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::int64_t lines = 0;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) lines += block[static_cast<std::size_t>(i)] == '\n';
    }
    return lines;
}

// The instructions of a run under callgrind, from its output file ("totals:" or "summary:").
inline double callgrind_total(const std::string& out_file) {
    std::ifstream in(out_file);
    double ir = 0;
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("totals:") || line.starts_with("summary:"))
            ir = std::stod(line.substr(line.find(':') + 1));
    return ir;
}

inline bool valgrind_installed() { return std::system("valgrind --version > /dev/null 2>&1") == 0; }

}  // namespace quillane::bench
