/*
 * Turns text into the characters a request address or form body may carry, and judges an address
 * by how it starts. The public encoders share one byte loop, encode, and differ in what becomes of
 * a blank: %20, "~" or "+". The address check uses none of them.
 */
#include "api/url_encoding.h"

namespace quillane {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-' || c == '~';
}

std::string encode(std::string_view text, bool blank_as_plus) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Where char is signed, UTF-8 bytes above 0x7F are negative, and the shift below would
        // index before HEX.
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else if (c == ' ' && blank_as_plus) {
            out += '+';
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string percent_encode(std::string_view text) { return encode(text, false); }

std::string encode_path_name(std::string_view name) {
    std::string tilded(name);
    // This must come before the encoding: "~" passes through it unchanged, while a blank would
    // already be %20.
    for (char& c : tilded) {
        if (c == ' ') c = '~';
    }
    return percent_encode(tilded);
}

std::string form_encode(const QueryParams& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        if (!value) continue;
        if (!out.empty()) out += '&';
        out += encode(name, true);
        out += '=';
        out += encode(*value, true);
    }
    return out;
}

}  // namespace quillane

namespace quillane {

bool is_safe_for_credentials(std::string_view url) {
    auto lower_starts = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char c = url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
            if (c != prefix[i]) return false;
        }
        return true;
    };
    if (lower_starts("https://")) return url.size() > 8;
    for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (!lower_starts(host)) continue;
        if (url.size() == host.size()) return true;
        const char next = url[host.size()];
        if (next == ':' || next == '/') return true;
    }
    return false;
}

}  // namespace quillane
