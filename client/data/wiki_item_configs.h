#pragma once
// What the generic item view shows for each page type without a view of its own: the badge, the
// tier-1 rows, the titled sections of label and value rows, the effect lists, the clothing set
// and the defence breakdown, and the image kind of the service's image address. Each value rule
// turns a record into its text; an absent value gives "-" alone, without a unit. Pure; any thread.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillane::wiki {

using ValueRule = std::function<std::string(const Json& item)>;

struct ItemRow {
    std::string label;
    ValueRule value;
};

struct ItemSection {
    std::string title;
    std::vector<ItemRow> rows;
};

struct ItemTypeConfig {
    ValueRule badge;  // an empty text: no badge
    std::vector<ItemRow> tier1;
    std::vector<ItemSection> sections;
    std::vector<std::string> effects_keys;
    bool show_set_info = false;
    bool defense_grid = false;
};

// The 14 page types with a configuration of their own, each to its builder; any other page type
// is shown as "items".
extern const std::map<std::string, ItemTypeConfig (*)(), std::less<>> TYPE_CONFIGS;
// A fresh configuration of the page type.
ItemTypeConfig item_type_config(std::string_view page_type_id);
// The image kind of the page type ("material", "furniture", ...); none for "items" and unknown ones.
std::optional<std::string> item_image_kind(std::string_view page_type_id);
// The sub-heading of an effect list: "On Equip", "On Use", "On Consume" or "Effects".
std::string effects_heading(std::string_view key);

}  // namespace quillane::wiki
