// The sound effects over Qt Multimedia, built as a module of their own that the sound player
// opens when the first effect is made: a start that plays no sound never loads Qt Multimedia and
// the audio libraries under it (PulseAudio, the codecs of libsndfile: thirteen libraries).
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include "ui/widgets/sound_player.h"

namespace {

class QtSoundEffect : public quillane::SoundEffect {
public:
    QtSoundEffect(const char* path, double volume) {
        effect_.setSource(QUrl::fromLocalFile(QString::fromUtf8(path)));
        effect_.setVolume(static_cast<float>(volume));
    }
    void play() override { effect_.play(); }

private:
    QSoundEffect effect_;
};

}  // namespace

// Null when there is no output device: the backend would have nothing to play on.
extern "C" __attribute__((visibility("default"))) quillane::SoundEffect* quillane_make_sound_effect(const char* path,
                                                                                                    double volume) {
    if (QMediaDevices::audioOutputs().isEmpty()) return nullptr;
    return new QtSoundEffect(path, volume);
}
