// "config.json" as a user's disk could hold it, read from memory: built into the record and, when
// it is one, written as the text a save writes, which must read back as a record that writes the
// same text again. No file is touched, so a run takes microseconds; the file rules (backup, set
// aside) have their own tests.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/config.h"
#include "support/environment.h"

namespace {

// A home of this process whose default chat log exists, so inputs that keep the default path do
// not each print the warning about a missing log. Removed when the process ends.
struct Home {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quillane-fuzz-config-" + std::to_string(::getpid()));
    Home() {
        const auto log_folder = path / "Documents" / "Entropia Universe";
        std::filesystem::create_directories(log_folder);
        std::ofstream(log_folder / "chat.log").flush();
        quillane::testing::set_env(quillane::testing::HOME_VARIABLE, path.string());
    }
    ~Home() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Home home;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const quillane::AppConfig config = quillane::config_from_text(text);
        // A saved record is settled: migrations, path forms and text repairs all happened at the
        // first load, so what a save writes loads and saves as itself from then on.
        const std::string saved = quillane::config_text(config);
        const quillane::AppConfig again = quillane::config_from_text(saved);
        const std::string saved_again = quillane::config_text(again);
        if (saved_again != saved) __builtin_trap();
        if (!(quillane::config_from_text(saved_again) == again)) __builtin_trap();
    } catch (const quillane::ConfigError&) {
        // A configuration the program refuses with a message: the expected ending for bad input.
    }
    return 0;
}
