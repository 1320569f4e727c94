#include "chat_parser/line_parser.h"

#include "chat_parser/html_references.h"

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
    // Time stamp, " [", at least "]", " [", "]" and the space before the message.
    if (raw.size() < 19 + 2 + 1 + 2 + 1 + 1 || !stamp_shape(raw)) return false;
    if (raw[19] != ' ' || raw[20] != '[') return false;
    const std::size_t channel_end = raw.find(']', 21);
    if (channel_end == std::string_view::npos) return false;
    if (raw.size() < channel_end + 5 || raw[channel_end + 1] != ' ' || raw[channel_end + 2] != '[') {
        return false;
    }
    const std::size_t sender_start = channel_end + 3;
    const std::size_t sender_end = raw.find(']', sender_start);
    if (sender_end == std::string_view::npos || sender_end + 1 >= raw.size() || raw[sender_end + 1] != ' ') {
        return false;
    }
    // Lines come in time order, so most share the date of the line before: its day is kept.
    const std::string_view date = raw.substr(0, 10);
    if (!day_ || date != std::string_view(day_text_.data(), day_text_.size())) {
        const auto midnight = make_chat_time(digits(raw, 0, 4), digits(raw, 5, 2), digits(raw, 8, 2), 0, 0, 0);
        if (!midnight) return false;
        day_ = std::chrono::floor<std::chrono::days>(*midnight);
        date.copy(day_text_.data(), day_text_.size());
    }
    const int hour = digits(raw, 11, 2);
    const int minute = digits(raw, 14, 2);
    const int second = digits(raw, 17, 2);
    if (hour > 23 || minute > 59 || second > 59) return false;

    const std::string_view message = raw.substr(sender_end + 2);
    out.timestamp = *day_ + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
    // Channel and sender repeat from line to line; the texts are copied into the room the record
    // already has.
    const std::string_view channel = raw.substr(21, channel_end - 21);
    if (out.channel != channel) set_text(out.channel, channel);
    const std::string_view sender = raw.substr(sender_start, sender_end - sender_start);
    if (out.username != sender) set_text(out.username, sender);
    if (message.find('&') != std::string_view::npos) {
        out.message = decode_html_references(message);
    } else {
        set_text(out.message, message);
    }
    set_text(out.raw_line, raw);
    out.line_number = line_number;
    return true;
}

}  // namespace quillane
