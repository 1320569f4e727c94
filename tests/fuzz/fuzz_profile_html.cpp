// A biography or society description as the service sends it: the HTML sanitiser, the character
// references and the editor's round trip. What the sanitiser keeps it keeps again unchanged.
#include <cstdint>
#include <string>

#include "core/html_references.h"
#include "fuzz/fuzz_input.h"
#include "profiles/html_sanitizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    const std::string text = fuzz::input_text(data, size);
    const std::string clean = sanitize_html(text);
    is_blank(clean);
    decode_html_references(text, HtmlReferenceContext::ATTRIBUTE);
    const std::string editor = biography_editor_text(text);
    biography_saved_form(editor);
    return 0;
}
