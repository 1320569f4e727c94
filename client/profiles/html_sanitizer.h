#pragma once
// Markup from the service (a biography, a society description) made safe to show as rich text, and
// the biography's editor and saved forms.
//
// The sanitiser keeps only the elements p, br, b, i, em, strong, u, a, ul, ol, li, blockquote and
// code, without any attribute except href on a, and only when that href is an http or https
// address without a control character. Every other tag goes (its text stays), and so do comments, processing instructions and
// the whole content of script, style and the other elements whose content is not text (iframe,
// object, svg, template, ...). Text between tags is kept as written; a "<" or ">" that opens no tag
// is written as its character reference, which shows the same.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillane {

// Markup past MAX_MARKUP_BYTES is left out (cut at a character boundary). Linear in the length.
inline constexpr std::size_t MAX_MARKUP_BYTES = 128 * 1024;
std::string sanitize_html(std::string_view html);

// True when the text is empty or all white space.
bool is_blank(std::string_view text);

// The biography as the editor shows it: the sanitised markup with every tag removed (the end of a
// paragraph, a line break, a list item or a quote as a line break), character references decoded
// as a browser decodes them in text, white space trimmed at both ends.
std::string biography_editor_text(std::string_view html);

// The biography as it is saved from the editor's text: "" for a blank text, else "<p>", the
// trimmed text escaped, "</p>".
std::string biography_saved_form(std::string_view text);

}  // namespace quillane
