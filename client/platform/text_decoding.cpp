/*
 * Turns Latin-1 bytes into UTF-8, since each byte value is its code point.
 */
#include "platform/text_decoding.h"

namespace quillane {

std::string decode_latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
    return out;
}

}  // namespace quillane
