#pragma once
// The one in-memory hub of notifications. It turns seven inputs into Notification records: globals
// of the own chat log, confirmed globals of the service's feed, trade-channel messages, new trade
// requests, the activity tracker's reminders (all from the bus, on their publishers' threads), and
// the user's notification list and the live streamers of the service (two blocking polls for
// worker threads). It keeps the newest MAX_NOTIFICATIONS and hands each new one to its callbacks.
//
// Until set_live the own-log and feed globals, trade messages and trade requests leave no trace
// (no fingerprint, no cooldown); tracker reminders and the polls work from the start. The first
// reply of each poll only records what already exists.
//
// One mutex guards all mutable state. Every test-then-update is done within one hold of it; it is
// never held across a network call or a callback, and the handlers make no network or disk call.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/event_bus.h"
#include "core/json.h"
#include "notifications/fingerprint_window.h"
#include "notifications/keyword_regex.h"
#include "notifications/notification.h"
#include "notifications/rules_engine.h"

namespace quillane {

class QuillaneClient;
class SharedConfig;
struct AuthState;
struct GlobalEvent;
struct IngestedGlobal;
struct TradeChatMessage;
struct TradeRequest;
struct TrackerNotice;

class NotificationManager {
public:
    static constexpr std::size_t MAX_NOTIFICATIONS = 200;
    static constexpr std::size_t MAX_GLOBAL_FPS = 500;
    static constexpr std::int64_t SERVER_PAGE_SIZE = 20;

    using Callback = std::function<void(const Notification&)>;
    using Clock = std::chrono::system_clock;

    struct Options {
        std::function<Clock::time_point()> clock;  // creation times and trade cooldowns
    };

    // Subscribes its seven handlers to the bus. The client may be absent: both polls then do
    // nothing and everything else works.
    NotificationManager(SharedConfig& config, EventBus& bus, QuillaneClient* client);
    NotificationManager(SharedConfig& config, EventBus& bus, QuillaneClient* client, Options options);
    ~NotificationManager();
    NotificationManager(const NotificationManager&) = delete;
    NotificationManager& operator=(const NotificationManager&) = delete;

    void on_notification(Callback callback);
    // Lets globals, trade chat and trade requests count; the payload is ignored.
    void set_live(const Payload& payload = {});
    bool is_live() const { return live_.load(); }

    // A copy of the first limit notifications, newest first.
    std::vector<Notification> get_notifications(std::size_t limit = 50) const;
    std::size_t get_unread_count() const;
    void mark_read(const std::string& notification_id);
    void mark_all_read();

    void update_rules(std::vector<GlobalNotificationRule> rules);
    void update_trade_ignore(const std::vector<std::string>& names);
    void update_stream_exclude(const std::vector<std::string>& names);
    // Reads the rules, the ignore list and the exclude list from the configuration again.
    void reload_config();

    // One blocking poll each of the service, for a worker thread ("poll-notifs", "poll-streams").
    void poll_server_notifications();
    void poll_streams();

    // Unsubscribes the handlers; safe twice.
    void cleanup();

private:
    struct Draft {
        std::string source;
        std::string title;
        std::string body;
        std::string priority = "normal";
        Json metadata = Json::object();
        std::optional<std::int64_t> server_id;
    };

    void on_own_global(const GlobalEvent& global);
    void on_feed_global(const IngestedGlobal& global);
    void on_trade_chat(const TradeChatMessage& message);
    void on_trade_request(const TradeRequest& request);
    void on_auth_state(const AuthState& state);
    void on_tracker(const TrackerNotice& notice, const char* default_title);

    bool is_self(const std::string& name) const;  // takes mutex_
    void create_notification(Draft draft);
    void warn_unreadable(const char* what, const std::vector<std::string>& entries);

    SharedConfig& config_;
    EventBus& bus_;
    QuillaneClient* client_;
    Options options_;
    RulesEngine rules_;   // guards itself
    KeywordRegex regex_;  // guards itself
    std::atomic<bool> live_{false};

    mutable std::mutex mutex_;                // guards everything below
    std::deque<Notification> notifications_;  // newest first
    FingerprintWindow fingerprints_{MAX_GLOBAL_FPS};
    std::unordered_map<std::string, Clock::time_point> cooldowns_;  // "sender\x1fkey", both lower-cased
    static constexpr std::size_t COOLDOWN_SWEEP_FROM = 4096;
    std::size_t cooldown_prune_at_ = COOLDOWN_SWEEP_FROM;
    std::unordered_set<std::string> trade_ignore_;
    std::unordered_set<std::string> stream_exclude_;
    std::set<std::optional<std::int64_t>> seen_server_ids_;
    bool server_first_reply_ = false;
    std::set<std::string> known_live_;  // creator ids as JSON text
    bool streams_first_reply_ = false;
    std::optional<std::string> eu_name_;
    std::vector<Callback> callbacks_;
    std::set<std::string> warned_entries_;  // unreadable stored entries already logged
    std::vector<std::pair<std::string, SubscriptionId>> subscriptions_;
};

}  // namespace quillane
