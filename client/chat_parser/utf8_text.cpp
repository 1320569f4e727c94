#include "chat_parser/utf8_text.h"

namespace quillane {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

void decode_utf8_lossy(std::string_view bytes, std::string& out) {
    std::size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i == bytes.size()) {
        out.assign(bytes);
        return;
    }
    out.assign(bytes.substr(0, i));
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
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
            out += REPLACEMENT;
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k <= need && i + k < bytes.size(); ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (k == 1 ? !in(b, lo, hi) : !in(b, 0x80, 0xBF)) break;
        }
        if (k == need + 1) {
            out.append(bytes.substr(i, k));
        } else {
            out += REPLACEMENT;
        }
        i += k;
    }
}

}  // namespace quillane
