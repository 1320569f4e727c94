/*
 * Checks how chat templates split a message at their literal text and what a placeholder may hold.
 * A small helper turns a match into one string, so a test compares the verdict and the captured
 * texts in a single step. The first two tests run the loot and skill patterns over messages at the
 * edge of matching. The last builds each pattern in two forms, one of which also allows white
 * space at the end, and feeds both the same random messages.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "chat_parser/chat_template.h"
#include "chat_parser/chat_templates.h"

namespace quillane {
namespace {

// What a match gave: whether it matched, and each placeholder's text.
std::string outcome(const ChatTemplate& t, std::string_view message, std::size_t fields) {
    // The verdict is checked first, because the fields can be read only from a match.
    const auto m = t.match(message);
    if (!m) return "no match";
    std::string out = "match";
    for (std::size_t i = 0; i < fields; ++i) {
        // The brackets show where a captured text begins and ends, so a captured space stays
        // visible as "[ ]".
        out += " [";
        out += (*m)[i];
        out += "]";
    }
    return out;
}

TEST(ChatTemplate, LootWithTheItemsLiteralInItsNameTakesTheLaterPlace) {
    // The first " x (" is followed by B, which is no digit, so the split moves on to the second
    // one and the item keeps everything before it: "A x (B)", then 3.
    EXPECT_EQ(outcome(LOOT_PATTERN, "You received A x (B) x (3) Value: 0.03 PED", 3), "match [A x (B)] [3] [0.03]");
    EXPECT_EQ(outcome(LOOT_PATTERN, "You received Shrapnel x (1204) Value: 0.1204 PED", 3),
              "match [Shrapnel] [1204] [0.1204]");
    EXPECT_EQ(outcome(LOOT_PATTERN, "You received Shrapnel x () Value: 1 PED", 3), "no match");
    // Nothing is left for the item between the two literals, and a placeholder needs at least one
    // character. One more space, as in the next check, is enough.
    EXPECT_EQ(outcome(LOOT_PATTERN, "You received  x (1) Value: 1 PED", 3), "no match");
    EXPECT_EQ(outcome(LOOT_PATTERN, "You received   x (1) Value: 1 PED", 3), "match [ ] [1] [1]");
    // The only space before the x is already used up by "You received ", so " x (" cannot begin
    // there.
    EXPECT_EQ(outcome(LOOT_PATTERN, "You received x (1) Value: 1 PED", 3), "no match");
    // A number field takes a run of digits and dots without judging it, so 1.2.3 still matches as
    // text.
    EXPECT_EQ(outcome(LOOT_PATTERN, "You received A x (1) Value: 1.2.3 PED", 3), "match [A] [1] [1.2.3]");
    EXPECT_EQ(outcome(LOOT_PATTERN, "You received A x (1) Value: 1 PED ", 3), "no match");
}

TEST(ChatTemplate, SkillGainsTakeTheSkillUpToTheLastWord) {
    // The last " skill" closes the template, so an earlier one stays part of the name.
    EXPECT_EQ(outcome(SKILL_EXP_PATTERN, "You have gained 0.5 experience in your Rifle skill skill", 2),
              "match [0.5] [Rifle skill]");
    EXPECT_EQ(outcome(SKILL_EXP_PATTERN, "You have gained 0.5 experience in your  skill", 2), "no match");
    EXPECT_EQ(outcome(SKILL_EXP_PATTERN, "You have gained 0.5 experience in your   skill", 2), "match [0.5] [ ]");
    EXPECT_EQ(outcome(SKILL_EXP_PATTERN, "You have gained 0.5 experience in your skill", 2), "no match");
    // An attribute starts with a capital and is longer than one character, which is why "health"
    // and "H" fail below. Spaces and digits may follow, as in "Body Stamina 2".
    EXPECT_EQ(outcome(SKILL_DIRECT_PATTERN, "You have gained 0.0130 Health", 2), "match [0.0130] [Health]");
    EXPECT_EQ(outcome(SKILL_DIRECT_PATTERN, "You have gained 0.0130 health", 2), "no match");
    EXPECT_EQ(outcome(SKILL_DIRECT_PATTERN, "You have gained 0.0130 H", 2), "no match");
    EXPECT_EQ(outcome(SKILL_DIRECT_PATTERN, "You have gained 1 Body Stamina 2", 2), "match [1] [Body Stamina 2]");
}

// The one-pass matcher of straight whole-message templates against the general one, which the
// same template with white space allowed after it takes (the same matches on messages that do
// not end in white space): random messages of the templates' own pieces.
TEST(ChatTemplate, StraightTemplatesMatchAsTheGeneralMatcherDoes) {
    const std::vector<std::string> patterns = {
        "You received {item} x ({quantity:digits}) Value: {value:number} PED",
        "You have gained {amount:number} experience in your {skill} skill",
        "You have gained {amount:number} {name:attribute}",
        "{a} and {b} or {c}",
        "{a} and {b:word} or {c}",
        "x{a}y{b:number}z",
    };
    const std::vector<std::string> pieces = {"You received ",
                                             "You have gained ",
                                             " x (",
                                             ") Value: ",
                                             " PED",
                                             " experience in your ",
                                             " skill",
                                             " and ",
                                             " or ",
                                             "1",
                                             "2.5",
                                             ".",
                                             "A",
                                             "b",
                                             " ",
                                             "x",
                                             "y",
                                             "z",
                                             "Health",
                                             "_"};
    // The seed is fixed, so a failure comes back on the next run.
    std::mt19937 random(214);
    int matched = 0;
    for (const std::string& pattern : patterns) {
        const ChatTemplate straight(pattern, MatchForm::Whole);
        const ChatTemplate general(pattern, MatchForm::WholeTrailingSpace);
        for (int n = 0; n < 20000; ++n) {
            auto some_pieces = [&] {
                std::string text;
                // One to four pieces: the text is never empty, and message.back() below has a
                // character to read.
                const int count = 1 + static_cast<int>(random() % 4);
                for (int k = 0; k < count; ++k) text += pieces[random() % pieces.size()];
                return text;
            };
            std::string message;
            if (n % 2 == 0) {
                // The template with random pieces for its placeholders: many match, and many
                // nearly do.
                for (std::size_t at = 0; at < pattern.size(); ++at) {
                    if (pattern[at] != '{') {
                        message += pattern[at];
                        continue;
                    }
                    // Jumps to the closing brace; the loop's own step then moves past it.
                    at = pattern.find('}', at);
                    message += some_pieces();
                }
            } else {
                message = some_pieces() + some_pieces();
            }
            // A space at the end is where the two forms may rightly differ, so it is covered with
            // a z.
            if (message.back() == ' ') message += "z";
            const std::string got = outcome(straight, message, 3);
            ASSERT_EQ(got, outcome(general, message, 3)) << pattern << " on \"" << message << "\"";
            matched += got != "no match";
        }
    }
    // Two matchers that refused all 120,000 messages would agree as well, so a fair number must
    // really match.
    EXPECT_GT(matched, 1000);
}

}  // namespace
}  // namespace quillane
