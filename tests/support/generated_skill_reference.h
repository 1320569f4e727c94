/*
 * Writes a JSON array with one object per name to the given path, creating the folders above it
 * first. The text is put together by hand in the stream, and the file is complete once the
 * function returns and the stream closes.
 */
#pragma once
// The skill id table for the chat-log generator's skills and attributes, numbered in its order
// ("Unknownskill" has none): with it beside the program, gains are stored by id.
#include <filesystem>
#include <fstream>

namespace quillane::testing {

inline void write_generated_skill_reference(const std::filesystem::path& file) {
    // The position decides the id: "Rifle" is 1, "Handgun" 2 and "Strength", the last, 39. A name
    // inserted in the middle renumbers all that follow, so new ones belong at the end. Names go
    // into the JSON unescaped and must hold no quote or backslash.
    static const char* const NAMES[] = {"Rifle",
                                        "Handgun",
                                        "BLP Weaponry Technology",
                                        "Laser Weaponry Technology",
                                        "Combat Reflexes",
                                        "Evade",
                                        "Dodge",
                                        "Aim",
                                        "Anatomy",
                                        "Athletics",
                                        "Weapons Handling",
                                        "Marksmanship",
                                        "Ranged Damage Assessment",
                                        "Combat Sense",
                                        "Courage",
                                        "Alertness",
                                        "Inflict Ranged Damage",
                                        "Melee Combat",
                                        "First Aid",
                                        "Bioregenesis",
                                        "Diagnosis",
                                        "Treatment",
                                        "Concentration",
                                        "Perception",
                                        "Serendipity",
                                        "Surveying",
                                        "Prospecting",
                                        "Drilling",
                                        "Mining",
                                        "Skinning",
                                        "Animal Lore",
                                        "Zoology",
                                        "Agility",
                                        "Dexterity",
                                        "Health",
                                        "Intelligence",
                                        "Psyche",
                                        "Stamina",
                                        "Strength"};
    // A bare file name has an empty parent path, so there is no folder to create. Folders that
    // already exist are left as they are.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    // Opening truncates, so an earlier table at this path is replaced and not appended to.
    std::ofstream out(file);
    out << "[";
    int id = 0;
    for (const char* name : NAMES) {
        // id is still 0 at the first entry, which therefore gets no comma before it; the written
        // id is one higher than the index.
        out << (id ? "," : "") << "{\"id\":" << id + 1 << ",\"name\":\"" << name
            << "\",\"category\":\"Combat\",\"hidden\":false}";
        ++id;
    }
    out << "]";
}

}  // namespace quillane::testing
