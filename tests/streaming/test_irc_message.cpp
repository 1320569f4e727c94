// Twitch chat's IRC lines as the chat client reads them.
#include <gtest/gtest.h>

#include "streaming/irc_message.h"

namespace quillane {
namespace {

// A key with no "=" and a key with nothing after it both map to an empty string, and a repeated
// key keeps its last value. The split is at the first "=", so "x=a=b" gives "a=b". The escape "\s"
// stays as the two characters it arrived as, and an empty block yields one entry with an empty
// key, not an empty map.
TEST(IrcMessage, Tags) {
    using Tags = std::map<std::string, std::string>;
    const std::vector<std::pair<std::string, Tags>> cases{
        {"a=1;b=;c", {{"a", "1"}, {"b", ""}, {"c", ""}}},
        {"a=1;a=2", {{"a", "2"}}},
        {"msg=hi\\sthere;x=a=b", {{"msg", "hi\\sthere"}, {"x", "a=b"}}},
        {"", {{"", ""}}},
    };
    for (const auto& [block, tags] : cases) EXPECT_EQ(parse_tags(block), tags) << block;
}

TEST(IrcMessage, EmotesAndBadges) {
    using P = EmotePosition;
    // Positions come back ordered by start, not by their place in the tag: 12-16 is listed first
    // but ends up last. A malformed range is dropped alone, so "0-4" survives beside "x-3", "5"
    // and "7-y". Ranges that overlap are both kept.
    const std::vector<std::pair<std::string, std::vector<P>>> emotes{
        {"", {}},
        {"25:12-16,0-4/1902:6-10", {P{"25", 0, 4}, P{"1902", 6, 10}, P{"25", 12, 16}}},
        {"25:0-4,x-3,5,7-y/1902:6-10/nocolon", {P{"25", 0, 4}, P{"1902", 6, 10}}},
        {"emotesv2_abc:3-5/9:3-4", {P{"emotesv2_abc", 3, 5}, P{"9", 3, 4}}},
        {"1:1-2-3,-1-2", {}},
    };
    for (const auto& [tag, positions] : emotes) EXPECT_EQ(parse_emotes_tag(tag), positions) << tag;
    // A peer's tag is bounded: an id of a megabyte with many ranges would be copied for each.
    std::string ranges;
    // Builds "0-0,1-1,2-2," and so on, with no comma before the first range.
    for (int i = 0; i < 100'000; ++i) ranges += (i ? "," : "") + std::to_string(i) + "-" + std::to_string(i);
    EXPECT_TRUE(parse_emotes_tag(std::string(MAX_EMOTE_ID_BYTES + 1, 'i') + ":" + ranges).empty());
    const std::vector<P> many = parse_emotes_tag("25:" + ranges);
    // Checked with ASSERT because back() on an empty vector is undefined. The earliest ranges are
    // the ones kept: counting starts at 0, so a last position of 999 means a thousand were taken.
    ASSERT_EQ(many.size(), MAX_EMOTE_POSITIONS);
    EXPECT_EQ(many.back(), (P{"25", 999, 999}));
    EXPECT_EQ(parse_badges_tag(""), std::vector<std::string>{});
    // The version after the slash is cut off, and "vip" is dropped because it has no slash.
    EXPECT_EQ(parse_badges_tag("broadcaster/1,vip,subscriber/3000"),
              (std::vector<std::string>{"broadcaster", "subscriber"}));
}

TEST(IrcMessage, Lines) {
    // The expected room_id is filled only for a RoomState line; a PRIVMSG that carries a room-id
    // tag still expects it empty.
    struct Case {
        const char* line;
        IrcKind kind;
        std::string room_id;
        StreamChatMessage message;
    };
    // The command decides the kind, never the text after it, so a chat message saying "ROOMSTATE
    // room-id=1" stays a Message. Without a display-name tag the name is left empty, not taken
    // from the prefix, and a PRIVMSG with no prefix is Other.
    const std::vector<Case> cases{
        {"@badge-info=;badges=broadcaster/1,subscriber/12;color=#FF4500;display-name=Alpha;emotes=25:0-4,12-16/"
         "1902:6-10;id=1 :alpha!alpha@alpha.tmi.twitch.tv PRIVMSG #chan :Kappa Keepo Kappa",
         IrcKind::Message,
         "",
         {"Alpha",
          "#FF4500",
          {"broadcaster", "subscriber"},
          {{"25", 0, 4}, {"1902", 6, 10}, {"25", 12, 16}},
          "Kappa Keepo Kappa"}},
        {":beta!beta@beta.tmi.twitch.tv PRIVMSG #chan :hello  there :)",
         IrcKind::Message,
         "",
         {"", "", {}, {}, "hello  there :)"}},
        {"@emote-only=0;room-id=12345;slow=0 :tmi.twitch.tv ROOMSTATE #chan", IrcKind::RoomState, "12345", {}},
        {":tmi.twitch.tv ROOMSTATE #chan", IrcKind::RoomState, "", {}},
        {"@room-id=99 :a!a@a PRIVMSG #chan :ROOMSTATE room-id=1",
         IrcKind::Message,
         "",
         {"", "", {}, {}, "ROOMSTATE room-id=1"}},
        {"PING :tmi.twitch.tv", IrcKind::Ping, "", {}},
        {":tmi.twitch.tv RECONNECT", IrcKind::Reconnect, "", {}},
        {":tmi.twitch.tv 001 justinfan12345 :Welcome, GLHF!", IrcKind::Other, "", {}},
        {"@login=x :tmi.twitch.tv CLEARMSG #chan :gone", IrcKind::Other, "", {}},
        {"PRIVMSG #chan :no prefix", IrcKind::Other, "", {}},
    };
    for (const auto& c : cases) {
        const IrcLine line = parse_irc_line(c.line);
        EXPECT_EQ(line.kind, c.kind) << c.line;
        EXPECT_EQ(line.room_id, c.room_id) << c.line;
        EXPECT_EQ(line.message, c.message) << c.line;
    }
    // The server's text after PING must come back unchanged.
    EXPECT_EQ(pong_for("PING :tmi.twitch.tv"), "PONG :tmi.twitch.tv");
}

TEST(IrcMessage, PositionsCountCodePoints) {
    // Two emoji (one outside the basic plane, two UTF-16 units) before the emote.
    const IrcLine line = parse_irc_line(":a!a@a PRIVMSG #c :\xF0\x9F\x98\x80\xC3\xA9 Kappa!");
    ASSERT_EQ(line.kind, IrcKind::Message);
    // One code point each for the two leading characters and the space, then six for "Kappa!",
    // makes 9, though the string holds 13 bytes.
    EXPECT_EQ(code_point_count(line.message.message), 9u);
    // The end is exclusive: 3 to 8 covers the five letters at 3, 4, 5, 6 and 7.
    EXPECT_EQ(code_point_slice(line.message.message, 3, 8), "Kappa");
    EXPECT_EQ(code_point_slice(line.message.message, 0, 1), "\xF0\x9F\x98\x80");
    // An end beyond the text is cut to its length, so 7 to 50 returns the code points at 7 and 8.
    EXPECT_EQ(code_point_slice(line.message.message, 7, 50), "a!");
    EXPECT_EQ(code_point_slice(line.message.message, 5, 5), "");
}

}  // namespace
}  // namespace quillane
