#pragma once
#include <chrono>
#include <functional>

#include "chat_parser/handlers/base_handler.h"

namespace quillane {

// Trade messages older than this are not stored for upload.
inline constexpr std::chrono::seconds MAX_TRADE_AGE{std::chrono::hours(24)};

// The computer's local wall-clock time; tests put their own in.
using LocalClock = std::function<ChatTime()>;

class TradeChatHandler : public BaseHandler {
public:
    TradeChatHandler(EventBus& bus, ChatStore& store, StoreFailures& failures, LocalClock clock);
    bool claims(const LineView& line) const override;
    void handle_line(const LineView& line) override;

private:
    LocalClock clock_;
};

}  // namespace quillane
