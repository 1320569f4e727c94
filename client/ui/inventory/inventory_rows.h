#pragma once
// What the inventory page shows, computed from the valued entries without any widget, so that a
// filter run can make it on a worker thread: the kept entries, the summary line, the list rows and
// the container tree. Pure functions over a snapshot that nobody changes.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json.h"

namespace quillane {

inline constexpr int COL_NAME = 0;
inline constexpr int COL_QTY = 1;
inline constexpr int COL_TT = 2;
inline constexpr int COL_MARKUP = 3;
inline constexpr int COL_TOTAL = 4;
inline constexpr int COL_CONTAINER = 5;
inline constexpr int COL_TYPE = 6;
inline constexpr std::array<const char*, 7> COL_HEADERS{"Name",        "Qty",       "TT Value", "Markup",
                                                        "Total Value", "Container", "Type"};
inline constexpr int VIEW_LIST = 0;
inline constexpr int VIEW_TREE = 1;

// The valued entries of one revaluation; replaced whole, never changed.
using ValuedList = std::shared_ptr<const std::vector<Json>>;

// A hidden sort value: none, a number or a text.
using SortKey = std::variant<std::monostate, double, std::string>;

struct InventoryFilter {
    std::string planet = "all";
    std::string category = "all";
    std::string markup = "all";  // "all", "has-markup" or "no-markup"
    std::string search;          // trimmed and lower-cased
    int view = VIEW_LIST;
};

struct TableRow {
    int index = 0;  // into the valued list
    std::array<std::string, 7> texts;
    bool markup_accent = false;
    bool markup_unsaved = false;  // the user's markup, whose save failed
    // Where the shown markup comes from: "custom", "in-game" (the one the total used), "exchange";
    // empty without one.
    std::string markup_source;
    bool total_accent = false;
    std::array<SortKey, 7> keys;
};

// Kept small: a filter run makes one per entry.
struct TreeLeaf {
    int index = 0;
    bool est_accent = false;
    std::string name;      // with " (xN)" for a stack
    std::string name_key;  // "1:" and the lower-cased name
    std::string tt;        // empty when unknown
    std::string est;
    double tt_key = 0;  // the numbers behind tt and est, when they are shown
    double est_key = 0;
};

struct TreeNode {
    std::string key;   // the path segment as stored
    std::string name;  // as shown
    std::int64_t count = 0;
    double tt = 0;
    double est = 0;
    std::vector<TreeNode> children;  // in the order first met
    std::vector<TreeLeaf> leaves;    // sorted by lower-cased name
};

struct FilterResult {
    ValuedList list;
    std::vector<int> kept;  // indices into list, in order
    std::string summary;
    int view = VIEW_LIST;
    std::vector<TableRow> rows;   // list view only
    std::vector<TreeNode> roots;  // tree view only
};

// The valued entry passes the planet, category, markup and search tests.
bool passes_filter(const Json& record, const InventoryFilter& filter);
// "N items  |  TT: … PED  |  Est: … PED" and, above 0, "  |  Unknown: … PED".
std::string summary_text(const std::vector<Json>& list, const std::vector<int>& kept);
std::vector<TableRow> prepare_table_rows(const std::vector<Json>& list, const std::vector<int>& kept);
std::vector<TreeNode> prepare_tree_data(const std::vector<Json>& list, const std::vector<int>& kept);
// The whole filter run's computation.
FilterResult run_filter(const ValuedList& list, const InventoryFilter& filter);

// A path segment as shown: "Backpack#18" shows "Backpack"; "#5" and "Box#" stay.
std::string display_name(const std::string& segment);
// The quantity with "," between thousands; 1 for none or 0.
std::string quantity_text(const Json& record);

}  // namespace quillane
