/*
 * Checks that an effect name is sorted into a category by its whole text, whatever its case and
 * outer white space, and which names pause damage or heal inference.
 */
#include <gtest/gtest.h>

#include "chat_parser/effects.h"

namespace quillane {
namespace {

TEST(Effects, ClassifiesByTrimmedLowerCaseName) {
    struct Case {
        const char* name;
        EffectCategory category;
    };
    // "Mightier" is unknown although it begins with a known name, and "Increased Critical Damage"
    // is passive although it contains "damage": parts of a name do not decide.
    for (const Case& c : {Case{"  MiGhT \t", EffectCategory::DAMAGE_MOD}, Case{"Berserker", EffectCategory::DAMAGE_MOD},
                          Case{"Increased Critical Chance", EffectCategory::PASSIVE},
                          Case{"Increased Critical Damage", EffectCategory::PASSIVE},
                          Case{"Decreased Healing", EffectCategory::HEAL_MOD}, Case{"Heal", EffectCategory::PASSIVE},
                          Case{"", EffectCategory::UNKNOWN}, Case{"   ", EffectCategory::UNKNOWN},
                          Case{"Mightier", EffectCategory::UNKNOWN}}) {
        EXPECT_EQ(classify_effect(c.name), c.category) << c.name;
    }
    EXPECT_TRUE(pauses_damage_inference("increased damage"));
    EXPECT_FALSE(pauses_damage_inference("Increased Healing"));
    EXPECT_TRUE(pauses_heal_inference("Increased Healing"));
    EXPECT_FALSE(pauses_heal_inference("Might"));
}

}  // namespace
}  // namespace quillane
