// An armor set's pieces as its market prices choose them: variants, genders, slot order and the
// piece priced for a choice.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/wiki_armor.h"

namespace quillane::wiki {

namespace {

// An empty slot or gender leaves the key out, so the tests can tell a missing property from a
// filled one.
Json armor_piece(const std::string& name, const std::string& slot, const std::string& gender) {
    Json properties = Json::object();
    if (!slot.empty()) properties["Slot"] = slot;
    if (!gender.empty()) properties["Gender"] = gender;
    return Json{{"Name", name}, {"Properties", properties}};
}

}  // namespace

TEST(WikiArmor, PiecesGroupBySlotAndGenderAndSlotsFollowTheirOrder) {
    // An entry is either one piece or an array of its variants. The Legs record has no name and is
    // dropped along with the string, which leaves 2 + 1 + 2 + 1 = 6 pieces.
    const Json armors = Json::array({
        Json::array({armor_piece("Feet M", "Feet", "Male"), armor_piece("Feet F", "Feet", "Female")}),
        armor_piece("Helm", "Head", "Both"),
        Json::array({armor_piece("Arm", "Arms", "Male"), armor_piece("Arm", "Arms", "Female")}),
        armor_piece("Tail", "Tail", ""),
        Json{{"Properties", {{"Slot", "Legs"}}}},
        "junk",
    });
    const auto pieces = extract_armor_pieces(armors);
    ASSERT_EQ(pieces.size(), 6U);
    // Pieces keep the order of the input, so index 3 is the first Arm, after two Feet and the
    // Helm.
    EXPECT_EQ(pieces[3], (ArmorPiece{"Arm", "Arms", "Male"}));
    // A piece without a gender counts as fitting both.
    EXPECT_EQ(pieces[5].gender, "Both");
    const auto groups = group_pieces_by_slot(pieces);
    ASSERT_EQ(groups.size(), 4U);
    // Groups stand in the order their slots were first met, Feet first, while the buttons follow
    // the body order. Tail keeps its group but gets no button.
    EXPECT_EQ(slot_buttons(groups), (std::vector<std::string>{"Head", "Arms", "Feet"}));
    EXPECT_TRUE(has_gender_choice(groups[0]));
    EXPECT_FALSE(has_gender_choice(groups[1]));  // "Both" fills both
    EXPECT_FALSE(has_gender_choice(groups[2]));  // the same name
    EXPECT_EQ(piece_to_price(groups, "Feet", "female")->name, "Feet F");
    EXPECT_EQ(piece_to_price(groups, "Feet", "male")->name, "Feet M");
    EXPECT_EQ(piece_to_price(groups, "Head", "female")->name, "Helm");
    EXPECT_EQ(piece_to_price(groups, "Tail", "male")->name, "Tail");
    // The nameless Legs piece made no group, so there is nothing to price.
    EXPECT_FALSE(piece_to_price(groups, "Legs", "male").has_value());
}

TEST(WikiArmor, PiecesWithoutSlotsArePricedWhenNoSlotHasAButton) {
    const auto groups = group_pieces_by_slot(
        extract_armor_pieces(Json::array({armor_piece("Odd", "Wing", "Male"), armor_piece("Plain", "", "Female")})));
    EXPECT_TRUE(slot_buttons(groups).empty());
    // Plain is the piece without a slot, and an empty choice selects it. It is for females, yet it
    // is still returned for "male", since no male piece exists.
    EXPECT_EQ(piece_to_price(groups, "", "male")->name, "Plain");
    const auto wings = group_pieces_by_slot(extract_armor_pieces(Json::array({armor_piece("Odd", "Wing", "Male")})));
    // Wing has no button either, but the piece does name a slot, so the empty choice does not
    // match it.
    EXPECT_FALSE(piece_to_price(wings, "", "male").has_value());
}

}  // namespace quillane::wiki
