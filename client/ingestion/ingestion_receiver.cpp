/*
 * Polls the service for globals and trade lines uploaded by clients and publishes new ones on the
 * event bus. One worker thread waits an interval, then fetches globals and trades in turn, each
 * from its own cursor. Globals are told apart by id and held back until confirmed; trades are told
 * apart by a hash of their text. The cursors and the memory of handled items are members, so they
 * outlast a stop and restart. Errors in a poll are logged and the next interval tries again.
 */
#include "ingestion/ingestion_receiver.h"

#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <unordered_map>

#include <fmt/format.h>

#include "api/quillane_client.h"
#include "core/civil_time.h"
#include "core/config.h"
#include "core/error_text.h"
#include "core/event_bus.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/threads.h"
#include "ingestion/ingestion_events.h"

namespace quillane {
namespace {

const Logger& receiver_log() { return get_logger("Ingestion.Receive"); }

// Now in UTC as ISO-8601 with all six fractional digits and the offset "+00:00".
std::string utc_cursor(std::chrono::system_clock::time_point when) {
    const auto micros_total = std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    auto seconds = micros_total / 1'000'000;
    auto micros = micros_total % 1'000'000;
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder: -1
    // microsecond gives 0 seconds and -1, corrected here to -1 seconds and 999999.
    if (micros < 0) {
        micros += 1'000'000;
        seconds -= 1;
    }
    const auto t = static_cast<std::time_t>(seconds);
    const std::tm tm = utc_parts(t);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

// The reply's list under key: empty when the reply is empty; an error text when it has another
// shape (the caller logs it and ignores the reply).
struct ReplyList {
    // Points into the reply, which must outlive this struct. Null with an empty error means there
    // was no list to read.
    const Json* items = nullptr;
    std::string error;
};

// An empty list still gives a pointer, unlike an empty reply or a null member; poll_globals then
// goes on to age its pending ids.
ReplyList reply_list(const Json& reply, const char* key) {
    if (reply.is_null() || (reply.is_object() && reply.empty())) return {};
    if (!reply.is_object()) return {nullptr, "reply is not an object"};
    const Json& items = json_member(reply, key);
    if (items.is_null()) return {};
    if (!items.is_array()) return {nullptr, fmt::format("'{}' is not a list", key)};
    return {&items, {}};
}

// The reply's cursor when it is a text that is not empty.
std::optional<std::string> reply_cursor(const Json& reply) {
    // An empty cursor is treated as absent, so the caller keeps the position it has.
    auto cursor = json_field<std::string>(reply, "cursor");
    if (cursor && cursor->empty()) return std::nullopt;
    return cursor;
}

std::chrono::seconds receive_interval(const SharedConfig& config) {
    // Below one second the loop would spin; a day is far beyond any sensible setting.
    const auto seconds =
        std::clamp<std::int64_t>(config.get(&AppConfig::ingestion_receive_interval_seconds), 1, 86'400);
    return std::chrono::seconds(seconds);
}

}  // namespace

IngestionReceiver::IngestionReceiver(EventBus& bus, QuillaneClient* web_client, SharedConfig& config)
    : IngestionReceiver(bus, web_client, config, Options{}) {}

IngestionReceiver::IngestionReceiver(EventBus& bus, QuillaneClient* web_client, SharedConfig& config, Options options)
    : bus_(bus), web_client_(web_client), config_(config), options_(std::move(options)) {
    // Clocks not supplied fall back to the real ones, so the rest of the class can call both
    // without a check.
    if (!options_.monotonic) options_.monotonic = [] { return MonotonicClock::now(); };
    if (!options_.wall) options_.wall = [] { return std::chrono::system_clock::now(); };
    // Both feeds start at the moment of construction, not at start(); a later start() goes on from
    // wherever the cursors stand.
    global_cursor_ = utc_cursor(options_.wall());
    trade_cursor_ = global_cursor_;
}

IngestionReceiver::~IngestionReceiver() { stop(); }

// Does nothing while a thread is held, so repeated calls never start a second poller.
void IngestionReceiver::start() {
    std::lock_guard lock(thread_mutex_);
    if (thread_.joinable()) return;
    thread_ = start_jthread("ingestion-receive", [this](std::stop_token stop) { run(stop); });
    receiver_log().info("Receiver started (interval={}s)", receive_interval(config_).count());
}

void IngestionReceiver::stop() {
    std::lock_guard lock(thread_mutex_);  // a second caller waits until the first has joined
    if (!thread_.joinable()) return;
    thread_.request_stop();
    // Joins while holding thread_mutex_, so nothing that runs on the worker may take that mutex; a
    // call to running() from there would deadlock.
    thread_.join();
    thread_ = std::jthread();
    receiver_log().info("Receiver stopped");
}

bool IngestionReceiver::running() const {
    std::lock_guard lock(thread_mutex_);
    return thread_.joinable();
}

// Waits before it polls, so the first request goes out one interval after the start. The mutex
// guards no data; the condition variable merely needs one to wait on.
void IngestionReceiver::run(std::stop_token stop) {
    std::mutex wait_mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        {
            std::unique_lock held(wait_mutex);
            // The interval is read again before every wait; a stop request ends the wait at once.
            if (wake.wait_for(held, stop, receive_interval(config_), [] { return false; })) break;
        }
        // The predicate is constantly false, so wait_for returns false for a timeout and a stop
        // request alike; this check tells them apart and prevents a poll after the stop.
        if (stop.stop_requested()) break;
        poll();
    }
}

// Without a client or a sign-in the cursors stay put, so polling later resumes from the same
// place. Each feed catches its own errors, so a failure in globals does not keep trades from being
// polled.
void IngestionReceiver::poll() {
    if (!web_client_ || !web_client_->is_authenticated()) return;
    poll_globals();
    poll_trades();
}

// Takes an id from unknown to pending to seen, or straight to seen when it arrives confirmed. Seen
// is final: such an id is not published again while it is remembered.
void IngestionReceiver::poll_globals() {
    try {
        const std::optional<Json> reply = web_client_->get_ingested_globals(global_cursor_, PAGE_LIMIT);
        if (!reply) return;
        const ReplyList list = reply_list(*reply, "globals");
        if (!list.error.empty()) {
            receiver_log().debug("Global poll failed: {}", list.error);
            return;
        }
        if (!list.items) return;
        const auto now = options_.monotonic();

        // By id, in reply order; a later item with the same id replaces the earlier one.
        std::vector<std::int64_t> order;
        // The pointers refer to items inside reply, which lives until the end of this try block.
        std::unordered_map<std::int64_t, const Json*> by_id;
        for (const Json& item : *list.items) {
            const auto id = json_field<std::int64_t>(item, "id");
            if (!id) continue;
            auto [it, inserted] = by_id.try_emplace(*id, &item);
            if (inserted) order.push_back(*id);
            else it->second = &item;
        }
        const auto confirmed = [](const Json& item) { return json_field<bool>(item, "confirmed").value_or(false); };
        const auto publish = [this](std::int64_t id, const Json& item) {
            // Marked before publishing, so if publish throws, the next poll does not publish the
            // same id a second time.
            seen_global_ids_.insert(id);
            bus_.publish(EVENT_INGESTED_GLOBAL, IngestedGlobal{item});
        };

        // Pending globals first, in the order they became pending.
        std::vector<std::pair<std::int64_t, MonotonicClock::time_point>> still_pending;
        // An id missing from the reply ages just like an unconfirmed one. At exactly
        // PENDING_MAX_AGE it is still kept; beyond that it is given up.
        for (const auto& [id, since] : pending_globals_) {
            const auto found = by_id.find(id);
            if (found != by_id.end() && confirmed(*found->second)) {
                if (!seen_global_ids_.contains(id)) publish(id, *found->second);
            } else if (now - since <= PENDING_MAX_AGE) {
                still_pending.emplace_back(id, since);
            } else {
                // Given up: counted as handled, so the same reply does not start watching it
                // afresh (that would hold the cursor for ever) and a late confirmation is not
                // published.
                seen_global_ids_.insert(id);
            }
        }
        pending_globals_ = std::move(still_pending);

        const auto is_pending = [this](std::int64_t id) {
            return std::any_of(pending_globals_.begin(), pending_globals_.end(),
                               [id](const auto& entry) { return entry.first == id; });
        };
        for (const std::int64_t id : order) {
            // Ids handled by the loop above are skipped here, which also keeps a pending id's
            // original start time instead of renewing it with each reply.
            if (seen_global_ids_.contains(id) || is_pending(id)) continue;
            const Json& item = *by_id.at(id);
            if (confirmed(item)) publish(id, item);
            else pending_globals_.emplace_back(id, now);
        }

        if (seen_global_ids_.size() > MAX_SEEN_SIZE) {
            auto end = seen_global_ids_.begin();
            std::advance(end, static_cast<std::ptrdiff_t>(PRUNE_KEEP));
            seen_global_ids_.erase(seen_global_ids_.begin(), end);
        }
        // While a global is pending the cursor stays, so the next poll sees its confirmation.
        if (pending_globals_.empty()) {
            // Reached only when nothing threw: after an error the old cursor stays, the same page
            // is asked for again and seen ids are skipped.
            if (auto cursor = reply_cursor(*reply)) global_cursor_ = std::move(*cursor);
        }
    } catch (...) {
        receiver_log().debug("Global poll failed: {}", current_error_text());
    }
}

// Unlike globals, trades need no confirmation, so the cursor moves on after each well-formed reply
// that carries one, even if it has no list.
void IngestionReceiver::poll_trades() {
    try {
        const std::optional<Json> reply = web_client_->get_ingested_trades(trade_cursor_, PAGE_LIMIT);
        if (!reply) return;
        const ReplyList list = reply_list(*reply, "trades");
        if (!list.error.empty()) {
            receiver_log().debug("Trade poll failed: {}", list.error);
            return;
        }
        if (list.items) {
            const auto now = options_.monotonic();
            // Runs before the duplicate test, so a line whose hash has just expired is published
            // as new.
            forget_old_trade_hashes(now);
            for (const Json& item : *list.items) {
                std::string hash = trade_hash(item);
                // A repeat does not renew the stored time; the age limit runs from the first
                // sighting.
                if (trade_hash_times_.contains(hash)) continue;
                // The map answers lookups and the queue keeps arrival order, and both must hold
                // the same hashes. The map copies the string first because the next line moves it
                // away.
                trade_hash_times_.emplace(hash, now);
                trade_hash_order_.emplace_back(std::move(hash), now);
                // Drops the oldest hash from both containers once the limit is passed, which
                // bounds the memory even when a burst arrives within the age limit.
                if (trade_hash_order_.size() > MAX_TRADE_HASHES) {
                    trade_hash_times_.erase(trade_hash_order_.front().first);
                    trade_hash_order_.pop_front();
                }
                bus_.publish(EVENT_INGESTED_TRADE, IngestedTrade{item});
            }
        }
        if (auto cursor = reply_cursor(*reply)) trade_cursor_ = std::move(*cursor);
    } catch (...) {
        receiver_log().debug("Trade poll failed: {}", current_error_text());
    }
}

void IngestionReceiver::forget_old_trade_hashes(MonotonicClock::time_point now) {
    // Entries are queued with non-decreasing monotonic times, so the loop can stop at the first
    // one young enough.
    while (!trade_hash_order_.empty() && now - trade_hash_order_.front().second > TRADE_HASH_MAX_AGE) {
        trade_hash_times_.erase(trade_hash_order_.front().first);
        trade_hash_order_.pop_front();
    }
}

// The timestamp is left out, so the same words from the same user in the same channel count as one
// line while the hash is remembered. Missing fields count as empty text.
std::string IngestionReceiver::trade_hash(const Json& item) {
    const auto text_of = [&item](const char* key) {
        return json_field<std::string>(item, key).value_or(std::string());
    };
    const std::string joined = text_of("channel") + "|" + text_of("username") + "|" + text_of("message");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(joined.data(), joined.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        // Caught in poll_trades, which logs it and leaves the cursor where it was, so the page is
        // fetched again.
        throw std::runtime_error("SHA-256 failed");
    }
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

}  // namespace quillane
