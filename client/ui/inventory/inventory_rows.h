#pragma once
// What the inventory page shows, computed from the valued entries without any widget, so that a
// filter run can make it on a worker thread: the kept entries, the summary line, the list rows and
// the container tree. Pure functions over a snapshot that nobody changes.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/exchange_records.h"
#include "core/inventory_utils.h"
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

// The members the views read of one valued entry. The texts lead into the records or entries the
// valued list keeps (or are constants).
struct EntryView {
    std::string_view name, container, container_path, category, type;
    std::int64_t quantity = 1;  // 1 for none or 0
    std::int64_t item_id = 0;
    std::optional<double> tt, total, markup, market, ingame;
    bool absolute = true;
    bool custom = false;          // valued by the user's own markup
    bool markup_unsaved = false;  // which the service has not taken
};

// The valued entries of one revaluation, and what the views read of each, made once when the list
// is made: a filter run reads these rather than the records. Never changed once made, so any
// thread may read it while it is shared.
class ValuedEntries {
public:
    ValuedEntries() = default;
    // Records valued already (as enrich_item makes them), kept as they are.
    explicit ValuedEntries(std::vector<Json> records);
    // The stored entries (an array) valued as enrich_item does, each record marked
    // "_markup_unsaved" when its item's markup is in unsaved. The entries and the exchange items
    // the lookup leads into are kept, and read in place: a record is made only when asked for.
    ValuedEntries(std::shared_ptr<const Json> entries, std::shared_ptr<const Json> items, const ItemLookup& slim_lookup,
                  const MarkupLookup& markup_lookup, const IngameLookup* ingame_lookup,
                  const std::unordered_set<std::int64_t>& unsaved);
    ValuedEntries(const ValuedEntries&) = delete;
    ValuedEntries& operator=(const ValuedEntries&) = delete;

    std::size_t size() const { return views_.size(); }
    bool empty() const { return views_.empty(); }
    const std::vector<EntryView>& views() const { return views_; }
    // The valued record of one entry, as enrich_item makes it.
    Json record(std::size_t at) const;
    std::vector<Json> records() const;

private:
    std::shared_ptr<const Json> entries_;
    std::shared_ptr<const Json> items_;
    std::vector<ItemValuation> valuations_;  // one per entry, when valued here
    std::vector<bool> unsaved_;
    // Whole records: all of them when given, else those of entries whose own members a valuation
    // replaces (a "_" member, or no object). Addresses stay put.
    std::deque<Json> records_;
    std::vector<const Json*> record_of_;  // per entry: its whole record, or null
    std::vector<EntryView> views_;
};

using ValuedList = std::shared_ptr<const ValuedEntries>;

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
std::string summary_text(const ValuedEntries& list, const std::vector<int>& kept);
std::vector<TableRow> prepare_table_rows(const std::vector<Json>& list, const std::vector<int>& kept);
std::vector<TreeNode> prepare_tree_data(const std::vector<Json>& list, const std::vector<int>& kept);
// The whole filter run's computation.
FilterResult run_filter(const ValuedList& list, const InventoryFilter& filter);

// A path segment as shown: "Backpack#18" shows "Backpack"; "#5" and "Box#" stay.
std::string display_name(const std::string& segment);
// The quantity with "," between thousands; 1 for none or 0.
std::string quantity_text(const Json& record);

}  // namespace quillane
