/*
 * Turns bus events and polled service replies into notifications. Each source filters its input,
 * builds a draft and passes it to create_notification, which stamps it, puts it at the front of a
 * bounded list and calls the registered callbacks. Globals, trade chat and trade requests are
 * dropped until set_live is called; tracker notices and the two polls do not wait for it. Each
 * poll uses its first usable reply only as a baseline of what is already known. mutex_ guards the
 * list, callbacks and filter state, and is released before callbacks, logging and bus calls.
 */
#include "notifications/notification_manager.h"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "api/quillane_client.h"
#include "auth/auth_events.h"
#include "chat_parser/chat_events.h"
#include "core/config.h"
#include "core/error_text.h"
#include "core/events.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/text_format.h"
#include "ingestion/ingestion_events.h"
#include "notifications/text_match.h"
#include "notifications/trade_keyword.h"

namespace quillane {
namespace {

const Logger& manager_log() { return get_logger("Notifications"); }

// The text of key, counting a null, a missing key and a value of another type as fallback.
std::string text_or(const Json& object, const char* key, std::string fallback = {}) {
    return json_field<std::string>(object, key).value_or(std::move(fallback));
}

// A feed value: a number, or a text that reads wholly as one; null or missing is 0. Absent when
// it is anything else.
std::optional<double> feed_value(const Json& item) {
    const Json& value = json_member(item, "value");
    if (value.is_null()) return 0.0;
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = value.get<std::string>();
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod reports overflow only through errno and does not clear it, so it is zeroed first. The
    // end pointer must reach the end of the text: "12.5" gives 12.5, while "12.5 PED" and "1e999"
    // give an empty result.
    errno = 0;
    const double parsed = std::strtod(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return parsed;
}

struct GlobalText {
    std::string title;
    std::string body;
    std::string priority;
};

GlobalText global_text(const std::string& player, const std::string& target, double value, const std::string& unit,
                       bool hof, bool ath) {
    GlobalText text;
    // ATH is tested before HoF, so a global with both flags is titled as an ATH. Each assignment
    // replaces the whole struct, which is why the body is filled in afterwards; target "Atrox",
    // value 54.2 and unit "PED" give "Atrox — 54.20 PED".
    if (ath) text = {"ATH! " + player, {}, "high"};
    else if (hof) text = {"HoF: " + player, {}, "high"};
    else text = {"Global: " + player, {}, "normal"};
    text.body = fmt::format("{} \u2014 {:.2f} {}", target, value, unit);
    return text;
}

// The control character between the parts keeps sender "ab" with "c" apart from sender "a" with
// "bc". Lower-casing both parts makes the cooldown ignore ASCII case.
std::string cooldown_key(const std::string& sender, std::string_view what) {
    return lower_ascii(sender) + '\x1f' + lower_ascii(what);
}

// True for a link that contains a comma and ends in "Waypoint", trailing white space aside: "A,
// 100, 200, 5, Waypoint" qualifies, a bare "Waypoint" does not. The comparison is case-sensitive.
bool is_waypoint_link(std::string_view link) {
    if (link.find(',') == std::string_view::npos) return false;
    const auto last = link.find_last_not_of(" \t\r\n");
    if (last == std::string_view::npos) return false;
    const std::string_view trimmed = link.substr(0, last + 1);
    constexpr std::string_view WAYPOINT = "Waypoint";
    return trimmed.size() >= WAYPOINT.size() && trimmed.substr(trimmed.size() - WAYPOINT.size()) == WAYPOINT;
}

// Lookups in these sets must lower-case the name with lower_ascii too, or they miss; names that
// differ only in ASCII case collapse into one entry.
std::unordered_set<std::string> lowered_set(const std::vector<std::string>& names) {
    std::unordered_set<std::string> out;
    for (const auto& name : names) out.insert(lower_ascii(name));
    return out;
}

// A creator id as a set key: its JSON text, so 7 and "7" stay apart as the service sent them.
std::optional<std::string> creator_key(const Json& creator) {
    const Json& id = json_member(creator, "id");
    if (id.is_null()) return std::nullopt;
    return id.dump();
}

}  // namespace

NotificationManager::NotificationManager(SharedConfig& config, EventBus& bus, QuillaneClient* client)
    : NotificationManager(config, bus, client, Options{}) {}

NotificationManager::NotificationManager(SharedConfig& config, EventBus& bus, QuillaneClient* client, Options options)
    : config_(config), bus_(bus), client_(client), options_(std::move(options)) {
    if (!options_.clock) options_.clock = [] { return Clock::now(); };
    // Rules and name lists are loaded before the first subscription, because a handler may run as
    // soon as it is subscribed.
    reload_config();
    const auto keep = [this](std::string_view name, SubscriptionId id) { subscriptions_.emplace_back(name, id); };
    keep(EVENT_GLOBAL.name, bus_.subscribe(EVENT_GLOBAL, [this](const GlobalEvent& g) { on_own_global(g); }));
    keep(EVENT_TRADE_CHAT.name,
         bus_.subscribe(EVENT_TRADE_CHAT, [this](const TradeChatMessage& m) { on_trade_chat(m); }));
    keep(EVENT_INGESTED_GLOBAL.name,
         bus_.subscribe(EVENT_INGESTED_GLOBAL, [this](const IngestedGlobal& g) { on_feed_global(g); }));
    keep(EVENT_TRADE_REQUEST.name,
         bus_.subscribe(EVENT_TRADE_REQUEST, [this](const TradeRequest& r) { on_trade_request(r); }));
    keep(EVENT_AUTH_STATE_CHANGED.name,
         bus_.subscribe(EVENT_AUTH_STATE_CHANGED, [this](const AuthState& s) { on_auth_state(s); }));
    keep(EVENT_TRACKER_DAILY_READY.name,
         bus_.subscribe(EVENT_TRACKER_DAILY_READY, [this](const TrackerNotice& n) { on_tracker(n, "Daily Ready"); }));
    keep(EVENT_TRACKER_EVENT_REMINDER.name,
         bus_.subscribe(EVENT_TRACKER_EVENT_REMINDER,
                        [this](const TrackerNotice& n) { on_tracker(n, "Event Reminder"); }));
}

NotificationManager::~NotificationManager() { cleanup(); }

// The handlers capture this, so they must be unsubscribed before the members go away. The ids are
// swapped out under the lock and released outside it, so the bus is not entered while holding a
// mutex the handlers also take. A second call finds an empty list and does nothing, which lets the
// destructor follow an explicit cleanup.
void NotificationManager::cleanup() {
    std::vector<std::pair<std::string, SubscriptionId>> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(subscriptions_);
    }
    for (const auto& [name, id] : taken) bus_.unsubscribe(name, id);
}

// The callback gets notifications made from now on, not those already in the list. It runs on
// whichever thread creates the notification.
void NotificationManager::on_notification(Callback callback) {
    std::lock_guard lock(mutex_);
    callbacks_.push_back(std::move(callback));
}

// Input that arrived before this call was dropped, not queued, so nothing is replayed here. The
// payload is not read.
void NotificationManager::set_live(const Payload&) { live_.store(true); }

// Returns copies, newest first, because create_notification inserts at the front. A limit above
// the list's size gives the whole list; later changes to read flags do not reach the copies.
std::vector<Notification> NotificationManager::get_notifications(std::size_t limit) const {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(limit, notifications_.size());
    return {notifications_.begin(), notifications_.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::size_t NotificationManager::get_unread_count() const {
    std::lock_guard lock(mutex_);
    std::size_t unread = 0;
    for (const auto& n : notifications_) unread += n.read ? 0 : 1;
    return unread;
}

// An unknown id, such as that of a notification already pushed out of the list, changes nothing.
void NotificationManager::mark_read(const std::string& notification_id) {
    std::lock_guard lock(mutex_);
    for (auto& n : notifications_) {
        if (n.id == notification_id) {
            n.read = true;
            return;
        }
    }
}

void NotificationManager::mark_all_read() {
    std::lock_guard lock(mutex_);
    for (auto& n : notifications_) n.read = true;
}

void NotificationManager::update_rules(std::vector<GlobalNotificationRule> rules) {
    rules_.update_rules(std::move(rules));
}

// The set is built before the lock is taken, so handlers wait only for the move.
void NotificationManager::update_trade_ignore(const std::vector<std::string>& names) {
    auto lowered = lowered_set(names);
    std::lock_guard lock(mutex_);
    trade_ignore_ = std::move(lowered);
}

void NotificationManager::update_stream_exclude(const std::vector<std::string>& names) {
    auto lowered = lowered_set(names);
    std::lock_guard lock(mutex_);
    stream_exclude_ = std::move(lowered);
}

void NotificationManager::reload_config() {
    // One read copies all three settings, so they come from the same state of the configuration.
    // They are then applied one after the other, each under its own lock: an event handled in
    // between can meet the new rules with the old name lists.
    auto [rules_json, ignore, exclude] = config_.read([](const AppConfig& c) {
        return std::make_tuple(c.notification_rules, c.trade_chat_ignore_list, c.stream_exclude_list);
    });
    ReadList<GlobalNotificationRule> rules = read_notification_rules(rules_json);
    warn_unreadable("notification rule", rules.unreadable);
    rules_.update_rules(std::move(rules.entries));
    update_trade_ignore(ignore);
    update_stream_exclude(exclude);
}

// Logs each unreadable entry once per kind of entry. on_trade_chat parses the keywords again for
// every message it gets that far with, so without warned_entries_ one bad keyword would fill the
// log. The full entry is the key, while the log shows only an excerpt.
void NotificationManager::warn_unreadable(const char* what, const std::vector<std::string>& entries) {
    if (entries.empty()) return;
    std::vector<std::string> fresh;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries) {
            if (warned_entries_.insert(std::string(what) + ':' + entry).second) fresh.push_back(entry);
        }
    }
    for (const auto& entry : fresh) manager_log().warning("Skipped an unreadable {}: {}", what, excerpt(entry));
}

// Compares with the name from the last auth state, ignoring ASCII case. While that name is absent
// or empty nobody counts as self, and the same holds when the filter is switched off in the
// configuration.
bool NotificationManager::is_self(const std::string& name) const {
    if (name.empty() || !config_.get(&AppConfig::notification_filter_self)) return false;
    std::lock_guard lock(mutex_);
    return eu_name_ && !eu_name_->empty() && lower_ascii(*eu_name_) == lower_ascii(name);
}

void NotificationManager::on_auth_state(const AuthState& state) {
    std::lock_guard lock(mutex_);
    eu_name_ = state.eu_name;
}

void NotificationManager::on_own_global(const GlobalEvent& global) {
    if (!live_.load()) return;
    const RuleSubject subject = rule_subject(global);
    {
        // Recorded before the self filter: the feed's copy of an own global is not notified either.
        std::lock_guard lock(mutex_);
        // Recorded before the rules as well, so the feed's later copy stays silent even when the
        // rules reject this one. The kind must be spelled exactly like the feed's "type", since
        // the fingerprint lower-cases only player and target.
        fingerprints_.record(GlobalFingerprint::of(subject.kind, global.player_name, global.target_name, global.value));
    }
    if (is_self(global.player_name)) return;
    if (!rules_.evaluate(subject).first) return;
    const GlobalText text = global_text(global.player_name, global.target_name, global.value, global.value_unit,
                                        global.is_hof, global.is_ath);
    create_notification({.source = std::string(SOURCE_GLOBAL),
                         .title = text.title,
                         .body = text.body,
                         .priority = text.priority,
                         .metadata = Json{{"global_type", std::string(subject.kind)},
                                          {"player", global.player_name},
                                          {"target", global.target_name},
                                          {"value", global.value}}});
}

// Handles a global from the service's feed, whose fields may be missing or mistyped. Texts and
// flags fall back to defaults, but an unreadable value drops the item, because both the
// fingerprint and the rules need a number.
void NotificationManager::on_feed_global(const IngestedGlobal& global) {
    if (!live_.load()) return;
    const Json& item = global.item;
    const std::optional<double> value = feed_value(item);
    if (!value) return;
    const std::string kind = text_or(item, "type");
    const std::string player = text_or(item, "player");
    const std::string target = text_or(item, "target");
    const std::string unit = text_or(item, "unit", "PED");
    const bool hof = json_field<bool>(item, "hof").value_or(false);
    const bool ath = json_field<bool>(item, "ath").value_or(false);
    {
        // Test and record share one hold of the lock; split in two, the same global arriving on
        // two threads could pass the test twice. A global that the self filter or the rules reject
        // below stays recorded, so its repeats end here.
        std::lock_guard lock(mutex_);
        const GlobalFingerprint fingerprint = GlobalFingerprint::of(kind, player, target, *value);
        if (fingerprints_.contains(fingerprint)) return;  // seen in the own log or the feed already
        fingerprints_.record(fingerprint);
    }
    if (is_self(player)) return;
    if (!rules_.evaluate({kind, player, target, *value, hof, ath}).first) return;
    const GlobalText text = global_text(player, target, *value, unit, hof, ath);
    create_notification(
        {.source = std::string(SOURCE_GLOBAL),
         .title = text.title,
         .body = text.body,
         .priority = text.priority,
         .metadata = Json{
             {"global_type", kind}, {"player", player}, {"target", target}, {"value", *value}, {"from_server", true}}});
}

// The cheap tests come first: live, enabled, not self, sender not ignored. Only then are the
// keywords parsed. The message goes through either keyword mode or item-link mode, never both.
void NotificationManager::on_trade_chat(const TradeChatMessage& message) {
    if (!live_.load()) return;
    const auto [enabled, cooldown_minutes, keywords_json] = config_.read([](const AppConfig& c) {
        return std::make_tuple(c.trade_chat_notifications_enabled, c.trade_chat_cooldown_minutes,
                               c.trade_chat_keywords);
    });
    if (!enabled || is_self(message.username)) return;
    const std::string sender = lower_ascii(message.username);
    {
        std::lock_guard lock(mutex_);
        if (trade_ignore_.contains(sender)) return;
    }
    // The bounds keep an extreme setting from overflowing when the minutes are compared in clock
    // ticks; the upper one is 365 days. A negative setting acts as 0, which means no cooldown.
    const auto cooldown = std::chrono::minutes(std::clamp<std::int64_t>(cooldown_minutes, 0, 525'600));
    // Read once, so all keys tested for this message are measured against the same moment.
    const Clock::time_point now = options_.clock();
    ReadList<TradeKeywordEntry> keywords = read_trade_keywords(keywords_json);
    warn_unreadable("trade keyword", keywords.unreadable);

    // Tests and records the cooldown of one key in one hold of the lock; true when it may notify.
    const auto take_cooldown = [&](const std::string& key) {
        std::lock_guard lock(mutex_);
        // A refused attempt leaves the stored time alone, so steady repeats cannot extend the
        // wait. With 5 minutes, a message at 10:00 notifies, one at 10:03 does not, and one at
        // 10:05 does again.
        if (auto it = cooldowns_.find(key); it != cooldowns_.end() && now - it->second < cooldown) return false;
        cooldowns_[key] = now;
        if (cooldowns_.size() >= cooldown_prune_at_) {
            // Entries older than the cooldown have no effect any more. The next sweep waits until
            // the map has doubled, so sweeping costs constant time per message.
            std::erase_if(cooldowns_, [&](const auto& entry) { return now - entry.second >= cooldown; });
            // If 5,000 entries survive a sweep, the next one comes at 10,000 or more; the lower
            // bound keeps a small map from being swept again and again.
            cooldown_prune_at_ = std::max(COOLDOWN_SWEEP_FROM, 2 * cooldowns_.size());
        }
        return true;
    };

    // Keyword mode whenever a readable entry exists, enabled or not: then only matches notify.
    if (!keywords.entries.empty()) {
        for (const TradeKeywordEntry& entry : keywords.entries) {
            if (!keyword_matches(entry, message.channel, message.message, regex_)) continue;
            // An entry still in its cooldown does not end the search: if the first matching
            // pattern is cooling down, a later one that also matches can still notify.
            if (!take_cooldown(cooldown_key(sender, entry.pattern))) continue;
            create_notification({.source = std::string(SOURCE_TRADE_CHAT),
                                 .title = "Trade: " + message.username,
                                 .body = entry.pattern + " in " + message.channel,
                                 .priority = "low",
                                 .metadata = Json{{"username", message.username},
                                                  {"keyword", entry.pattern},
                                                  {"channel", message.channel},
                                                  {"message", message.message}}});
            return;  // at most one per message in keyword mode
        }
        // Reached when no entry matched or the matching ones are cooling down. Without this return
        // the message would go on to the item-link mode.
        return;
    }
    std::set<std::string> done;  // a link repeated within the message notifies once
    for (std::string_view link : item_links(message.message)) {
        if (is_waypoint_link(link)) continue;
        const std::string key = cooldown_key(sender, link);
        // The insert is tested first, so a repeated link never reaches the cooldown. The set is
        // needed even so: with a cooldown of 0, take_cooldown would accept the repeat.
        if (!done.insert(key).second || !take_cooldown(key)) continue;
        create_notification(
            {.source = std::string(SOURCE_TRADE_CHAT),
             .title = "Trade: " + message.username,
             .body = "[" + std::string(link) + "] in " + message.channel,
             .priority = "low",
             .metadata =
                 Json{{"username", message.username}, {"item", std::string(link)}, {"channel", message.channel}}});
    }
}

void NotificationManager::on_trade_request(const TradeRequest& request) {
    if (!live_.load()) return;
    // An absent count is treated like 0 and leaves the body empty; 1 gives "1 item" and 3 gives "3
    // items".
    const std::int64_t count = request.item_count.value_or(0);
    create_notification({.source = std::string(SOURCE_EXCHANGE),
                         .title = "Trade Request from " + request.partner_name.value_or("Unknown"),
                         .body = count == 0 ? std::string() : fmt::format("{} item{}", count, count == 1 ? "" : "s"),
                         .priority = "normal",
                         .metadata = Json{{"trade_request_id", request.id}}});
}

// Both tracker events end here and differ only in the default title. Absent fields take defaults,
// and metadata that is not an object becomes an empty one.
void NotificationManager::on_tracker(const TrackerNotice& notice, const char* default_title) {
    create_notification({.source = std::string(SOURCE_TRACKER),
                         .title = notice.title.value_or(default_title),
                         .body = notice.body.value_or(""),
                         .priority = notice.priority.value_or("normal"),
                         .metadata = notice.metadata.is_object() ? notice.metadata : Json::object()});
}

// Fetches the first page of the user's list and notifies the rows whose ids have not been seen.
// The first reply with content only fills seen_server_ids_, so notifications that were already
// waiting are not announced at start.
void NotificationManager::poll_server_notifications() {
    if (!client_) return;
    try {
        const std::optional<Json> reply = client_->get_notifications(1, SERVER_PAGE_SIZE);
        // An empty reply does not count as the first one, so the baseline is left to a later poll.
        // An object without "rows" does count, as an empty list.
        if (!reply || reply->is_null() || reply->empty()) return;
        if (!reply->is_object()) throw std::runtime_error("reply is not an object");
        const Json& rows = json_member(*reply, "rows");
        if (!rows.is_null() && !rows.is_array()) throw std::runtime_error("'rows' is not a list");
        const Json no_rows = Json::array();
        // Both operands are const lvalues, so list refers to the rows themselves and copies
        // nothing. The pointers in fresh therefore point into reply, which must stay alive and
        // unchanged until the last notification is made.
        const Json& list = rows.is_array() ? rows : no_rows;

        std::vector<const Json*> fresh;
        {
            std::lock_guard lock(mutex_);
            if (!server_first_reply_) {
                for (const Json& row : list) {
                    if (auto id = json_field<std::int64_t>(row, "id")) seen_server_ids_.insert(id);
                }
                server_first_reply_ = true;
                return;
            }
            for (const Json& row : list) {
                const std::optional<std::int64_t> id = json_field<std::int64_t>(row, "id");
                // An id is marked as seen on insertion, so a row listed twice in one page notifies
                // once. Rows without a readable id share the empty value: the first of them
                // notifies, later ones do not.
                if (seen_server_ids_.insert(id).second) fresh.push_back(&row);
            }
        }
        // This loop runs after the lock is released because create_notification takes mutex_
        // itself.
        for (const Json* row : fresh) {
            const std::optional<std::int64_t> id = json_field<std::int64_t>(*row, "id");
            Json metadata = Json::object();
            metadata["server_id"] = id ? Json(*id) : Json(nullptr);
            create_notification({.source = std::string(SOURCE_QUILLANE),
                                 .title = text_or(*row, "type", "Notification"),
                                 .body = text_or(*row, "message"),
                                 .priority = "normal",
                                 .metadata = std::move(metadata),
                                 .server_id = id});
        }
    } catch (...) {
        // Failures end here instead of reaching the caller. A failed request leaves the
        // first-reply flag unset, so the next good reply still serves as the baseline.
        manager_log().debug("Server notification poll failed: {}", current_error_text());
    }
}

// Notifies creators who are live now and were not in the previous reply. With 7 known and 7 and 9
// live, only 9 notifies; if 7 is missing from one reply and live in the next, it notifies again.
void NotificationManager::poll_streams() {
    if (!config_.get(&AppConfig::stream_notifications_enabled) || !client_) return;
    try {
        const std::optional<Json> reply = client_->get_streams();
        if (!reply) return;
        if (!reply->is_array()) throw std::runtime_error("the stream list is not a list");
        // A creator without an id, or whose "is_live" is missing or not a boolean, has no key and
        // is passed over.
        const auto live_key = [](const Json& creator) -> std::optional<std::string> {
            if (!json_field<bool>(creator, "is_live").value_or(false)) return std::nullopt;
            return creator_key(creator);
        };
        std::set<std::string> now_live;
        for (const Json& creator : *reply) {
            if (auto key = live_key(creator)) now_live.insert(*key);
        }
        std::vector<const Json*> fresh;
        {
            std::lock_guard lock(mutex_);
            if (!streams_first_reply_) {
                // An empty list is a valid baseline here: it means nobody is live, so whoever
                // appears in the next reply notifies.
                known_live_ = std::move(now_live);
                streams_first_reply_ = true;
                return;
            }
            for (const Json& creator : *reply) {
                const auto key = live_key(creator);
                if (!key || known_live_.contains(*key)) continue;
                if (stream_exclude_.contains(lower_ascii(text_or(creator, "name")))) continue;
                fresh.push_back(&creator);
            }
            // Replaced rather than extended, so creators who stopped are forgotten. As excluded
            // creators stay in the set, lifting an exclusion during a stream does not announce
            // that stream.
            known_live_ = std::move(now_live);  // excluded creators included
        }
        std::set<std::string> notified;  // a creator listed twice in one reply notifies once
        for (const Json* creator : fresh) {
            // Dereferencing the key is sound because only creators that have one were put in
            // fresh.
            if (!notified.insert(*creator_key(*creator)).second) continue;
            const std::string name = text_or(*creator, "name");
            const std::string platform = text_or(*creator, "platform");
            const std::string stream_title = text_or(*creator, "stream_title");
            const std::string game = text_or(*creator, "game_name");
            const Json& viewers = json_member(*creator, "viewer_count");
            create_notification({.source = std::string(SOURCE_STREAM),
                                 .title = name + " is live on " + platform,
                                 .body = game.empty() ? stream_title : stream_title + " \u2014 " + game,
                                 .priority = "normal",
                                 .metadata = Json{{"creator_id", json_member(*creator, "id")},
                                                  {"name", name},
                                                  {"platform", platform},
                                                  {"channel_url", text_or(*creator, "channel_url")},
                                                  {"viewer_count", viewers.is_number() ? viewers : Json(0)}}});
        }
    } catch (...) {
        manager_log().debug("Stream poll failed: {}", current_error_text());
    }
}

// All sources end here. The id and time are set before the lock is taken, and the list receives a
// copy, so callbacks get the notification as created, unread, even if the stored one is marked
// read meanwhile.
void NotificationManager::create_notification(Draft draft) {
    Notification made{.id = new_notification_id(),
                      .source = std::move(draft.source),
                      .title = std::move(draft.title),
                      .body = std::move(draft.body),
                      .timestamp = options_.clock(),
                      .read = false,
                      .priority = std::move(draft.priority),
                      .metadata = draft.metadata.is_object() ? std::move(draft.metadata) : Json::object(),
                      .server_id = draft.server_id};
    std::vector<Callback> callbacks;
    {
        std::lock_guard lock(mutex_);
        // The oldest entry sits at the back and leaves before the new one enters, which keeps the
        // list within MAX_NOTIFICATIONS.
        if (notifications_.size() >= MAX_NOTIFICATIONS) notifications_.pop_back();
        notifications_.push_front(made);
        // The callbacks are copied so that they run with the lock released; one of them may then
        // call get_notifications or mark_read without deadlocking.
        callbacks = callbacks_;
    }
    for (const Callback& callback : callbacks) {
        // Each callback has its own try block, so one that throws is logged and the remaining ones
        // still run.
        try {
            callback(made);
        } catch (...) {
            manager_log().error("Notification callback error: {}", current_error_text());
        }
    }
}

}  // namespace quillane
