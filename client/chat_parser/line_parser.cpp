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

// The time of day of such a stamp, its date being known good.
bool time_shape(std::string_view s) {
    auto d = [&](std::size_t i) { return static_cast<unsigned char>(s[i] - '0') <= 9; };
    return s[10] == ' ' && d(11) && d(12) && s[13] == ':' && d(14) && d(15) && s[16] == ':' && d(17) && d(18);
}

// Where the bracket that closes a part beginning at from is (the line's end when there is none).
std::size_t close_of(std::string_view s, std::size_t from) {
    if (from >= s.size()) return s.size();
    const auto* found = static_cast<const char*>(std::memchr(s.data() + from, ']', s.size() - from));
    return found ? static_cast<std::size_t>(found - s.data()) : s.size();
}

}  // namespace

std::optional<ParsedLine> LineParser::parse(std::string_view raw_line, std::int64_t line_number) const {
    ParsedLine line;
    if (!parse_into(raw_line, line_number, line)) return std::nullopt;
    return line;
}

bool LineParser::parse_into(std::string_view raw, std::int64_t line_number, ParsedLine& out) const {
    LineView view;
    std::string decoded;
    if (!parse_view(raw, line_number, view, decoded)) return false;
    out.timestamp = view.timestamp;
    // Channel and sender repeat from line to line; the texts are copied into the room the record
    // already has.
    if (out.channel != view.channel) set_text(out.channel, view.channel);
    if (out.username != view.username) set_text(out.username, view.username);
    if (view.message.data() == decoded.data()) out.message = std::move(decoded);
    else set_text(out.message, view.message);
    set_text(out.raw_line, view.raw_line);
    out.line_number = line_number;
    return true;
}

bool LineParser::read_stamp(const char* p) const {
    const std::string_view raw(p, 19);
    const bool same_day = day_ && std::memcmp(p, day_text_.data(), day_text_.size()) == 0;
    if (same_day ? !time_shape(raw) : !stamp_shape(raw)) return false;
    std::optional<std::chrono::local_days> day = day_;
    if (!same_day) {
        const auto midnight = make_chat_time(digits(raw, 0, 4), digits(raw, 5, 2), digits(raw, 8, 2), 0, 0, 0);
        if (!midnight) return false;
        day = std::chrono::floor<std::chrono::days>(*midnight);
    }
    const int hour = digits(raw, 11, 2);
    const int minute = digits(raw, 14, 2);
    const int second = digits(raw, 17, 2);
    if (hour > 23 || minute > 59 || second > 59) return false;
    if (!same_day) {
        day_ = day;
        std::memcpy(day_text_.data(), p, day_text_.size());
    }
    stamp_time_ = *day + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second);
    std::memcpy(stamp_text_.data(), p, stamp_text_.size());
    stamp_known_ = true;
    return true;
}

namespace {

// Channel and sender of a line outside the game's own channel: where each closes, false when the
// line does not hold them.
bool other_channel(std::string_view raw, std::size_t& channel_end, std::size_t& sender_end) {
    const char* const p = raw.data();
    const std::size_t n = raw.size();
    channel_end = close_of(raw, 21);
    if (n < channel_end + 5 || p[channel_end + 1] != ' ' || p[channel_end + 2] != '[') return false;
    sender_end = close_of(raw, channel_end + 3);
    return true;
}

std::string_view decoded_message(std::string_view message, std::string& decoded) {
    decoded = decode_html_references(message);
    return decoded;
}

}  // namespace

bool LineParser::parse_view(std::string_view raw, std::int64_t line_number, LineView& out, std::string& decoded,
                            bool may_hold_references) const {
    while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
    // Time stamp, " [", at least "]", " [", "]" and the space before the message. Every line
    // passes here: the parts are taken as views of the line, and what is rare is done apart.
    const char* const p = raw.data();
    const std::size_t n = raw.size();
    if (n < 19 + 2 + 1 + 2 + 1 + 1) return false;
    // Lines come in time order: most share the stamp of the line before, and nearly all its date.
    const bool same_stamp = stamp_known_ && std::memcmp(p, stamp_text_.data(), stamp_text_.size()) == 0;
    if (!same_stamp && !read_stamp(p)) return false;
    std::size_t channel_end = 27;
    std::size_t sender_end = 0;
    if (n >= 32 && std::memcmp(p + 19, " [System] [", 11) == 0) {
        // The game's own channel, nearly always without a sender.
        sender_end = p[30] == ']' ? 30 : close_of(raw, 30);
    } else if (p[19] != ' ' || p[20] != '[' || !other_channel(raw, channel_end, sender_end)) {
        return false;
    }
    if (sender_end + 1 >= n || p[sender_end + 1] != ' ') return false;
    const std::string_view message(p + sender_end + 2, n - sender_end - 2);
    out.timestamp = stamp_time_;
    out.channel = std::string_view(p + 21, channel_end - 21);
    out.username = std::string_view(p + channel_end + 3, sender_end - channel_end - 3);
    out.message = may_hold_references && std::memchr(message.data(), '&', message.size()) != nullptr
                      ? decoded_message(message, decoded)
                      : message;
    out.raw_line = raw;
    out.line_number = line_number;
    return true;
}

}  // namespace quillane
