// The parts of running children that every platform shares: quoting what a child wrote.
#include "platform/child_process.h"

#include "platform/text_decoding.h"

namespace quillane {

std::string text_tail(std::string_view bytes, std::size_t max_chars) {
    std::string text = decode_utf8_lossy(bytes);
    std::size_t chars = 0;
    std::size_t at = text.size();
    while (at > 0 && chars < max_chars) {
        --at;
        // Continuation bytes (10xxxxxx) belong to the character that starts before them.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) ++chars;
    }
    return text.substr(at);
}

void TailBuffer::append(std::string_view bytes) {
    text_.append(bytes);
    // Trimmed in large steps, so a long stream is not moved for every block.
    if (text_.size() > 2 * keep_) text_.erase(0, text_.size() - keep_);
}

}  // namespace quillane
