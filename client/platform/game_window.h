#pragma once
// How the program recognises the game's main window.

namespace quillane {

// The title prefix of the game's main window, for find_window_by_title_prefix.
inline constexpr const char* GAME_TITLE_PREFIX = "Entropia Universe Client";

}  // namespace quillane
