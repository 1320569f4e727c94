#pragma once
// Character references in chat messages ("&#91;", "&quot;", "&amp;"), decoded as the HTML
// standard decodes them in text.
#include <string>
#include <string_view>

namespace quillane {

// Named references (longest known name wins, also the legacy names without ";") and decimal or
// hexadecimal numeric references become their characters; an "&" that starts none stays as it is.
std::string decode_html_references(std::string_view text);

}  // namespace quillane
