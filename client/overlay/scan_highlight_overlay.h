#pragma once
// A debugging aid drawn over the game: one transparent, click-through, always-on-top window over
// the whole virtual desktop that paints what the screen readers see. The skill scanner's read
// rows (green, with check marks) and its table, and while scan_overlay_debug is on the SKILLS
// title match with its regions, columns and bars, the target lock, the market price windows with
// their cells, the player status regions and, in development builds with radar_enabled, the radar.
//
// Bus callbacks only hand the payload to the GUI thread through a guarded reference, so a payload
// posted after stop() is dropped. Every payload field is read by name through a soft accessor: a
// missing or mistyped field draws nothing for that item. stop() ends the subscriptions and the
// timers; the creator deletes the overlay after it.
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/event_bus.h"
#include "core/json.h"
#include "overlay/overlay_widget.h"

class QPainter;

namespace quillane {

class PlatformBackend;

inline constexpr int FOCUS_POLL_MS = 500;
inline constexpr int AUTO_HIDE_DELAY_MS = 3000;

// A market cell's value as drawn: "—" without a value, a text value as it is, sales in M, k,
// four significant digits or scientific notation, markup with "%" (percent mode) or "+".
std::string format_cell_value(const Json& value, bool sales, const std::string& markup_mode);
// A cell's confidence as a whole percentage, with the worst character in quotes below 0.95.
std::string cell_confidence_text(double confidence, const std::optional<std::string>& worst_char);

class ScanHighlightOverlay : public OverlayWidget {
    Q_OBJECT

public:
    // platform: for click-through and, without a manager, the focus poll; the process's own when null.
    ScanHighlightOverlay(SharedConfig& config, EventBus& event_bus, OverlayManager* manager,
                         PlatformBackend* platform = nullptr);
    ~ScanHighlightOverlay() override;

    void set_debug(bool debug);
    void stop();

    // What the overlay holds (tests).
    bool game_focused() const { return focused_; }
    bool has_regions() const { return regions_.has_value(); }
    std::size_t matched_row_count() const { return rows_.size(); }
    std::size_t market_window_count() const { return markets_.size(); }
    bool radar_subscribed() const { return !radar_tokens_.empty(); }
    bool hide_timer_active() const { return hide_timer_.isActive(); }
    // One focus poll now.
    void poll_focus();

protected:
    void paintEvent(QPaintEvent* event) override;
    void save_position() override {}

private:
    void subscribe_all();
    void forward(const Json& payload, void (ScanHighlightOverlay::*handler)(const Json&));
    template <class E>
    SubscriptionId subscribe_json(const E& event, void (ScanHighlightOverlay::*handler)(const Json&));

    void on_regions(const Json& payload);
    void on_row(const Json& payload);
    void on_page_changed(const Json&);
    void on_overlays_hide(const Json&);
    void on_complete(const Json&);
    void on_template(const Json& payload);
    void on_target_lock(const Json& payload);
    void on_market(const Json& payload);
    void on_player_status(const Json& payload);
    void on_active_tool(const Json& payload);
    void on_radar(const Json& payload);
    void on_radar_debug(const Json& payload);
    void on_target_lost(const Json&);
    void on_market_lost(const Json&);
    void on_player_lost(const Json&);
    void on_radar_lost(const Json&);
    void on_config_changed(const Json&);

    void set_radar_subscribed(bool on);
    bool has_detector_data() const;
    bool has_content() const;
    void show_if_focused();
    void hide_if_empty();
    void drop_scan();
    void note_game_origin(const Json& payload);

    void paint_rows(QPainter& p) const;
    void paint_template(QPainter& p) const;
    void paint_target_lock(QPainter& p) const;
    void paint_market(QPainter& p, const Json& window) const;
    void paint_player_status(QPainter& p) const;
    void paint_radar(QPainter& p) const;

    EventBus& bus_;
    PlatformBackend& platform_;
    std::vector<std::pair<std::string, SubscriptionId>> tokens_;
    std::vector<std::pair<std::string, SubscriptionId>> radar_tokens_;
    bool stopped_ = false;

    bool debug_ = false;
    bool radar_flag_ = false;
    bool focused_ = false;
    QPoint physical_origin_{0, 0};
    std::optional<Json> regions_;
    std::vector<Json> rows_;
    std::optional<Json> target_lock_, template_, player_status_, active_tool_, radar_, radar_circle_;
    std::vector<Json> markets_;
    std::int64_t tick_seq_ = 0;
    bool recalibrate_ = false;
    std::optional<std::pair<int, int>> last_origin_;
    double last_dpr_ = 1.0;
    QTimer focus_timer_;
    QTimer hide_timer_;
};

}  // namespace quillane
