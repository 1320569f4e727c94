// A skill value file the user picks for "Import Skills": the first byte chooses the form (CSV,
// TSV or JSON by the name's extension), the rest is the file. A file either imports or is refused
// with a message of bounded length; what imports exports and imports back as the same values.
#include <cstdint>
#include <string>
#include <string_view>

#include "skills/skill_value_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr const char* NAMES[] = {"skills.csv", "skills.tsv", "skills.json"};
    const char* name = NAMES[data[0] % 3];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    quillane::SkillImport imported;
    try {
        imported = quillane::parse_skill_file(name, text);
    } catch (const quillane::SkillFileError& e) {
        // Refused: the message quotes the file's names and values shortened.
        if (std::string_view(e.what()).size() > 1000) __builtin_trap();
        return 0;
    }
    const auto format = quillane::skill_export_format(name);
    const std::string exported = quillane::skill_export_text(imported.values, format, "2024-03-01T12:00:00+00:00");
    const quillane::SkillImport back = quillane::parse_skill_file(name, exported);
    if (back.values != imported.values || back.timestamp != "2024-03-01T12:00:00+00:00") __builtin_trap();
    return 0;
}
