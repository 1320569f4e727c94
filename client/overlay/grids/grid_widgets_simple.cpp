/*
 * Builds four small grid tiles: an event button, a wall clock, a key/value label and a stopwatch.
 * The tile objects keep settings and state, while create_widget builds a Qt box owned by its
 * parent; the controls are held through QPointer, so a call made before creation or after the box
 * is destroyed finds null. Sizes are not fixed at creation: on_resize recomputes the font sizes
 * and writes new style sheets. The clock and the stopwatch each run a QTimer that repaints their
 * label, and teardown stops it before the base class cleans up. The stopwatch also listens to
 * session events, which use the same start, pause and reset as its buttons.
 */
#include "overlay/grids/grid_widgets_simple.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "core/logging.h"
#include "gui_base/event_catalogue.h"
#include "hunt/hunt_events.h"
#include "overlay/grids/grid_icons.h"

namespace quillane {
namespace {

const Logger& simple_widgets_log() {
    static const Logger& log = get_logger("GridWidgets");
    return log;
}

// A missing key and an explicit null both give the fallback. Values that are not strings are
// written as JSON, so 5 becomes "5" and true becomes "true" instead of get<std::string>() throwing
// on them.
std::string simple_text_setting(const Json& settings, const char* key, const char* fallback) {
    const auto found = settings.find(key);
    if (found == settings.end() || found->is_null()) return fallback;
    return found->is_string() ? found->get<std::string>() : found->dump();
}

QString simple_qstring(const std::string& text) { return QString::fromStdString(text); }

// The steady clock does not jump when the system time is changed, so differences between two
// readings are valid durations. A single reading says nothing about the time of day.
double simple_steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr int TIMER_BUTTON_WIDTH = 28;

QString simple_timer_button_style(int horizontal_padding) {
    return QString(
               "QPushButton { background: #2a2a40; color: #c0c0d0; border: 1px solid #555; border-radius: 3px;"
               " padding: 1px %1px; font-size: 10px; } QPushButton:hover { background: #383858; }")
        .arg(horizontal_padding);
}

QString simple_time_style(int size) {
    return QString("color: %1; font-weight: bold; font-family: monospace; font-size: %2px;").arg(C_TEXT).arg(size);
}

// The time size of a tile width: the band's size, made smaller (not below 8 px) where the widest
// time ("00:00:00", a stopwatch's ten hours) would not fit between the margins, so it is never cut.
int simple_fitting_time_size(QLabel* time, int band_size, int tile_width) {
    // Without a label or a known width there is nothing to measure against, so the band's size
    // stands.
    if (!time || tile_width <= 0) return band_size;
    const int room = tile_width - 12;  // the layout's margins of 6 on each side
    // A style sheet's font reaches the label only when it is polished; without this, font() could
    // still return the default face and the measured widths would be wrong.
    time->ensurePolished();
    QFont font = time->font();  // the style's monospace bold
    // Tries one pixel less each round and takes the first size that fits. The loop does not test 8
    // itself: it is the floor returned below, even if the text is still too wide there.
    for (int size = band_size; size > 8; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(QStringLiteral("00:00:00")) <= room) return size;
    }
    return 8;
}

// The time label and caption of the clock and the timer.
void simple_style_time_labels(QLabel* time, QLabel* caption, int time_size, int caption_size) {
    if (time) time->setStyleSheet(simple_time_style(time_size));
    if (caption) caption->setStyleSheet(QString("color: %1; font-size: %2px;").arg(C_DIM).arg(caption_size));
}

}  // namespace

// Both tests are needed: the prefix keeps buttons out of the program's general event names, and
// the catalogue search also refuses a built-in event that happens to carry the prefix. The cheap
// prefix test comes first, so most foreign names never reach the search.
bool button_event_allowed(const std::string& event_name) {
    if (!event_name.starts_with(CUSTOM_GRID_EVENT_PREFIX)) return false;
    return std::none_of(ALL_EVENTS.begin(), ALL_EVENTS.end(),
                        [&](const EventInfo& info) { return info.name == event_name; });
}

// ---- Button ----

ButtonWidget::ButtonWidget(const Json& settings)
    : GridWidget(settings),
      label_(simple_text_setting(settings_, "label", "Click")),
      event_(simple_text_setting(settings_, "event", "custom_grid_button_clicked")),
      event_data_(settings_.contains("event_data") ? settings_["event_data"] : Json(nullptr)) {}

QWidget* ButtonWidget::create_widget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 6, 6, 6);
    button_ = new QPushButton(simple_qstring(label_), box);
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(button_);
    // The lambda captures a bare this, so guard_ is given as the context object: Qt drops the
    // connection when guard_ is destroyed with the widget, even if the button lives on in its
    // parent.
    QObject::connect(button_, &QPushButton::clicked, &guard_, [this] { click(); });
    // Gives the button its first style before any real resize; a height of 44 yields 44 / 4 = 11
    // px. The width is not used.
    on_resize(0, 44);
    return box;
}

// Starts from the stored settings so that keys this class does not know survive, then writes the
// three effective values, including defaults for keys that were absent.
Json ButtonWidget::get_config() const {
    Json config = settings_;
    config["label"] = label_;
    config["event"] = event_;
    config["event_data"] = event_data_;
    return config;
}

// Integer division first, then the clamp: height 44 gives 11, height 20 gives 5 and is raised to
// 9, height 100 gives 25 and is lowered to 16.
int ButtonWidget::font_size_for(int height) { return std::clamp(height / 4, 9, 16); }

void ButtonWidget::on_resize(int, int height) {
    if (!button_) return;
    button_->setStyleSheet(QString("QPushButton { background: #2a3050; color: #c0d0f0; border: 1px solid #4466aa;"
                                   " border-radius: 4px; padding: 4px 12px; font-size: %1px; }"
                                   " QPushButton:hover { background: #364070; }"
                                   " QPushButton:pressed { background: #202840; }")
                               .arg(font_size_for(height)));
}

void ButtonWidget::click() {
    const WidgetContext* ctx = context();
    if (!ctx) return;
    // Checked at each click and not in the constructor, so a tile with a refused name still
    // appears and keeps its config; only the publishing is left out, with a warning in the log.
    if (!button_event_allowed(event_)) {
        simple_widgets_log().warning("Button event '{}' not published: a button publishes only '{}' events", event_,
                                     CUSTOM_GRID_EVENT_PREFIX);
        return;
    }
    // Null data is sent as an empty payload, not as a payload holding a JSON null. Otherwise a
    // copy is handed over, so event_data_ stays intact for the next click.
    ctx->event_bus.publish(event_, event_data_.is_null() ? Payload() : Payload::of(Json(event_data_)));
}

// ---- Clock ----

ClockWidget::ClockWidget(const Json& settings)
    : GridWidget(settings), wall_clock_([] { return QTime::currentTime(); }) {}

// Builds the two labels, styles them with starting sizes of 20 and 10 px, and starts the
// one-second timer. The timer is a child of the box and is destroyed with it.
QWidget* ClockWidget::create_widget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    time_label_ = new QLabel(QStringLiteral("--:--:--"), box);
    caption_ = new QLabel(QStringLiteral("Local Time"), box);
    for (QLabel* label : {time_label_.data(), caption_.data()}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    simple_style_time_labels(time_label_, caption_, 20, 10);
    timer_ = new QTimer(box);
    QObject::connect(timer_, &QTimer::timeout, &guard_, [this] { tick(); });
    timer_->start(1000);
    // The first timeout comes only after a second; this call replaces the "--:--:--" placeholder
    // at once.
    tick();
    return box;
}

void ClockWidget::tick() {
    if (time_label_) time_label_->setText(wall_clock_().toString(QStringLiteral("HH:mm:ss")));
}

// Stops the ticking before the base class tears down. The null check covers a widget that was
// never created or whose box has already been destroyed.
void ClockWidget::teardown() {
    if (timer_) timer_->stop();
    GridWidget::teardown();
}

// The time size depends on both dimensions: the height picks the band and the width may shrink it.
// The caption follows the height alone.
void ClockWidget::on_resize(int width, int height) {
    simple_style_time_labels(time_label_, caption_, simple_fitting_time_size(time_label_, font_big(height), width),
                             font_label(height));
}

// ---- Stat label ----

StatLabelWidget::StatLabelWidget(const Json& settings)
    : GridWidget(settings),
      label_(simple_text_setting(settings_, "label", "Stat")),
      value_(simple_text_setting(settings_, "value", "—")),
      color_(simple_text_setting(settings_, "color", "#e0e0e0")) {}

QWidget* StatLabelWidget::create_widget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(1);
    layout->setAlignment(Qt::AlignCenter);
    key_label_ = new QLabel(simple_qstring(label_), box);
    value_label_ = new QLabel(simple_qstring(value_), box);
    for (QLabel* label : {key_label_.data(), value_label_.data()}) {
        label->setTextFormat(Qt::PlainText);  // texts of a layout file, shown as written
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    key_label_->setStyleSheet(QString("color: %1; font-size: 10px;").arg(C_DIM));
    value_label_->setStyleSheet(QString("color: %1; font-weight: bold; font-size: 14px;").arg(simple_qstring(color_)));
    return box;
}

// The value is read back from the label, so a text put there by set_value is what the config
// carries, not the one the widget was constructed with.
Json StatLabelWidget::get_config() const {
    Json config = settings_;
    config["label"] = label_;
    config["color"] = color_;
    config["value"] = value_label_ ? value_label_->text().toStdString() : std::string("—");
    return config;
}

void StatLabelWidget::on_resize(int, int height) {
    // Both labels are made together in the same box, so this one check stands for the pair.
    if (!key_label_) return;
    key_label_->setStyleSheet(QString("color: %1; font-size: %2px;").arg(C_DIM).arg(font_label(height)));
    value_label_->setStyleSheet(
        QString("color: %1; font-weight: bold; font-size: %2px;").arg(simple_qstring(color_)).arg(font_big(height)));
}

void StatLabelWidget::set_value(const std::string& text) {
    if (value_label_) value_label_->setText(simple_qstring(text));
}

// ---- Timer ----

std::string stopwatch_text(double seconds) {
    // Negative, infinite and NaN input all become 0, since converting a non-finite double to an
    // integer is undefined. The cast drops the fraction.
    const long long whole = seconds > 0 && std::isfinite(seconds) ? static_cast<long long>(seconds) : 0;
    char text[40];
    // Hours are not wrapped at a day or at 99: 360000 seconds prints as 100:00:00. Minutes are the
    // total minutes modulo 60, so 3725 seconds has 62 minutes in all and shows 02.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

TimerWidget::TimerWidget(const Json& settings) : GridWidget(settings), clock_(&simple_steady_seconds) {}

void TimerWidget::setup(const WidgetContext& context) {
    GridWidget::setup(context);
    _subscribe(std::string(EVENT_HUNT_SESSION_STARTED.name), [this](const Payload&) {
        // The order matters: reset leaves the stopwatch paused at zero, so start must follow it.
        // Calling start alone on a running stopwatch would do nothing and the old time would carry
        // into the new session.
        reset();
        start();
    });
    _subscribe(std::string(EVENT_HUNT_SESSION_STOPPED.name), [this](const Payload&) { pause(); });
    _subscribe(std::string(EVENT_SESSION_AUTO_TIMEOUT.name), [this](const Payload&) { pause(); });
}

QWidget* TimerWidget::create_widget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignCenter);
    time_label_ = new QLabel(QStringLiteral("00:00:00"), box);
    caption_ = new QLabel(QStringLiteral("Hunt Timer"), box);
    for (QLabel* label : {time_label_.data(), caption_.data()}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    simple_style_time_labels(time_label_, caption_, 18, 10);

    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    row->setAlignment(Qt::AlignCenter);
    // Drawn: the pause sign is missing from common desktop fonts and showed as an empty box.
    const struct {
        std::string_view icon;
        const char* tip;
    } buttons[] = {{grid_icons::PLAY, "Start"}, {grid_icons::PAUSE, "Pause"}, {grid_icons::RESET, "Reset"}};
    // The order of the table fixes the indexes: 0 is start, 1 is pause and 2 is reset, both for
    // the connections below and for the accessors in the header.
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(grid_icons::icon(buttons[i].icon, "#c0c0d0", 10), QString(), box);
        button->setIconSize(QSize(10, 10));
        button->setToolTip(QString::fromUtf8(buttons[i].tip));
        button->setFixedWidth(TIMER_BUTTON_WIDTH);
        button->setStyleSheet(simple_timer_button_style(6));
        row->addWidget(button);
        buttons_[i] = button;
    }
    layout->addLayout(row);
    QObject::connect(buttons_[0], &QPushButton::clicked, &guard_, [this] { start(); });
    QObject::connect(buttons_[1], &QPushButton::clicked, &guard_, [this] { pause(); });
    QObject::connect(buttons_[2], &QPushButton::clicked, &guard_, [this] { reset(); });

    timer_ = new QTimer(box);
    QObject::connect(timer_, &QTimer::timeout, &guard_, [this] { tick(); });
    // Ticks twice a second, so a changed second shows up within about half a second. The timer
    // keeps running while the stopwatch is paused and then just writes the same text again.
    timer_->start(500);
    return box;
}

void TimerWidget::teardown() {
    if (timer_) timer_->stop();
    GridWidget::teardown();
}

void TimerWidget::on_resize(int width, int height) {
    simple_style_time_labels(time_label_, caption_, simple_fitting_time_size(time_label_, font_big(height), width),
                             font_label(height));
    // A tile too narrow for the three buttons (four columns of small tiles) narrows them instead
    // of cutting the outer ones off.
    const int room = (width - 12 - 2 * 4) / 3;
    // An unknown width keeps the full button size. Below 14 px the buttons stop shrinking, so a
    // width of 50 (room 10) still gives 14.
    const int button_width = width > 0 ? std::clamp(room, 14, TIMER_BUTTON_WIDTH) : TIMER_BUTTON_WIDTH;
    for (const QPointer<QPushButton>& button : buttons_) {
        if (!button) continue;
        button->setFixedWidth(button_width);
        // A narrowed button gets 1 px of side padding instead of 6, which leaves the 10 px icon
        // its space: at 14 px, two paddings of 6 would leave almost nothing.
        button->setStyleSheet(simple_timer_button_style(button_width < TIMER_BUTTON_WIDTH ? 1 : 6));
    }
}

// Adds the finished stretches to the one now running. With 10 s accumulated, a start at 100 and a
// clock at 105, the result is 15; while paused it is just accumulated_.
double TimerWidget::elapsed() const { return accumulated_ + (start_ ? clock_() - *start_ : 0.0); }

// Ignored while running: overwriting start_ would lose the time of the current stretch.
void TimerWidget::start() {
    if (!start_) start_ = clock_();
}

void TimerWidget::pause() {
    if (!start_) return;
    // elapsed() reads start_, so the stretch must be added before start_ is cleared. A later start
    // then continues from this sum.
    accumulated_ = elapsed();
    start_.reset();
}

// Leaves the stopwatch stopped, not restarted from zero. pause() clears start_, its sum is then
// discarded, and tick() shows the zero without waiting for the timer.
void TimerWidget::reset() {
    pause();
    accumulated_ = 0;
    tick();
}

void TimerWidget::tick() {
    if (time_label_) time_label_->setText(simple_qstring(stopwatch_text(elapsed())));
}

}  // namespace quillane
