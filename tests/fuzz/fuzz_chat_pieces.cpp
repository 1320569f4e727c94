// A Twitch chat line as another viewer's client sent it, drawn into pieces: its emote ranges (code
// points, in any order, overlapping, past the text) never draw a character twice or reach past
// the message.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "streaming/irc_message.h"
#include "ui/streams/chat_render.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const IrcLine line = parse_irc_line(fuzz::input_text(data, size));
    if (line.kind != IrcKind::Message) return 0;
    // The badges are pictures the program draws and writes from a fixed list of names; they are
    // left out here (they would be files in the working folder).
    StreamChatMessage message = line.message;
    message.badges.clear();
    const std::vector<ChatPiece> pieces = chat_message_pieces(message, nullptr, {});
    std::string drawn;
    for (const ChatPiece& piece : pieces) {
        if (piece.kind == ChatPiece::Kind::Text || piece.kind == ChatPiece::Kind::Link) drawn += piece.text;
    }
    // Without emote pictures every character is drawn as text once, in order, links included.
    if (drawn != message.message) __builtin_trap();
    return 0;
}
