/*
 * Draws scan and detector results over the game as boxes and labels, on a click-through window
 * that spans the screens. Bus events are turned into JSON, queued to the widget's thread and
 * stored per kind of result; paintEvent then redraws the whole picture from that stored state. The
 * window shows while the game has the focus, which a timer polls, and there is something to draw.
 * The debug flag decides which results are painted, not which are stored. After stop, no queued
 * event reaches a handler any more.
 */
#include "overlay/scan_highlight_overlay.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <array>
#include <cmath>

#include "core/build_info.h"
#include "core/config.h"
#include "core/error_text.h"
#include "core/events.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "hunt/hunt_events.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/radar/radar_events.h"
#include "ocr/scanner/scanner_events.h"
#include "overlay/box_painting.h"
#include "overlay/overlay_manager.h"
#include "platform/game_window.h"
#include "platform/platform.h"

namespace quillane {
namespace {

const Logger& highlight_log() { return get_logger("ScanHighlight"); }

// Soft readers: a missing or mistyped field gives nothing, never an exception.
std::optional<double> num(const Json& j, std::string_view key) { return json_field<double>(j, key); }
// Cuts the fraction towards zero, so 12.9 gives 12 and -3.7 gives -3. Values that are not finite
// or reach 1e9 give the fallback, because casting a double that does not fit an int is undefined.
int whole(const Json& j, std::string_view key, int fallback = 0) {
    const auto v = num(j, key);
    return v && std::isfinite(*v) && std::abs(*v) < 1e9 ? static_cast<int>(*v) : fallback;
}
// A missing string and an empty one look the same to the callers, which test for empty.
std::string text(const Json& j, std::string_view key) { return json_field<std::string>(j, key).value_or(""); }
bool flag(const Json& j, std::string_view key) { return json_field<bool>(j, key).value_or(false); }

// [x, y, w, h] of four numbers.
std::optional<QRect> rect_of(const Json& value) {
    // All or nothing: one element of the wrong type or out of range rejects the whole rectangle,
    // so callers never see a half-filled one.
    if (!value.is_array() || value.size() != 4) return std::nullopt;
    std::array<int, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!value[i].is_number()) return std::nullopt;
        const double d = value[i].get<double>();
        if (!std::isfinite(d) || std::abs(d) > 1e9) return std::nullopt;
        v[i] = static_cast<int>(d);
    }
    return QRect(v[0], v[1], v[2], v[3]);
}
// (start, end) of two numbers.
std::optional<std::pair<int, int>> range_of(const Json& value) {
    // The second number is an end, not a length, so the painters subtract to get a width: [100,
    // 180] is 80 wide. The game origin is read through here too, as an x, y pair.
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) return std::nullopt;
    return std::pair(static_cast<int>(value[0].get<double>()), static_cast<int>(value[1].get<double>()));
}
// The payload's own rectangle x, y, w, h.
QRect box_of(const Json& j) { return QRect(whole(j, "x"), whole(j, "y"), whole(j, "w"), whole(j, "h")); }
// A configured region {dx, dy, w, h}, when it holds all four as numbers.
std::optional<QRect> region_of(const Json& config_value) {
    if (!config_value.is_object()) return std::nullopt;
    const auto dx = num(config_value, "dx"), dy = num(config_value, "dy");
    const auto w = num(config_value, "w"), h = num(config_value, "h");
    // Tests that the fields are present, not their values, so an offset of 0 is valid. The result
    // is relative to the detected box, and callers must add that box's corner.
    if (!dx || !dy || !w || !h) return std::nullopt;
    return QRect(static_cast<int>(*dx), static_cast<int>(*dy), static_cast<int>(*w), static_cast<int>(*h));
}

QColor rgba(int r, int g, int b, int a = 255) { return QColor(r, g, b, a); }
// The style hint makes Qt pick another fixed-width font where Consolas is not installed.
QFont consolas(int points, bool bold = false) {
    QFont f("Consolas");
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Precision counts significant digits, and trailing zeros are dropped: 112.34 with 4 digits gives
// "112.3", and 2.5 stays "2.5".
std::string general(double value, int precision) { return fmt::format("{:.{}g}", value, precision); }

// The point given to drawText is the text's baseline, so the label stands just above the frame, 2
// pixels in from its left edge.
void draw_labelled(QPainter& p, const QRect& r, const QColor& pen, const QString& label) {
    frame_box(p, r, pen);
    p.setPen(QPen(pen, 1));
    p.setFont(consolas(7));
    p.drawText(r.topLeft() + QPoint(2, -2), label);
}

// drawRect(r) with a 1-pixel pen and a brush: the fill of r, then its frame.
void draw_box(QPainter& p, const QRect& r, const QColor& pen, const QColor& fill) {
    // A rectangle with a negative width or height is turned the right way round before it is
    // filled.
    fill_box(p, r.normalized(), fill);
    frame_box(p, r, pen);
}

}  // namespace

// Turns one market cell into short text. Null becomes a dash and text passes through unchanged;
// other non-numbers are dumped as JSON, so an odd value is still visible. Sales get k and M
// suffixes: 12500 gives "12.5k" and 2500000 gives "2.5M". Markups get a unit sign instead.
std::string format_cell_value(const Json& value, bool sales, const std::string& markup_mode) {
    if (value.is_null()) return "—";
    if (value.is_string()) return value.get<std::string>();
    if (!value.is_number()) return value.dump();
    const double v = value.get<double>();
    // Zero leaves early; as a sales value it would otherwise fall through to the exponent form
    // used below 0.01.
    if (v == 0) return "0";
    const double a = std::abs(v);
    if (sales) {
        if (a >= 1'000'000) return general(v / 1'000'000, 4) + "M";
        if (a >= 1'000) return general(v / 1'000, 4) + "k";
        if (a >= 0.01) return general(v, 4);
        return fmt::format("{:.2e}", v);
    }
    // An empty mode counts as percent, so 112.34 gives "112.3%"; a different mode ends in "+".
    // From 100000 up three digits are kept, which gives the exponent form: 250000 becomes
    // "2.5e+05".
    const std::string digits = general(v, a >= 100'000 ? 3 : 4);
    return digits + (markup_mode.empty() || markup_mode == "percent" ? "%" : "+");
}

// Rounds to whole percent and names the weakest character only below 0.95: 0.93 with the character
// 8 gives "93% '8'", while 0.97 gives just "97%".
std::string cell_confidence_text(double confidence, const std::optional<std::string>& worst_char) {
    std::string out = fmt::format("{}%", static_cast<int>(std::lround(confidence * 100)));
    if (worst_char && !worst_char->empty() && confidence < 0.95) out += " '" + *worst_char + "'";
    return out;
}

// Sets up a window that takes no input, sizes it to the desktop, reads the configuration flags,
// and then subscribes and starts the focus poll. It ends hidden; poll_focus or an event handler
// shows it later.
ScanHighlightOverlay::ScanHighlightOverlay(SharedConfig& config, EventBus& event_bus, OverlayManager* manager,
                                           PlatformBackend* platform)
    : OverlayWidget(config, "", manager, platform), bus_(event_bus), platform_(platform ? *platform : backend()) {
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    container()->setStyleSheet("background: transparent;");
    // Starts empty and grows to the rectangle around the screens, in logical units: two 1920x1080
    // screens side by side give 3840x1080. With screens to the left of or above the main one its
    // corner is negative, which the painter's translation takes into account.
    QRect desktop;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const double dpr = screen->devicePixelRatio();
        highlight_log().info("Screen {}: logical={}x{}+{}+{} dpr={:.2f} physical={}x{}", screen->name().toStdString(),
                             g.width(), g.height(), g.x(), g.y(), dpr, static_cast<int>(g.width() * dpr),
                             static_cast<int>(g.height() * dpr));
        desktop = desktop.united(g);
    }
    setGeometry(desktop);
    highlight_log().info("Overlay widget geometry: {}x{}+{}+{}", desktop.width(), desktop.height(), desktop.x(),
                         desktop.y());
    // Comes after the window flags are set, since changing those can replace the native window and
    // with it the handle passed here. A refusal or an exception is only logged, and the overlay
    // carries on.
    try {
        if (!platform_.set_click_through(static_cast<WindowId>(winId())))
            highlight_log().warning("Failed to set click-through: {}", "not supported on this desktop");
    } catch (...) {
        highlight_log().warning("Failed to set click-through: {}", current_error_text());
    }
    debug_ = config_.get(&AppConfig::scan_overlay_debug);
    // Radar needs both a development build and the setting. The same test is repeated when the
    // configuration changes.
    radar_flag_ = is_dev_build() && config_.get(&AppConfig::radar_enabled);
    subscribe_all();
    if (radar_flag_) set_radar_subscribed(true);
    // Fires once per start; starting it again while it runs begins the delay anew. When it fires,
    // the scan is dropped but detector results stay stored.
    hide_timer_.setSingleShot(true);
    connect(&hide_timer_, &QTimer::timeout, this, [this] {
        hide();
        drop_scan();
        update();
    });
    connect(&focus_timer_, &QTimer::timeout, this, &ScanHighlightOverlay::poll_focus);
    focus_timer_.start(FOCUS_POLL_MS);
    hide();
}

// Calling stop again is harmless, so the owner may stop the overlay earlier and destroy it later.
ScanHighlightOverlay::~ScanHighlightOverlay() { stop(); }

void ScanHighlightOverlay::forward(const Json& payload, void (ScanHighlightOverlay::*handler)(const Json&)) {
    (this->*handler)(payload);
}

// Subscribes one handler so that it runs on the widget's thread, whichever thread publishes. The
// payload is converted at once, in the publisher's call, and the JSON moves into the queued call,
// which therefore does not depend on the payload's lifetime.
template <class E>
SubscriptionId ScanHighlightOverlay::subscribe_json(const E& event,
                                                    void (ScanHighlightOverlay::*handler)(const Json&)) {
    // Becomes null when the widget is destroyed, so a queued call can tell that its target is
    // gone.
    QPointer<ScanHighlightOverlay> self(this);
    // The handler for configuration changes reads config_ itself and ignores its argument, so that
    // payload is not converted.
    const bool read = event.name != EVENT_CONFIG_CHANGED.name;
    return bus_.subscribe(event.name, [self, handler, read](const Payload& payload) {
        Json json = read ? payload.to_json() : Json();
        QMetaObject::invokeMethod(
            self.data(),
            [self, handler, json = std::move(json)] {
                // Unsubscribing does not take back calls already queued, so a stopped overlay has
                // to drop them here.
                if (self && !self->stopped_) self->forward(json, handler);
            },
            Qt::QueuedConnection);
    });
}

// Each token is kept together with its event name, because unsubscribe needs both.
void ScanHighlightOverlay::subscribe_all() {
    const auto add = [this](const auto& event, void (ScanHighlightOverlay::*handler)(const Json&)) {
        tokens_.emplace_back(std::string(event.name), subscribe_json(event, handler));
    };
    add(EVENT_DEBUG_REGIONS, &ScanHighlightOverlay::on_regions);
    add(EVENT_DEBUG_ROW, &ScanHighlightOverlay::on_row);
    add(EVENT_OCR_PAGE_CHANGED, &ScanHighlightOverlay::on_page_changed);
    add(EVENT_OCR_OVERLAYS_HIDE, &ScanHighlightOverlay::on_overlays_hide);
    add(EVENT_OCR_COMPLETE, &ScanHighlightOverlay::on_complete);
    add(EVENT_SKILLS_TEMPLATE_DEBUG, &ScanHighlightOverlay::on_template);
    add(EVENT_TARGET_LOCK_UPDATE, &ScanHighlightOverlay::on_target_lock);
    add(EVENT_MARKET_PRICE_DEBUG, &ScanHighlightOverlay::on_market);
    add(EVENT_PLAYER_STATUS_UPDATE, &ScanHighlightOverlay::on_player_status);
    add(EVENT_ACTIVE_TOOL_CHANGED, &ScanHighlightOverlay::on_active_tool);
    add(EVENT_TARGET_LOCK_LOST, &ScanHighlightOverlay::on_target_lost);
    add(EVENT_MARKET_PRICE_LOST, &ScanHighlightOverlay::on_market_lost);
    add(EVENT_PLAYER_STATUS_LOST, &ScanHighlightOverlay::on_player_lost);
    add(EVENT_CONFIG_CHANGED, &ScanHighlightOverlay::on_config_changed);
}

// The token list doubles as the state: tokens present means subscribed. Asking for the state
// already in force returns at once, so handlers are never registered twice.
void ScanHighlightOverlay::set_radar_subscribed(bool on) {
    if (on == !radar_tokens_.empty()) return;
    if (!on) {
        for (const auto& [name, token] : radar_tokens_) bus_.unsubscribe(name, token);
        radar_tokens_.clear();
        return;
    }
    radar_tokens_.emplace_back(std::string(EVENT_RADAR_COORDINATES.name),
                               subscribe_json(EVENT_RADAR_COORDINATES, &ScanHighlightOverlay::on_radar));
    radar_tokens_.emplace_back(std::string(EVENT_RADAR_DEBUG.name),
                               subscribe_json(EVENT_RADAR_DEBUG, &ScanHighlightOverlay::on_radar_debug));
    radar_tokens_.emplace_back(std::string(EVENT_RADAR_LOST.name),
                               subscribe_json(EVENT_RADAR_LOST, &ScanHighlightOverlay::on_radar_lost));
}

// Detector handlers store their payloads with debug off as well, so switching it on can draw what
// is already there instead of waiting for the next event.
void ScanHighlightOverlay::set_debug(bool debug) {
    debug_ = debug;
    update();
}

// Raises the flag first, so that calls still in the queue are ignored, then stops the timers, so
// that none of them shows or hides the window again, and closes only after the subscriptions are
// gone.
void ScanHighlightOverlay::stop() {
    if (stopped_) return;
    stopped_ = true;
    focus_timer_.stop();
    hide_timer_.stop();
    for (const auto& [name, token] : tokens_) bus_.unsubscribe(name, token);
    tokens_.clear();
    for (const auto& [name, token] : radar_tokens_) bus_.unsubscribe(name, token);
    radar_tokens_.clear();
    close();
}

// Turns the game's focus into showing and hiding. The manager's answer is used when there is a
// manager; otherwise the foreground window's title is compared with the game's prefix, and an
// error counts as not focused.
void ScanHighlightOverlay::poll_focus() {
    bool focused = false;
    if (manager_) {
        focused = manager_->game_focused();
    } else {
        try {
            // Without focus detection the last known state is kept, and the window is neither
            // shown nor hidden from here.
            if (!platform_.supports_focus_detection()) return;
            focused = platform_.get_foreground_window_title().starts_with(GAME_TITLE_PREFIX);
        } catch (...) {
            focused = false;
        }
    }
    // Acts only on a change, so a window that a handler has hidden is not brought back at the next
    // poll while the focus stays the same.
    if (focused == focused_) return;
    focused_ = focused;
    if (focused_ && has_content()) show();
    else if (!focused_) hide();
}

bool ScanHighlightOverlay::has_detector_data() const { return target_lock_ || !markets_.empty() || player_status_; }

// Radar data counts only while radar is on. Rows alone do not count, since paintEvent draws them
// only when regions_ is set.
bool ScanHighlightOverlay::has_content() const {
    return regions_ || has_detector_data() || template_ || (radar_flag_ && (radar_ || radar_circle_));
}

void ScanHighlightOverlay::show_if_focused() {
    if (focused_) show();
}

// Called after a result is lost. Another result that is still there keeps the window up: losing
// the target lock does not take a market box away with it.
void ScanHighlightOverlay::hide_if_empty() {
    if (!regions_ && !has_detector_data()) hide();
}

// Rows go together with the regions they belong to. The template and the detector results are left
// alone.
void ScanHighlightOverlay::drop_scan() {
    regions_.reset();
    rows_.clear();
}

// Finds the screen the game is on and logs its scale when that differs from the last one logged.
// Nothing is drawn from here.
void ScanHighlightOverlay::note_game_origin(const Json& payload) {
    const Json& origin = json_member(payload, "game_origin");
    const auto pair = range_of(origin);
    // Detectors send the origin again and again, so an unchanged one ends here without a search
    // through the screens.
    if (!pair || pair == last_origin_) return;
    last_origin_ = pair;
    for (QScreen* screen : QGuiApplication::screens()) {
        const double dpr = screen->devicePixelRatio();
        // The origin comes in physical pixels while Qt's geometry is logical, so it is divided by
        // the scale of the screen being tried: (2880, 150) at 1.5 becomes (1920, 100).
        const QPoint logical(static_cast<int>(pair->first / dpr), static_cast<int>(pair->second / dpr));
        if (!screen->geometry().contains(logical)) continue;
        if (dpr != last_dpr_) {
            last_dpr_ = dpr;
            highlight_log().info("Game screen DPI: {:.2f} (screen {}, origin {},{})", dpr, screen->name().toStdString(),
                                 pair->first, pair->second);
        }
        return;
    }
}

// Begins a new scan. Stopping the timer matters: a countdown left from the scan before would
// otherwise hide this one partway through.
void ScanHighlightOverlay::on_regions(const Json& payload) {
    regions_ = payload;
    rows_.clear();
    hide_timer_.stop();
    show_if_focused();
    update();
}

void ScanHighlightOverlay::on_row(const Json& payload) {
    // Other row types are dropped. Matched rows pile up until the page changes, new regions arrive
    // or the scan is dropped.
    if (text(payload, "type") != "matched") return;
    rows_.push_back(payload);
    update();
}

// The rows belong to the page just left, while the regions stay valid for the next one.
void ScanHighlightOverlay::on_page_changed(const Json&) {
    rows_.clear();
    update();
}

// Hides at once instead of after the delay. Detector results stay stored, so a later event or a
// return of the focus can show the window again.
void ScanHighlightOverlay::on_overlays_hide(const Json&) {
    hide();
    drop_scan();
    hide_timer_.stop();
    update();
}

// Leaves the finished scan readable for the delay; a new scan's regions cancel the countdown.
void ScanHighlightOverlay::on_complete(const Json&) { hide_timer_.start(AUTO_HIDE_DELAY_MS); }

void ScanHighlightOverlay::on_template(const Json& payload) {
    const QRect box = box_of(payload);
    // Compares with the template before this one, so it must run before template_ is replaced. It
    // keeps the log to one line per new position instead of one per event.
    if (!template_ || box.topLeft() != box_of(*template_).topLeft()) {
        const auto first = rect_of(json_member(json_member(payload, "rois"), "first_row")).value_or(QRect());
        highlight_log().info("Skills template: tpl=({},{})+{}x{} first_row=({},{}) widget=({},{})+{}x{} dpr={:.2f}",
                             box.x(), box.y(), box.width(), box.height(), first.x(), first.y(), x(), y(), width(),
                             height(), last_dpr_);
    }
    template_ = payload;
    note_game_origin(payload);
    // The template is painted only in debug mode, so without it there is no reason to bring the
    // window up.
    if (focused_ && debug_) {
        show();
        update();
    }
}

// Stores the result even when the game lacks the focus or debug is off; poll_focus can then show
// it once the focus returns.
void ScanHighlightOverlay::on_target_lock(const Json& payload) {
    target_lock_ = payload;
    note_game_origin(payload);
    if (focused_ && debug_) {
        show();
        update();
    }
}

void ScanHighlightOverlay::on_market(const Json& payload) {
    const std::int64_t seq = json_field<std::int64_t>(payload, "tick_seq", Fraction::Truncate).value_or(0);
    // Events with the same number belong to one pass over the screen and are collected; a new
    // number starts the list afresh. With numbers 7, 7, 8 the list holds two windows, then one. A
    // missing number counts as 0.
    if (seq != tick_seq_) {
        markets_.clear();
        tick_seq_ = seq;
    }
    markets_.push_back(payload);
    note_game_origin(payload);
    if (focused_ && debug_) {
        show();
        update();
    }
}

void ScanHighlightOverlay::on_player_status(const Json& payload) {
    player_status_ = payload;
    note_game_origin(payload);
    // Unlike the target lock and the market, the player status is painted without debug, so the
    // focus alone decides.
    if (focused_) {
        show();
        update();
    }
}

void ScanHighlightOverlay::on_active_tool(const Json& payload) {
    // An empty or missing name means that no tool is active and clears the one stored before.
    if (!text(payload, "tool_name").empty()) active_tool_ = payload;
    else active_tool_.reset();
    update();
}

void ScanHighlightOverlay::on_radar(const Json& payload) {
    // A call queued before radar was switched off can still arrive afterwards, so the flag is
    // checked here as well as in the subscriptions.
    if (!radar_flag_) return;
    radar_ = payload;
    // A fresh reading ends the recalibration notice, which on_radar_debug can raise but does not
    // clear.
    recalibrate_ = false;
    note_game_origin(payload);
    if (focused_) {
        show();
        update();
    }
}

void ScanHighlightOverlay::on_radar_debug(const Json& payload) {
    if (!radar_flag_) return;
    if (flag(payload, "needs_recalibrate")) recalibrate_ = true;
    // Only a payload that carries the circle replaces the stored one; others leave the last known
    // circle in place.
    if (payload.is_object() && payload.contains("circle_cx")) {
        radar_circle_ = payload;
        show_if_focused();
    }
    update();
}

void ScanHighlightOverlay::on_target_lost(const Json&) {
    target_lock_.reset();
    update();
    hide_if_empty();
}

void ScanHighlightOverlay::on_market_lost(const Json&) {
    markets_.clear();
    update();
    hide_if_empty();
}

// The tool goes with the status, because its text is placed relative to the heart's box.
void ScanHighlightOverlay::on_player_lost(const Json&) {
    player_status_.reset();
    active_tool_.reset();
    update();
    hide_if_empty();
}

void ScanHighlightOverlay::on_radar_lost(const Json&) {
    if (radar_flag_) {
        radar_.reset();
        radar_circle_.reset();
        recalibrate_ = false;
    }
    update();
    hide_if_empty();
}

// Works from one snapshot, so the flags agree with each other. Results of a detector that has been
// switched off are dropped here, so their boxes do not stay on the screen waiting for a lost
// event.
void ScanHighlightOverlay::on_config_changed(const Json&) {
    const AppConfig c = config_.snapshot();
    debug_ = c.scan_overlay_debug;
    const bool radar = is_dev_build() && c.radar_enabled;
    // Subscriptions change only when the flag flips; other configuration changes leave them as
    // they are.
    if (radar != radar_flag_) {
        radar_flag_ = radar;
        set_radar_subscribed(radar);
    }
    if (!c.target_lock_enabled) target_lock_.reset();
    if (!c.market_price_enabled) markets_.clear();
    if (!c.player_status_enabled) {
        player_status_.reset();
        active_tool_.reset();
    }
    if (!radar_flag_) {
        radar_.reset();
        radar_circle_.reset();
        recalibrate_ = false;
    }
    update();
    if (!has_content()) hide();
}

void ScanHighlightOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode overwrites pixels together with their alpha. Filling with transparent in the
    // normal mode would change nothing, and the old boxes would shine through.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Comes after the clearing, so that an overlay with nothing left to draw still wipes its last
    // picture.
    if (!has_content()) return;
    p.setRenderHint(QPainter::Antialiasing, false);
    // Payload positions are desktop pixels; the window starts at its own place on the desktop.
    p.translate(-physical_origin_ - pos());
    if (regions_) paint_rows(p);
    if (debug_) {
        paint_template(p);
        paint_target_lock(p);
        for (const Json& window : markets_) paint_market(p, window);
    }
    paint_player_status(p);
    if (radar_flag_) paint_radar(p);
}

// Marks the matched rows and frames them as a group. Column position and width come from a matched
// template when there is one, else from the scan's table region; without either nothing is drawn.
void ScanHighlightOverlay::paint_rows(QPainter& p) const {
    std::optional<QRect> reference;
    std::optional<int> pitch;
    int width = 0;
    if (template_ && flag(*template_, "matched")) {
        reference = rect_of(json_member(json_member(*template_, "rois"), "first_row"));
        if (const auto v = num(*template_, "row_pitch")) pitch = static_cast<int>(*v);
        width = whole(*template_, "table_width");
    }
    if (!reference && regions_) {
        reference = rect_of(json_member(*regions_, "table"));
        if (reference) width = reference->width();
    }
    if (!reference) return;
    const QColor green = rgba(0, 221, 102);
    std::optional<int> top_most, bottom_most;
    for (const Json& row : rows_) {
        const int h = whole(row, "h");
        if (h <= 0) continue;
        const auto index = num(row, "row_idx");
        // With an index and a pitch the row is put on the template's grid: a first row at 200 and
        // a pitch of 24 put row 3 at 272. Otherwise the row's own y is used.
        const int top = index && pitch ? reference->y() + static_cast<int>(*index) * *pitch : whole(row, "y");
        // A missing y reads as 0, so such a row is skipped rather than drawn at the top edge.
        if (top <= 0) continue;
        draw_box(p, QRect(reference->x(), top, width, h), rgba(0, 221, 102, 120), rgba(0, 221, 102, 40));
        p.setPen(green);
        p.setFont(consolas(10, true));
        p.drawText(QRect(reference->x() - 14, top, 14, h), Qt::AlignCenter, QString::fromUtf8("✓"));
        top_most = std::min(top_most.value_or(top), top);
        bottom_most = std::max(bottom_most.value_or(top + h), top + h);
    }
    if (top_most && width > 0) {
        // Lies one pixel outside the rows on each side, hence the 2 added to both width and
        // height.
        frame_box(p, QRect(reference->x() - 1, *top_most - 1, width + 2, *bottom_most - *top_most + 2),
                  rgba(0, 221, 102, 220));
    }
}

void ScanHighlightOverlay::paint_template(QPainter& p) const {
    if (!template_) return;
    const Json& t = *template_;
    const QRect box = box_of(t);
    const bool matched = flag(t, "matched");
    const double confidence = num(t, "confidence").value_or(0);
    // A failed match is still drawn from a confidence of 0.5 up, in red, to show where a near miss
    // was. Weaker ones stay hidden.
    if (box.width() <= 0 || box.height() <= 0 || (!matched && confidence < 0.5)) return;
    const QColor pen = matched ? rgba(0, 200, 255, 200) : rgba(255, 80, 80, 200);
    p.setPen(QPen(pen, 2));
    p.setBrush(rgba(0, 200, 255, 20));
    p.drawRect(box);
    p.setFont(consolas(8, true));
    p.drawText(box.topLeft() + QPoint(0, -4), qs(fmt::format("SKILLS ({}%) {}", static_cast<int>(confidence * 100),
                                                             matched ? "MATCHED" : "NO MATCH")));
    if (!matched) return;
    const Json& rois = json_member(t, "rois");
    const std::array<std::pair<const char*, QColor>, 3> named{{{"first_row", rgba(0, 255, 255, 120)},
                                                               {"total", rgba(255, 200, 51, 180)},
                                                               {"indicator", rgba(255, 140, 0, 200)}}};
    for (const auto& [name, colour] : named) {
        const auto r = rect_of(json_member(rois, name));
        // A region that is missing or malformed is skipped by itself, and the others are still
        // drawn.
        if (!r) continue;
        if (r->width() > 0 && r->height() > 0) frame_box(p, *r, colour);
        p.setPen(QPen(colour, 1));
        p.setFont(consolas(7));
        p.drawText(r->topLeft() + QPoint(2, -2), name);
    }
    const auto first = rect_of(json_member(rois, "first_row"));
    const int row_h = whole(t, "row_height");
    // Without a pitch the rows are taken to touch each other, one row height apart.
    const int pitch = whole(t, "row_pitch", row_h);
    const Json& cols = json_member(t, "col_ranges");
    if (first && row_h > 0 && cols.is_object()) {
        const std::array<std::pair<const char*, QColor>, 3> columns{{{"name", rgba(51, 153, 255, 180)},
                                                                     {"rank", rgba(255, 153, 51, 180)},
                                                                     {"points", rgba(51, 221, 221, 180)}}};
        for (const auto& [name, colour] : columns) {
            const auto range = range_of(json_member(cols, name));
            if (!range) continue;
            // Draws twelve guide rows whatever the number of rows read. Each box is 0.7 of the row
            // height, cut to whole pixels: a height of 25 gives 17.
            for (int i = 0; i < 12; ++i)
                dashed_frame_box(p,
                                 QRect(range->first, first->y() + i * pitch, range->second - range->first,
                                       static_cast<int>(0.7 * row_h)),
                                 colour, 4, 2);
        }
    }
    const Json& bars = json_member(t, "bar_ranges");
    // Only y and height of this rectangle are used: y is the bar's distance from its row's top.
    // With the first row at 200, a pitch of 24 and an offset of 18, the third bar starts at 266.
    const auto offset = rect_of(json_member(rois, "bar_offset"));
    if (first && bars.is_object() && offset && offset->height() > 0) {
        const std::array<std::pair<const char*, QColor>, 2> kinds{
            {{"rank", rgba(255, 100, 100, 160)}, {"points", rgba(100, 255, 100, 160)}}};
        for (const auto& [name, colour] : kinds) {
            const auto range = range_of(json_member(bars, name));
            if (!range) continue;
            for (int i = 0; i < 12; ++i)
                dashed_frame_box(p,
                                 QRect(range->first, first->y() + i * pitch + offset->y(), range->second - range->first,
                                       offset->height()),
                                 colour, 1, 2);
        }
    }
}

// Draws the lock's box, the configured regions inside it and the name that was read, preferably
// beside the picture it was read from.
void ScanHighlightOverlay::paint_target_lock(QPainter& p) const {
    if (!target_lock_) return;
    const Json& t = *target_lock_;
    const QRect box = box_of(t);
    if (box.width() <= 0 || box.height() <= 0) return;
    draw_box(p, box, rgba(0, 255, 255, 200), rgba(0, 255, 255, 25));
    const AppConfig c = config_.snapshot();
    const std::array<std::tuple<const Json*, const char*, QColor>, 3> regions{
        {{&c.target_lock_roi_hp, "HP", rgba(255, 80, 80, 140)},
         {&c.target_lock_roi_shared, "Shared", rgba(255, 200, 50, 140)},
         {&c.target_lock_roi_name, "Name", rgba(100, 200, 255, 140)}}};
    for (const auto& [value, label, colour] : regions) {
        const auto r = region_of(*value);
        if (!r || r->width() <= 0 || r->height() <= 0) continue;
        // Configured regions are relative to the lock's box: an offset of (10, 5) on a box at
        // (500, 300) lands at (510, 305).
        draw_labelled(p, r->translated(box.topLeft()), colour, label);
    }
    const std::string raw = text(t, "raw_name");
    const auto name_region = region_of(c.target_lock_roi_name);
    const Json& crop = json_member(t, "_name_crop");
    bool drew_crop = false;
    if (crop.is_object() && name_region) {
        // The crop is an extra. If decoding it throws, drew_crop stays false and the plain text
        // below takes its place.
        try {
            const int w = whole(crop, "width"), h = whole(crop, "height");
            const std::string pixels = text(crop, "data");
            // QImage reads the buffer without knowing its length, so the size is checked first:
            // 40x10 pixels of three bytes need 1200.
            if (w > 0 && h > 0 && pixels.size() >= static_cast<std::size_t>(w) * h * 3) {
                // The image only points into pixels, which must therefore outlive it. The row
                // length is passed because the rows are packed, while Qt would otherwise expect
                // them padded to four bytes.
                QImage image(reinterpret_cast<const uchar*>(pixels.data()), w, h, w * 3, QImage::Format_BGR888);
                // Enlarges small crops by a whole factor towards 32 pixels: a height of 10 gives
                // 3, and 40 gives 0, which is raised to 1. The enlarged crop ends 2 pixels above
                // the name region.
                const int scale = std::max(1, 32 / h);
                const QPoint at(box.x() + name_region->x(), box.y() + name_region->y() - h * scale - 2);
                p.drawImage(QRect(at, QSize(w * scale, h * scale)), image.convertToFormat(QImage::Format_RGB888));
                p.setPen(rgba(255, 255, 255, 200));
                p.setFont(consolas(7));
                p.drawText(at + QPoint(0, -2), qs("→ '" + raw + "'"));
                drew_crop = true;
            }
        } catch (...) {
        }
    }
    if (!drew_crop && !raw.empty()) {
        p.setPen(rgba(255, 255, 255, 230));
        p.setFont(consolas(7));
        p.drawText(box.topLeft() + QPoint(-100, -50), qs("→ '" + raw + "'"));
    }
}

// Draws one market window: its box, a line of cell confidences, a heading, the text regions and
// the price grid. Called once for each window of the current pass.
void ScanHighlightOverlay::paint_market(QPainter& p, const Json& window) const {
    const QRect box = box_of(window);
    if (box.width() <= 0 || box.height() <= 0) return;
    const QColor pen = rgba(0, 255, 128, 200);
    p.setPen(QPen(pen, 2));
    p.setBrush(rgba(0, 255, 128, 20));
    p.drawRect(box);
    const Json& scan = json_member(window, "data");
    const Json& confs = json_member(scan, "_cell_confs");
    if (confs.is_array() && !confs.empty()) {
        std::string line;
        for (const Json& c : confs)
            if (c.is_number()) line += (line.empty() ? "" : " ") + fmt::format("{:.2f}", c.get<double>());
        p.setFont(consolas(7));
        p.drawText(box.topLeft() + QPoint(0, -16), qs(line));
    }
    const auto agg = num(scan, "_agg_raw").value_or(0), hp = num(scan, "_hp_raw").value_or(1);
    p.setFont(consolas(8, true));
    p.drawText(
        box.topLeft() + QPoint(0, -4),
        qs(fmt::format(
            "MARKET PRICE ({}% / OCR {}%)  agg={} hp={}", static_cast<int>(num(window, "confidence").value_or(0) * 100),
            static_cast<int>(num(scan, "ocr_confidence").value_or(0) * 100), general(agg, 6), general(hp, 6))));

    const AppConfig c = config_.snapshot();
    // Takes a region relative to the market window and draws its frame and label. The value and
    // the confidence are optional, and a region without a size draws nothing, not even its texts.
    const auto draw_region = [&](const QRect& local, const QColor& colour, const QString& label,
                                 const std::optional<std::string>& value, const QColor& value_colour,
                                 std::optional<double> confidence, const std::optional<std::string>& worst) {
        if (local.width() <= 0 || local.height() <= 0) return;
        const QRect r = local.translated(box.topLeft());
        draw_labelled(p, r, colour, label);
        if (value) {
            p.setFont(consolas(8, true));
            const QString v = qs(*value);
            // The text is measured first, so that its box can end at the region's right edge
            // however long the value is.
            const int w = p.fontMetrics().horizontalAdvance(v) + 4;
            const int h = p.fontMetrics().height();
            p.setPen(value_colour);
            p.drawText(QRect(r.right() + 2 - w, r.bottom() - h, w, h), Qt::AlignRight | Qt::AlignBottom, v);
        }
        if (confidence) {
            // Green from 0.9, yellow from 0.7, red below; 0.85 is yellow.
            const QColor cc = *confidence >= 0.9   ? rgba(100, 255, 100, 180)
                              : *confidence >= 0.7 ? rgba(255, 255, 100, 180)
                                                   : rgba(255, 100, 100, 180);
            p.setPen(cc);
            p.setFont(consolas(7));
            p.drawText(QPoint(r.x() + r.width() - 24, r.y() + r.height() + 11),
                       qs(cell_confidence_text(*confidence, worst)));
        }
    };
    const QColor white = rgba(255, 255, 255, 220);
    if (const auto r = region_of(c.market_price_roi_name_row1)) {
        const std::string name = text(scan, "item_name");
        draw_region(*r, rgba(135, 206, 235, 160), "Name R1", name.empty() ? "—" : name, rgba(255, 80, 80, 220),
                    std::nullopt, std::nullopt);
    }
    if (const auto r = region_of(c.market_price_roi_name_row2))
        draw_region(*r, rgba(135, 206, 235, 160), "Name R2", std::nullopt, white, std::nullopt, std::nullopt);
    if (const auto r = region_of(c.market_price_roi_tier)) {
        // The tier may arrive as text or as another JSON type; anything but text is shown in its
        // JSON form.
        const Json& tier = json_member(scan, "tier");
        draw_region(*r, rgba(255, 105, 180, 160), "Tier",
                    tier.is_null() ? "—" : (tier.is_string() ? tier.get<std::string>() : tier.dump()), white,
                    std::nullopt, std::nullopt);
    }
    const auto first = region_of(c.market_price_roi_first_cell);
    const auto step_x = num(c.market_price_cell_offset, "x"), step_y = num(c.market_price_cell_offset, "y");
    // The grid needs the first cell and both steps. A step of 0 is accepted, since only presence
    // is tested.
    if (first && step_x && step_y) {
        const std::string mode = text(scan, "markup_mode");
        const std::array<const char*, 5> periods{"1d", "7d", "30d", "365d", "3650d"};
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 2; ++col) {
                const bool sales = col == 1;
                // Row and column form the field name: the second row's right column is "sales_7d",
                // labelled "S7d", with "sales_7d_conf" and "sales_7d_worst_char" beside it in the
                // scan data.
                const std::string key = std::string(sales ? "sales_" : "markup_") + periods[r];
                // Each cell is a whole number of steps from the first: from (20, 40) with steps of
                // 60 and 18, the third row's right cell is at (80, 76).
                const QRect cell(first->x() + col * static_cast<int>(*step_x),
                                 first->y() + r * static_cast<int>(*step_y), first->width(), first->height());
                draw_region(cell, rgba(255, 215, 0, 140), qs(std::string(sales ? "S" : "M") + periods[r]),
                            format_cell_value(json_member(scan, key), sales, mode), white, num(scan, key + "_conf"),
                            json_field<std::string>(scan, key + "_worst_char"));
            }
    }
}

// Everything here hangs on the heart's box, so without a usable one the tool's text is not drawn
// either. The configured regions need debug; the heart and the tool do not.
void ScanHighlightOverlay::paint_player_status(QPainter& p) const {
    if (!player_status_) return;
    const QRect heart = box_of(*player_status_);
    if (heart.width() <= 0 || heart.height() <= 0) return;
    draw_box(p, heart, rgba(255, 100, 100, 200), rgba(255, 100, 100, 25));
    const AppConfig c = config_.snapshot();
    const QColor tool_colour = rgba(255, 255, 100, 140);
    if (debug_) {
        const std::array<std::tuple<const Json*, const char*, QColor>, 5> regions{
            {{&c.player_status_roi_health, "Health", rgba(0, 255, 0, 140)},
             {&c.player_status_roi_reload, "Reload", rgba(255, 165, 0, 140)},
             {&c.player_status_roi_buff, "Buff", rgba(200, 100, 255, 140)},
             {&c.player_status_roi_buff_small, "Buff (S)", rgba(150, 100, 255, 140)},
             {&c.player_status_roi_tool_name, "Tool", tool_colour}}};
        for (const auto& [value, label, colour] : regions) {
            const auto r = region_of(*value);
            if (!r || r->width() <= 0 || r->height() <= 0) continue;
            draw_labelled(p, r->translated(heart.topLeft()), colour, label);
        }
    }
    const auto tool = region_of(c.player_status_roi_tool_name);
    if (active_tool_ && tool) {
        const std::string name = text(*active_tool_, "tool_name");
        std::string line =
            fmt::format("{} ({}%)", name, static_cast<int>(num(*active_tool_, "confidence").value_or(0) * 100));
        const auto raw = json_field<std::string>(*active_tool_, "ocr_raw");
        // The raw reading is added only when it differs from the recognised name, so a clean match
        // stays short.
        if (raw && *raw != name) line += "  raw: \"" + *raw + "\"";
        p.setPen(tool_colour);
        p.setFont(consolas(7));
        p.drawText(QPoint(heart.x() + tool->x(), heart.y() + tool->y() + tool->height() + 10), qs(line));
    }
}

void ScanHighlightOverlay::paint_radar(QPainter& p) const {
    // A full reading wins over a circle from the debug event. With the circle alone, the text
    // drawn further down says that reading is still going on.
    const Json* source = radar_ ? &*radar_ : (radar_circle_ ? &*radar_circle_ : nullptr);
    if (!source) return;
    const int cx = whole(*source, "circle_cx"), cy = whole(*source, "circle_cy"), r = whole(*source, "circle_r");
    // A missing radius reads as 0, so a payload without a circle ends here.
    if (r <= 0) return;
    const QColor pen = rgba(255, 165, 0, 200);
    // Keeps smoothing and the fill to the circle alone; the pen is set again after the restore for
    // the texts.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(pen, 2));
    p.setBrush(rgba(255, 165, 0, 18));
    p.drawEllipse(QPoint(cx, cy), r, r);
    p.restore();
    const QRect square(cx - r, cy - r, 2 * r, 2 * r);
    p.setPen(pen);
    if (radar_) {
        const QString coords = qs(fmt::format("{}, {}", whole(*radar_, "lon"), whole(*radar_, "lat")));
        if (debug_) {
            // Debug mode splits the circle: coordinates above the centre, confidence and scale
            // below. The upper band is half the radius but at least 14 pixels, so a radius of 60
            // gives 30 and one of 20 gives 14.
            const int band = std::max(14, r / 2);
            p.setFont(consolas(9, true));
            p.drawText(QRect(cx - r, cy - band, 2 * r, band), Qt::AlignCenter, coords);
            p.setFont(consolas(7));
            p.drawText(QRect(cx - r, cy, 2 * r, 14), Qt::AlignCenter,
                       qs(fmt::format("conf={:.2f}  scale={:.2f}", num(*radar_, "confidence").value_or(0),
                                      num(*radar_, "scale").value_or(0))));
        } else {
            p.setFont(consolas(9, true));
            p.drawText(square, Qt::AlignCenter, coords);
        }
    } else {
        p.setFont(consolas(7));
        p.drawText(square, Qt::AlignCenter, QString::fromUtf8("Reading…"));
    }
    if (recalibrate_) {
        p.setPen(rgba(255, 80, 80, 220));
        p.setFont(consolas(7));
        p.drawText(QRect(cx - r, cy - r - 18, 2 * r, 16), Qt::AlignHCenter, "RADAR RECALIBRATING");
    }
    // The debug payload is preferred for the reading boxes, else the one the circle came from.
    // These boxes are already in desktop pixels, so they are not moved by the circle's position.
    const Json* regions = radar_circle_ ? &*radar_circle_ : source;
    for (const auto& [key, label] : {std::pair("lon_roi", "Lon"), std::pair("lat_roi", "Lat")})
        if (const auto box = rect_of(json_member(*regions, key))) draw_labelled(p, *box, rgba(0, 255, 255, 180), label);
}

}  // namespace quillane
