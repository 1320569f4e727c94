#pragma once
// The common part of the chat handlers: the bus and store they were built with, and the two
// switches the classifier sets. A handler that claims a line owns it, matched or not.
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>

#include "chat_parser/parsed_line.h"
#include "core/event_bus.h"
#include "core/store/database_error.h"

namespace quillane {

class ChatStore;

// Store failures of one reader: counted, and logged without flooding the log when the store is
// unusable for a whole catch-up.
class StoreFailures {
public:
    void record(const std::exception& error);
    std::uint64_t count() const { return count_.load(); }

private:
    std::atomic<std::uint64_t> count_{0};
};

class BaseHandler {
public:
    BaseHandler(EventBus& bus, ChatStore& store, StoreFailures& failures)
        : bus_(bus), store_(store), failures_(failures) {}
    virtual ~BaseHandler() = default;
    BaseHandler(const BaseHandler&) = delete;
    BaseHandler& operator=(const BaseHandler&) = delete;

    // Whether the handler claims the line, and the handling of a line it claims.
    bool can_handle(const ParsedLine& line) const { return claims(LineView::of(line)); }
    void handle(const ParsedLine& line) { handle_line(LineView::of(line)); }
    // The same on the line's parts as views, as the readers give them.
    virtual bool claims(const LineView& line) const = 0;
    virtual void handle_line(const LineView& line) = 0;

    // Publish nothing (storing goes on).
    void set_suppress_events(bool on) { suppress_events_ = on; }
    bool suppress_events() const { return suppress_events_; }

    // Read by the globals and trade handlers only: while false they store nothing. Written by the
    // thread that announces login changes, read by the reader's thread.
    void set_ingestion_enabled(bool on) { ingestion_enabled_.store(on); }
    bool ingestion_enabled() const { return ingestion_enabled_.load(); }

protected:
    // Whether a publication of event reaches anyone; a handler asks before it builds a record
    // that costs copies (a batch run publishes nothing, or to nobody).
    template <class T>
    bool publishes(const Event<T>& event) const {
        return !suppress_events_ && has_subscribers(event.name);
    }

    template <class T, class V>
    requires std::same_as<std::remove_cvref_t<V>, T>
    void publish(const Event<T>& event, V&& record) {
        if (publishes(event)) bus_.publish(event, std::forward<V>(record));
    }

    // Runs one store call. A row the store refuses for what it is is counted and logged, and the
    // reader goes on with the next line; a failure of the store itself (busy, locked, full, closed)
    // goes on to the reader, which stops its pass there and reads the line again later.
    template <class F>
    void store(F&& call) {
        try {
            call(store_);
        } catch (const std::exception& e) {
            if (is_store_state_error(e)) throw;
            failures_.record(e);
        }
    }

    // Channel "System" with no sender: the game's own messages.
    static bool is_system(const LineView& line) { return line.channel == "System" && line.username.empty(); }

    EventBus& bus_;
    ChatStore& store_;

private:
    // Whether the event has a subscriber now. Asked for every line: the answers are kept until
    // the bus's subscriptions change (a handler publishes a few events only).
    bool has_subscribers(std::string_view event) const {
        const KnownCount& first = known_[0];
        if (first.name == event.data() && first.size == event.size() && known_generation_ == bus_.generation())
            return first.any;
        return ask_subscribers(event);
    }
    bool ask_subscribers(std::string_view event) const;

    struct KnownCount {
        const char* name = nullptr;  // the event's name as its Event holds it
        std::size_t size = 0;
        bool any = false;
    };
    mutable std::array<KnownCount, 4> known_{};
    mutable std::uint64_t known_generation_ = ~std::uint64_t{0};

    StoreFailures& failures_;
    bool suppress_events_ = false;
    std::atomic<bool> ingestion_enabled_{false};
};

}  // namespace quillane
