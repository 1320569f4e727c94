#pragma once
// Turns one raw chat-log line into a ParsedLine. Each reader owns one.
//
// The game writes "YYYY-MM-DD HH:MM:SS [channel] [sender] message". A line that does not follow
// that form, or whose time is no valid date and time, gives nothing.
#include <array>
#include <chrono>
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

private:
    // The date of the last line read and its day: kept, not state of what is parsed (the reader
    // that owns this parser is its only caller).
    mutable std::array<char, 10> day_text_{};
    mutable std::optional<std::chrono::local_days> day_;
};

}  // namespace quillane
