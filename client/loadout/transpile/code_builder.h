#pragma once
// The line buffer a translated module is written into: lines with an indentation of four blanks
// per level.
#include <string>
#include <vector>

namespace quillane::loadout::transpile {

class CodeBuilder {
public:
    // Appends the text at the current indentation; an empty text gives a completely empty line.
    void line(const std::string& text = {});
    void extend(const std::vector<std::string>& texts);
    void indent() { ++level_; }
    void dedent() { level_ = level_ > 0 ? level_ - 1 : 0; }
    int level() const { return level_; }
    const std::vector<std::string>& lines() const { return lines_; }
    // All lines joined by line breaks, with one more line break at the end.
    std::string render() const;

private:
    std::vector<std::string> lines_;
    int level_ = 0;
};

}  // namespace quillane::loadout::transpile
