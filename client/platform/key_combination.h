#pragma once
// The one text form of a key combination, as the configuration keeps it and every hotkey reader
// takes it: the held modifiers in the order ctrl, shift, alt, then the key's name, all lower case
// and joined by "+" ("ctrl+shift+f3", "f2", "ctrl++" for Ctrl with the plus key).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_backend.h"

namespace quillane {

struct KeyCombination {
    std::vector<std::string> modifiers;  // lower-cased, in the text's order; unknown names are kept
    std::string key;                     // the key that fires, lower-cased; never empty
};

// The text of a combination: "ctrl+shift+f3". The key name is lower-cased.
std::string format_key_combination(const HeldModifiers& held, std::string_view key);

// Reads a combination text in any letter case. The key is the last piece; a text that ends in
// "+" after a separator ("ctrl++", or "+" alone) has the plus key. Empty text, or a text without
// a key ("ctrl+", "ctrl+shift+"), gives nullopt.
std::optional<KeyCombination> parse_key_combination(std::string_view text);

// How a combination is shown to the user: each piece between "+" signs with its first letter in
// upper case, a piece of one character or a function key ("f3") wholly in upper case, the rest
// lower-cased: "ctrl+shift+f3" shows as "Ctrl+Shift+F3", "ctrl++" as "Ctrl++".
std::string key_combination_display(std::string_view text);

}  // namespace quillane
