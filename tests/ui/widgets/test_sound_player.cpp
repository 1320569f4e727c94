// The sound effects' module: Qt Multimedia is not in the process until the first effect is made,
// and then the module beside the program (here: in the build tree) is opened and stays open.
#include "ui/widgets/sound_player.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillane {
namespace {

// Whether a library whose file name starts so is mapped into this process.
bool loaded(const std::string& library) {
    return testing::read_file("/proc/self/maps").find("/" + library) != std::string::npos;
}

TEST(SoundPlayer, QtMultimediaIsLoadedByTheFirstEffectOnly) {
    testing::TempDir dir;
    testing::write_file(dir.path() / "ding.wav", "RIFF");
    const SoundFactory factory = qt_sound_factory();
    EXPECT_FALSE(loaded("libQt6Multimedia.so")) << "a factory alone loads nothing";
    // Without an output device the effect is null; the module is opened either way.
    const auto effect = factory(dir.file("ding.wav"), 0.5);
    EXPECT_TRUE(loaded("libQt6Multimedia.so"));
    EXPECT_TRUE(loaded("libquillane_sound.so"));
    if (effect) effect->play();
    EXPECT_TRUE(loaded("libQt6Multimedia.so"));
}

}  // namespace
}  // namespace quillane
