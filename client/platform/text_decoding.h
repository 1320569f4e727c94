#pragma once
// Window titles arrive as bytes: UTF-8 from the EWMH name, Latin-1 from the old ICCCM name.
#include <string>
#include <string_view>

namespace quillane {

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Latin-1 bytes as UTF-8.
std::string decode_latin1(std::string_view bytes);

}  // namespace quillane
