/*
 * Ties the overlays' visibility and the keyboard hook to the state of the game window. Each timer
 * tick collects the visible overlay ids on the GUI thread, sends probe() to the desktop queue and
 * brings its answer back to apply_answer(), which shows or hides widgets when the focus state
 * flips. The hook is installed and removed on the queue's thread, while the widget lists, the
 * counters and the focus flags belong to the GUI thread. Configuration changes take both ways:
 * opacity and bindings at once, the hook's keys through the queue.
 */
#include "overlay/overlay_manager.h"

#include "core/config.h"
#include "core/events.h"
#include "core/logging.h"
#include "overlay/overlay_desktop_queue.h"
#include "overlay/overlay_widget.h"
#include "platform/game_window.h"
#include "platform/platform.h"

namespace quillane {
namespace {

const Logger& log() { return get_logger("OverlayManager"); }

// The key combinations of the overlay hotkey table: the keys a hook that sees only what it grabs
// (X11) must grab.
std::vector<std::string> overlay_hook_keys(const AppConfig& config) {
    std::vector<std::string> keys;
    for (const OverlayAction& action : overlay_actions()) {
        if (!action.hotkey) continue;
        const std::string& combination = config.*action.hotkey;
        if (!combination.empty()) keys.push_back(combination);
    }
    return keys;
}

}  // namespace

OverlayManager::OverlayManager(SharedConfig& config, EventBus* event_bus, QObject* parent, PlatformBackend* platform)
    : QObject(parent),
      config_(config),
      bus_(event_bus),
      platform_(platform ? *platform : backend()),
      hotkeys_(platform_, [this](const char* id) { emit hotkey_pressed(QString::fromLatin1(id)); }),
      desktop_(std::make_unique<OverlayDesktopQueue>("overlay-focus")) {
    const AppConfig values = config_.snapshot();
    hotkeys_.rebuild(values);
    hook_ = make_key_hook([this](const KeyHookEvent& event) { return hotkeys_.handle(event); });
    // The configuration is captured by value, because the task runs later on another thread and
    // must not depend on the constructor's local.
    ask_desktop([this, values] {
        set_hook_keys(values);
        platform_.preinit_hotkeys();
    });
    timer_.setInterval(OVERLAY_FOCUS_POLL_MS);
    connect(&timer_, &QTimer::timeout, this, &OverlayManager::poll_focus);
    if (bus_) {
        config_subscription_ = bus_->subscribe(EVENT_CONFIG_CHANGED, [this](const SharedConfig& changed) {
            // Publishers are GUI code; a publication from elsewhere still changes windows only on
            // the GUI thread.
            QMetaObject::invokeMethod(
                this, [this, &changed] { on_config_changed(changed); }, Qt::AutoConnection);
        });
    }
}

OverlayManager::~OverlayManager() {
    stop();
    if (bus_) bus_->unsubscribe(EVENT_CONFIG_CHANGED, config_subscription_);
}

void OverlayManager::start_focus_polling() {
    // The enabled setting is read at this call only; on_config_changed() leaves the timer as it
    // is.
    if (timer_.isActive() || !platform_.supports_focus_detection() || !config_.get(&AppConfig::overlay_enabled)) return;
    timer_.start();
}

void OverlayManager::stop() {
    timer_.stop();
    ask_desktop([this] { unregister_hotkey(); });
}

void OverlayManager::ask_desktop(std::function<void()> task, std::function<void()> done) {
    // Both counters change on the GUI thread alone, so they need no lock. After three questions
    // and two answers they stand at 3 and 2, and desktop_idle() is false until the last answer is
    // delivered.
    ++asked_;
    desktop_->post([this, task = std::move(task), done = std::move(done)] {
        try {
            task();
        } catch (...) {
            // Each task catches what it expects; the answer must come back all the same.
        }
        // Having the manager as context object makes Qt run the answer on its thread and drop it
        // if the manager is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, done] {
                ++answered_;
                if (done) done();
            },
            Qt::QueuedConnection);
    });
}

void OverlayManager::register_overlay(OverlayWidget* widget) {
    // A second registration changes nothing, so the widget keeps its place in the order and is not
    // shown or listed twice.
    if (std::find(widgets_.begin(), widgets_.end(), widget) == widgets_.end()) widgets_.push_back(widget);
}

void OverlayManager::unregister_overlay(OverlayWidget* widget) {
    widgets_.erase(std::remove(widgets_.begin(), widgets_.end(), widget), widgets_.end());
    bool changed = false;
    // A widget can stand under several native ids if its window was created anew, so the search
    // does not end at the first hit. A leftover entry would keep a dead pointer and let its id
    // count as an overlay in handle().
    for (auto it = overlay_windows_.begin(); it != overlay_windows_.end();) {
        if (it->second == widget) {
            it = overlay_windows_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed) {
        std::set<WindowId> ids;
        for (const auto& [id, w] : overlay_windows_) ids.insert(id);
        hotkeys_.set_overlay_ids(std::move(ids));
    }
}

void OverlayManager::toggle_user_visible() {
    // The user's choice is kept even while the game is out of sight; set_game_focused() reads it
    // when the game returns.
    user_visible_ = !user_visible_;
    if (!user_visible_) {
        for (auto* w : widgets_)
            if (w->isVisible()) w->hide();
    } else if (game_focused_) {
        // Window ids are not recorded here as show_all() does; the next poll_focus() picks them up
        // from the visible widgets.
        for (auto* w : widgets_)
            if (w->wants_visible()) w->show_overlay();
    }
}

std::vector<OverlayRect> OverlayManager::get_snap_targets(const OverlayWidget* exclude) const {
    std::vector<OverlayRect> targets;
    for (auto* w : widgets_) {
        if (w == exclude || !w->isVisible()) continue;
        QRect g = w->geometry();
        targets.push_back(OverlayRect{g.x(), g.y(), g.width(), g.height()});
    }
    return targets;
}

std::vector<OverlayRect> OverlayManager::get_placement_targets(const OverlayWidget* exclude) const {
    std::vector<OverlayRect> targets;
    for (auto* w : widgets_) {
        // An overlay with an empty position key is left out here, though get_snap_targets() still
        // offers it.
        if (w == exclude || !w->isVisible() || w->position_key().empty()) continue;
        QRect g = w->geometry();
        targets.push_back(OverlayRect{g.x(), g.y(), g.width(), g.height()});
    }
    return targets;
}

void OverlayManager::remember_overlay_id(WindowId id, OverlayWidget* widget) {
    if (id == 0) return;
    auto [it, inserted] = overlay_windows_.insert_or_assign(id, widget);
    (void)it;
    // An id already known may get a new owner, but the set of ids stays the same, so the hotkeys
    // need no new copy.
    if (inserted) {
        std::set<WindowId> ids;
        for (const auto& [known, w] : overlay_windows_) ids.insert(known);
        hotkeys_.set_overlay_ids(std::move(ids));
    }
}

void OverlayManager::set_game_focused(bool focused) {
    // Polls repeat the same answer many times; acting on a change alone keeps them from showing
    // widgets and emitting the signal at every tick.
    if (focused == game_focused_) return;
    game_focused_ = focused;
    if (focused) {
        if (user_visible_) show_all();
    } else {
        hide_all();
    }
    emit game_focus_changed(focused);
}

void OverlayManager::show_all() {
    // The loop walks a copy, because showing a widget may run code that registers or unregisters
    // one and would invalidate iterators into widgets_.
    for (auto* w : std::vector<OverlayWidget*>(widgets_)) {
        if (!w->wants_visible()) continue;
        w->show_overlay();
        remember_overlay_id(static_cast<WindowId>(w->winId()), w);
    }
}

void OverlayManager::hide_all() {
    for (auto* w : std::vector<OverlayWidget*>(widgets_))
        if (w->isVisible()) w->hide();
}

bool OverlayManager::poll_focus() {
    // One poll is out at a time, so slow queries drop ticks instead of piling up. If an answer
    // takes 1.2 s, the ticks at 0.5 s and 1.0 s start nothing and the one at 1.5 s asks again.
    if (poll_out_) return false;
    // Which overlays are up is the GUI thread's knowledge; the desktop is asked elsewhere.
    std::set<WindowId> visible_overlays;
    for (auto* w : widgets_) {
        if (!w->isVisible()) continue;
        auto id = static_cast<WindowId>(w->winId());
        visible_overlays.insert(id);
        remember_overlay_id(id, w);
    }
    poll_out_ = true;
    // Both lambdas share this object: the queue's thread fills it, and the GUI thread reads it
    // only after the queued call, so the two never touch it at once.
    auto answer = std::make_shared<FocusAnswer>();
    ask_desktop([this, answer, visible_overlays] { *answer = probe(visible_overlays); },
                [this, answer] {
                    poll_out_ = false;
                    apply_answer(*answer);
                });
    return true;
}

OverlayManager::FocusAnswer OverlayManager::probe(const std::set<WindowId>& visible_overlays) {
    FocusAnswer answer;
    try {
        const WindowId foreground = platform_.get_foreground_window_id();
        // The default kind, NoForeground, is returned, which leaves the overlays and the hook as
        // they were.
        if (foreground == 0) return answer;

        if (visible_overlays.count(foreground)) {
            // The user is typing into an overlay or dragging one: the game still counts as seen.
            answer.kind = FocusAnswer::Kind::OverlayInFront;
            set_hotkeys_active(true);
            return answer;
        }

        // The window found last is kept while it is visible, so the search by title runs only when
        // there is none or it has gone.
        if (game_window_ == 0 || !platform_.is_window_visible(game_window_))
            game_window_ = platform_.find_window_by_title_prefix(GAME_TITLE_PREFIX).value_or(0);
        if (game_window_ == 0) {
            answer.kind = FocusAnswer::Kind::NoGame;
            set_hotkeys_active(false);
            return answer;
        }

        const bool in_front = foreground == game_window_;
        answer.kind = FocusAnswer::Kind::Game;
        // The occlusion query is skipped when the game is in front. Otherwise it gets the overlay
        // ids, so that the program's own windows can be told from those of others.
        answer.visible = in_front || !platform_.is_window_occluded(game_window_, visible_overlays);
        // Seen and in front are different things: with the game uncovered on a second screen and a
        // browser in front, the overlays stay up but the hook is removed.
        set_hotkeys_active(in_front);

        if (hotkey_registered_) {
            // Only polls that reach this point with the hook installed count. One that finds an
            // overlay in front returned earlier and neither advances nor resets the counter.
            if (++hook_refresh_counter_ >= OVERLAY_HOOK_REFRESH_POLLS) {
                hook_refresh_counter_ = 0;
                unregister_hotkey();
                register_hotkey();
            }
        } else {
            hook_refresh_counter_ = 0;
        }
    } catch (const std::exception& e) {
        // A failing desktop query ends this poll; the next one starts afresh.
        answer = FocusAnswer{FocusAnswer::Kind::Failed, false, e.what()};
    } catch (...) {
        answer = FocusAnswer{FocusAnswer::Kind::Failed, false, "unknown error"};
    }
    return answer;
}

// NoForeground and Failed do not touch the focus state, so a single bad poll does not make the
// overlays flicker.
void OverlayManager::apply_answer(const FocusAnswer& answer) {
    switch (answer.kind) {
        case FocusAnswer::Kind::NoForeground: break;
        case FocusAnswer::Kind::OverlayInFront: set_game_focused(true); break;
        case FocusAnswer::Kind::NoGame: set_game_focused(false); break;
        case FocusAnswer::Kind::Game: set_game_focused(answer.visible); break;
        case FocusAnswer::Kind::Failed: note_poll_failure(answer.error); break;
    }
}

void OverlayManager::note_poll_failure(const std::string& what) {
    const auto now = now_();
    // With a failure every 500 ms, the first is logged at 0 s, the 19 from 0.5 s to 9.5 s are
    // counted, and the one at 10 s is logged with that 19.
    if (last_failure_log_ && now - *last_failure_log_ < OVERLAY_POLL_FAILURE_LOG_INTERVAL) {
        ++unlogged_failures_;
        return;
    }
    if (unlogged_failures_ > 0) {
        log().debug("Focus poll failed: {} ({} more failed polls since the last report)", what, unlogged_failures_);
    } else {
        log().debug("Focus poll failed: {}", what);
    }
    last_failure_log_ = now;
    unlogged_failures_ = 0;
}

void OverlayManager::set_hotkeys_active(bool active) {
    // The setting overrides the caller, so switching hotkeys off also removes a hook that is
    // already installed.
    if (!config_.get(&AppConfig::hotkeys_enabled)) active = false;
    if (active && !hotkey_registered_) {
        register_hotkey();
    } else if (!active && hotkey_registered_) {
        unregister_hotkey();
    }
}

void OverlayManager::register_hotkey() {
    if (!platform_.supports_global_hotkeys() || hotkey_registered_) return;
    // Scan codes left from an earlier hook may have had their key-up while nothing listened; kept,
    // they would swallow a later, unrelated key-up. They go before the new hook can deliver
    // events.
    hotkeys_.clear_suppressed();
    try {
        // A false result or an exception leaves the flag false, so the next poll that wants the
        // hotkeys active tries again.
        hotkey_registered_ = platform_.register_hotkey_hook(hook_);
    } catch (const std::exception& e) {
        log().warning("Failed to register hotkeys: {}", e.what());
        hotkey_registered_ = false;
    }
}

void OverlayManager::unregister_hotkey() {
    if (!hotkey_registered_) return;
    try {
        platform_.unregister_hotkey_hook(hook_);
    } catch (...) {
        // A hook that will not go away is the platform's concern; ours counts as removed.
    }
    hotkey_registered_ = false;
}

void OverlayManager::on_config_changed(const SharedConfig& config) {
    AppConfig values = config.snapshot();
    for (auto* w : widgets_) w->setWindowOpacity(values.overlay_opacity);
    emit opacity_changed(values.overlay_opacity);
    hotkeys_.rebuild(values);
    ask_desktop([this, values] {
        set_hook_keys(values);
        // Only removal is done here; after hotkeys are enabled, the next poll that finds the game
        // or an overlay in front installs the hook.
        if (!values.hotkeys_enabled) unregister_hotkey();
    });
}

void OverlayManager::set_hook_keys(const AppConfig& config) { platform_.set_hook_keys(overlay_hook_keys(config)); }

}  // namespace quillane
