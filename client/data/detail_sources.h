#pragma once
// The rows of the detail overlay's Acquisition and Usage tabs (where an item comes from, what it
// is used for) and its description's waypoint links. Every text of a row is plain text; the
// description stays HTML, with its waypoints rewritten. Pure; any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane::wiki {

// One line of a list: a name, what is known about it, and the entity {"Name", "Type"} a click
// opens (null for a plain name).
struct LinkRow {
    std::string name;
    std::string info;
    Json ref;
    std::string info_color;  // "" for the card's dim text
    bool operator==(const LinkRow&) const = default;
};

// One section of a tab: its heading, the label of its pill, and either rows or refining recipes.
struct SourceSection {
    std::string label;
    std::string pill;
    std::vector<LinkRow> rows;
    Json recipes;  // an array for the refining sections, else null
    bool link_product = false;
};

// The sections of an acquisition reply that have entries: Vendors, Loot Sources, Market, Crafted
// By, BP Discovery, Refined From.
std::vector<SourceSection> acquisition_sections(const Json& record);
// The sections of a usage reply: Blueprints, Missions, Vendor Currency (offers with prices only),
// Refining.
std::vector<SourceSection> usage_sections(const Json& record);

// Whether a description is HTML: a "<", at least one character other than ">", then a ">".
bool looks_like_html(std::string_view text);
// The HTML with every waypoint span (<span ... data-waypoint="..." ...>...</span>, any letter
// case, across lines) replaced by a "waypoint:" link reading "⧉ " and the span's data-label,
// else its content, else the waypoint. The waypoint is decoded from its attribute and escaped
// again for the link, its tool tip and a label taken from it, so it cannot end the attribute.
std::string waypoint_links(std::string_view html, std::string_view accent);

// One waypoint span of a description, as waypoint_links finds them: where it starts and ends in the
// text, its data-waypoint value as written, its other attributes (those before and after the
// value, joined by a blank) and its content.
struct WaypointSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view waypoint;
    std::string attributes;
    std::string_view content;
};

// Every waypoint span, from left to right; one pass over the text, whatever its length.
std::vector<WaypointSpan> find_waypoint_spans(std::string_view html);

// The value of the first data-label="..." attribute (its name in any letter case, or only in
// lower case), or none.
std::optional<std::string> waypoint_label_attribute(std::string_view attributes, bool any_case);

}  // namespace quillane::wiki
