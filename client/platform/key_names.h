#pragma once
// Key names as the hotkey code speaks them ("f", "f12", "space", "ctrl") and the scan codes the
// X11 hook makes up for them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

// The key's name as the hotkey recorder writes it: the lower-cased X keysym name ("F2" gives "f2"),
// or the recorder's own name where it differs ("Prior" gives "pgup", "plus" gives "+"); the
// modifier keysyms give "ctrl", "shift" and "alt".
std::string key_name_from_keysym(std::string_view keysym_name);
// The same for a keysym and its name: a letter or sign outside ASCII that the keysym stands for
// (the Latin-1 keysyms, X's Unicode keysyms) is the character itself, lower-cased as text
// ("adiaeresis", 0xE4, gives "ä"), as the recorder writes a key of a German keyboard.
std::string key_name_from_keysym(std::uint32_t keysym, std::string_view keysym_name);

// The X keysym names worth trying for a key name, most likely first ("home" gives "home", "Home",
// "HOME"; "ctrl" gives "Control_L"; "ä" ends with the Unicode keysym names "U00E4", "U00C4").
std::vector<std::string> keysym_candidates(std::string_view key_name);

// A positive number derived from the name: the same name gives the same number for the run.
std::int64_t scan_code_for(std::string_view name);

}  // namespace quillane
