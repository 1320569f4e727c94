#include "ui/widgets/sound_player.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/assets_dir.h"
#include "core/build_info.h"
#include "core/logging.h"

namespace quillane {

namespace {

const Logger& sound_log() { return get_logger("SoundPlayer"); }

constexpr const char* SOUND_MODULE = "libquillane_sound.so";

using MakeEffect = SoundEffect* (*)(const char* path, double volume);

// The module beside the program or in an installed program's lib/quillane; a development build
// also finds it in the build tree's client folder above a test program.
std::vector<std::filesystem::path> module_places() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::vector<std::filesystem::path> places = program_file_places(program.parent_path(), SOUND_MODULE);
    if constexpr (is_dev_build()) {
        for (auto folder = program.parent_path(); folder.has_relative_path(); folder = folder.parent_path())
            if (folder.filename() == "tests") places.push_back(folder.parent_path() / "client" / SOUND_MODULE);
    }
    return places;
}

MakeEffect open_module() {
    std::string error = "not found";
    for (const auto& place : module_places()) {
        std::error_code ec;
        if (!std::filesystem::exists(place, ec)) continue;
        // Never closed: effects made by it live as long as their owners.
        if (void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (auto make = reinterpret_cast<MakeEffect>(dlsym(module, "quillane_make_sound_effect"))) return make;
        }
        if (const char* why = dlerror()) error = why;
    }
    sound_log().warning("Sound effects are unavailable: {} ({})", SOUND_MODULE, error);
    return nullptr;
}

}  // namespace

SoundFactory qt_sound_factory() {
    return [](const std::string& path, double volume) -> std::unique_ptr<SoundEffect> {
        static const MakeEffect make = open_module();
        if (!make) return nullptr;
        return std::unique_ptr<SoundEffect>(make(path.c_str(), volume));
    };
}

}  // namespace quillane
