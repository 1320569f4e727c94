#pragma once
// Key grabs on X11 as both grabbers of the root window make them: the key code of a key name and
// the modifier mask of a modifier name, each combination grabbed whatever Caps Lock and Num Lock say.
#include <X11/Xlib.h>

#include <array>
#include <optional>
#include <string_view>

#include "platform/key_names.h"

namespace quillane {

inline constexpr std::array<unsigned, 4> X11_LOCK_VARIANTS = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// name: lower-cased, as parse_key_combination gives it; nullopt for a name X11 has no mask for.
inline std::optional<unsigned> x11_modifier_mask(std::string_view name) {
    if (name == "ctrl" || name == "control") return ControlMask;
    if (name == "shift") return ShiftMask;
    if (name == "alt") return Mod1Mask;
    if (name == "super" || name == "win" || name == "meta") return Mod4Mask;
    return std::nullopt;
}

// The key code of a key name on this display; 0 when the keyboard has no such key.
inline KeyCode x11_keycode(Display* display, std::string_view key_name) {
    for (const auto& candidate : keysym_candidates(key_name)) {
        KeySym sym = XStringToKeysym(candidate.c_str());
        if (sym == NoSymbol) continue;
        if (KeyCode code = XKeysymToKeycode(display, sym)) return code;
    }
    return 0;
}

}  // namespace quillane
