#pragma once
// The named character references of the HTML standard, sorted by name (byte order). Names with
// and without the final ";" are separate entries, as the standard lists them.
#include <cstddef>

namespace quillane {

struct HtmlEntity {
    const char* name;   // without the leading "&"; ends in ";" where the standard says so
    const char* value;  // UTF-8
};

extern const HtmlEntity HTML_ENTITIES[];
extern const std::size_t HTML_ENTITY_COUNT;

}  // namespace quillane
