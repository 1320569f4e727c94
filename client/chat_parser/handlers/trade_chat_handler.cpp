#include "chat_parser/handlers/trade_chat_handler.h"

#include "chat_parser/chat_events.h"
#include "chat_parser/chat_records.h"
#include "chat_parser/chat_store.h"
#include "chat_parser/chat_templates.h"

namespace quillane {

TradeChatHandler::TradeChatHandler(EventBus& bus, ChatStore& store, StoreFailures& failures, LocalClock clock)
    : BaseHandler(bus, store, failures), clock_(std::move(clock)) {}

bool TradeChatHandler::can_handle(const ParsedLine& line) const { return is_trade_channel(line.channel); }

void TradeChatHandler::handle(const ParsedLine& line) {
    if (publishes(EVENT_TRADE_CHAT)) {
        publish(EVENT_TRADE_CHAT, TradeChatMessage{line.timestamp, line.channel, line.username, line.message});
    }
    if (!ingestion_enabled()) return;
    if (clock_() - line.timestamp > MAX_TRADE_AGE) return;
    store([&](ChatStore& s) {
        s.insert_trade_message(format_chat_time(line.timestamp), line.channel, line.username, line.message);
    });
}

}  // namespace quillane
