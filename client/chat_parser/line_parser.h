#pragma once
// Turns one raw chat-log line into a ParsedLine. Each reader owns one.
//
// The game writes "YYYY-MM-DD HH:MM:SS [channel] [sender] message". A line that does not follow
// that form, or whose time is no valid date and time, gives nothing.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chat_parser/parsed_line.h"

namespace quillane {

class LineParser {
public:
    std::optional<ParsedLine> parse(std::string_view raw_line, std::int64_t line_number) const;

    // The same into an existing record, reusing its buffers; false when the line gives nothing.
    bool parse_into(std::string_view raw_line, std::int64_t line_number, ParsedLine& out) const;

    // The same as views of raw_line, and of decoded when the message holds character references
    // (decoded into it): a reader's path, where the line is copied only into what it gives. A
    // reader that knows the line holds no "&" (it searched its whole block at once) says so with
    // may_hold_references false.
    bool parse_view(std::string_view raw_line, std::int64_t line_number, LineView& out, std::string& decoded,
                    bool may_hold_references = true) const;

private:
    // Reads the stamp at p (its 19 bytes are there) into stamp_time_; false when it is none.
    bool read_stamp(const char* p) const;

    // The date of the last line read and its day: kept, not state of what is parsed (the reader
    // that owns this parser is its only caller).
    mutable std::array<char, 10> day_text_{};
    mutable std::optional<std::chrono::local_days> day_;
    // The whole stamp of the last line and its time: a log writes a few lines a second, and a
    // line with the stamp of the one before is not read for its time again.
    mutable std::array<char, 19> stamp_text_{};
    mutable ChatTime stamp_time_{};
    mutable bool stamp_known_ = false;
};

}  // namespace quillane
