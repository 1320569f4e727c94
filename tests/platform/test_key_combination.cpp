// The one text form of key combinations: what the recorder writes, how it is shown, and how the
// readers (hotkey facilities, overlay bindings) take it apart.
#include <gtest/gtest.h>

#include "platform/key_combination.h"
#include "platform/key_names.h"

namespace quillane {
namespace {

TEST(KeyCombination, FormatPutsModifiersInTheFixedOrderAndLowersTheKey) {
    const struct {
        HeldModifiers held;
        const char* key;
        const char* text;
    } cases[] = {
        {{true, true, false}, "F3", "ctrl+shift+f3"},
        {{false, true, true}, "A", "shift+alt+a"},  // held alt first: the order is still ctrl, shift, alt
        {{true, true, true}, "Space", "ctrl+shift+alt+space"},
        {{}, "F12", "f12"},
        {{true, false, false}, "+", "ctrl++"},
        {{false, false, true}, "PgUp", "alt+pgup"},
        {{true, false, false}, "\xc3\x84", "ctrl+\xc3\xa4"},  // "Ä" of a German keyboard, lowered as a letter
    };
    for (const auto& c : cases) EXPECT_EQ(format_key_combination(c.held, c.key), c.text) << c.text;
}

TEST(KeyCombination, ParseFindsTheKeyAndTheModifiersInAnyCase) {
    const struct {
        const char* text;
        std::vector<std::string> modifiers;
        const char* key;
    } cases[] = {
        {"ctrl+shift+f3", {"ctrl", "shift"}, "f3"},
        {"Ctrl+Shift+M", {"ctrl", "shift"}, "m"},
        {"F7", {}, "f7"},
        {"ctrl++", {"ctrl"}, "+"},
        {"ctrl+shift++", {"ctrl", "shift"}, "+"},
        {"+", {}, "+"},
        {"super+e", {"super"}, "e"},  // kept: each reader decides what it knows
        {"ctrl+shift+space", {"ctrl", "shift"}, "space"},
        {"Ctrl+\xc3\x84", {"ctrl"}, "\xc3\xa4"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_key_combination(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(parsed->key, c.key) << c.text;
    }
    for (const char* text : {"", "ctrl+", "ctrl+shift+", "++", "+++", "+f", "ctrl++f", "ctrl++shift"})
        EXPECT_FALSE(parse_key_combination(text)) << "'" << text << "' has no key or an empty modifier";
}

TEST(KeyCombination, WhatIsRecordedReadsBackAsTheSameCombination) {
    const struct {
        HeldModifiers held;
        const char* key;
    } cases[] = {
        {{true, true, false}, "f3"}, {{true, false, false}, "+"},      {{false, false, false}, "-"},
        {{true, true, true}, "a"},   {{false, true, false}, "pgdown"},
    };
    for (const auto& c : cases) {
        std::string text = format_key_combination(c.held, c.key);
        auto parsed = parse_key_combination(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(parsed->key, c.key) << text;
        HeldModifiers read;
        for (const auto& m : parsed->modifiers) {
            ASSERT_TRUE(m == "ctrl" || m == "shift" || m == "alt") << text;
            (m == "ctrl" ? read.ctrl : m == "shift" ? read.shift : read.alt) = true;
        }
        EXPECT_EQ(read, c.held) << text;
    }
}

TEST(KeyCombination, DisplayCapitalisesEachPiece) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"ctrl+shift+f3", "Ctrl+Shift+F3"},
        {"ctrl+f", "Ctrl+F"},
        {"f12", "F12"},
        {"F7", "F7"},
        {"ctrl++", "Ctrl++"},  // the pieces are "ctrl" and two empty ones
        {"shift+alt+1", "Shift+Alt+1"},
        {"ctrl+shift+space", "Ctrl+Shift+Space"},
        {"pgup", "Pgup"},
        {"HOME", "Home"},
        {"alt+fn", "Alt+Fn"},                // "f" and letters is no function key
        {"ctrl+\xc3\xa4", "Ctrl+\xc3\x84"},  // one letter, however many bytes
        {"\xd0\xb4\xd0\xbe\xd0\xbc", "\xd0\x94\xd0\xbe\xd0\xbc"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(key_combination_display(c.text), c.shown) << c.text;
}

TEST(KeyNames, RecorderNamesAndKeysymsMeetBothWays) {
    const struct {
        const char* recorded;  // Qt's key name, lower-cased
        const char* keysym;
    } cases[] = {
        {"f3", "F3"},         {"a", "a"},
        {"space", "space"},   {"pgup", "Prior"},
        {"pgdown", "Next"},   {"+", "plus"},
        {"-", "minus"},       {"del", "Delete"},
        {"return", "Return"}, {"esc", "Escape"},
        {",", "comma"},       {"backspace", "BackSpace"},
        {"home", "Home"},     {"ctrl", "Control_L"},
        {"!", "exclam"},      {"?", "question"},
    };
    for (const auto& c : cases) {
        auto candidates = keysym_candidates(c.recorded);
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), c.keysym), candidates.end()) << c.recorded;
        EXPECT_EQ(key_name_from_keysym(c.keysym), c.recorded) << c.keysym;
    }
    EXPECT_EQ(key_name_from_keysym("Control_R"), "ctrl");
    EXPECT_EQ(key_name_from_keysym("KP_Enter"), "kp_enter");
}

// Letters outside ASCII: the recorder writes the letter ("ä"), the X11 hook names the keysym it
// reads by the same letter, and the grab finds the key through the letter's Unicode keysym name.
TEST(KeyNames, LettersOutsideAsciiMeetByTheLetter) {
    const struct {
        std::uint32_t keysym;
        const char* keysym_name;
        const char* recorded;
        const char* candidate;
    } cases[] = {
        {0xE4, "adiaeresis", "\xc3\xa4", "U00E4"},  // ä: a Latin-1 keysym
        {0xC4, "Adiaeresis", "\xc3\xa4", "U00E4"},  // the capital names the same key
        {0x1000444, "U0444", "\xd1\x84", "U0444"},  // ф: a Unicode keysym
        {0x1000105, "U0105", "\xc4\x85", "U0104"},  // ą: its capital's name comes too
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key_name_from_keysym(c.keysym, c.keysym_name), c.recorded) << c.keysym_name;
        const auto candidates = keysym_candidates(c.recorded);
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), c.candidate), candidates.end()) << c.keysym_name;
    }
    EXPECT_EQ(key_name_from_keysym(0xFFC0, "F3"), "f3");  // other keysyms go by their name
    EXPECT_EQ(key_name_from_keysym(0x2B, "plus"), "+");
}

}  // namespace
}  // namespace quillane
