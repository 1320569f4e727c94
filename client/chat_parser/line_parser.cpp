#include "chat_parser/line_parser.h"

#include <cstring>

#include "core/html_references.h"

namespace quillane {
namespace {

// text is never part of to.
void set_text(std::string& to, std::string_view text) {
    to.clear();
    to.append(text.data(), text.size());
}

int digits(std::string_view s, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (s[i] - '0');
    return value;
}

// "YYYY-MM-DD HH:MM:SS": digits and separators at fixed positions. Written out, since every line
// passes here.
bool stamp_shape(std::string_view s) {
    auto d = [&](std::size_t i) { return static_cast<unsigned char>(s[i] - '0') <= 9; };
    return d(0) && d(1) && d(2) && d(3) && s[4] == '-' && d(5) && d(6) && s[7] == '-' && d(8) && d(9) && s[10] == ' ' &&
           d(11) && d(12) && s[13] == ':' && d(14) && d(15) && s[16] == ':' && d(17) && d(18);
}

}  // namespace

std::optional<ParsedLine> LineParser::parse(std::string_view raw_line, std::int64_t line_number) const {
    ParsedLine line;
    if (!parse_into(raw_line, line_number, line)) return std::nullopt;
    return line;
}

bool LineParser::parse_into(std::string_view raw, std::int64_t line_number, ParsedLine& out) const {
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
    // Time stamp, " [", at least "]", " [", "]" and the space before the message. Every line
    // passes here: the parts are found with memchr and taken as views of the line.
    const char* const p = raw.data();
    const std::size_t n = raw.size();
    if (n < 19 + 2 + 1 + 2 + 1 + 1 || !stamp_shape(raw)) return false;
    if (p[19] != ' ' || p[20] != '[') return false;
    const auto* channel_close = static_cast<const char*>(std::memchr(p + 21, ']', n - 21));
    if (channel_close == nullptr) return false;
    const auto channel_end = static_cast<std::size_t>(channel_close - p);
    if (n < channel_end + 5 || p[channel_end + 1] != ' ' || p[channel_end + 2] != '[') return false;
    const std::size_t sender_start = channel_end + 3;
    const auto* sender_close = static_cast<const char*>(std::memchr(p + sender_start, ']', n - sender_start));
    if (sender_close == nullptr) return false;
    const auto sender_end = static_cast<std::size_t>(sender_close - p);
    if (sender_end + 1 >= n || p[sender_end + 1] != ' ') return false;
    // Lines come in time order, so most share the date of the line before: its day is kept.
    if (!day_ || std::memcmp(p, day_text_.data(), day_text_.size()) != 0) {
        const auto midnight = make_chat_time(digits(raw, 0, 4), digits(raw, 5, 2), digits(raw, 8, 2), 0, 0, 0);
        if (!midnight) return false;
        day_ = std::chrono::floor<std::chrono::days>(*midnight);
        std::memcpy(day_text_.data(), p, day_text_.size());
    }
    const int hour = digits(raw, 11, 2);
    const int minute = digits(raw, 14, 2);
    const int second = digits(raw, 17, 2);
    if (hour > 23 || minute > 59 || second > 59) return false;

    const std::string_view message(p + sender_end + 2, n - sender_end - 2);
    out.timestamp = *day_ + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
    // Channel and sender repeat from line to line; the texts are copied into the room the record
    // already has.
    const std::string_view channel(p + 21, channel_end - 21);
    if (out.channel != channel) set_text(out.channel, channel);
    const std::string_view sender(p + sender_start, sender_end - sender_start);
    if (out.username != sender) set_text(out.username, sender);
    if (std::memchr(message.data(), '&', message.size()) != nullptr) {
        out.message = decode_html_references(message);
    } else {
        set_text(out.message, message);
    }
    set_text(out.raw_line, raw);
    out.line_number = line_number;
    return true;
}

}  // namespace quillane
