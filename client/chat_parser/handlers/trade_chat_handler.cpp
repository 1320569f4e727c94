/*
 * Passes trade channel lines on as events and stores the recent ones. The event comes first and
 * depends on neither the ingestion switch nor the message's age.
 */
#include "chat_parser/handlers/trade_chat_handler.h"

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_store.h"
#include "chat_parser/chat_templates.h"

namespace quillane {

TradeChatHandler::TradeChatHandler(EventBus& bus, ChatStore& store, StoreFailures& failures, LocalClock clock)
    : BaseHandler(bus, store, failures), clock_(std::move(clock)) {}

bool TradeChatHandler::claims(const LineView& line) const { return is_trade_channel(line.channel); }

void TradeChatHandler::handle_line(const LineView& line) {
    // Asked beforehand so that the three strings are copied only for an event that goes out.
    if (publishes(EVENT_TRADE_CHAT)) {
        publish(EVENT_TRADE_CHAT, TradeChatMessage{line.timestamp, std::string(line.channel),
                                                   std::string(line.username), std::string(line.message)});
    }
    if (!ingestion_enabled()) return;
    // A message exactly 24 hours old is still stored; one second more drops it.
    if (clock_() - line.timestamp > MAX_TRADE_AGE) return;
    store([&](ChatStore& s) {
        s.insert_trade_message(format_chat_time(line.timestamp), std::string(line.channel), std::string(line.username),
                               std::string(line.message));
    });
}

}  // namespace quillane
