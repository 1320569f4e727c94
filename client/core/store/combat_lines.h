#pragma once
// The stored form of an encounter's combat lines: one row of the store per encounter (and a few
// more when lines come later), its lines packed into one value, each as a few bytes. A live hunt
// writes a combat line for most chat lines; as rows of their own, with their UUID texts, times
// and two indexes, they were most of the store's growth and most of the cost of every commit.
//
// The packing keeps every column of every line as it was given: a line reads back with the same
// id, time text, type, amount, tool, tool source and confidence. Values of the usual forms take a
// short form (a canonical UUID one above the line before's, a time in microseconds a little after
// the one before, a known type, a number of a few decimals, a tool named before); any other value
// is kept as it stands.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillane {

using CombatLineTime = std::chrono::sys_time<std::chrono::microseconds>;

// One combat line of an encounter (the encounter's id aside).
struct CombatLine {
    std::string id;
    // The time as ISO text ("2026-01-05T18:00:01", ".ffffff" when it has a fraction). A writer
    // may give the time itself instead, for its own ISO text.
    std::string timestamp;
    std::optional<CombatLineTime> time;
    std::string event_type;
    std::optional<double> amount = 0.0;  // absent: stored as null
    std::optional<std::string> tool_name;
    std::optional<std::string> tool_source;
    std::optional<double> confidence = 0.0;  // absent: stored as null

    // The time text, from time when it is given.
    std::string time_text() const;
    bool operator==(const CombatLine&) const;
};

// The ISO text of a time, as the hunt engine writes its times.
std::string combat_line_time_text(CombatLineTime time);

// Lines packed into one stored value, and back. unpack raises std::invalid_argument for a value
// that is not such a packing.
std::string pack_combat_lines(const std::vector<CombatLine>& lines);
std::vector<CombatLine> unpack_combat_lines(std::string_view packed);

// What a recalculation reads of a line: only the damage lines, in their order.
struct CombatShotLine {
    bool critical = false;
    std::optional<double> amount;
    std::optional<std::string> tool_name;
};
void unpack_combat_shots(std::string_view packed, std::vector<CombatShotLine>& out);

}  // namespace quillane
