#pragma once
// Item-name helpers of the web site's general utilities, kept by hand beside the formula modules.
#include "loadout/generated/_runtime.h"

namespace quillane::loadout::_helpers {

// Whether the tag list in parentheses at the very end of the name ("Rifle (L,Modified)") holds
// the tag exactly. The list must follow a blank and close the name; its parts are not trimmed.
inline Value hasItemTag(const Value& name, const Value& tag) {
    if (!name.truthy()) return false;
    const std::string text = to_text(name);
    // No line break may stand anywhere: the site's pattern spans the whole name on one line.
    if (text.find_first_of("\r\n") != std::string::npos) return false;
    if (text.size() < 3 || text.back() != ')') return false;
    auto open = text.rfind(" (");
    if (open == std::string::npos) return false;
    const std::string wanted = to_text(tag);
    std::string_view list(text.data() + open + 2, text.size() - open - 3);
    while (true) {
        auto comma = list.find(',');
        if (list.substr(0, comma) == wanted) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

}  // namespace quillane::loadout::_helpers

namespace quillane::loadout::_helpers::exports {
using _helpers::hasItemTag;
}  // namespace quillane::loadout::_helpers::exports
