// A description of the wiki with waypoint spans, as the detail card turns them into links.
#include <cstdint>
#include <string>

#include "data/detail_sources.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = quillane::fuzz::input_text(data, size);
    if (quillane::wiki::looks_like_html(text)) quillane::wiki::waypoint_links(text, "#3daee9");
    return 0;
}
