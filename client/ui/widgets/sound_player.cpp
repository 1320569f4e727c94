#include "ui/widgets/sound_player.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/assets_dir.h"
#include "core/build_info.h"
#include "core/logging.h"
#include "core/run_time_module.h"

namespace quillane {

namespace {

const Logger& sound_log() { return get_logger("SoundPlayer"); }

constexpr const char* SOUND_MODULE = "quillane_sound";  // the module target (run_time_module.h)

using MakeEffect = SoundEffect* (*)(const char* path, double volume);

// The module beside the program or in an installed program's lib/quillane; a development build
// also finds it in the build tree's client folder above a test program.
std::vector<std::filesystem::path> module_places() {
    const auto program_dir = executable_dir();
    std::vector<std::filesystem::path> places = program_file_places(program_dir, module_file_name(SOUND_MODULE));
    if constexpr (is_dev_build()) {
        for (auto folder = program_dir; folder.has_relative_path(); folder = folder.parent_path())
            if (folder.filename() == "tests")
                places.push_back(folder.parent_path() / "client" / module_file_name(SOUND_MODULE));
    }
    return places;
}

MakeEffect open_module() {
    std::string error = "not found";
    for (const auto& place : module_places()) {
        std::error_code ec;
        if (!std::filesystem::exists(place, ec)) continue;
        // Never closed: effects made by it live as long as their owners.
        if (auto make = reinterpret_cast<MakeEffect>(module_function(place, "quillane_make_sound_effect", &error)))
            return make;
    }
    sound_log().warning("Sound effects are unavailable: {} ({})", module_file_name(SOUND_MODULE), error);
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
