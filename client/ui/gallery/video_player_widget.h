#pragma once
// One local video in a window: the video surface over a controls bar (a seek bar that jumps to
// the clicked time, play/pause, stop, the elapsed and total time and the volume), keys for 5 s
// seeks, frame steps and play/pause, and the last frame held when the video ends. It reports the
// video's own size once per load, so its host can size the window. The media engine comes from
// the module libquillane_video.so (video_backend.h); without it the widget shows a notice, load()
// gives false and the host hands the file to the desktop's player. GUI thread only.
#include <functional>
#include <memory>
#include <string_view>

#include <QIcon>
#include <QSlider>
#include <QString>
#include <QWidget>

#include "ui/gallery/video_backend.h"

class QLabel;
class QPushButton;

namespace quillane {

// "00:00", "00:59", "01:01", "01:00:00": whole seconds of ms (never below 0), hours only when
// there are any.
QString format_play_time(qint64 ms);
// One frame's length at the metadata's frame rate, at least 1 ms; 33 ms without a rate.
int frame_step_ms(double frame_rate);

// Makes the engine for a player widget; null when there is nothing to play with.
using VideoBackendFactory = std::function<std::unique_ptr<VideoBackend>(QWidget* parent, VideoBackendListener&)>;

// Whether the multimedia module can be opened; the first call decides for the process.
bool has_multimedia();
// The engine of the module (null from it when has_multimedia() is false).
VideoBackendFactory module_video_backend_factory();

// An icon of the shared set at a size (the hosts tint theirs); none: the buttons show text.
using IconHelper = std::function<QIcon(std::string_view fragment, int size)>;

// A slider on which a left press jumps to the pressed place, then drags as usual.
class ClickSeekSlider : public QSlider {
    Q_OBJECT

public:
    explicit ClickSeekSlider(QWidget* parent = nullptr);

signals:
    void seek_to(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class VideoPlayerWidget : public QWidget, private VideoBackendListener {
    Q_OBJECT

public:
    static constexpr qint64 SEEK_STEP_MS = 5000;
    static constexpr int DEFAULT_FRAME_MS = 33;

    explicit VideoPlayerWidget(QWidget* parent = nullptr, IconHelper icon_helper = {},
                               VideoBackendFactory make_backend = module_video_backend_factory());
    ~VideoPlayerWidget() override;

    // False without an engine; otherwise stops, forgets the native size and sets the file's
    // absolute path as the source (playing does not start).
    bool load(const QString& path);
    // After the end: from the start. Takes the keyboard focus.
    void play();
    void pause();
    // Stops, unloads and resets the controls.
    void stop();
    bool is_loaded() const;
    bool has_engine() const { return backend_ != nullptr; }
    QSize native_size() const { return native_; }
    int controls_height() const;

    // What the controls show, for hosts and tests.
    bool ended() const { return ended_; }
    qint64 duration() const { return duration_; }
    // The engine's position; 0 without one.
    qint64 position() const;
    // The frame rate the media's metadata gives, 0 without one.
    double frame_rate() const;
    QString time_text() const;
    ClickSeekSlider* seek_bar() const { return seek_bar_; }
    QPushButton* play_button() const { return play_button_; }
    QPushButton* stop_button() const { return stop_button_; }
    QSlider* volume_bar() const { return volume_bar_; }
    QWidget* surface() const { return surface_; }

signals:
    void video_resolution_changed(int width, int height);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void duration_changed(qint64 ms) override;
    void position_changed(qint64 ms) override;
    void playing_changed(bool playing) override;
    void media_loaded() override;
    void media_buffered() override;
    void end_of_media() override;

    void toggle_play();
    void seek_by(qint64 step);
    void frame_step(int direction);
    void resume_at(qint64 position);
    void on_stop_button();
    void detect_native_size();
    void show_play_face(bool playing);
    void show_time(qint64 position);

    IconHelper icon_helper_;
    std::unique_ptr<VideoBackend> backend_;
    QWidget* surface_ = nullptr;
    QWidget* controls_ = nullptr;
    ClickSeekSlider* seek_bar_ = nullptr;
    QPushButton* play_button_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    QLabel* time_label_ = nullptr;
    QLabel* volume_icon_ = nullptr;
    QSlider* volume_bar_ = nullptr;
    bool seeking_ = false;
    qint64 duration_ = 0;
    bool ended_ = false;
    QSize native_{0, 0};
};

}  // namespace quillane
