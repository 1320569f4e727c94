#pragma once
// Chat-log bytes as UTF-8 text: bytes that are not valid UTF-8 become U+FFFD, one for each
// maximal invalid sequence, the way Python's "replace" decoding does it.
#include <string>
#include <string_view>

namespace quillane {

// Replaces out with the decoded bytes.
void decode_utf8_lossy(std::string_view bytes, std::string& out);

}  // namespace quillane
