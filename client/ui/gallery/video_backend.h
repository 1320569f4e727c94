#pragma once
// What the video player widget asks of a media engine, so that the widget itself links no
// multimedia library: the real engine (Qt Multimedia's player, audio output and video widget) is
// in the module libquillane_video.so beside the program, opened when the first player is made;
// tests give engines of their own. Everything runs on the GUI thread.
#include <QSize>
#include <QString>

class QWidget;

namespace quillane {

// The engine's reports, called on the GUI thread.
class VideoBackendListener {
public:
    virtual void duration_changed(qint64 ms) = 0;
    virtual void position_changed(qint64 ms) = 0;
    virtual void playing_changed(bool playing) = 0;
    virtual void media_loaded() = 0;
    virtual void media_buffered() = 0;
    virtual void end_of_media() = 0;

protected:
    ~VideoBackendListener() = default;
};

class VideoBackend {
public:
    virtual ~VideoBackend() = default;

    // The video surface, a child of the widget the engine was made for; the engine deletes it.
    virtual QWidget* surface() = 0;
    // An absolute local path; empty unloads.
    virtual void set_source(const QString& path) = 0;
    virtual bool has_source() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops and goes back to the start; the source stays.
    virtual void stop() = 0;
    virtual bool playing() const = 0;
    virtual qint64 position() const = 0;
    virtual void set_position(qint64 ms) = 0;
    // The frame rate the media's metadata gives; 0 when it gives none.
    virtual double frame_rate() const = 0;
    // The size of the frames reaching the surface; empty until one came.
    virtual QSize frame_size() const = 0;
    // The resolution the media's metadata gives; empty when it gives none.
    virtual QSize metadata_resolution() const = 0;
    // 0 to 1, linear.
    virtual void set_volume(float volume) = 0;
};

}  // namespace quillane

// The module's one entry: an engine for a player widget, or null when there is nothing to play with.
extern "C" {
using QuillaneMakeVideoBackend = quillane::VideoBackend* (*)(QWidget* parent, quillane::VideoBackendListener* listener);
}
