#pragma once
// The items the uploader sends, built from the chat records, the stored rows and the market price
// scans, and the intake tests that decide what is worth sending.
#include <string>
#include <string_view>

#include "chat_parser/chat_records.h"
#include "chat_parser/chat_rows.h"
#include "core/json.h"

namespace quillane {

inline constexpr std::size_t MAX_PLAYER_LENGTH = 200;
inline constexpr std::size_t MAX_TARGET_LENGTH = 300;
inline constexpr std::size_t MAX_LOCATION_LENGTH = 200;

// A global item without its occurrence: timestamp, type, player, target, value, unit, location
// (null when absent), hof, ath.
Json global_item(const GlobalEvent& global);
Json global_item(const GlobalRecord& row);
// The stored row an item stands for (what the store's delete matches on).
GlobalRecord global_record_of(const Json& item);

// timestamp, channel, username, message.
Json trade_item(const TradeChatMessage& line);
Json trade_item(const TradeRecord& row);
TradeRecord trade_record_of(const Json& item);

// A market price scan as it goes out: keys beginning with "_" are the detectors' own and stay
// home; ocr_confidence goes out as confidence (in place of one the scan already has).
Json market_price_item(const Json& scan);

// Whether a trade line looks like trading: a trade keyword as a whole word, any case ("looking for"
// with any run of blanks between the words), or an item link (an opening bracket, at least two
// characters none of which is a bracket, and a closing bracket).
bool is_trade_message(std::string_view message);

// The SHA-256 (64 lowercase hex digits) of type|player|target|value|unit|location|hof|ath of a global
// item; identical globals share it. The value's text is the same for the same number wherever the
// item came from (a live record or a stored row).
std::string global_content_hash(const Json& item);

}  // namespace quillane
