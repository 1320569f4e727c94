#pragma once
// Turns one raw chat-log line into a ParsedLine. Stateless; each reader owns one.
//
// The game writes "YYYY-MM-DD HH:MM:SS [channel] [sender] message". A line that does not follow
// that form, or whose time is no valid date and time, gives nothing.
#include <cstdint>
#include <optional>
#include <string_view>

#include "chat_parser/parsed_line.h"

namespace quillane {

class LineParser {
public:
    std::optional<ParsedLine> parse(std::string_view raw_line, std::int64_t line_number) const;

    // The same into an existing record, reusing its buffers; false when the line gives nothing.
    bool parse_into(std::string_view raw_line, std::int64_t line_number, ParsedLine& out) const;
};

}  // namespace quillane
