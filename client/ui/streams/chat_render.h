#pragma once
// Drawing chat messages into the chat view: badges, the sender's name in a colour that is checked
// (#rrggbb only), Twitch emotes by their positions (code points), and in the plain parts web links
// and third-party emotes word by word. Messages become pieces inserted as plain text, pictures and
// anchors through a text cursor, never as markup, so nothing a peer wrote is read as HTML.
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "streaming/irc_message.h"

class QTextCursor;

namespace quillane {

class EmoteManager;

inline constexpr const char* CHAT_DEFAULT_NAME_COLOR = "#aaaaaa";
inline constexpr const char* CHAT_VIEWER_COLOR = "#00ccff";
inline constexpr const char* CHAT_SEPARATOR_COLOR = "#999999";
inline constexpr const char* CHAT_LINK_COLOR = "#bf94ff";

// A colour of the form #rrggbb, else fallback.
std::string checked_chat_color(const std::string& color, const char* fallback);

struct ChatPiece {
    enum class Kind { Name, Separator, Text, Picture, Link };
    Kind kind;
    std::string text;   // the words; a picture's file path; a link's address (also its text)
    std::string color;  // Name only
    bool operator==(const ChatPiece&) const = default;
};

// One message as pieces. emotes may be null (no pictures); badges are files in badge_folder.
std::vector<ChatPiece> chat_message_pieces(const StreamChatMessage& message, const EmoteManager* emotes,
                                           const std::filesystem::path& badge_folder);
// Inserts the pieces as one new paragraph at the cursor (the document's first paragraph when it
// is empty).
void insert_chat_paragraph(QTextCursor& cursor, const std::vector<ChatPiece>& pieces);

// The viewer's own text's Twitch emotes: each word (split at single blanks) that is a known name,
// at its code-point position.
std::vector<EmotePosition> own_emote_positions(const std::string& text,
                                               const std::unordered_map<std::string, std::string>& known_names);

}  // namespace quillane
