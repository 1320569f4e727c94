/*
 * Splits lines of Twitch chat's IRC into typed results and offers UTF-8 helpers that count and cut
 * by code point. A line is read left to right as optional "@" tags, an optional ":" prefix, then
 * the command; for a chat message the badge and emote tags go on to their own parsers. Parsing
 * works on views into the caller's line and copies text out just for the result. Malformed pieces
 * are skipped rather than reported, and no function keeps state between calls.
 */
#include "streaming/irc_message.h"

#include <algorithm>
#include <charconv>

namespace quillane {
namespace {

// Accepts a run of digits and nothing else. The first character is tested because from_chars would
// take "-5"; the end is tested because it would stop at the "a" of "12a" and still report success.
// A number too large for int fails too. On false, value may already be changed.
bool read_whole(std::string_view text, int& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The next word starting at pos (blanks skipped before it); pos moves past it.
std::string_view next_word(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    // Empty when only blanks were left, which the callers treat as a word that matches nothing.
    return line.substr(start, pos - start);
}

// In UTF-8 the bytes after the first of a character have the form 10xxxxxx.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The byte offset of code point n (the text's size past its end).
std::size_t offset_of(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    while (i < text.size() && n > 0) {
        // Takes one byte whatever it is, then the continuation bytes after it, so each round moves
        // on even in broken UTF-8. In "aéb" (4 bytes) n = 2 gives offset 3.
        ++i;
        while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i]))) ++i;
        --n;
    }
    return i;
}

}  // namespace

// Splits at the first "=", so a value may contain more of them; a tag without one gets an empty
// value. "a=1;b;a=2" gives a = "2" and b = "". Values keep their escapes, and an empty block gives
// one entry with an empty key.
std::map<std::string, std::string> parse_tags(std::string_view block) {
    std::map<std::string, std::string> tags;
    std::size_t pos = 0;
    // The test is <= so that an empty last part is still seen; pos then becomes size + 1 and the
    // loop ends.
    while (pos <= block.size()) {
        std::size_t end = block.find(';', pos);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view part = block.substr(pos, end - pos);
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            tags.insert_or_assign(std::string(part), std::string());
        } else {
            tags.insert_or_assign(std::string(part.substr(0, eq)), std::string(part.substr(eq + 1)));
        }
        pos = end + 1;
    }
    return tags;
}

// "25:0-4,12-16/1902:6-10" gives three positions, ordered by start: 0-4 of 25, 6-10 of 1902, 12-16
// of 25. Whether a range fits the message, or its end follows its start, is left to the caller.
std::vector<EmotePosition> parse_emotes_tag(std::string_view text) {
    std::vector<EmotePosition> positions;
    if (text.empty()) return positions;
    std::size_t pos = 0;
    while (pos <= text.size() && positions.size() < MAX_EMOTE_POSITIONS) {
        std::size_t end = text.find('/', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view group = text.substr(pos, end - pos);
        // Moved on before the checks below, since their continue would otherwise meet the same
        // group again without end.
        pos = end + 1;
        const std::size_t colon = group.find(':');
        if (colon == std::string_view::npos || colon > MAX_EMOTE_ID_BYTES) continue;
        const std::string_view id = group.substr(0, colon);
        std::string_view ranges = group.substr(colon + 1);
        std::size_t at = 0;
        // The cap is tested here as well as in the outer loop, because a single group can list any
        // number of ranges.
        while (at <= ranges.size() && positions.size() < MAX_EMOTE_POSITIONS) {
            std::size_t stop = ranges.find(',', at);
            if (stop == std::string_view::npos) stop = ranges.size();
            const std::string_view range = ranges.substr(at, stop - at);
            at = stop + 1;
            const std::size_t dash = range.find('-');
            if (dash == std::string_view::npos) continue;
            EmotePosition position{std::string(id)};
            if (!read_whole(range.substr(0, dash), position.start) || !read_whole(range.substr(dash + 1), position.end))
                continue;
            positions.push_back(std::move(position));
        }
    }
    // Stable, so positions with the same start keep the order they had in the tag. The cap applies
    // before sorting: what is cut is last in the tag, not last in the message.
    std::stable_sort(positions.begin(), positions.end(),
                     [](const EmotePosition& a, const EmotePosition& b) { return a.start < b.start; });
    return positions;
}

// Keeps the name before the slash and drops the version: "subscriber/12,premium/1" gives
// "subscriber" and "premium". An entry without a slash is left out.
std::vector<std::string> parse_badges_tag(std::string_view text) {
    std::vector<std::string> badges;
    if (text.empty()) return badges;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view entry = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t slash = entry.find('/');
        if (slash != std::string_view::npos) badges.emplace_back(entry.substr(0, slash));
    }
    return badges;
}

// A line that fits none of the forms comes back with the kind IrcLine starts with. The line ending
// is not stripped here, so one left on the line would end up in the message text.
IrcLine parse_irc_line(std::string_view line) {
    IrcLine result;
    if (line.starts_with("PING")) {
        result.kind = IrcKind::Ping;
        return result;
    }
    std::size_t pos = 0;
    std::string_view tags;
    std::string_view word = next_word(line, pos);
    if (word.starts_with('@')) {
        tags = word.substr(1);
        word = next_word(line, pos);
    }
    bool has_prefix = false;
    if (word.starts_with(':')) {
        // The sender in the prefix is not kept; that a prefix was there is all that matters, as
        // PRIVMSG is refused without one.
        has_prefix = true;
        word = next_word(line, pos);
    }
    if (word == "ROOMSTATE") {
        result.kind = IrcKind::RoomState;
        if (!tags.empty()) {
            // Only the one tag is wanted: no map for it.
            std::size_t at = 0;
            while (at <= tags.size()) {
                std::size_t end = tags.find(';', at);
                if (end == std::string_view::npos) end = tags.size();
                const std::string_view part = tags.substr(at, end - at);
                // 8 is the length of "room-id=".
                if (part.starts_with("room-id=")) result.room_id = std::string(part.substr(8));
                at = end + 1;
            }
        }
        return result;
    }
    if (word == "RECONNECT") {
        result.kind = IrcKind::Reconnect;
        return result;
    }
    if (word != "PRIVMSG" || !has_prefix) return result;
    const std::string_view channel = next_word(line, pos);
    if (!channel.starts_with('#') || channel.size() < 2) return result;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    // The text must start with ":", which marks a last parameter that may contain blanks.
    // Everything after it is kept as sent, further colons included.
    if (pos >= line.size() || line[pos] != ':') return result;
    result.kind = IrcKind::Message;
    StreamChatMessage& message = result.message;
    message.message = std::string(line.substr(pos + 1));
    // The four tags read, found in one pass over the block as parse_tags would find them (a
    // later duplicate wins), without a map of the twenty others.
    std::string_view badges;
    // Views into line are enough here: both tags are parsed into strings of their own before the
    // function returns.
    std::string_view emotes;
    std::size_t at = 0;
    while (!tags.empty() && at <= tags.size()) {
        std::size_t end = tags.find(';', at);
        if (end == std::string_view::npos) end = tags.size();
        const std::string_view part = tags.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = part.find('=');
        // Without "=", eq is npos and substr gives the whole part as the key.
        const std::string_view key = part.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
        if (key == "display-name") message.display_name = std::string(value);
        else if (key == "color") message.color = std::string(value);
        else if (key == "badges") badges = value;
        else if (key == "emotes") emotes = value;
    }
    message.badges = parse_badges_tag(badges);
    message.emotes = parse_emotes_tag(emotes);
    return result;
}

// Swaps the first four bytes and echoes the rest: "PING :abc" gives "PONG :abc". The min keeps
// substr from throwing on text shorter than four bytes.
std::string pong_for(std::string_view ping) {
    return "PONG" + std::string(ping.substr(std::min<std::size_t>(4, ping.size())));
}

// Counts the bytes that begin a character. The first byte counts even if it is a continuation
// byte, so the total agrees with the steps of offset_of on cut text.
std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!is_continuation(static_cast<unsigned char>(text[i])) || i == 0) ++count;
    return count;
}

// The range is half open: "héllo" from 1 to 3 gives "él". Positions past the end are held to the
// text's size, so they give a shorter or empty result.
std::string code_point_slice(std::string_view text, std::size_t start, std::size_t end) {
    if (end <= start) return {};
    const std::size_t from = offset_of(text, start);
    // Goes on from the start already found instead of counting from the front again.
    const std::size_t to = from + offset_of(text.substr(from), end - start);
    return std::string(text.substr(from, to - from));
}

}  // namespace quillane
