#include "chat_parser/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace quillane {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// The length of the whole sequence that starts at bytes[i] (a byte of 0x80 or more), or 0 when
// none does: a byte that cannot start one, a wrong continuation byte, or the end of bytes. Then
// *used says how many bytes the invalid sequence takes (at least 1).
std::size_t sequence_at(std::string_view bytes, std::size_t i, std::size_t* used) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (in(c, 0xC2, 0xDF)) {
        need = 1;
    } else if (in(c, 0xE0, 0xEF)) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (in(c, 0xF0, 0xF4)) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        *used = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need && i + k < bytes.size(); ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if (k == 1 ? !in(b, lo, hi) : !in(b, 0x80, 0xBF)) break;
    }
    if (k == need + 1) return k;
    *used = k;
    return 0;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
    const char* data = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII eight bytes at a time: the common case by far.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        while (i < n && static_cast<unsigned char>(data[i]) < 0x80) ++i;
        if (i == n) break;
        std::size_t used = 0;
        const std::size_t length = sequence_at(bytes, i, &used);
        if (length == 0) return i;
        i += length;
    }
    return n;
}

void decode_utf8_lossy(std::string_view bytes, std::string& out) {
    std::size_t i = valid_utf8_prefix(bytes);
    out.assign(bytes.substr(0, i));
    while (i < bytes.size()) {
        // valid_utf8_prefix stopped here, so an invalid sequence starts at i.
        std::size_t used = 1;
        sequence_at(bytes, i, &used);
        out += REPLACEMENT;
        i += used;
        const std::size_t run = valid_utf8_prefix(bytes.substr(i));
        out.append(bytes.substr(i, run));
        i += run;
    }
}

std::string_view utf8_text_of(std::string_view bytes, std::string& repaired) {
    if (valid_utf8_prefix(bytes) == bytes.size()) return bytes;
    decode_utf8_lossy(bytes, repaired);
    return repaired;
}

}  // namespace quillane
