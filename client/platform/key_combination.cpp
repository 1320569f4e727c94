/*
 * Turns held modifiers and a key into "+"-joined text, splits such text back into its parts, and
 * spells it for display. Since "+" is both the separator and a possible key, parsing settles the
 * key from the end of the text first, then cuts what is left into modifiers from the front. The
 * functions share no state.
 */
#include "platform/key_combination.h"

#include <algorithm>
#include <cctype>

#include "core/utf8_text.h"

namespace quillane {
namespace {

// Key names are text: "Ä" of a German keyboard is lowered as a letter, not byte by byte.
std::string lower(std::string_view text) { return utf8_lower(text); }

// The size test keeps a bare "f" out, since all_of is true for an empty range.
bool is_function_key(std::string_view piece) {
    return piece.size() > 1 && (piece[0] == 'f' || piece[0] == 'F') &&
           std::all_of(piece.begin() + 1, piece.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string display_piece(std::string_view piece) {
    if (utf8_length(piece) == 1 || is_function_key(piece)) return utf8_upper(piece);
    const std::string out = lower(piece);
    // The size of first counts bytes, so a multi-byte first letter is cut off whole.
    const std::string_view first = utf8_prefix(out, 1);
    return utf8_upper(first) + out.substr(first.size());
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
            // In "ctrl++" the last "+" is the key and the one before it the separator, which
            // leaves "ctrl".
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
        // Reached by "ctrl+++": rest was "ctrl+", and nothing follows its separator.
        if (rest.empty()) return std::nullopt;
    }
    // Refuses an empty piece ahead of another, as in "+ctrl+f" or "ctrl++shift+f".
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
        // An empty piece adds nothing, so "ctrl++" splits into "ctrl", "" and "" and still shows
        // both signs.
        out += display_piece(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos) break;
        out += '+';
        start = plus + 1;
    }
    return out;
}

}  // namespace quillane
