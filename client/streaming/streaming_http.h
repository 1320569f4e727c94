#pragma once
// The one HTTP transport of the streaming engine's calls (Twitch, the emote services, the
// recent-chat-history service), shared by every worker for the process's life.
#include "api/http_transport.h"

namespace quillane {

HttpTransport& streaming_transport();

}  // namespace quillane
