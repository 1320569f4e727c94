#pragma once
// The stream overlay's rules that need no widget: the service's streamers read and ordered, the
// viewer count text, a custom channel taken out of what the user typed or pasted, the player's
// sizes, and the bounded fetch of an avatar's bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "streaming/streaming_http.h"

namespace quillane {

// One of the service's streamers (get_streams); the fields the overlay reads.
struct StreamCreator {
    std::string name;  // the Twitch channel
    std::string game_name;
    std::int64_t viewer_count = 0;
    bool is_live = false;
    std::string avatar_url;
};

// The creators of a get_streams reply (a list); entries that are not objects are skipped and a
// missing or mistyped field reads as empty, 0 or false.
std::vector<StreamCreator> read_stream_creators(const Json& list);
// Live ones first, each group by lower-cased name in code-point order, equal names in the
// service's order.
std::vector<StreamCreator> sorted_creators(std::vector<StreamCreator> creators);
// "999", "1.0K", "1.2K", "15.0K": from 1,000 up the count in thousands with one decimal.
std::string viewer_count_text(std::int64_t count);
// The channel in what the user typed: trimmed, lower-cased, taken out of a pasted channel address
// (after the last "twitch.tv/", cut at "/" and "?"); none unless it is a channel name.
std::optional<std::string> channel_from_input(const std::string& text);

struct VideoSize {
    int width;
    int height;
};
inline constexpr std::array<VideoSize, 4> STREAM_SIZE_PRESETS{{{400, 225}, {640, 360}, {854, 480}, {1280, 720}}};
inline constexpr int STREAM_CHAT_WIDTH = 250;
inline constexpr int STREAM_TITLE_HEIGHT = 24;
inline constexpr int STREAM_CONTROLS_HEIGHT = 36;
inline constexpr VideoSize STREAM_LIST_SIZE{320, 400};
// The preset index cut to 0..3.
int clamped_preset(std::int64_t index);
// The player page's overlay size: the preset's video plus the chat column when shown, plus the
// title and controls bars.
VideoSize player_overlay_size(std::int64_t preset, bool chat_visible);

inline constexpr std::size_t AVATAR_MAX_BYTES = 2u << 20;
// The bytes of an avatar image: http and https only, 10 s, a reply over max_bytes dropped; none on
// any failure. Blocks: worker threads only.
std::optional<std::string> fetch_avatar_bytes(const std::string& url, HttpTransport& transport = streaming_transport(),
                                              std::size_t max_bytes = AVATAR_MAX_BYTES);

}  // namespace quillane
