// The video player's engine over Qt Multimedia, built as a module of its own that the player
// opens when the first one is made: a start that plays no video never loads Qt Multimedia, its
// widgets and the FFmpeg libraries under them.
#include <memory>

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>
#include <QVideoWidget>

#include "ui/gallery/video_backend.h"

namespace {

// Forwards player signals to the listener and the widget's requests to the player. It deletes its
// surface itself although the surface also has a Qt parent, so the engine must be destroyed before
// that parent deletes its children.
class QtVideoBackend : public quillane::VideoBackend {
public:
    // The lambdas hold the listener by reference, so it has to outlive the engine. Using the
    // player as context object ends the connections together with the player.
    QtVideoBackend(QWidget* parent, quillane::VideoBackendListener& listener)
        : surface_(new QVideoWidget(parent)), player_(std::make_unique<QMediaPlayer>()) {
        player_->setAudioOutput(&audio_);
        player_->setVideoOutput(surface_);
        QMediaPlayer* player = player_.get();
        QObject::connect(player, &QMediaPlayer::durationChanged, player,
                         [&listener](qint64 ms) { listener.duration_changed(ms); });
        QObject::connect(player, &QMediaPlayer::positionChanged, player,
                         [&listener](qint64 ms) { listener.position_changed(ms); });
        QObject::connect(player, &QMediaPlayer::playbackStateChanged, player,
                         [&listener](QMediaPlayer::PlaybackState state) {
                             // Paused and stopped both reach the listener as false.
                             listener.playing_changed(state == QMediaPlayer::PlayingState);
                         });
        QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player,
                         [&listener](QMediaPlayer::MediaStatus status) {
                             // Only these three statuses are passed on; the others, such as
                             // loading or invalid media, are dropped here.
                             if (status == QMediaPlayer::LoadedMedia) listener.media_loaded();
                             else if (status == QMediaPlayer::BufferedMedia) listener.media_buffered();
                             else if (status == QMediaPlayer::EndOfMedia) listener.end_of_media();
                         });
    }

    ~QtVideoBackend() override {
        // The player lets go of the surface before the surface goes.
        player_.reset();
        // Deleting a child widget also takes it out of its parent, so the parent will not delete
        // it a second time.
        delete surface_;
    }

    QWidget* surface() override { return surface_; }
    void set_source(const QString& path) override {
        // An empty path must become an empty QUrl, because has_source() tests the URL for
        // emptiness.
        player_->setSource(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
    }
    bool has_source() const override { return !player_->source().isEmpty(); }
    void play() override { player_->play(); }
    void pause() override { player_->pause(); }
    void stop() override { player_->stop(); }
    bool playing() const override { return player_->playbackState() == QMediaPlayer::PlayingState; }
    qint64 position() const override { return player_->position(); }
    void set_position(qint64 ms) override { player_->setPosition(ms); }
    double frame_rate() const override {
        bool ok = false;
        // A missing key yields an invalid QVariant, whose conversion clears ok, and the result is
        // then 0.
        const double rate = player_->metaData().value(QMediaMetaData::VideoFrameRate).toDouble(&ok);
        return ok ? rate : 0.0;
    }
    QSize frame_size() const override { return surface_->videoSink() ? surface_->videoSink()->videoSize() : QSize(); }
    QSize metadata_resolution() const override {
        return player_->metaData().value(QMediaMetaData::Resolution).toSize();
    }
    void set_volume(float volume) override { audio_.setVolume(volume); }

private:
    QVideoWidget* surface_;
    // Declared before player_, so it is destroyed after the player that plays through it.
    QAudioOutput audio_;
    std::unique_ptr<QMediaPlayer> player_;
};

}  // namespace

// C linkage keeps the name unmangled, since the program looks the function up by this exact
// string, and default visibility keeps it exported even if the module is built with hidden
// symbols.
extern "C" __attribute__((visibility("default"))) quillane::VideoBackend* quillane_make_video_backend(
    QWidget* parent, quillane::VideoBackendListener* listener) {
    // Ownership passes to the caller as a raw pointer. The listener is dereferenced here, so it
    // must not be null.
    return new QtVideoBackend(parent, *listener);
}
