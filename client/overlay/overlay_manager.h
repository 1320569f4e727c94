#pragma once
// The one object that decides when the always-on-top overlays may be seen: while the game window
// is in front, or no real application window covers it. It polls the desktop through the platform
// backend every OVERLAY_FOCUS_POLL_MS, shows the overlays whose intent is set and hides all of them
// when the answer changes, owns the keyboard hook of the overlay actions' hotkeys while the game has
// the keyboard, and re-applies opacity and hotkeys when the configuration changes. Lives on the
// GUI thread, which never asks the desktop itself: the poll's questions, the hook's installing
// and removal and the keys it must see go to the manager's thread "overlay-focus", whose answers
// come back queued. The key handler runs on the platform's hook thread.
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/event_bus.h"
#include "overlay/overlay_geometry.h"
#include "overlay/overlay_hotkeys.h"
#include "platform/platform_backend.h"

namespace quillane {

class OverlayDesktopQueue;
class OverlayWidget;
class SharedConfig;

inline constexpr int OVERLAY_FOCUS_POLL_MS = 500;
// Polls with the game in front after which the hook is installed afresh (one minute).
inline constexpr int OVERLAY_HOOK_REFRESH_POLLS = 120;
// A failing desktop query is logged (debug) once, then at most once in this time with a count.
inline constexpr std::chrono::seconds OVERLAY_POLL_FAILURE_LOG_INTERVAL{10};

class OverlayManager : public QObject {
    Q_OBJECT
public:
    // platform: the backend to ask; the process's own when null.
    explicit OverlayManager(SharedConfig& config, EventBus* event_bus = nullptr, QObject* parent = nullptr,
                            PlatformBackend* platform = nullptr);
    ~OverlayManager() override;

    // Starts the poll when focus detection exists and overlays are enabled; once.
    void start_focus_polling();
    // Stops the poll and removes the keyboard hook.
    void stop();

    void register_overlay(OverlayWidget* widget);
    void unregister_overlay(OverlayWidget* widget);

    bool game_focused() const { return game_focused_; }
    void toggle_user_visible();

    // Geometries of the visible registered overlays other than exclude, in registration order.
    std::vector<OverlayRect> get_snap_targets(const OverlayWidget* exclude) const;
    // The same, without overlays that keep no place of their own (the scan highlight over the whole
    // game): the overlays a newly shown one must not cover.
    std::vector<OverlayRect> get_placement_targets(const OverlayWidget* exclude) const;
    static std::pair<int, int> snap_position(int x, int y, int w, int h, const std::vector<OverlayRect>& targets) {
        return quillane::snap_position(x, y, w, h, targets);
    }

    PlatformBackend& platform() const { return platform_; }
    bool hotkey_registered() const { return hotkey_registered_.load(); }
    bool polling() const { return timer_.isActive(); }

    // Starts one poll of the desktop, answered on the GUI thread once the manager's thread has
    // asked; false (and nothing started) while the previous poll is still out. The timer calls it,
    // tests call it directly.
    bool poll_focus();
    // Whether every question handed to the manager's thread has been answered on the GUI thread.
    bool desktop_idle() const { return asked_ == answered_; }
    // The clock of the failed-poll log's rate limit (default: the steady clock).
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
    void set_clock(SteadyNow now) { now_ = std::move(now); }

signals:
    // The combination of an overlay action was pressed over the game or an overlay: id is the
    // action's row in the overlay actions table ("map"). Emitted on the hook's thread, so it
    // reaches GUI-thread receivers queued.
    void hotkey_pressed(const QString& id);
    void game_focus_changed(bool focused);
    void opacity_changed(double opacity);

private:
    // What one poll found, asked on the manager's thread.
    struct FocusAnswer {
        enum class Kind { NoForeground, OverlayInFront, NoGame, Game, Failed };
        Kind kind = Kind::NoForeground;
        bool visible = false;  // Game: the game counts as seen
        std::string error;     // Failed
    };

    void on_config_changed(const SharedConfig& config);
    // Runs task on the manager's thread, then done on the GUI thread.
    void ask_desktop(std::function<void()> task, std::function<void()> done = {});
    // On the manager's thread.
    FocusAnswer probe(const std::set<WindowId>& visible_overlays);
    void apply_answer(const FocusAnswer& answer);
    void set_game_focused(bool focused);
    void show_all();
    void hide_all();
    // On the manager's thread.
    void set_hotkeys_active(bool active);
    void register_hotkey();
    void unregister_hotkey();
    void set_hook_keys(const AppConfig& config);
    void remember_overlay_id(WindowId id, OverlayWidget* widget);
    void note_poll_failure(const std::string& what);

    SharedConfig& config_;
    EventBus* bus_;
    PlatformBackend& platform_;
    SubscriptionId config_subscription_{};

    std::vector<OverlayWidget*> widgets_;
    bool game_focused_ = false;
    bool user_visible_ = true;
    std::map<WindowId, OverlayWidget*> overlay_windows_;
    bool poll_out_ = false;       // a poll is asked and not answered yet
    std::uint64_t asked_ = 0;     // questions handed to the manager's thread
    std::uint64_t answered_ = 0;  // ... and answered on the GUI thread

    // The manager's thread's own: the game window as last found and the hook's state.
    WindowId game_window_ = 0;
    std::atomic<bool> hotkey_registered_{false};
    int hook_refresh_counter_ = 0;
    SteadyNow now_ = [] { return std::chrono::steady_clock::now(); };
    std::optional<std::chrono::steady_clock::time_point> last_failure_log_;
    int unlogged_failures_ = 0;  // failed polls since the last logged one
    OverlayHotkeys hotkeys_;
    KeyHook hook_;
    QTimer timer_;
    std::unique_ptr<OverlayDesktopQueue> desktop_;  // last: its thread uses everything above
};

}  // namespace quillane
