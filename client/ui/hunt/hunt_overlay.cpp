#include "ui/hunt/hunt_overlay.h"

#include <chrono>
#include <cmath>
#include <utility>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "hunt/hunt_session.h"
#include "ui/hunt/hunt_view_texts.h"
#include "ui/shell/app_signals.h"

namespace quillane {

namespace {

constexpr int TICK_MS = 1000;
constexpr const char* NO_RETURN = "\u2014";  // an em dash: no cost, no return
// The container's style sheet reaches every child: each label sets its own background and padding.
constexpr const char* LABEL_STYLE = "background: transparent; padding: 0px; color: %1; font-size: %2px;%3";

QLabel* styled_label(const QString& text, const char* color, int pixel_size, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QString(LABEL_STYLE).arg(color).arg(pixel_size).arg(bold ? " font-weight: bold;" : ""));
    return label;
}

// The timer's font: Consolas where it exists, else the desktop's fixed-width family.
QFont timer_font() {
    QFont font("Consolas");
    font.setStyleHint(QFont::Monospace);
    if (!QFontInfo(font).fixedPitch()) font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    return font;
}

// 00:07:45; the hours keep growing past 99.
std::string elapsed_text(double seconds) {
    const auto whole = static_cast<std::int64_t>(std::min(std::max(std::trunc(seconds), 0.0), 9.0e15));
    return fmt::format("{:02}:{:02}:{:02}", whole / 3600, whole % 3600 / 60, whole % 60);
}

// One alive encounter's line; the mob name comes from the chat log or the screen and is escaped.
QString encounter_line(const AliveEncounterInfo& e) {
    const QString mob = QString::fromStdString(e.mob_name.empty() ? "?" : e.mob_name).toHtmlEscaped();
    const QString damage = QString::fromStdString(hunt_view::fixed(e.damage_dealt, 0));
    const QString head = e.is_active ? QString("<span style=\"color:#00ccff;\">\u25b8 %1</span>").arg(mob)
                                     : QString(
                                           "<span style=\"color:#888888;\">%1</span> "
                                           "<span style=\"color:#666;\">[idle]</span>")
                                           .arg(mob);
    return head + QString("&nbsp;&nbsp;<span style=\"color:#aaa; font-size:9px;\">%1 dmg</span>").arg(damage);
}

}  // namespace

HuntOverlay::HuntOverlay(AppSignals& app_signals, SharedConfig& config, const std::string&, OverlayManager* manager,
                         HuntClock utc_now, PlatformBackend* platform)
    : OverlayWidget(config, POSITION_KEY, manager, platform), now_(std::move(utc_now)) {
    auto* layout = new QVBoxLayout(container());
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(2);
    container()->setMinimumWidth(240);

    auto* title_row = new QHBoxLayout();
    title_row->addWidget(styled_label("Hunt Tracker", "#00ccff", 12, true, container()));
    title_row->addStretch(1);
    timer_ = styled_label("", "#aaaaaa", 10, false, container());
    // The style sheet's font size would override the family: the timer's font is set whole.
    timer_->setStyleSheet("background: transparent; padding: 0px; color: #aaaaaa;");
    timer_->setFont(timer_font());
    title_row->addWidget(timer_);
    layout->addLayout(title_row);

    encounters_ = new QVBoxLayout();
    encounters_->setContentsMargins(0, 4, 0, 4);
    encounters_->setSpacing(1);
    layout->addLayout(encounters_);

    auto* separator = new QFrame(container());
    separator->setFixedHeight(1);
    separator->setStyleSheet("background: rgba(255, 255, 255, 30); border: none; padding: 0px;");
    layout->addWidget(separator);

    const std::pair<const char*, QLabel**> rows[] = {
        {"Kills:", &kills_}, {"Loot:", &loot_}, {"Cost:", &cost_}, {"Return:", &return_}};
    const char* first_values[] = {"0", "0.00 PED", "0.00 PED", NO_RETURN};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        auto* row = new QHBoxLayout();
        QLabel* name = styled_label(rows[i].first, "#aaaaaa", 10, false, container());
        name->setFixedWidth(50);
        QLabel* value = styled_label(QString::fromUtf8(first_values[i]), "#ffffff", 10, true, container());
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(name);
        row->addWidget(value, 1);
        layout->addLayout(row);
        *rows[i].second = value;
    }

    ticker_.setInterval(TICK_MS);
    connect(&ticker_, &QTimer::timeout, this, &HuntOverlay::tick);
    redraw_timer_.setSingleShot(true);
    redraw_timer_.setInterval(0);
    connect(&redraw_timer_, &QTimer::timeout, this, [this] {
        const Payload latest = std::exchange(latest_summary_, Payload());
        if (const auto* summary = latest.get<HuntSessionSummary>()) draw_summary(*summary);
    });
    connect(&app_signals, &AppSignals::hunt_session_started, this, &HuntOverlay::on_session_started);
    connect(&app_signals, &AppSignals::hunt_session_stopped, this, &HuntOverlay::on_session_ended);
    // The engine ends an idle session without a stop event.
    connect(&app_signals, &AppSignals::session_auto_timeout, this, &HuntOverlay::on_session_ended);
    connect(&app_signals, &AppSignals::hunt_session_updated, this, &HuntOverlay::on_session_updated);
    hide();
}

void HuntOverlay::tick() {
    if (!session_start_) return;
    timer_->setText(QString::fromStdString(elapsed_text(seconds_between(*session_start_, now_()))));
}

void HuntOverlay::on_session_started(const Payload&) {
    // The timer counts from this signal's arrival, not from the session's recorded start.
    session_start_ = now_();
    tick();
    ticker_.start();
    set_wants_visible(true);
}

void HuntOverlay::on_session_ended(const Payload&) {
    ticker_.stop();
    timer_->clear();
    session_start_.reset();
    set_wants_visible(false);
}

void HuntOverlay::on_session_updated(const Payload& payload) {
    // Summaries come with every combat line, many in one turn of the event loop during a pass
    // over the chat log: the newest of the turn is drawn once, at its end.
    if (!payload.get<HuntSessionSummary>()) return;
    latest_summary_ = payload;
    if (!redraw_timer_.isActive()) redraw_timer_.start();
}

void HuntOverlay::draw_summary(const HuntSessionSummary& summary_ref) {
    const HuntSessionSummary* summary = &summary_ref;
    ++redraws_;
    const double loot = summary->totals.loot_total;
    const double cost_ped = summary->totals.cost / 100.0;
    kills_->setText(QString::number(summary->totals.kill_count));
    loot_->setText(QString::fromStdString(hunt_view::fixed(loot, 2) + " PED"));
    // No cost is an unknown one (nothing prices the shots), not a free hunt.
    cost_->setText(cost_ped > 0.0 ? QString::fromStdString(hunt_view::fixed(cost_ped, 2) + " PED")
                                  : QString::fromUtf8(NO_RETURN));
    const double pct = cost_ped > 0.0 ? loot / cost_ped * 100.0 : 0.0;
    return_->setText(cost_ped > 0.0 ? QString::fromStdString(hunt_view::fixed(pct, 1) + "%")
                                    : QString::fromUtf8(NO_RETURN));
    // A style sheet set again re-polishes the label even when it is the same; updates come with
    // every combat line, and the colour changes only when the return crosses 100 %.
    const char* colour = cost_ped <= 0.0 ? "#ffffff" : pct >= 100.0 ? GOOD_RETURN_COLOR : POOR_RETURN_COLOR;
    const QString style = QString(LABEL_STYLE).arg(colour).arg(10).arg(" font-weight: bold;");
    if (return_->styleSheet() != style) return_->setStyleSheet(style);

    // Updates come with every combat line: the lines are rewritten in place, and only lines
    // beyond the alive encounters go.
    const std::size_t alive = summary->alive_encounters ? summary->alive_encounters->size() : 0;
    while (encounter_labels_.size() > alive) {
        QLabel* label = encounter_labels_.back();
        encounter_labels_.pop_back();
        encounters_->removeWidget(label);
        label->hide();
        label->deleteLater();
    }
    for (std::size_t i = 0; i < alive; ++i) {
        const QString line = encounter_line((*summary->alive_encounters)[i]);
        if (i < encounter_labels_.size()) {
            if (encounter_labels_[i]->text() != line) encounter_labels_[i]->setText(line);
            continue;
        }
        auto* label = new QLabel(line, container());
        label->setTextFormat(Qt::RichText);
        label->setStyleSheet("background: transparent; padding: 0px; font-size: 10px;");
        encounters_->addWidget(label);
        encounter_labels_.push_back(label);
    }
}

}  // namespace quillane
