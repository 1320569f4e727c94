/*
 * Drives a media engine from buttons, keys and a seek bar, and mirrors the engine's reports back
 * into those controls. Requests go down through backend_, which is null when no engine could be
 * made, so the methods that need it check first. Reports come back through the listener overrides,
 * which update duration_, the seek bar, the time label and the play button. Two flags steer this:
 * seeking_ keeps reports from moving a handle being dragged, and ended_ marks a video held at its
 * end so that the next play or seek restarts it.
 */
#include "ui/gallery/video_player_widget.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "core/assets_dir.h"
#include "core/build_info.h"
#include "core/logging.h"
#include "core/run_time_module.h"
#include "gui_base/icons.h"

namespace quillane {

namespace {

const Logger& player_log() { return get_logger("VideoPlayer"); }

constexpr const char* VIDEO_MODULE = "quillane_video";  // the module target (run_time_module.h)
constexpr int CONTROL_ICON = 14;
// Held this far before the end, so the last frame stays on screen.
constexpr qint64 END_HOLD_MS = 50;

// The module beside the program or in an installed program's lib/quillane; a development build
// also finds it in the build tree's client folder above a test program.
std::vector<std::filesystem::path> module_places() {
    const auto program_dir = executable_dir();
    std::vector<std::filesystem::path> places = program_file_places(program_dir, module_file_name(VIDEO_MODULE));
    if constexpr (is_dev_build()) {
        // Climbs until only the root is left. From /b/tests/unit it passes /b/tests and adds the
        // module's file name under /b/client.
        for (auto folder = program_dir; folder.has_relative_path(); folder = folder.parent_path())
            if (folder.filename() == "tests" || folder.filename() == "bench")
                places.push_back(folder.parent_path() / "client" / module_file_name(VIDEO_MODULE));
    }
    return places;
}

// Tries the places in order and returns the first entry point found. A file that exists but gives
// no entry does not end the search.
QuillaneMakeVideoBackend open_module() {
    std::string error = "not found";
    for (const auto& place : module_places()) {
        // The error_code overload does not throw, so a place that cannot be examined counts as
        // absent.
        std::error_code ec;
        if (!std::filesystem::exists(place, ec)) continue;
        // Never closed: players made by it live as long as their windows.
        if (auto make = reinterpret_cast<QuillaneMakeVideoBackend>(
                module_function(place, "quillane_make_video_backend", &error)))
            return make;
    }
    player_log().info("Video playback is unavailable: {} ({})", module_file_name(VIDEO_MODULE), error);
    return nullptr;
}

QuillaneMakeVideoBackend module_entry() {
    // A static local is initialised once, so a failed search is remembered too: the null stays for
    // the life of the process and the log line appears once.
    static const QuillaneMakeVideoBackend make = open_module();
    return make;
}

constexpr const char* BUTTON_STYLE =
    "QPushButton { background: transparent; border: none; color: #e0e0e0; font-size: 11px; }"
    "QPushButton:hover { background: rgba(255, 255, 255, 30); border-radius: 3px; }";
constexpr const char* SEEK_STYLE =
    "QSlider::groove:horizontal { height: 4px; background: rgba(255, 255, 255, 50); border-radius: 2px; }"
    "QSlider::sub-page:horizontal { background: #00ccff; border-radius: 2px; }"
    "QSlider::handle:horizontal { background: #00ccff; width: 10px; height: 10px; margin: -3px 0; "
    "border-radius: 5px; }";

}  // namespace

// 3,661,000 ms is 3661 s, shown as "01:01:01". Fractions are dropped, so 59,999 ms shows "00:59".
QString format_play_time(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    const qint64 rest = seconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours, 2, 10, QChar('0'))
            .arg(minutes, 2, 10, QChar('0'))
            .arg(rest, 2, 10, QChar('0'));
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QChar('0')).arg(rest, 2, 10, QChar('0'));
}

int frame_step_ms(double frame_rate) {
    // Written as a negated comparison so that NaN is caught along with zero and negative rates.
    if (!(frame_rate > 0) || !std::isfinite(frame_rate)) return VideoPlayerWidget::DEFAULT_FRAME_MS;
    const double step = 1000.0 / frame_rate;
    // Capped at an hour before the cast, since a tiny rate would give a step too large for int.
    // Ordinary rates truncate: 60 gives 16 ms. A rate of 2000 gives 0 and is raised to 1.
    if (step >= 3'600'000.0) return 3'600'000;
    return std::max(1, static_cast<int>(step));
}

bool has_multimedia() { return module_entry() != nullptr; }

VideoBackendFactory module_video_backend_factory() {
    return [](QWidget* parent, VideoBackendListener& listener) -> std::unique_ptr<VideoBackend> {
        // Looked up when the factory is called, not when it is created, so building the
        // constructor's default argument does not open the module.
        QuillaneMakeVideoBackend make = module_entry();
        if (!make) return nullptr;
        return std::unique_ptr<VideoBackend>(make(parent, &listener));
    };
}

ClickSeekSlider::ClickSeekSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void ClickSeekSlider::mousePressEvent(QMouseEvent* event) {
    // The range is 0 to 0 until a duration is known, and a press then has nowhere to jump.
    if (event->button() == Qt::LeftButton && maximum() > minimum()) {
        const int span = std::max(1, width());
        const double x = std::clamp(event->position().x(), 0.0, static_cast<double>(span));
        // Linear over the width: x = 50 on a 200 px slider with range 0 to 60,000 gives 15,000.
        const int value = minimum() + static_cast<int>(std::lround((maximum() - minimum()) * x / span));
        // The handle moves before the base class sees the press, so that the base finds it under
        // the pointer and can begin a drag. The signal is needed because setting the value alone
        // does not reach the engine.
        setValue(value);
        emit seek_to(value);
    }
    QSlider::mousePressEvent(event);
}

VideoPlayerWidget::VideoPlayerWidget(QWidget* parent, IconHelper icon_helper, VideoBackendFactory make_backend)
    : QWidget(parent), icon_helper_(std::move(icon_helper)) {
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The widget passes itself both as parent of the surface and as listener, so the engine must
    // not outlive it.
    if (make_backend) backend_ = make_backend(this, *this);
    if (backend_) {
        surface_ = backend_->surface();
        surface_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Focus given to the surface goes to this widget, whose keyPressEvent handles the keys.
        // The filter below does the same for mouse presses.
        surface_->setFocusProxy(this);
        surface_->installEventFilter(this);
        layout->addWidget(surface_, 1);
    } else {
        auto* notice = new QLabel(
            "Video playback not available\n(install the Qt Multimedia module, package libqt6multimediawidgets6)", this);
        notice->setAlignment(Qt::AlignCenter);
        notice->setWordWrap(true);
        notice->setTextFormat(Qt::PlainText);
        notice->setStyleSheet("color: #888; background: rgba(0, 0, 0, 120);");
        notice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        surface_ = notice;
        layout->addWidget(notice, 1);
    }

    controls_ = new QWidget(this);
    controls_->setObjectName("videoControls");
    controls_->setAttribute(Qt::WA_StyledBackground);
    controls_->setStyleSheet("#videoControls { background: rgba(0, 0, 0, 180); }");
    auto* bar = new QVBoxLayout(controls_);
    bar->setContentsMargins(6, 4, 6, 4);
    bar->setSpacing(2);
    seek_bar_ = new ClickSeekSlider(controls_);
    seek_bar_->setRange(0, 0);
    // None of the controls takes focus, otherwise a slider or button would use up the arrow keys
    // and the space bar itself.
    seek_bar_->setFocusPolicy(Qt::NoFocus);
    seek_bar_->setStyleSheet(SEEK_STYLE);
    bar->addWidget(seek_bar_);
    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    const auto button = [this](QWidget* owner) {
        auto* b = new QPushButton(owner);
        b->setFixedSize(24, 24);
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(BUTTON_STYLE);
        b->setIconSize(QSize(CONTROL_ICON, CONTROL_ICON));
        return b;
    };
    play_button_ = button(controls_);
    stop_button_ = button(controls_);
    if (icon_helper_) stop_button_->setIcon(icon_helper_(icons::STOP_SQUARE, CONTROL_ICON));
    else stop_button_->setText("[]");
    time_label_ = new QLabel(controls_);
    time_label_->setStyleSheet("color: #e0e0e0; font-family: monospace; font-size: 11px;");
    time_label_->setText("00:00 / 00:00");
    volume_icon_ = new QLabel(controls_);
    if (icon_helper_) {
        volume_icon_->setPixmap(icon_helper_(icons::VOLUME, CONTROL_ICON).pixmap(CONTROL_ICON, CONTROL_ICON));
        volume_icon_->setFixedSize(CONTROL_ICON, CONTROL_ICON);
    } else {
        volume_icon_->setText("Vol");
        volume_icon_->setStyleSheet("color: #e0e0e0; font-size: 11px;");
    }
    volume_bar_ = new QSlider(Qt::Horizontal, controls_);
    volume_bar_->setRange(0, 100);
    // Set before valueChanged is connected, so the engine does not hear of it. The constructor's
    // last line sends the matching 0.8.
    volume_bar_->setValue(80);
    volume_bar_->setFixedWidth(70);
    volume_bar_->setFocusPolicy(Qt::NoFocus);
    volume_bar_->setStyleSheet(SEEK_STYLE);
    row->addWidget(play_button_);
    row->addWidget(stop_button_);
    row->addWidget(time_label_);
    row->addStretch(1);
    row->addWidget(volume_icon_);
    row->addWidget(volume_bar_);
    bar->addLayout(row);
    layout->addWidget(controls_);
    show_play_face(false);

    connect(play_button_, &QPushButton::clicked, this, &VideoPlayerWidget::toggle_play);
    connect(stop_button_, &QPushButton::clicked, this, &VideoPlayerWidget::on_stop_button);
    connect(volume_bar_, &QSlider::valueChanged, this, [this](int value) {
        if (backend_) backend_->set_volume(static_cast<float>(value) / 100.0F);
    });
    // During a drag only the label follows the handle; the engine is asked to seek once, on
    // release. A press that jumps seeks at once through seek_to.
    connect(seek_bar_, &QSlider::sliderPressed, this, [this] { seeking_ = true; });
    connect(seek_bar_, &QSlider::sliderMoved, this,
            [this](int value) { time_label_->setText(format_play_time(value) + " / " + format_play_time(duration_)); });
    connect(seek_bar_, &QSlider::sliderReleased, this, [this] {
        seeking_ = false;
        resume_at(seek_bar_->value());
    });
    connect(seek_bar_, &ClickSeekSlider::seek_to, this, [this](int value) { resume_at(value); });
    if (backend_) backend_->set_volume(0.8F);
}

VideoPlayerWidget::~VideoPlayerWidget() {
    // The engine and its surface go before the widget's children are torn down.
    if (backend_ && surface_) surface_->removeEventFilter(this);
    // reset() clears the pointer before deleting the engine, so a report sent during the teardown
    // finds backend_ null while the controls it updates still exist.
    backend_.reset();
}

bool VideoPlayerWidget::load(const QString& path) {
    if (!backend_) return false;
    stop();
    // An empty size re-arms detect_native_size() for the new file. It is cleared before the source
    // is set, because the load report may follow from that call.
    native_ = QSize(0, 0);
    backend_->set_source(QFileInfo(path).absoluteFilePath());
    return true;
}

void VideoPlayerWidget::play() {
    if (!backend_) return;
    // Only a video that ran to its end is rewound; a paused one continues where it stands.
    if (ended_) {
        ended_ = false;
        backend_->set_position(0);
    }
    backend_->play();
    setFocus();
}

void VideoPlayerWidget::pause() {
    if (backend_) backend_->pause();
}

void VideoPlayerWidget::stop() {
    if (backend_) {
        backend_->stop();
        backend_->set_source(QString());
    }
    // The controls are reset after the engine calls, so reports sent during those calls cannot
    // leave old values behind.
    duration_ = 0;
    ended_ = false;
    seek_bar_->setRange(0, 0);
    seek_bar_->setValue(0);
    time_label_->setText("00:00 / 00:00");
    show_play_face(false);
}

bool VideoPlayerWidget::is_loaded() const { return backend_ && backend_->has_source(); }

int VideoPlayerWidget::controls_height() const { return controls_->sizeHint().height(); }

QString VideoPlayerWidget::time_text() const { return time_label_->text(); }

qint64 VideoPlayerWidget::position() const { return backend_ ? backend_->position() : 0; }

double VideoPlayerWidget::frame_rate() const { return backend_ ? backend_->frame_rate() : 0.0; }

void VideoPlayerWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left: seek_by(-SEEK_STEP_MS); break;
        case Qt::Key_Right: seek_by(SEEK_STEP_MS); break;
        case Qt::Key_Comma: frame_step(-1); break;
        case Qt::Key_Period: frame_step(1); break;
        case Qt::Key_Space: toggle_play(); break;
        // Returns before accept(), so keys not handled here can go on to the parent widget.
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

bool VideoPlayerWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == surface_ && event->type() == QEvent::MouseButtonPress) {
        toggle_play();
        // Returning true consumes the press, whichever mouse button it was.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VideoPlayerWidget::toggle_play() {
    if (!backend_) return;
    if (backend_->playing()) pause();
    else play();
}

void VideoPlayerWidget::seek_by(qint64 step) {
    if (!backend_) return;
    // Clamped to the video: 2000 ms back by 5000 gives 0. Before a duration is reported both
    // limits are 0, so the target is the start.
    resume_at(std::clamp<qint64>(backend_->position() + step, 0, duration_));
}

void VideoPlayerWidget::resume_at(qint64 position) {
    if (!backend_) return;
    backend_->set_position(position);
    // A video that ended was paused on its last frame, so a seek has to start it again. Otherwise
    // a playing video goes on playing and a paused one stays paused.
    if (ended_) {
        ended_ = false;
        backend_->play();
    }
}

void VideoPlayerWidget::frame_step(int direction) {
    if (!backend_) return;
    // Paused first so that playback does not run on past the frame stepped to. At 25 frames per
    // second a step is 40 ms, so 1000 becomes 1040.
    if (backend_->playing()) backend_->pause();
    const qint64 step = frame_step_ms(backend_->frame_rate());
    backend_->set_position(std::clamp<qint64>(backend_->position() + direction * step, 0, duration_));
    // After a step back, play() continues from that frame instead of rewinding. A step forward
    // leaves the flag, so a video held at its end still restarts from 0.
    if (direction < 0) ended_ = false;
}

void VideoPlayerWidget::on_stop_button() {
    if (!backend_) return;
    // Unlike stop(), this keeps the source and the duration, so play works again without a new
    // load.
    backend_->stop();
    ended_ = false;
    show_play_face(false);
}

void VideoPlayerWidget::duration_changed(qint64 ms) {
    duration_ = std::max<qint64>(0, ms);
    // QSlider holds int values, so the range is capped at 2,147,483,647 ms, nearly 25 days, while
    // duration_ keeps the full length.
    seek_bar_->setRange(0, static_cast<int>(std::min<qint64>(duration_, std::numeric_limits<int>::max())));
}

void VideoPlayerWidget::position_changed(qint64 ms) {
    // Without this the engine's reports would pull the handle away from the user's drag and
    // overwrite the previewed time.
    if (seeking_) return;
    // Moving the bar from here causes no seek, since its valueChanged signal is not connected to
    // the engine.
    seek_bar_->setValue(static_cast<int>(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    show_time(ms);
}

void VideoPlayerWidget::playing_changed(bool playing) { show_play_face(playing); }

void VideoPlayerWidget::media_loaded() { detect_native_size(); }

void VideoPlayerWidget::media_buffered() {
    // A second chance for media whose size was not yet known when it loaded.
    if (native_.width() <= 0 || native_.height() <= 0) detect_native_size();
}

void VideoPlayerWidget::end_of_media() {
    ended_ = true;
    if (duration_ > 0 && backend_) {
        // Seeks back a little and pauses shortly after: a 60,000 ms video is held at 59,950.
        // ended_ stays true meanwhile, which is what makes the next play() start from 0.
        backend_->set_position(duration_ - END_HOLD_MS);
        // Bound to this widget: a timer whose player went with it never fires.
        QTimer::singleShot(END_HOLD_MS, this, [this] {
            if (backend_) backend_->pause();
        });
    }
    show_play_face(false);
}

void VideoPlayerWidget::detect_native_size() {
    // A size already found ends the search, which limits the signal to one per load.
    if (!backend_ || (native_.width() > 0 && native_.height() > 0)) return;
    // The size of real frames is preferred, with the metadata as fallback when no frame has
    // arrived.
    for (const QSize size : {backend_->frame_size(), backend_->metadata_resolution()}) {
        if (size.width() > 0 && size.height() > 0) {
            // Stored before the signal, so a slot that calls native_size() gets the new value.
            native_ = size;
            emit video_resolution_changed(size.width(), size.height());
            return;
        }
    }
}

// Each branch clears the other kind of face, so icon and text are not shown together.
void VideoPlayerWidget::show_play_face(bool playing) {
    if (icon_helper_) {
        play_button_->setText(QString());
        play_button_->setIcon(icon_helper_(playing ? icons::PAUSE : icons::PLAY, CONTROL_ICON));
    } else {
        play_button_->setIcon(QIcon());
        play_button_->setText(playing ? "||" : ">");
    }
}

void VideoPlayerWidget::show_time(qint64 position) {
    time_label_->setText(format_play_time(position) + " / " + format_play_time(duration_));
}

}  // namespace quillane
