// Character references of chat messages.
#include <cstdint>
#include <string_view>

#include "core/html_references.h"

// Decodes the whole input as one text and drops the result; only a crash counts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quillane::decode_html_references(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
