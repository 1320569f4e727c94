#pragma once
// One chat-log line split into its parts.
#include <cstdint>
#include <string>
#include <string_view>

#include "chat_parser/chat_time.h"
#include "core/json.h"

namespace quillane {

struct ParsedLine {
    ChatTime timestamp;            // the game's local time printed at the start of the line
    std::string channel;           // inside the first brackets: "System", "Globals", "Local", a channel name
    std::string username;          // inside the second brackets; empty for the game's own messages
    std::string message;           // the rest of the line, character references decoded
    std::string raw_line;          // the line without its line end, as read (nothing decoded)
    std::int64_t line_number = 0;  // the reader's count, 1 for the first line
};

QUILLANE_JSON_FIELDS(ParsedLine, timestamp, channel, username, message, raw_line, line_number)

// The same parts as views of texts held elsewhere: of the line as read (a reader's buffer), and of
// the decoded message where the line held character references. What the classifier routes and the
// handlers read: a line is copied only into the records and rows it gives.
struct LineView {
    ChatTime timestamp;
    std::string_view channel;
    std::string_view username;
    std::string_view message;
    std::string_view raw_line;
    std::int64_t line_number = 0;

    static LineView of(const ParsedLine& line) {
        return LineView{line.timestamp, line.channel, line.username, line.message, line.raw_line, line.line_number};
    }
};

}  // namespace quillane
