#pragma once
// Chat-log bytes as UTF-8 text: bytes that are not valid UTF-8 become U+FFFD, one for each
// maximal invalid sequence, the way Python's "replace" decoding does it.
//
// Nearly every line of a log is valid (most are plain ASCII), so readers check a whole block once
// with valid_utf8_prefix and use its lines in place; only a line that needs repair is copied.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillane {

// Replaces out with the decoded bytes.
void decode_utf8_lossy(std::string_view bytes, std::string& out);

// Length of the longest beginning of bytes that is valid UTF-8 of whole sequences: bytes.size()
// when all of it is. A sequence cut off by the end of bytes ends the valid part.
std::size_t valid_utf8_prefix(std::string_view bytes);

// bytes as text: bytes itself when it is valid UTF-8, otherwise its repair, kept in repaired.
std::string_view utf8_text_of(std::string_view bytes, std::string& repaired);

}  // namespace quillane
