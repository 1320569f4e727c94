#pragma once
// What the notification centre and its editors show and write, apart from the widgets: source
// styles, ages, row actions, rule summaries, the name-list boxes, the keyword count, the editors'
// results and the keyword editor's item search. Plain C++ over the notification records.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "notifications/notification.h"
#include "notifications/notification_rule.h"
#include "notifications/trade_keyword.h"

namespace quillane {

struct GlobalTypeOption {
    std::string_view key;
    std::string_view label;
};

// The kinds a rule can be limited to, in the editor's order. There is deliberately no "fish".
inline constexpr std::array<GlobalTypeOption, 11> GLOBAL_TYPE_OPTIONS{{
    {"kill", "Kill"},
    {"team_kill", "Team Kill"},
    {"deposit", "Deposit"},
    {"craft", "Craft"},
    {"rare_item", "Rare Item"},
    {"discovery", "Discovery"},
    {"tier", "Tier Record"},
    {"examine", "Instance"},
    {"pvp", "PvP"},
    {"hof", "HoF"},
    {"ath", "ATH"},
}};

struct ToastCorner {
    std::string_view key;
    std::string_view label;
};
inline constexpr std::array<ToastCorner, 4> TOAST_CORNERS{{
    {"bottom_right", "Bottom Right"},
    {"bottom_left", "Bottom Left"},
    {"top_right", "Top Right"},
    {"top_left", "Top Left"},
}};
// The index of a stored corner; an unknown one is the first.
int toast_corner_index(std::string_view key);

struct SourceStyle {
    std::string_view colour;  // "#rrggbb"
    std::string_view label;
};
// Unknown sources show "?" in the muted text colour.
SourceStyle source_style(std::string_view source);

// "just now", "5m ago", "3h ago", "2d ago"; a time in the future is "just now".
std::string time_ago(std::chrono::system_clock::time_point when, std::chrono::system_clock::time_point now);

struct RowAction {
    std::string label;
    std::string url;
};
// The one button of an expanded row, if any. Only http and https addresses are opened; a relative
// channel address is taken relative to the service's web address base_url.
std::optional<RowAction> row_action(const Notification& notification, std::string_view base_url);

// "Notify P2 | Mob: Atrox, >=50 PED | Kill, HoF".
std::string rule_summary(const GlobalNotificationRule& rule);

// A one-name-per-line box's text as a list: lines trimmed, empty ones dropped.
std::vector<std::string> name_lines(std::string_view text);

// "No keywords (all brackets notified)" or "2/3 keywords active".
std::string keyword_count_text(const std::vector<TradeKeywordEntry>& entries);

// "[re] pattern", "[item] pattern" or the pattern alone.
std::string keyword_pattern_text(const TradeKeywordEntry& entry);

// What the rule editor's controls hold.
struct RuleForm {
    bool enabled = true;
    bool notify = true;
    std::int64_t priority = 0;
    std::string player;
    std::string mob;
    std::string item;
    double min_value = 0;
    std::vector<bool> ticked;  // per GLOBAL_TYPE_OPTIONS entry
};
// The form a stored rule shows: priority and minimum held to the boxes' ranges.
RuleForm rule_form(const GlobalNotificationRule& rule);
// The edited rule: texts trimmed and blanks absent, a minimum of 0 absent, the priority held to 0 to
// 999, the minimum to whole numbers up to 999999, no kinds absent, require_* dropped.
GlobalNotificationRule rule_from_form(const std::string& id, const RuleForm& form);

// The keyword editor's result. The item flag only counts without the regular-expression box; a
// planet that is not one of PLANETS becomes "" (all planets).
TradeKeywordEntry entry_from_form(const TradeKeywordEntry& edited, std::string_view pattern, bool is_regex,
                                  bool item_flag, std::optional<std::int64_t> item_id, std::string_view planet);

// A stored planet's index in the editor's choice: 0 for "All Planets" and unknown values.
int planet_index(std::string_view planet);

struct ItemHit {
    std::string name;
    std::optional<std::int64_t> id;
};
inline constexpr std::size_t ITEM_SEARCH_LIMIT = 8;
// The best ITEM_SEARCH_LIMIT items of an exchange item list (objects with name "n" and id "i") for
// the trimmed query, by fuzzy_score, ties in list order; nothing under two characters.
std::vector<ItemHit> search_items(const Json& items, std::string_view query);

}  // namespace quillane
