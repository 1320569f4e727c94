/*
 * Indentation is fixed when a line is stored; rendering only joins the stored lines.
 */
#include "loadout/transpile/code_builder.h"

namespace quillane::loadout::transpile {

void CodeBuilder::line(const std::string& text) {
    // Only the start of the text is indented, so multi-line text must be split beforehand.
    lines_.push_back(text.empty() ? std::string() : std::string(static_cast<std::size_t>(level_) * 4, ' ') + text);
}

void CodeBuilder::extend(const std::vector<std::string>& texts) {
    for (const auto& t : texts) line(t);
}

std::string CodeBuilder::render() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i) out += '\n';
        out += lines_[i];
    }
    // An empty buffer still gives one line break.
    return out + '\n';
}

}  // namespace quillane::loadout::transpile
