/*
 * Holds the wording of the game's messages as ready-built templates, plus two helpers for plain
 * text checks. Readers that take fields by index count from 0 in the order the placeholders stand
 * here, so reordering placeholders changes what they get. A template of the Start form leaves the
 * rest of the message unread, and read_location_suffix works on that rest. The templates are built
 * during static initialization, so initializers in other source files must not count on them being
 * ready.
 */
#include "chat_parser/chat_templates.h"

namespace quillane {

using enum MatchForm;

const ChatTemplate SKILL_EXP_PATTERN("You have gained {amount:number} experience in your {skill} skill", Whole);
// An attribute must begin with a capital, so "You have gained 0.5 experience in your Rifle skill"
// fails here at the "e" and is left to SKILL_EXP_PATTERN.
const ChatTemplate SKILL_DIRECT_PATTERN("You have gained {amount:number} {name:attribute}", Whole);
const ChatTemplate SKILL_IMPROVED_PATTERN("Your {name:attribute_lazy} has improved by {amount:number}", Whole);

const ChatTemplate COMBAT_CRIT_PATTERN(
    "Critical hit - Additional damage! You inflicted {amount:number} points of damage", Whole);
// The whole form keeps this apart from COMBAT_CRIT_PATTERN: a critical line does not begin with
// "You inflicted", so it cannot match both.
const ChatTemplate COMBAT_DAMAGE_DEALT_PATTERN("You inflicted {amount:number} points of damage", Whole);
const ChatTemplate COMBAT_DAMAGE_RECEIVED_PATTERN("You took {amount:number} points of damage", Whole);
const ChatTemplate COMBAT_SELF_HEAL_PATTERN("You healed yourself {amount:number} points", Whole);
const ChatTemplate COMBAT_CRIT_RECEIVED_PATTERN(
    "Critical hit - Additional damage! You took {amount:number} points of damage", Whole);
const ChatTemplate COMBAT_DEFLECT_PATTERN("Damage deflected!", Whole);
const ChatTemplate COMBAT_PLAYER_EVADE_PATTERN("You Evaded the attack", Whole);
const ChatTemplate COMBAT_PLAYER_DODGE_PATTERN("You Dodged the attack", Whole);
const ChatTemplate COMBAT_PLAYER_JAM_PATTERN("You Jammed the attack", Whole);
const ChatTemplate COMBAT_MOB_MISS_PATTERN("The attack missed you", Whole);
const ChatTemplate COMBAT_TARGET_JAM_PATTERN("The target Jammed your attack", Whole);
const ChatTemplate COMBAT_TARGET_DODGE_PATTERN("The target Dodged your attack", Whole);
const ChatTemplate COMBAT_TARGET_EVADE_PATTERN("The target Evaded your attack", Whole);

// "You received Iron x (12) Value: 0.36 PED" gives "Iron", "12" and "0.36".
const ChatTemplate LOOT_PATTERN("You received {item} x ({quantity:digits}) Value: {value:number} PED", Whole);
const ChatTemplate TIER_INCREASE_PATTERN("Your {item} has reached tier {tier:number}", Whole);
const ChatTemplate ENHANCER_BREAK_PATTERN(
    "Your enhancer {enhancer} on your {item} broke. You have {remaining:digits} enhancers remaining on the "
    "item. You received {shrapnel:number} PED Shrapnel.",
    WholeTrailingSpace);
const ChatTemplate EFFECT_OVER_TIME_PATTERN("Received Effect Over Time: {effect}", WholeTrailingSpace);
const ChatTemplate DEATH_PATTERN("You were killed by the {word:word} {mob}", Whole);
const ChatTemplate REVIVAL_PATTERN("You have been revived", Whole);

const ChatTemplate GLOBAL_TEAM_KILL_PATTERN(
    "Team \"{team}\" killed a creature ({mob}) with a value of {value:number} PED", Start);
// Also matches a team kill, with player read as the word Team and the quoted name, so a reader
// must try GLOBAL_TEAM_KILL_PATTERN first.
const ChatTemplate GLOBAL_KILL_PATTERN("{player} killed a creature ({mob}) with a value of {value:number} PED", Start);
const ChatTemplate GLOBAL_DEPOSIT_PATTERN("{player} found a deposit ({resource}) with a value of {value:number} PED",
                                          Start);
const ChatTemplate GLOBAL_CRAFT_PATTERN("{player} constructed an item ({item}) worth {value:number} PED!", Start);
const ChatTemplate GLOBAL_CRAFT_MANUFACTURED_PATTERN("{player} manufactured an item ({item}) worth {value:number} PED!",
                                                     Start);
const ChatTemplate GLOBAL_RARE_PATTERN(
    "{player} has found a rare item ({item}) with a value of {value:number} {unit=PED|PEC}!", Start);
// "discover Lamp. Item discovered in North Bay!" gives item "Lamp" and place "North Bay";
// "discover Lamp!" takes the second branch and leaves field 2 absent.
const ChatTemplate GLOBAL_DISCOVERY_PATTERN(
    "{player} is the first colonist to discover {item}[. Item discovered in {place}!|!]", Start);
const ChatTemplate GLOBAL_TIER_PATTERN("{player} is the first colonist to reach tier {tier:digits} for {item}!", Start);
const ChatTemplate GLOBAL_EXAMINE_PATTERN(
    "{player} examined {thing} in {place} and found something with a value of {value:number} PED", Start);
const ChatTemplate GLOBAL_PVP_PATTERN("{player} defeated {count:digits} others", Start);

namespace {

// lower_needle must already be lower case, since only the text is folded, and only A-Z. Adding the
// needle's size to i, instead of subtracting it from the text's, avoids unsigned wraparound when
// the text is shorter.
bool contains_ignoring_case(std::string_view text, std::string_view lower_needle) {
    for (std::size_t i = 0; i + lower_needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < lower_needle.size()) {
            char c = text[i + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != lower_needle[k]) break;
            ++k;
        }
        if (k == lower_needle.size()) return true;
    }
    return false;
}

}  // namespace

bool is_trade_channel(std::string_view channel) {
    // Both words are needed: "trading" does not contain "trade".
    return contains_ignoring_case(channel, "trade") || contains_ignoring_case(channel, "trading");
}

// " at North Bay! A record has been added to the Hall of Fame!" is cut to "North Bay!" and then
// trimmed to "North Bay".
std::optional<std::string> read_location_suffix(std::string_view rest) {
    static constexpr std::string_view AT = " at ";
    if (!rest.starts_with(AT)) return std::nullopt;
    std::string_view place = rest.substr(AT.size());
    for (std::string_view sentence : {std::string_view(" A record has been added to the Hall of Fame!"),
                                      std::string_view(" A record has been added to the Hall of Fame.")}) {
        if (const auto cut = place.find(sentence); cut != std::string_view::npos) place = place.substr(0, cut);
    }
    while (!place.empty() && (place.back() == '!' || place.back() == '.' || place.back() == ' ')) {
        place.remove_suffix(1);
    }
    // Only punctuation or spaces followed " at ", so there is no place to report.
    if (place.empty()) return std::nullopt;
    return std::string(place);
}

}  // namespace quillane
