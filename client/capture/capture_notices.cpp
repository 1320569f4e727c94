/*
 * Flattens a parsed global into the plain record that events and clip jobs carry, with its type
 * turned into text.
 */
#include "capture/capture_notices.h"

#include "chat_parser/chat_records.h"

namespace quillane {

CaptureGlobal capture_global(const GlobalEvent& event) {
    return CaptureGlobal{std::string(to_text(event.global_type)),
                         event.player_name,
                         event.target_name,
                         event.value,
                         event.is_hof,
                         event.is_ath};
}

}  // namespace quillane
