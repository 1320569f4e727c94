// "config.json" as a user's disk could hold it: loaded, and when it loads, saved and loaded again.
// The backup and set-aside rules run on real files in a folder of this process.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/config.h"

namespace {

// A folder of this process, removed when the process ends.
struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quillane-fuzz-config-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& folder() {
    static const Folder made;
    return made.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& entry : std::filesystem::directory_iterator(folder())) std::filesystem::remove_all(entry.path());
    const std::string path = (folder() / "config.json").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        const quillane::AppConfig config = quillane::load_config(path);
        if (!quillane::save_config(config, path)) __builtin_trap();  // a loaded record always saves
        quillane::load_config(path);
    } catch (const quillane::ConfigError&) {
        // A configuration the program refuses with a message: the expected ending for bad input.
    }
    return 0;
}
