#pragma once
// The outside services of live streams: Twitch's identity, Helix, chat and emote-image hosts, the
// recent-chat-history service and the BTTV, FFZ and 7TV emote services. A development build
// reads replacements from QUILLANE_DEV_STREAMING_HOSTS (a JSON object of these keys), so the
// program can be tried against local stand-ins; a replacement is taken only when it is https
// (wss for chat) or plain on this machine's loopback interface.
#include <string>

namespace quillane {

struct StreamingHosts {
    std::string twitch_identity = "https://id.twitch.tv";
    std::string twitch_helix = "https://api.twitch.tv";
    std::string twitch_chat = "wss://irc-ws.chat.twitch.tv:443";
    std::string twitch_emotes = "https://static-cdn.jtvnw.net";
    std::string recent_messages = "https://recent-messages.robotty.de";
    std::string bttv_api = "https://api.betterttv.net";
    std::string bttv_images = "https://cdn.betterttv.net";
    std::string ffz_api = "https://api.frankerfacez.com";
    std::string ffz_images = "https://cdn.frankerfacez.com";
    std::string seventv_api = "https://7tv.io";
    std::string seventv_images = "https://cdn.7tv.app";
};

// The hosts in effect, read once.
const StreamingHosts& streaming_hosts();

// The defaults with the replacements of a JSON object applied (unknown keys, other types and
// addresses that are neither secure nor loopback are left out).
StreamingHosts streaming_hosts_from(const std::string& json_text);

}  // namespace quillane
