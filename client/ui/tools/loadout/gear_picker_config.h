#pragma once
// What the gear picker of each slot lists: its title, columns and rows, made from the catalogue
// lists and the weapon chosen when it opens. The amplifier picker keeps only the amplifiers that
// fit the weapon and shows their over-amplification against its damage cap. No widgets; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane {

struct PickerColumn {
    std::string key;
    std::string header;
    std::optional<int> width;  // pixels; none stretches
};

struct PickerConfig {
    std::string title;
    std::vector<PickerColumn> columns;
    // Each row: a text per column key, "_name" (what a choice hands back) and, for amplifiers,
    // "_overamp_pct".
    Json rows = Json::array();
    bool amplifier = false;  // rows coloured by their over-amplification, header controls
};

// "overamp-warn" up to 20 % over the cap, "overamp-danger" above, "" for none.
std::string amp_row_class(const Json& row);

// The picker of a kind ("weapon", "amplifier", ..., "armor_piece_<slot>", "ring_left"); nothing
// for another kind. lists is the catalogue by list key; weapon is the chosen weapon's record, or
// null. mode is "percent" or "delta".
std::optional<PickerConfig> build_picker_config(std::string_view kind, const Json& lists, const Json* weapon,
                                                std::string_view mode = "percent", bool hide_overcapped = false);

// The amplifier picker's over column for a mode.
PickerColumn overamp_column(std::string_view mode);

}  // namespace quillane
