// Replies of the media upload: the upload budget and the list of the player's globals, from which
// the capture's own global is chosen.
#include <cstdint>
#include <string>

#include "capture/capture_register.h"
#include "fuzz/fuzz_input.h"
#include "gallery/media_upload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const std::string text = fuzz::input_text(data, size);
    is_linkable_address(text);
    global_type_text(text);
    const Json reply = fuzz::input_json(text);
    if (reply.is_discarded()) return 0;

    image_budget(reply);
    video_budget(reply);
    images_remaining(reply);
    videos_remaining(reply);
    ScreenshotRecord record;
    record.value = 12.34;
    record.global_timestamp = "2026-01-01 12:00:00";
    choose_server_global(record, reply);
    record.global_timestamp.reset();
    choose_server_global(record, reply);
    return 0;
}
