#include "ui/widgets/sound_player.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

namespace quillane {

namespace {

class QtSoundEffect : public SoundEffect {
public:
    QtSoundEffect(const std::string& path, double volume) {
        effect_.setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
        effect_.setVolume(static_cast<float>(volume));
    }
    void play() override { effect_.play(); }

private:
    QSoundEffect effect_;
};

}  // namespace

SoundFactory qt_sound_factory() {
    return [](const std::string& path, double volume) -> std::unique_ptr<SoundEffect> {
        // Without an output device the backend has nothing to play on.
        if (QMediaDevices::audioOutputs().isEmpty()) return nullptr;
        return std::make_unique<QtSoundEffect>(path, volume);
    };
}

}  // namespace quillane
