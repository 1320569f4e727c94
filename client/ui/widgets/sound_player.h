#pragma once
// Short sound effects behind an interface of ours, so that the main window's sound rules run in
// tests without an audio device. The real effects sit on QSoundEffect in the module
// libquillane_sound.so beside the program, opened only when the first effect is made: Qt Multimedia
// and its backend (which starts a native thread that keeps a processor busy) are loaded then.
#include <functional>
#include <memory>
#include <string>

namespace quillane {

class SoundEffect {
public:
    virtual ~SoundEffect() = default;
    virtual void play() = 0;
};

// Makes the effect of an existing file at a volume from 0 to 1; null when the multimedia support
// cannot be loaded.
using SoundFactory = std::function<std::unique_ptr<SoundEffect>(const std::string& path, double volume)>;

// Effects over QSoundEffect; each is null when the module cannot be opened (logged once) or there is
// no output device.
SoundFactory qt_sound_factory();

}  // namespace quillane
