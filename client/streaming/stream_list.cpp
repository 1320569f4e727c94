/*
 * Turns the streaming service's JSON and the user's typing into values the overlay can show or
 * play, and works out the player's overlay size. A reply goes through read_stream_creators and
 * then sorted_creators; typed text has to pass channel_from_input before it counts as a channel.
 * The functions share no state, and fetch_avatar_bytes alone waits for the network.
 */
#include "streaming/stream_list.h"

#include <algorithm>

#include "core/logging.h"
#include "streaming/stream_resolver.h"

namespace quillane {
namespace {

// Changes A to Z alone and leaves the bytes of multi-byte UTF-8 characters as they are, whatever
// the locale.
std::string lower_ascii_text(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string text_field(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<StreamCreator> read_stream_creators(const Json& list) {
    std::vector<StreamCreator> creators;
    if (!list.is_array()) return creators;
    for (const Json& entry : list) {
        if (!entry.is_object()) continue;
        StreamCreator creator;
        creator.name = text_field(entry, "name");
        creator.game_name = text_field(entry, "game_name");
        creator.avatar_url = text_field(entry, "avatar_url");
        // A count sent as 12.0 is a float to the JSON library, not an integer, and stays 0.
        if (auto it = entry.find("viewer_count"); it != entry.end() && it->is_number_integer())
            creator.viewer_count = it->get<std::int64_t>();
        if (auto it = entry.find("is_live"); it != entry.end() && it->is_boolean()) creator.is_live = it->get<bool>();
        creators.push_back(std::move(creator));
    }
    return creators;
}

std::vector<StreamCreator> sorted_creators(std::vector<StreamCreator> creators) {
    // Has to be stable: "Ann" and "ann" compare equal here and must keep their incoming order.
    std::stable_sort(creators.begin(), creators.end(), [](const StreamCreator& a, const StreamCreator& b) {
        if (a.is_live != b.is_live) return a.is_live;
        // UTF-8 bytes compare in code-point order.
        return lower_ascii_text(a.name) < lower_ascii_text(b.name);
    });
    return creators;
}

std::string viewer_count_text(std::int64_t count) {
    if (count < 1000) return std::to_string(count);
    // The double's exact value is rounded, ties to even: 1,250 reads 1.2K.
    return fmt::format("{:.1f}K", static_cast<double>(count) / 1000.0);
}

std::optional<std::string> channel_from_input(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    std::string name = lower_ascii_text(text.substr(first, last - first + 1));
    constexpr std::string_view HOST = "twitch.tv/";
    // The text is already lower-cased, so the host matches in any letter case:
    // "Twitch.tv/Some_One/videos?x=1" is cut to "some_one/videos?x=1", then to "some_one". Where
    // "/" or "?" is absent, find gives npos and substr keeps everything.
    if (const auto at = name.rfind(HOST); at != std::string::npos) {
        name = name.substr(at + HOST.size());
        name = name.substr(0, name.find('/'));
        name = name.substr(0, name.find('?'));
    }
    if (!is_valid_channel_name(name)) return std::nullopt;
    return name;
}

// Clamps in 64 bits before narrowing, so a huge index cannot wrap: -1 gives 0 and 9 gives 3.
int clamped_preset(std::int64_t index) {
    return static_cast<int>(std::clamp<std::int64_t>(index, 0, STREAM_SIZE_PRESETS.size() - 1));
}

// Preset 1 with chat is 640 + 250 = 890 wide and 360 + 24 + 36 = 420 high.
VideoSize player_overlay_size(std::int64_t preset, bool chat_visible) {
    const VideoSize video = STREAM_SIZE_PRESETS[static_cast<std::size_t>(clamped_preset(preset))];
    return {video.width + (chat_visible ? STREAM_CHAT_WIDTH : 0),
            video.height + STREAM_TITLE_HEIGHT + STREAM_CONTROLS_HEIGHT};
}

std::optional<std::string> fetch_avatar_bytes(const std::string& url, HttpTransport& transport, std::size_t max_bytes) {
    if (!url.starts_with("https://") && !url.starts_with("http://")) return std::nullopt;
    try {
        std::string body;
        bool too_large = false;
        HttpRequest request;
        request.url = url;
        request.timeout = std::chrono::seconds(10);
        request.on_body = [&](std::string_view piece) {
            // Tested before appending, so body never grows past the limit; exactly max_bytes still
            // passes.
            if (body.size() + piece.size() > max_bytes) {
                too_large = true;
                return false;
            }
            body.append(piece);
            return true;
        };
        const HttpResponse reply = transport.send(request);
        // The flag is needed because body then holds just the pieces before the limit, a cut-off
        // image.
        if (too_large || reply.status >= 400) return std::nullopt;
        return body;
    } catch (const std::exception& error) {
        get_logger("StreamOverlay").debug("Avatar download failed: {}", error.what());
        return std::nullopt;
    }
}

}  // namespace quillane
