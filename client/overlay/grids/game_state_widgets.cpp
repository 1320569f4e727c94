/*
 * Turns bus events into three live tiles (hunt figures, the current target, the player's bars) and
 * looks up built-in widget classes by id. Each setup() subscribes the handlers, which read their
 * payload mostly as JSON fields and then update the Qt labels and bars. HuntStatsWidget keeps its
 * figures in members and redraws them all through refresh(), so events that come before its labels
 * exist are not lost. The other two write straight to their labels and bars and drop an event that
 * finds none. on_resize() derives fonts, widths and bar heights from the tile's size.
 */
#include "overlay/grids/game_state_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/json_field.h"
#include "core/text_format.h"
#include "hunt/hunt_events.h"
#include "hunt/hunt_session.h"
#include "ocr/detectors/detector_events.h"
#include "overlay/grids/exchange_price_widget.h"
#include "overlay/grids/grid_widget_plugin.h"

namespace quillane {
namespace {

// Shown where there is nothing to tell: a mob without a name, or a return without a cost.
const char* const DASH = "\u2014";

// Setting a style sheet replaces the one before, so every call has to give colour, size, weight
// and slant together; a flag left out turns that trait off.
QString label_style(const char* colour, int size, bool bold = false, bool italic = false) {
    QString style = QString("color: %1; font-size: %2px;").arg(colour).arg(size);
    if (bold) style += " font-weight: bold;";
    if (italic) style += " font-style: italic;";
    return style;
}

QLabel* make_label(const QString& text, QWidget* parent, const QString& style) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(style);
    return label;
}

// The JSON form of a payload when it holds fields; absent for an empty one.
std::optional<Json> payload_fields(const Payload& payload) {
    Json fields = payload.to_json();
    // JSON that is not an object counts as empty too, so callers can look up keys without checking
    // the type first.
    if (!fields.is_object() || fields.empty()) return std::nullopt;
    return fields;
}

// A bar of the game-state widgets: dark trough, a gradient chunk from left to right.
QString bar_style(int height, const char* text_colour, const QString& gradient) {
    // The callers give the same height here and to setFixedHeight(), so the style and the widget
    // agree; change both together.
    return QString(
               "QProgressBar { background: #1a1a28; border: 1px solid #444; border-radius: 3px; height: %1px;"
               " color: %2; text-align: center; font-size: 9px; }"
               " QProgressBar::chunk { border-radius: 2px; background: qlineargradient(x1:0, y1:0, x2:1, y2:0, %3); }")
        .arg(height)
        .arg(text_colour)
        .arg(gradient);
}

const QString TARGET_GRADIENT = "stop:0 #c0302a, stop:0.5 #e05030, stop:1 #e06040";
const QString HEALTH_GRADIENT = "stop:0 #7b2020, stop:0.5 #c03030, stop:1 #e04040";
const QString RELOAD_GRADIENT = "stop:0 #204060, stop:1 #4080c0";

// The range matches what fraction_to_percent() returns. In the format, %p becomes the percentage
// and the last % is printed as it is.
QProgressBar* make_bar(QWidget* parent, int height, bool with_text) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(with_text);
    if (with_text) bar->setFormat("%p%");
    bar->setFixedHeight(height);
    return bar;
}

}  // namespace

// Rounds down, so 0.999 shows 99 and a bar does not look full too early. The 1e-9 makes up for
// binary fractions: 0.29 * 100 comes out just below 29 and would floor to 28. Clamping comes
// before the cast, because converting an out-of-range double to int is undefined; 1.2 gives 100
// and -0.1 gives 0. NaN and both infinities give 0.
int fraction_to_percent(double fraction) {
    if (!std::isfinite(fraction)) return 0;
    const double percent = std::floor(fraction * 100 + 1e-9);
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

// ---- hunt statistics ----

namespace {

// The order is tied to the values_ indexes in refresh() and to the initial texts in
// create_widget(); a new row has to be added in all three.
constexpr const char* HUNT_KEYS[5] = {"Kills", "Dmg Dealt", "Dmg Taken", "Loot", "Return"};

}  // namespace

void HuntStatsWidget::setup(const WidgetContext& context) {
    GridWidget::setup(context);
    _subscribe(std::string(EVENT_HUNT_SESSION_STARTED.name), [this](const Payload&) { session_started(); });
    // The payload matters here: its session id is what later tells a late summary from a new
    // session.
    _subscribe(std::string(EVENT_HUNT_SESSION_STOPPED.name), [this](const Payload& p) { session_stopped(p); });
    _subscribe(std::string(EVENT_HUNT_SESSION_UPDATED.name), [this](const Payload& p) { summary(p); });
    _subscribe(std::string(EVENT_MOB_TARGET_CHANGED.name), [this](const Payload& p) { mob_changed(p); });
    // The engine ends an idle session by itself and announces only this: it is a stop as well.
    _subscribe(std::string(EVENT_SESSION_AUTO_TIMEOUT.name), [this](const Payload& p) { session_stopped(p); });
}

QWidget* HuntStatsWidget::create_widget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(3);
    title_ = make_label("Hunt Stats", box, label_style(C_ACCENT, 11, true));
    layout->addWidget(title_);
    mob_line_ = new QLabel(box);
    mob_line_->setTextFormat(Qt::PlainText);  // a name read off the screen, shown as read
    layout->addWidget(mob_line_);
    const char* initial[5] = {"0", "0.00", "0.00", "0.00 PED", DASH};
    for (int row = 0; row < 5; ++row) {
        auto* line = new QHBoxLayout();
        line->setSpacing(4);
        keys_[row] = make_label(QString::fromUtf8(HUNT_KEYS[row]) + ":", box, label_style(C_DIM, 10));
        keys_[row]->setFixedWidth(70);
        values_[row] = make_label(QString::fromUtf8(initial[row]), box, label_style(C_TEXT, 10, true));
        values_[row]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(keys_[row]);
        line->addWidget(values_[row], 1);
        layout->addLayout(line);
    }
    layout->addStretch(1);
    // Overwrites the initial texts with the figures held so far, so a tile built in the middle of
    // a session starts with the current ones.
    refresh();
    return box;
}

void HuntStatsWidget::on_resize(int width, int height) {
    // title_ is the first label create_widget() makes, so it stands for all of them: without it
    // there is nothing to style.
    if (!title_) return;
    title_->setStyleSheet(label_style(C_ACCENT, font_title(height), true));
    // Kept in a member because style_mob_line() also runs on later refreshes and must not fall
    // back to the old size.
    label_font_ = font_label(height);
    style_mob_line();
    for (int row = 0; row < 5; ++row) {
        keys_[row]->setStyleSheet(label_style(C_DIM, label_font_));
        // A third of the tile's width but at least 50 pixels: 300 gives 100, while 120 would give
        // 40 and is raised to 50.
        keys_[row]->setFixedWidth(std::max(50, width / 3));
        values_[row]->setStyleSheet(label_style(C_TEXT, label_font_, true));
    }
}

// Forgetting the stopped session lets the next summary count as live whatever its id. The mob name
// is not reset and stays until the next target change.
void HuntStatsWidget::session_started() {
    kills_ = 0;
    damage_dealt_ = damage_taken_ = loot_ = total_cost_ = 0;
    active_ = true;
    stopped_session_.reset();
    refresh();
}

// The figures are left alone, so the totals of the ended session stay readable. A payload without
// a session_id leaves stopped_session_ empty, and then the next summary makes the tile active
// again.
void HuntStatsWidget::session_stopped(const Payload& payload) {
    active_ = false;
    const std::optional<Json> fields = payload_fields(payload);
    stopped_session_ = fields ? json_field<std::string>(*fields, "session_id") : std::nullopt;
    refresh();
}

// Takes two forms of payload: the engine's own record, whose figures are all copied, and a keyed
// one, where a missing or unreadable field keeps the figure shown before.
void HuntStatsWidget::summary(const Payload& payload) {
    std::optional<std::string> session;
    if (const auto* record = payload.get<HuntSessionSummary>()) {
        // The engine's summary comes with every combat line: its figures are read as they are,
        // without the JSON form of its hunts and alive encounters.
        kills_ = record->totals.kill_count;
        damage_dealt_ = record->totals.damage_dealt;
        damage_taken_ = record->totals.damage_taken;
        loot_ = record->totals.loot_total;
        total_cost_ = record->totals.cost;
        session = record->session_id;
    } else {
        const std::optional<Json> fields = payload_fields(payload);
        // An empty payload is no sign of a running session, so it returns before active_ can be
        // set.
        if (!fields) return;
        kills_ = json_field<std::int64_t>(*fields, "kills", Fraction::Truncate).value_or(kills_);
        damage_dealt_ = json_field<double>(*fields, "damage_dealt").value_or(damage_dealt_);
        damage_taken_ = json_field<double>(*fields, "damage_taken").value_or(damage_taken_);
        loot_ = json_field<double>(*fields, "loot_total").value_or(loot_);
        total_cost_ = json_field<double>(*fields, "total_cost").value_or(total_cost_);
        session = json_field<std::string>(*fields, "session_id");
    }
    // A summary may still arrive after the stop. After a stop of session "a", another summary of
    // "a" updates the figures but leaves the tile inactive, while one of "b", or one without an
    // id, makes it active. With no stop on record any summary does, so a tile added during a
    // session needs no start event.
    if (!(stopped_session_ && session == stopped_session_)) active_ = true;
    refresh();
}

void HuntStatsWidget::mob_changed(const Payload& payload) {
    // A change without a name (a missing, null or empty one) is a target nobody could name.
    const std::optional<Json> fields = payload_fields(payload);
    const std::string name = fields ? json_field<std::string>(*fields, "mob_name").value_or("") : std::string();
    // The name is stored even without an active session; style_mob_line() shows it once active_ is
    // set.
    mob_name_ = name.empty() ? DASH : name;
    refresh();
}

// Depends on active_, mob_name_ and label_font_, so it has to run after a change to any of them;
// refresh() and on_resize() both call it.
void HuntStatsWidget::style_mob_line() {
    if (!mob_line_) return;
    mob_line_->setText(active_ ? QString::fromStdString(mob_name_) : QString("No active session"));
    // A style sheet set again polishes the label again even when it is the same, and a refresh
    // comes with every summary.
    const QString style =
        active_ ? label_style(C_TEXT, label_font_, true) : label_style(C_DIM, label_font_, false, true);
    if (mob_line_->styleSheet() != style) mob_line_->setStyleSheet(style);
}

// Handlers change the members first and then call this; without labels it returns and the members
// wait for create_widget(). For the return, total_cost_ is divided by 100 to bring it to the
// loot's unit: loot 45 against cost 5000 is 45 / 50 * 100, shown as 90.0%. A cost of zero or less
// shows the dash and avoids a division by zero.
void HuntStatsWidget::refresh() {
    if (!mob_line_) return;
    style_mob_line();
    values_[0]->setText(QString::number(kills_));
    values_[1]->setText(QString::fromStdString(format_fixed(damage_dealt_, 2)));
    values_[2]->setText(QString::fromStdString(format_fixed(damage_taken_, 2)));
    values_[3]->setText(QString::fromStdString(format_fixed(loot_, 2) + " PED"));
    // Return as the hunt overlay shows it: the loot against the cost in PED.
    values_[4]->setText(QString::fromStdString(
        total_cost_ > 0 ? format_fixed(loot_ / (total_cost_ / 100) * 100, 1) + "%" : std::string(DASH)));
}

// ---- mob info ----

void MobInfoWidget::setup(const WidgetContext& context) {
    GridWidget::setup(context);
    _subscribe(std::string(EVENT_TARGET_LOCK_UPDATE.name), [this](const Payload& p) { lock_update(p); });
    _subscribe(std::string(EVENT_TARGET_LOCK_LOST.name), [this](const Payload&) { lock_lost(); });
    // Shares the name line with the lock events, and whichever came last is shown. The health bar
    // moves with the lock events only.
    _subscribe(std::string(EVENT_MOB_TARGET_CHANGED.name), [this](const Payload& p) { mob_changed(p); });
}

QWidget* MobInfoWidget::create_widget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    title_ = make_label("Target", box, label_style(C_ACCENT, 11, true));
    layout->addWidget(title_);
    name_ = new QLabel(box);
    name_->setTextFormat(Qt::PlainText);
    name_->setAlignment(Qt::AlignCenter);
    name_->setWordWrap(true);
    layout->addWidget(name_, 1);
    health_ = make_bar(box, bar_height_, false);
    health_->setStyleSheet(bar_style(bar_height_, "transparent", TARGET_GRADIENT));
    layout->addWidget(health_);
    // Going through show_name() sets the text, the idle style and target_ together.
    show_name("No target", false);
    return box;
}

void MobInfoWidget::on_resize(int, int height) {
    if (!title_) return;
    title_->setStyleSheet(label_style(C_ACCENT, font_title(height), true));
    name_font_ = font_value(height);
    // The font size is part of the style, so the name is shown again. Its text is read back from
    // the label, as no member keeps it, and target_ brings back the right style.
    show_name(name_->text().toStdString(), target_);
    // An eighth of the height, held between 6 and 16 pixels: 100 gives 12, 40 gives 6 and 200
    // gives 16.
    bar_height_ = std::clamp(height / 8, 6, 16);
    health_->setFixedHeight(bar_height_);
    health_->setStyleSheet(bar_style(bar_height_, "transparent", TARGET_GRADIENT));
}

// target picks the look: bold for a target, dim italic for none. It is remembered for on_resize(),
// which has to repeat the choice.
void MobInfoWidget::show_name(const std::string& text, bool target) {
    target_ = target;
    if (!name_) return;
    name_->setText(QString::fromStdString(text));
    name_->setStyleSheet(target ? label_style(C_TEXT, name_font_, true) : label_style(C_IDLE, name_font_, false, true));
}

// Name and health are taken independently, so an update with only one of them leaves the other as
// shown.
void MobInfoWidget::lock_update(const Payload& payload) {
    const std::optional<Json> fields = payload_fields(payload);
    if (!fields || !name_) return;
    // A missing key and a null one differ: without the key the old name stays, while a null or
    // empty name shows "Unknown".
    if (fields->contains("mob_name")) {
        // A lock whose name matched no mob carries a null name.
        const std::optional<std::string> text = json_field<std::string>(*fields, "mob_name");
        show_name(text && !text->empty() ? *text : "Unknown", true);
    }
    // Read as a fraction, so 0.42 sets the bar to 42. A missing or null value keeps the last
    // level.
    if (const std::optional<double> hp = json_field<double>(*fields, "hp_pct"))
        health_->setValue(fraction_to_percent(*hp));
}

// health_ is made together with name_, so one check covers both.
void MobInfoWidget::lock_lost() {
    if (!name_) return;
    show_name("No target", false);
    health_->setValue(0);
}

void MobInfoWidget::mob_changed(const Payload& payload) {
    const std::optional<Json> fields = payload_fields(payload);
    if (!fields || !name_) return;
    // Without the key the name stays as it is, unlike in HuntStatsWidget, which falls back to the
    // dash. A null or empty name shows the dash here too, in the style of a target.
    if (!fields->contains("mob_name")) return;
    const std::string name = json_field<std::string>(*fields, "mob_name").value_or("");
    show_name(name.empty() ? DASH : name, true);
}

// ---- player status ----

void PlayerStatusWidget::setup(const WidgetContext& context) {
    GridWidget::setup(context);
    _subscribe(std::string(EVENT_PLAYER_STATUS_UPDATE.name), [this](const Payload& p) { status_update(p); });
    // The payload is not needed: a lost status empties both bars whatever it carries.
    _subscribe(std::string(EVENT_PLAYER_STATUS_LOST.name), [this](const Payload&) { status_lost(); });
}

QWidget* PlayerStatusWidget::create_widget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    title_ = make_label("Player Status", box, label_style(C_ACCENT, 11, true));
    layout->addWidget(title_);

    auto* hp_row = new QHBoxLayout();
    hp_row->setSpacing(6);
    hp_label_ = make_label("HP:", box, label_style("#888888", 10));
    hp_label_->setFixedWidth(28);
    health_ = make_bar(box, 14, true);
    health_->setStyleSheet(bar_style(14, "#ccc", HEALTH_GRADIENT));
    hp_row->addWidget(hp_label_);
    hp_row->addWidget(health_, 1);
    layout->addLayout(hp_row);

    auto* reload_row = new QHBoxLayout();
    reload_row->setSpacing(6);
    reload_label_ = make_label("Reload:", box, label_style("#888888", 10));
    reload_label_->setFixedWidth(46);
    reload_ = make_bar(box, 8, false);
    reload_->setStyleSheet(bar_style(8, "transparent", RELOAD_GRADIENT));
    reload_row->addWidget(reload_label_);
    reload_row->addWidget(reload_, 1);
    layout->addLayout(reload_row);

    // No member keeps this label, so on_resize() leaves it at its font size of 10.
    auto* note = make_label("Requires Player Status detector", box, label_style("#555555", 10, false, true));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);
    return box;
}

void PlayerStatusWidget::on_resize(int width, int height) {
    if (!title_) return;
    title_->setStyleSheet(label_style(C_ACCENT, font_title(height), true));
    const int label_font = font_label(height);
    hp_label_->setStyleSheet(label_style("#888888", label_font));
    reload_label_->setStyleSheet(label_style("#888888", label_font));
    // A sixth of the width but at least 24 pixels. The reload label gets 18 more for its longer
    // text, the same gap as between the starting widths 28 and 46: a tile 300 wide gives 50 and
    // 68.
    const int hp_width = std::max(24, width / 6);
    hp_label_->setFixedWidth(hp_width);
    reload_label_->setFixedWidth(hp_width + 18);
    // The health bar stays the thicker of the two: a height of 90 gives 15 and 10 pixels. The
    // limits keep both visible in a flat tile and slim in a tall one.
    const int health_height = std::clamp(height / 6, 10, 20);
    const int reload_height = std::clamp(height / 9, 6, 14);
    health_->setFixedHeight(health_height);
    health_->setStyleSheet(bar_style(health_height, "#ccc", HEALTH_GRADIENT));
    reload_->setFixedHeight(reload_height);
    reload_->setStyleSheet(bar_style(reload_height, "transparent", RELOAD_GRADIENT));
}

// Both bars are made in create_widget(), so health_ stands for reload_ in the check.
void PlayerStatusWidget::status_update(const Payload& payload) {
    const std::optional<Json> fields = payload_fields(payload);
    if (!fields || !health_) return;
    // A bar whose region is not configured reads null: that bar keeps what it shows.
    if (const std::optional<double> health = json_field<double>(*fields, "health_pct"))
        health_->setValue(fraction_to_percent(*health));
    if (const std::optional<double> reload = json_field<double>(*fields, "reload_pct"))
        reload_->setValue(fraction_to_percent(*reload));
}

// Zero here means that the status is gone, whereas a null reading in status_update() keeps the
// last level.
void PlayerStatusWidget::status_lost() {
    if (!health_) return;
    health_->setValue(0);
    reload_->setValue(0);
}

// ---- the classes ----

GridWidgetClassPtr game_state_widget_class(const std::string& widget_id) {
    // Built once, on the first call, so later lookups of an id find the same class object.
    static const GridWidgetClassPtr classes[] = {
        grid_widget_class_from(QUILLANE_GRID_WIDGET_CLASS(ExchangePriceWidget), nullptr, ""),
        grid_widget_class_from(QUILLANE_GRID_WIDGET_CLASS(HuntStatsWidget), nullptr, ""),
        grid_widget_class_from(QUILLANE_GRID_WIDGET_CLASS(MobInfoWidget), nullptr, ""),
        grid_widget_class_from(QUILLANE_GRID_WIDGET_CLASS(PlayerStatusWidget), nullptr, ""),
    };
    for (const GridWidgetClassPtr& cls : classes)
        if (cls->widget_id == widget_id) return cls;
    // Null tells the caller that the id is none of these built-in widgets.
    return nullptr;
}

}  // namespace quillane
