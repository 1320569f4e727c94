#pragma once
// The download of one picture from outside: a plain GET without credentials, tried once.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "pictures/outside_picture.h"

namespace quillane {

class HttpTransport;

// The body of a 2xx answer; nothing on another status, a transport failure, or a body longer than
// max_bytes, at which point the download stops.
std::optional<std::string> download_picture(HttpTransport& transport, const std::string& url,
                                            std::chrono::milliseconds timeout,
                                            std::size_t max_bytes = MAX_PICTURE_BYTES);

}  // namespace quillane
