/*
 * Checks that combat lines packed into one string read back with the same values. Packing uses
 * short forms that build on the lines before, for example for ids, times and tools, and keeps a
 * value as it stands where no short form fits. So the tests pack lines both alone and after
 * others, and one test bounds the size. A second reader takes just the damage lines out of the
 * same string, and both depend on the packing being whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/store/combat_lines.h"

namespace quillane {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

CombatLineTime at(std::int64_t micros) { return CombatLineTime(microseconds(micros)); }

// 2026-01-05T18:00:00 and a hunt's ids: one time-ordered UUID and the ones after it.
constexpr std::int64_t START = 1767636000LL * 1000000;

// Makes the nth line of a hunt. The id ends in the six hex digits of 0x10 + n, so successive lines
// have successive ids and there is room below the first one. The moment is set in time, and the
// timestamp text stays empty. The two damage types get a tool, its source and a confidence; other
// types leave these at their defaults.
CombatLine hunt_line(int n, std::int64_t micros, const char* type, double amount) {
    CombatLine line;
    char id[40];
    std::snprintf(id, sizeof id, "019b8f2a-1c00-7a3e-9f10-4c2d00%06x", 0x10 + n);
    line.id = id;
    line.time = at(micros);
    line.event_type = type;
    line.amount = amount;
    if (std::string_view(type) == "damage_dealt" || std::string_view(type) == "critical_hit") {
        line.tool_name = "ArMatrix LP-35 (L)";
        line.tool_source = "ocr_direct";
        line.confidence = 0.9;
    }
    return line;
}

// The lines follow the pattern of a real hunt, with ids in sequence, slowly rising times and one
// tool used over and over, since the size limit holds for such data and not for arbitrary lines.
TEST(CombatLines, AHuntsLinesTakeAFewBytesEachAndReadBackAsGiven) {
    std::vector<CombatLine> lines;
    std::int64_t t = START;
    const char* types[] = {"damage_dealt", "damage_dealt", "damage_received", "critical_hit", "target_evade",
                           "damage_dealt", "mob_miss",     "self_heal",       "damage_dealt", "block"};
    for (int i = 0; i < 200; ++i) {
        // Three lines share each second: the clock steps at i = 0, 3, 6 and so on.
        t += (i % 3 == 0) ? 1000000 : 0;  // a few lines a second, as the chat log has them
        lines.push_back(hunt_line(i, t, types[i % 10], i % 5 == 4 ? 0.0 : 8.5 + (i % 7) * 3.1));
    }
    lines[50].tool_name = "Opalo";  // a second tool, then the first again
    lines[51].tool_name = "Opalo";
    const std::string packed = pack_combat_lines(lines);
    // An average of under 7 bytes a line, so less than 1400 for the 200 lines; the id text alone
    // has 36 characters.
    EXPECT_LT(packed.size(), lines.size() * 7) << packed.size();
    const auto back = unpack_combat_lines(packed);
    ASSERT_EQ(back.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The given line has its moment in time and the one read back has it as text, yet they
        // compare equal: equality treats the two forms of a moment alike.
        EXPECT_EQ(back[i], lines[i]) << i;
        EXPECT_EQ(back[i].timestamp, combat_line_time_text(*lines[i].time)) << i;
        EXPECT_FALSE(back[i].time);
    }
}

// Whatever a line holds reads back the same, in a short form or as it stands.
TEST(CombatLines, EveryValueReadsBackAsItWasGiven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        CombatLine line;
    };
    // Unlike hunt_line, this sets the timestamp as text and leaves time empty, so the exact
    // spelling has to survive.
    auto line = [](std::string id, std::string time, std::string type, std::optional<double> amount,
                   std::optional<std::string> tool, std::optional<std::string> source,
                   std::optional<double> confidence) {
        CombatLine l;
        l.id = std::move(id);
        l.timestamp = std::move(time);
        l.event_type = std::move(type);
        l.amount = amount;
        l.tool_name = std::move(tool);
        l.tool_source = std::move(source);
        l.confidence = confidence;
        return l;
    };
    // Many rows come close to a short form without fitting it. Shortening "18:00:01.000000" to
    // "18:00:01", or an upper-case UUID to its 16 bytes, would read back as different text.
    const Case cases[] = {
        {"ids that are no UUID", line("b", "2026-01-05T18:00:02", "damage_dealt", 20, {}, {}, 0)},
        {"an upper-case UUID", line("019B8F2A-1C00-7A3E-9F10-4C2D00000010", "t", "x", 1, {}, {}, 0)},
        {"the UUID just below another", line("019b8f2a-1c00-7a3e-9f10-4c2d0000000f", "t", "x", 1, {}, {}, 0)},
        {"a UUID a long way above", line("ffffffff-ffff-7fff-bfff-ffffffffffff", "t", "x", 1, {}, {}, 0)},
        {"a time with a space", line("c", "2026-01-05 18:00:01", "damage_dealt", 1, {}, {}, 0)},
        {"a time with its zone", line("d", "2026-01-05T18:00:01.500000+00:00", "damage_dealt", 1, {}, {}, 0)},
        {"a zero fraction written out", line("e", "2026-01-05T18:00:01.000000", "damage_dealt", 1, {}, {}, 0)},
        {"a time before 1970", line("f", "1969-12-31T23:59:59.999999", "block", 0, {}, {}, 0)},
        {"an earlier time", line("g", "2026-01-05T17:00:00", "block", 0, {}, {}, 0)},
        {"no time at all", line("h", "", "block", 0, {}, {}, 0)},
        {"a type of its own", line("i", "t", "a new kind", 1, {}, {}, 0)},
        {"an empty type", line("j", "t", "", 1, {}, {}, 0)},
        {"numbers without a short form", line("k", "t", "damage_dealt", 0.1 + 0.2, "Rifle", "inferred", 0.7345678912)},
        {"negative numbers and negative zero", line("l", "t", "damage_dealt", -3.5, {}, {}, -0.0)},
        {"large and small numbers", line("m", "t", "damage_dealt", 1e300, {}, {}, 5e-324)},
        {"numbers of many digits", line("n", "t", "damage_dealt", 1125899906842623.0, {}, {}, 0.001)},
        {"null numbers", line("o", "t", "damage_dealt", std::nullopt, {}, {}, std::nullopt)},
        {"empty tool texts", line("p", "t", "damage_dealt", 1, "", "", 0)},
        {"a tool that is back after another", line("q", "t", "damage_dealt", 1, "ArMatrix LP-35 (L)", "ocr", 0.9)},
    };
    // One regular line goes first, so case i stands at index i + 1; the negative zero of case 13
    // is therefore looked up at index 14 below, by its sign, as -0.0 == 0.0 holds.
    std::vector<CombatLine> all;
    all.push_back(hunt_line(0, START, "damage_dealt", 10.0));
    for (const Case& c : cases) {
        all.push_back(c.line);
        // Alone, and after the lines before it (whose values it may take the short forms of).
        const auto alone = unpack_combat_lines(pack_combat_lines({c.line}));
        ASSERT_EQ(alone.size(), 1u) << c.what;
        EXPECT_EQ(alone[0], c.line) << c.what;
        // Compared separately because equality of lines also accepts the same moment in another
        // form.
        EXPECT_EQ(alone[0].timestamp, c.line.timestamp) << c.what;
    }
    const auto back = unpack_combat_lines(pack_combat_lines(all));
    ASSERT_EQ(back.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(back[i], all[i]) << i;
    // Negative zero stays negative.
    EXPECT_TRUE(std::signbit(*back[14].confidence));
    // Times too far apart for a step between them keep their text.
    std::vector<CombatLine> far = {hunt_line(0, std::numeric_limits<std::int64_t>::min() / 2 - 1, "block", 0.0),
                                   hunt_line(1, std::numeric_limits<std::int64_t>::max() / 2, "block", 0.0),
                                   hunt_line(2, START, "block", 0.0)};
    // The first two times lie 2^63 microseconds apart, one more than an int64 can hold, so the
    // step must be checked before it is computed.
    const auto far_back = unpack_combat_lines(pack_combat_lines(far));
    ASSERT_EQ(far_back.size(), far.size());
    for (std::size_t i = 0; i < far.size(); ++i) EXPECT_EQ(far_back[i], far[i]) << i;
    // A NaN is stored as the engine stores it in a column: as null.
    CombatLine odd = all[1];
    odd.amount = nan;
    EXPECT_EQ(unpack_combat_lines(pack_combat_lines({odd}))[0].amount, std::nullopt);
}

// Both "damage_dealt" and "critical_hit" count as shots, told apart by the critical flag; damage
// received and blocks are left out.
TEST(CombatLines, ShotsAreTheDamageLinesInTheirOrder) {
    std::vector<CombatLine> lines = {hunt_line(0, START, "damage_dealt", 10.5), hunt_line(1, START, "block", 0.0),
                                     hunt_line(2, START, "critical_hit", 61.2),
                                     hunt_line(3, START, "damage_received", 4.0)};
    // The line before has a tool, so this shows that a missing tool is not filled in from the
    // previous line.
    lines[2].tool_name.reset();
    std::vector<CombatShotLine> shots;
    unpack_combat_shots(pack_combat_lines(lines), shots);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_FALSE(shots[0].critical);
    EXPECT_EQ(shots[0].amount, 10.5);
    EXPECT_EQ(shots[0].tool_name, "ArMatrix LP-35 (L)");
    EXPECT_TRUE(shots[1].critical);
    EXPECT_EQ(shots[1].amount, 61.2);
    EXPECT_EQ(shots[1].tool_name, std::nullopt);
}

// Covers an empty string, a single byte, a packing without its last byte, one with a byte too
// many, and three bytes that form no packing. Leftover bytes are refused just as missing ones are.
TEST(CombatLines, AValueThatIsNoPackingIsRefused) {
    const std::string packed = pack_combat_lines({hunt_line(0, START, "damage_dealt", 10.5)});
    // Lengths are given because a zero byte would otherwise end the text early.
    for (const std::string& bad : {std::string(), std::string("\x02", 1), packed.substr(0, packed.size() - 1),
                                   packed + std::string("\x00", 1), std::string("\x01\x00\x00", 3)}) {
        EXPECT_THROW(unpack_combat_lines(bad), std::invalid_argument) << bad.size();
    }
}

}  // namespace
}  // namespace quillane
