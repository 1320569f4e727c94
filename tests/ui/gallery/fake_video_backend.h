#pragma once
// A media engine for the video player's tests: it plays nothing, keeps the position it is told,
// and the test makes the engine's reports (duration, position, end of media) by hand.
#include <QSize>
#include <QWidget>

#include "ui/gallery/video_backend.h"
#include "ui/gallery/video_player_widget.h"

namespace quillane::testing {

class FakeVideoBackend : public VideoBackend {
public:
    FakeVideoBackend(QWidget* parent, VideoBackendListener& listener)
        : surface_(new QWidget(parent)), listener_(listener) {}
    ~FakeVideoBackend() override { delete surface_; }

    QWidget* surface() override { return surface_; }
    void set_source(const QString& path) override { source = path; }
    bool has_source() const override { return !source.isEmpty(); }
    void play() override { set_playing(true); }
    void pause() override { set_playing(false); }
    void stop() override {
        set_playing(false);
        position_ = 0;
    }
    bool playing() const override { return playing_; }
    qint64 position() const override { return position_; }
    void set_position(qint64 ms) override {
        position_ = ms;
        listener_.position_changed(ms);
    }
    double frame_rate() const override { return rate; }
    QSize frame_size() const override { return frames; }
    QSize metadata_resolution() const override { return resolution; }
    void set_volume(float v) override { volume = v; }

    // The engine's reports.
    void load_media(qint64 duration) {
        listener_.duration_changed(duration);
        listener_.media_loaded();
    }
    void reach_end() {
        set_playing(false);
        listener_.end_of_media();
    }

    QString source;
    double rate = 0;
    QSize frames;
    QSize resolution;
    float volume = -1;

private:
    void set_playing(bool playing) {
        if (playing_ == playing) return;
        playing_ = playing;
        listener_.playing_changed(playing);
    }

    QWidget* surface_;
    VideoBackendListener& listener_;
    bool playing_ = false;
    qint64 position_ = 0;
};

// A factory that makes fake engines and hands the newest to the test.
inline VideoBackendFactory fake_video_factory(FakeVideoBackend** made) {
    return [made](QWidget* parent, VideoBackendListener& listener) {
        auto engine = std::make_unique<FakeVideoBackend>(parent, listener);
        *made = engine.get();
        return engine;
    };
}

}  // namespace quillane::testing
