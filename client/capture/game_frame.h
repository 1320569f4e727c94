#pragma once
// A fresh picture of the game window outside the distributor's loop: the screenshots of the
// capture manager and the capture dialogs' pictures when the distributor holds no frame.
#include "ocr/frames/bgr_frame.h"

namespace quillane {

class FrameDistributor;
class PlatformBackend;

// The distributor's tracked window, else the first visible window titled GAME_TITLE_PREFIX,
// captured through the distributor's capturer at the window's geometry; null without a window or
// when the capture fails.
BgrFrame grab_game_frame(FrameDistributor& distributor, PlatformBackend& platform);

}  // namespace quillane
