#include "chat_parser/line_parser.h"

#include "chat_parser/html_references.h"

namespace quillane {
namespace {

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
    const auto time = make_chat_time(digits(raw, 0, 4), digits(raw, 5, 2), digits(raw, 8, 2), digits(raw, 11, 2),
                                     digits(raw, 14, 2), digits(raw, 17, 2));
    if (!time) return false;

    const std::string_view message = raw.substr(sender_end + 2);
    out.timestamp = *time;
    out.channel.assign(raw.substr(21, channel_end - 21));
    out.username.assign(raw.substr(sender_start, sender_end - sender_start));
    if (message.find('&') != std::string_view::npos) {
        out.message = decode_html_references(message);
    } else {
        out.message.assign(message);
    }
    out.raw_line.assign(raw);
    out.line_number = line_number;
    return true;
}

}  // namespace quillane
