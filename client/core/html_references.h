#pragma once
// Character references ("&#91;", "&quot;", "&eacute;") decoded as the HTML standard decodes them:
// in chat messages, in the markup of biographies and descriptions, and in the texts of item
// records. The program's one decoder of them.
#include <string>
#include <string_view>

namespace quillane {

// Where the text stands in a document. In an attribute's value a legacy name without ";" that is
// followed by "=" or a letter or digit is no reference ("?a=1&copy=2" keeps its "&copy"), since
// addresses carry such texts.
enum class HtmlReferenceContext { TEXT, ATTRIBUTE };

// Named references (the standard's 2,231 names; the longest known name wins, also the legacy
// names without ";") and decimal or hexadecimal numeric references become their characters; an
// "&" that starts none stays as it is. A numeric reference may be as long as it likes but is
// read in bounded room: zero, a surrogate or a number past U+10FFFF becomes U+FFFD, and the C1
// range 0x80 to 0x9F the characters windows-1252 puts there.
std::string decode_html_references(std::string_view text, HtmlReferenceContext context = HtmlReferenceContext::TEXT);

}  // namespace quillane
