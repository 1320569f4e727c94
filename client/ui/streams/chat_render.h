#pragma once
// Drawing chat messages as the chat view's HTML: badges, the sender's name in a colour that is
// checked (#rrggbb only) and escaped, Twitch emotes by their positions (code points), and in the
// plain parts web links and third-party emotes word by word. Nothing a peer wrote becomes markup.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <QString>

#include "streaming/irc_message.h"

namespace quillane {

class EmoteManager;

inline constexpr const char* CHAT_DEFAULT_NAME_COLOR = "#aaaaaa";
inline constexpr const char* CHAT_VIEWER_COLOR = "#00ccff";
inline constexpr const char* CHAT_SEPARATOR_COLOR = "#999999";
inline constexpr const char* CHAT_LINK_COLOR = "#bf94ff";

// A colour of the form #rrggbb, else fallback.
std::string checked_chat_color(const std::string& color, const char* fallback);

// One message as one paragraph. emotes may be null (no pictures); badges are files in badge_folder.
QString chat_message_html(const StreamChatMessage& message, const EmoteManager* emotes,
                          const std::filesystem::path& badge_folder);

// The viewer's own text's Twitch emotes: each word (split at single blanks) that is a known name,
// at its code-point position.
std::vector<EmotePosition> own_emote_positions(const std::string& text,
                                               const std::unordered_map<std::string, std::string>& known_names);

}  // namespace quillane
