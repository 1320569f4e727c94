// The stream overlay's rules that need no widget.
#include <gtest/gtest.h>

#include "streaming/stream_list.h"

namespace quillane {
namespace {

TEST(StreamList, ViewerCountTexts) {
    // Below 1000 the number is shown as it is; from there it is divided by 1000, with one decimal
    // and no larger unit. 1250 gives exactly 1.25, a tie that rounds to the even digit, "1.2K",
    // while 1.35 is stored slightly above its value and becomes "1.4K".
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0"},       {999, "999"},     {1000, "1.0K"},        {1250, "1.2K"},
        {1350, "1.4K"}, {15000, "15.0K"}, {2'500'000, "2500.0K"}};
    for (const auto& [count, text] : cases) EXPECT_EQ(viewer_count_text(count), text) << count;
}

TEST(StreamList, ChannelsFromWhatWasTyped) {
    // Names are trimmed and lowercased, and a path or query after them is cut. With "twitch.tv/"
    // twice in an address, the last one counts, so the result is "last_one" and not "clips". The
    // alphabet, at 26 letters, is too long for a name.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {" Foo ", "foo"},
        {"https://www.twitch.tv/SomeOne/videos?filter=all", "someone"},
        {"twitch.tv/abc?ref=x", "abc"},
        {"https://m.twitch.tv/clips/twitch.tv/last_one", "last_one"},
        {"foo bar", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://www.twitch.tv/", std::nullopt},
        {"../../etc", std::nullopt},
        {"abcdefghijklmnopqrstuvwxyz", std::nullopt},
    };
    for (const auto& [text, channel] : cases) EXPECT_EQ(channel_from_input(text), channel) << text;
}

TEST(StreamList, LiveFirstThenByName) {
    // The plain string is skipped, and a viewer count that is not a number reads as 0.
    const Json reply = Json::parse(R"([
        {"name": "beta", "is_live": true, "viewer_count": 10},
        {"name": "aardvark", "is_live": false},
        {"name": "Alpha", "is_live": true, "game_name": "Entropia Universe", "avatar_url": "https://x/a.png"},
        "not a creator",
        {"name": "alpha", "is_live": true, "viewer_count": "many"}
    ])");
    const auto creators = sorted_creators(read_stream_creators(reply));
    std::vector<std::string> names;
    for (const auto& c : creators) names.push_back(c.name);
    // "aardvark" is last because it is offline, although its name sorts first. Case is ignored
    // between names, and the viewer count has no say: "beta" has the most viewers but follows both
    // spellings of "alpha".
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "aardvark"}));
    EXPECT_EQ(creators[0].game_name, "Entropia Universe");
    EXPECT_EQ(creators[1].viewer_count, 0);
    EXPECT_EQ(creators[2].viewer_count, 10);
}

TEST(StreamList, PlayerSizes) {
    struct Case {
        std::int64_t preset;
        bool chat;
        int width;
        int height;
    };
    // Chat adds 250 to the width: 640 becomes 890. The height is that of a 16:9 picture plus 60,
    // so 640 wide gives 360 + 60 = 420. Presets out of range are clamped: 7 acts as 3, and -2 as
    // 0.
    for (const Case& c : {Case{1, true, 890, 420}, Case{1, false, 640, 420}, Case{3, true, 1530, 780},
                          Case{0, false, 400, 285}, Case{7, true, 1530, 780}, Case{-2, false, 400, 285}}) {
        const VideoSize size = player_overlay_size(c.preset, c.chat);
        EXPECT_EQ(size.width, c.width) << c.preset;
        EXPECT_EQ(size.height, c.height) << c.preset;
    }
}

}  // namespace
}  // namespace quillane
