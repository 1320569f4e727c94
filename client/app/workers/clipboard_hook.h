#pragma once
// The application clipboard as the market clipboard monitor's hook: its dataChanged signal, with
// the plain text read on the GUI thread. Without a QGuiApplication the hook connects nothing and
// returns an empty disconnection, so the monitor stays idle.
#include "ocr/detectors/market_clipboard_monitor.h"

namespace quillane {

MarketClipboardMonitor::ClipboardHook qt_clipboard_hook();

}  // namespace quillane
