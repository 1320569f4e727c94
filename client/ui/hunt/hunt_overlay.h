#pragma once
// The running hunt session over the game (development builds): a session timer, the encounters
// still alive, and the session's kills, loot, cost and return. It shows itself when a session
// starts and hides itself when the session stops or times out; the overlay manager keeps it to
// the game's visibility in between. Its place is saved under "hunt_overlay_position".
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QTimer>

#include "core/payload.h"
#include "hunt/hunt_clock.h"
#include "overlay/overlay_widget.h"

class QLabel;
class QVBoxLayout;

namespace quillane {

class AppSignals;
struct HuntSessionSummary;

class HuntOverlay : public OverlayWidget {
    Q_OBJECT

public:
    static constexpr const char* POSITION_KEY = "hunt_overlay_position";
    static constexpr const char* GOOD_RETURN_COLOR = "#4ec9b0";  // 100 % and more
    static constexpr const char* POOR_RETURN_COLOR = "#ff6b6b";

    // utc_now: the clock the session timer counts on; platform: as OverlayWidget's.
    HuntOverlay(AppSignals& app_signals, SharedConfig& config, const std::string& config_path, OverlayManager* manager,
                HuntClock utc_now = system_hunt_clock(), PlatformBackend* platform = nullptr);

    // Redraws the timer from the session's start; what the tick timer runs every second.
    void tick();

    QLabel* timer_label() const { return timer_; }
    QLabel* kills_label() const { return kills_; }
    QLabel* loot_label() const { return loot_; }
    QLabel* cost_label() const { return cost_; }
    QLabel* return_label() const { return return_; }
    // The encounter lines now shown, in order (the lines being deleted are not among them).
    std::vector<QLabel*> encounter_labels() const { return encounter_labels_; }
    bool ticking() const { return ticker_.isActive(); }
    // Whether a summary waits for the end of the turn, and the summaries drawn so far.
    bool redraw_waiting() const { return redraw_timer_.isActive(); }
    std::size_t redraws() const { return redraws_; }

private:
    void on_session_started(const Payload& payload);
    void on_session_ended(const Payload& payload);
    void on_session_updated(const Payload& payload);
    void draw_summary(const HuntSessionSummary& summary);

    HuntClock now_;
    std::optional<HuntTime> session_start_;
    QTimer ticker_;
    QTimer redraw_timer_;     // the newest summary, at the end of the turn
    Payload latest_summary_;  // the newest summary not drawn yet
    std::size_t redraws_ = 0;
    QLabel* timer_ = nullptr;
    QVBoxLayout* encounters_ = nullptr;
    std::vector<QLabel*> encounter_labels_;
    QLabel* kills_ = nullptr;
    QLabel* loot_ = nullptr;
    QLabel* cost_ = nullptr;
    QLabel* return_ = nullptr;
};

}  // namespace quillane
