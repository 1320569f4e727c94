#include "platform/key_combination.h"

#include <algorithm>
#include <cctype>

namespace quillane {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

char upper_char(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool is_function_key(std::string_view piece) {
    return piece.size() > 1 && (piece[0] == 'f' || piece[0] == 'F') &&
           std::all_of(piece.begin() + 1, piece.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string display_piece(std::string_view piece) {
    if (piece.size() == 1 || is_function_key(piece)) {
        std::string out(piece);
        std::transform(out.begin(), out.end(), out.begin(), upper_char);
        return out;
    }
    std::string out = lower(piece);
    if (!out.empty()) out[0] = upper_char(out[0]);
    return out;
}

}  // namespace

std::string format_key_combination(const HeldModifiers& held, std::string_view key) {
    std::string text;
    if (held.ctrl) text += "ctrl+";
    if (held.shift) text += "shift+";
    if (held.alt) text += "alt+";
    return text + lower(key);
}

std::optional<KeyCombination> parse_key_combination(std::string_view text) {
    if (text.empty()) return std::nullopt;
    KeyCombination combination;
    std::string_view rest;
    if (text.back() == '+') {
        // The plus key itself: "+" alone, or after a separator ("ctrl++").
        if (text.size() > 1) {
            if (text.size() < 3 || text[text.size() - 2] != '+') return std::nullopt;  // "ctrl+", "++"
            rest = text.substr(0, text.size() - 2);
        }
        combination.key = "+";
    } else {
        auto plus = text.rfind('+');
        combination.key = lower(plus == std::string_view::npos ? text : text.substr(plus + 1));
        rest = plus == std::string_view::npos ? std::string_view() : text.substr(0, plus);
        if (plus != std::string_view::npos && rest.empty()) return std::nullopt;  // "+f": no modifier
    }
    while (!rest.empty()) {
        auto plus = rest.find('+');
        combination.modifiers.push_back(lower(rest.substr(0, plus)));
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
        if (rest.empty()) return std::nullopt;
    }
    if (std::any_of(combination.modifiers.begin(), combination.modifiers.end(),
                    [](const std::string& m) { return m.empty(); }))
        return std::nullopt;
    return combination;
}

std::string key_combination_display(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        auto plus = text.find('+', start);
        out += display_piece(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos) break;
        out += '+';
        start = plus + 1;
    }
    return out;
}

}  // namespace quillane
