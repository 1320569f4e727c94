// Lines of the Twitch chat (IRC with tags) and the recent-messages reply that fills the chat on
// opening: the first byte says which, the rest is the input.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "streaming/irc_message.h"
#include "streaming/twitch_chat_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    if (size == 0) return 0;
    const std::string text = fuzz::input_text(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        const IrcLine line = parse_irc_line(text);
        if (line.kind == IrcKind::Ping) pong_for(text);
        parse_tags(text);
        parse_emotes_tag(text);
        parse_badges_tag(text);
        const std::size_t length = code_point_count(text);
        code_point_slice(text, length / 3, length);
    } else {
        try {
            read_recent_messages(text);
        } catch (const Json::exception&) {
            // No JSON: the fetch logs it and shows no history.
        }
    }
    return 0;
}
