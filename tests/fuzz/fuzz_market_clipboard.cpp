// Text on the clipboard, which any program may put there, read as the game's copied market data:
// the parse ends, and every record it gives comes from a line of the text.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "ocr/detectors/market_clipboard_monitor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto records = quillane::parse_market_clipboard(text);
    // At most one record per line after the header (LF, CR LF and a lone CR end a line).
    const auto line_ends = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }));
    if (records.size() > line_ends) __builtin_trap();
    return 0;
}
