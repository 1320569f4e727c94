// The stream list of the service (get_streams), streamlink's JSON answer for a channel, the
// streaming hosts file, the mpv release list and a channel typed or pasted by the user.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "streaming/mpv_download.h"
#include "streaming/stream_list.h"
#include "streaming/stream_resolver.h"
#include "streaming/streaming_hosts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const std::string text = fuzz::input_text(data, size);
    const Json reply = fuzz::input_json(text);
    if (!reply.is_discarded()) {
        for (const StreamCreator& creator : sorted_creators(read_stream_creators(reply)))
            viewer_count_text(creator.viewer_count);
        pick_mpv_asset(reply);
    }
    try {
        parse_streamlink_json(text);
    } catch (const StreamResolveError&) {
        // Refused, as the player expects of an answer it cannot use.
    }
    streaming_hosts_from(text);
    if (auto channel = channel_from_input(text); channel && !is_valid_channel_name(*channel)) __builtin_trap();
    return 0;
}
