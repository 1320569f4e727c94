#pragma once
// The pieces of an armor set as its market prices choose them: each piece with its slot and
// gender, the pieces grouped by slot into a male and a female one, the slots that get a button
// (in the order of SLOT_ORDER), whether a slot offers a gender choice, and the piece to price for
// a selection. Pure; any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillane::wiki {

extern const std::vector<std::string> SLOT_ORDER;  // Head, Torso, Arms, Hands, Legs, Shins, Feet

struct ArmorPiece {
    std::string name;
    std::string slot;    // "" when absent
    std::string gender;  // "Both" when absent
    bool operator==(const ArmorPiece&) const = default;
};

struct SlotGroup {
    std::string slot;
    std::optional<ArmorPiece> male;
    std::optional<ArmorPiece> female;
};

// Every named piece of the set's Armors, an entry being one piece or a list of variants.
std::vector<ArmorPiece> extract_armor_pieces(const Json& armors);
// Slots in the order first met; "Both" and "Male" make the male piece, "Both" and "Female" the
// female one, a later piece replacing an earlier.
std::vector<SlotGroup> group_pieces_by_slot(const std::vector<ArmorPiece>& pieces);
// The slots of SLOT_ORDER that occur, in that order.
std::vector<std::string> slot_buttons(const std::vector<SlotGroup>& groups);
// Whether the slot has a male and a female piece of different names.
bool has_gender_choice(const SlotGroup& group);
// The piece priced for a slot and a gender ("male" or "female"); none when the slot has none.
std::optional<ArmorPiece> piece_to_price(const std::vector<SlotGroup>& groups, const std::string& slot,
                                         const std::string& gender);

}  // namespace quillane::wiki
