#include "platform/key_names.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace quillane {
namespace {

std::string key_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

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

std::vector<std::string> keysym_candidates(std::string_view key_name) {
    std::vector<std::string> out;
    std::string name = key_lower(key_name);
    for (const auto& alias : ALIASES)
        if (alias.name == name) out.emplace_back(alias.keysym);
    out.push_back(name);
    if (!name.empty()) {
        std::string capital = name;
        capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
        out.push_back(capital);
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        out.push_back(upper);
    }
    return out;
}

std::int64_t scan_code_for(std::string_view name) {
    return static_cast<std::int64_t>(std::hash<std::string_view>{}(name)&0x7fffffffffffffffULL);
}

}  // namespace quillane
