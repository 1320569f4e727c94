/*
 * Turns an armor set's JSON into pieces, groups them by slot and picks the one to price.
 * extract_armor_pieces feeds group_pieces_by_slot, whose groups serve both the slot buttons and
 * piece_to_price. Nothing is kept between calls.
 */
#include "data/wiki_armor.h"

#include <algorithm>

#include "data/wiki_values.h"

namespace quillane::wiki {

const std::vector<std::string> SLOT_ORDER = {"Head", "Torso", "Arms", "Hands", "Legs", "Shins", "Feet"};

namespace {

std::string armor_text(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

std::optional<ArmorPiece> piece_of(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    const std::string name = armor_text(deep_get(record, {"Name"}));
    if (name.empty()) return std::nullopt;
    std::string gender = armor_text(deep_get(record, {"Properties", "Gender"}));
    // Only an absent or null gender means "Both"; a value that is not a string stays "" and fills
    // neither side of its group.
    if (deep_get(record, {"Properties", "Gender"}).is_null()) gender = "Both";
    return ArmorPiece{name, armor_text(deep_get(record, {"Properties", "Slot"})), gender};
}

}  // namespace

std::vector<ArmorPiece> extract_armor_pieces(const Json& armors) {
    std::vector<ArmorPiece> pieces;
    if (!armors.is_array()) return pieces;
    for (const Json& entry : armors) {
        if (entry.is_array()) {
            for (const Json& variant : entry)
                if (auto piece = piece_of(variant)) pieces.push_back(std::move(*piece));
        } else if (auto piece = piece_of(entry)) {
            pieces.push_back(std::move(*piece));
        }
    }
    return pieces;
}

std::vector<SlotGroup> group_pieces_by_slot(const std::vector<ArmorPiece>& pieces) {
    std::vector<SlotGroup> groups;
    for (const ArmorPiece& piece : pieces) {
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const SlotGroup& g) { return g.slot == piece.slot; });
        if (group == groups.end()) {
            groups.push_back({piece.slot, std::nullopt, std::nullopt});
            // push_back may have moved the elements, so the iterator is taken anew.
            group = groups.end() - 1;
        }
        // A "Both" piece fills both sides. With "Both" A followed by "Female" B in one slot, male
        // stays A and female becomes B, which gives the slot a gender choice.
        if (piece.gender == "Both" || piece.gender == "Male") group->male = piece;
        if (piece.gender == "Both" || piece.gender == "Female") group->female = piece;
    }
    return groups;
}

// A slot name outside SLOT_ORDER, "" included, has a group but gets no button.
std::vector<std::string> slot_buttons(const std::vector<SlotGroup>& groups) {
    std::vector<std::string> slots;
    for (const std::string& slot : SLOT_ORDER)
        if (std::any_of(groups.begin(), groups.end(), [&](const SlotGroup& g) { return g.slot == slot; }))
            slots.push_back(slot);
    return slots;
}

bool has_gender_choice(const SlotGroup& group) {
    return group.male && group.female && group.male->name != group.female->name;
}

std::optional<ArmorPiece> piece_to_price(const std::vector<SlotGroup>& groups, const std::string& slot,
                                         const std::string& gender) {
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const SlotGroup& g) { return g.slot == slot; });
    if (found == groups.end()) return std::nullopt;
    // Any gender text other than exactly "female" selects the male piece.
    if (has_gender_choice(*found)) return gender == "female" ? found->female : found->male;
    // Without a choice the gender is ignored: both sides carry the same name, or at most one is
    // filled.
    return found->male ? found->male : found->female;
}

}  // namespace quillane::wiki
