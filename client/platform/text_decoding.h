#pragma once
// Window titles arrive as bytes: UTF-8 from the EWMH name (decode_utf8_lossy, from the core's one
// reading of UTF-8), Latin-1 from the old ICCCM name.
#include <string>
#include <string_view>

#include "core/utf8_text.h"

namespace quillane {

// Latin-1 bytes as UTF-8.
std::string decode_latin1(std::string_view bytes);

}  // namespace quillane
