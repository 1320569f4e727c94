#include "platform/key_names.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include <fmt/format.h>

#include "core/utf8_text.h"

namespace quillane {
namespace {

std::string key_lower(std::string_view text) { return utf8_lower(text); }

std::string key_utf8(std::uint32_t code) { return utf8_encode(static_cast<char32_t>(code)); }

// The code point of a text of one character outside ASCII; 0 otherwise.
std::uint32_t key_code_point(std::string_view text) {
    if (utf8_length(text) != 1 || text.empty() || static_cast<unsigned char>(text[0]) < 0x80) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])); };
    switch (text.size()) {
        case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
        case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
        case 4: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
        default: return 0;
    }
}

// X's Unicode keysyms: the code point plus this, for characters from U+0100 on; the Latin-1
// letters and signs (U+00A0 to U+00FF) are keysyms of their own value.
constexpr std::uint32_t UNICODE_KEYSYM = 0x01000000;

struct Alias {
    std::string_view name;
    std::string_view keysym;
};

// Names the hotkey recorder writes (Qt's key names, lower-cased) that differ from the keysym's
// own name. The first row of a keysym is the name the hook reports for it.
constexpr Alias ALIASES[] = {
    {"ctrl", "Control_L"},
    {"shift", "Shift_L"},
    {"alt", "Alt_L"},
    {"esc", "Escape"},
    {"return", "Return"},
    {"enter", "Return"},
    {"del", "Delete"},
    {"ins", "Insert"},
    {"pgup", "Prior"},
    {"pgdown", "Next"},
    {"pageup", "Prior"},
    {"pagedown", "Next"},
    {"backspace", "BackSpace"},
    {"capslock", "Caps_Lock"},
    {"numlock", "Num_Lock"},
    {"scrolllock", "Scroll_Lock"},
    {"print", "Print"},
    {"+", "plus"},
    {"-", "minus"},
    {"=", "equal"},
    {",", "comma"},
    {".", "period"},
    {"/", "slash"},
    {"\\", "backslash"},
    {";", "semicolon"},
    {"'", "apostrophe"},
    {"`", "grave"},
    {"[", "bracketleft"},
    {"]", "bracketright"},
    {"*", "asterisk"},
    // With Shift held Qt names the shifted symbol (Shift+1 records "shift+!" on a US layout).
    {"!", "exclam"},
    {"@", "at"},
    {"#", "numbersign"},
    {"$", "dollar"},
    {"%", "percent"},
    {"^", "asciicircum"},
    {"&", "ampersand"},
    {"(", "parenleft"},
    {")", "parenright"},
    {"_", "underscore"},
    {"{", "braceleft"},
    {"}", "braceright"},
    {"|", "bar"},
    {":", "colon"},
    {"\"", "quotedbl"},
    {"<", "less"},
    {">", "greater"},
    {"?", "question"},
    {"~", "asciitilde"},
};

}  // namespace

std::string key_name_from_keysym(std::string_view keysym_name) {
    if (keysym_name.starts_with("Control_")) return "ctrl";
    if (keysym_name.starts_with("Shift_")) return "shift";
    if (keysym_name.starts_with("Alt_") || keysym_name.starts_with("Meta_")) return "alt";
    for (const auto& alias : ALIASES)
        if (alias.keysym == keysym_name) return std::string(alias.name);
    return key_lower(keysym_name);
}

std::string key_name_from_keysym(std::uint32_t keysym, std::string_view keysym_name) {
    std::uint32_t code = 0;
    if (keysym >= 0xA0 && keysym <= 0xFF) code = keysym;
    if (keysym >= UNICODE_KEYSYM + 0xA0 && keysym <= UNICODE_KEYSYM + 0x10FFFF) code = keysym - UNICODE_KEYSYM;
    if (code != 0) return key_lower(key_utf8(code));
    return key_name_from_keysym(keysym_name);
}

std::vector<std::string> keysym_candidates(std::string_view key_name) {
    std::vector<std::string> out;
    std::string name = key_lower(key_name);
    for (const auto& alias : ALIASES)
        if (alias.name == name) out.emplace_back(alias.keysym);
    out.push_back(name);
    if (!name.empty()) {
        const std::string_view first = utf8_prefix(name, 1);
        out.push_back(utf8_upper(first) + name.substr(first.size()));
        out.push_back(utf8_upper(name));
    }
    // A letter or sign outside ASCII ("ä") goes by its Unicode keysym name ("U00E4"), small first.
    for (const std::string& letter : {name, utf8_upper(name)}) {
        if (const std::uint32_t code = key_code_point(letter); code >= 0xA0)
            out.push_back(fmt::format("U{:04X}", code));
    }
    return out;
}

std::int64_t scan_code_for(std::string_view name) {
    return static_cast<std::int64_t>(std::hash<std::string_view>{}(name)&0x7fffffffffffffffULL);
}

}  // namespace quillane
