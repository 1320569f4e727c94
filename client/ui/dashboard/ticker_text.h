#pragma once
// The texts of the dashboard's globals and trade tickers: their filters, the one-line HTML row of a
// global, the links of bracketed item names and waypoints in trade lines, and the conversion of
// the service's global items. Plain functions over the configuration record, without widgets; the
// tickers call them on the GUI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "chat_parser/chat_records.h"
#include "core/json.h"

namespace quillane {

struct AppConfig;
class KeywordRegex;

// Item name to the Type text of the game-data item list.
using ItemLookup = std::unordered_map<std::string, std::string>;

// The path of an item type's pages on the web site ("items/weapons"), or "" for a type without one.
std::string_view type_path(std::string_view item_type);

// The label and theme colour of a global's type in the ticker.
struct GlobalTypeLabel {
    std::string_view label;
    std::string_view colour;
};
GlobalTypeLabel global_type_label(GlobalType type);

// Whether the user's dashboard filters show the global.
bool should_show_global(const GlobalEvent& global, const AppConfig& config);

// Whether the user's dashboard filters show the trade line. Black-list patterns run through the
// notification engine's limited matcher; a pattern it does not compile is looked for as plain
// text, ignoring case. An empty pattern (a blank line of the list) is skipped: as an expression
// it would match every message and hide the whole trade ticker.
bool should_show_trade(const TradeChatMessage& line, const AppConfig& config, KeywordRegex& matcher);

// The widths in pixels that the player and target names are cut to, for a view width.
struct GlobalNameWidths {
    int player = 12;
    int target = 12;
};
GlobalNameWidths global_name_widths(int view_width);

// Cuts a name to a width in pixels; the tickers pass the font metrics' elision.
using ElideText = std::function<std::string(const std::string& text, int width)>;

// One global's row: a full-width table of type, player, target, value and the ATH or HoF mark.
// The names are cut by elide to the widths.
std::string global_row_html(const GlobalEvent& global, const GlobalNameWidths& widths, const ElideText& elide);
// The same row's cells alone ("<tr>...</tr>"), and the table around a run of them: a full redraw
// puts every row into one table, which the rich-text view lays out far faster than one table a row.
std::string global_row_cells(const GlobalEvent& global, const GlobalNameWidths& widths, const ElideText& elide);
std::string global_rows_html(std::string_view cells);

// A name with a gender tag "(M)" or "(F)", optionally with further tags ("(M,L)"), without the
// gender: "Armor (M,L)" gives "Armor (L)", "Armor (F)" gives "Armor"; absent without such a tag.
std::optional<std::string> strip_gender(std::string_view name);

// The item a bracketed name stands for: its stripped name when that is known, else the name as
// written when that is known; absent when neither is.
struct ResolvedItem {
    std::string name;
    std::string type;
};
std::optional<ResolvedItem> resolve_item(const std::string& name, const ItemLookup& lookup);

// A name as one path segment of the web site: blanks become "~", a "~" of the name "%257E".
std::string encode_slug(std::string_view name);

// Whether the bracketed text is a waypoint: free text, then three whole numbers and the word
// "Waypoint", each after a comma and optional white space, and nothing after the word.
bool is_waypoint(std::string_view inside);

// The address a bracketed group links to: "wp:" and the escaped text for a waypoint, the item's
// page, or the site search.
std::string bracket_link(const std::string& inside, const ItemLookup& lookup, const std::string& web_base);

// A trade message as HTML: the text escaped, each bracket group an underlined accent link.
std::string format_trade_message(std::string_view message, const ItemLookup& lookup, const std::string& web_base);

// The whole trade row: the accent "[channel:user]" prefix, a blank and the formatted message.
std::string trade_row_html(const TradeChatMessage& line, const ItemLookup& lookup, const std::string& web_base);

// The text a waypoint link puts on the clipboard (the bracketed waypoint as it appeared in chat),
// or absent for an address that is not a waypoint link.
std::optional<std::string> waypoint_clipboard_text(std::string_view address);

// A global item of the service (public feed or ingestion) as a GlobalEvent, with its time as Unix
// seconds; absent for an unknown type or an unreadable time. with_location takes its location.
struct FeedGlobal {
    GlobalEvent event;
    std::int64_t unix_time = 0;
};
std::optional<FeedGlobal> feed_global(const Json& item, bool with_location);

// A trade item of the service as a TradeChatMessage ("Trade" without a channel).
TradeChatMessage feed_trade(const Json& item);

}  // namespace quillane
