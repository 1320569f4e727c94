#pragma once
// Twitch chat's IRC lines as the chat client reads them: the tag block, the emotes and badges
// tags, and the lines it acts on (PING, ROOMSTATE, PRIVMSG, RECONNECT). Pure functions over the
// received text; emote positions count Unicode code points of the message, as Twitch sends them.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

struct EmotePosition {
    std::string id;
    int start = 0;  // first code point of the occurrence
    int end = 0;    // its last code point, inclusive
    bool operator==(const EmotePosition&) const = default;
};

struct StreamChatMessage {
    std::string display_name;           // empty without the tag
    std::string color;                  // as received; empty when the sender chose none
    std::vector<std::string> badges;    // badge type names, in tag order
    std::vector<EmotePosition> emotes;  // sorted by start
    std::string message;                // UTF-8, unchanged
    bool operator==(const StreamChatMessage&) const = default;
};

// "a=1;b=;c" to {a: 1, b: "", c: ""}; a later duplicate wins; values are not unescaped.
std::map<std::string, std::string> parse_tags(std::string_view block);
// A message's emotes, bounded whatever a peer sends: Twitch's ids are a few dozen characters, and a
// message of at most 500 characters holds at most 250 emotes (each one character and a blank).
inline constexpr std::size_t MAX_EMOTE_ID_BYTES = 128;
inline constexpr std::size_t MAX_EMOTE_POSITIONS = 1000;
// "25:0-4,12-16/1902:6-10" to positions sorted by start (stable); unreadable ones are skipped, as
// are ids past MAX_EMOTE_ID_BYTES and positions past the first MAX_EMOTE_POSITIONS.
std::vector<EmotePosition> parse_emotes_tag(std::string_view text);
// "broadcaster/1,subscriber/12" to {"broadcaster", "subscriber"}.
std::vector<std::string> parse_badges_tag(std::string_view text);

enum class IrcKind { Ping, RoomState, Message, Reconnect, Other };

struct IrcLine {
    IrcKind kind = IrcKind::Other;
    std::string room_id;        // RoomState: the room-id tag (may be empty)
    StreamChatMessage message;  // Message
};

// One line, without its CR LF.
IrcLine parse_irc_line(std::string_view line);
// The PONG that answers a PING line: the same line with "PONG" for its first four letters.
std::string pong_for(std::string_view ping);

// Code points of UTF-8 text (stray continuation bytes go with the character before them).
std::size_t code_point_count(std::string_view text);
// The code points [start, end) of the text, cut to its length.
std::string code_point_slice(std::string_view text, std::size_t start, std::size_t end);

}  // namespace quillane
