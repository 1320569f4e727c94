/*
 * Turns valued inventory entries into what the page shows: the indices that pass a filter, a
 * summary line, and either table rows or a container tree. Each JSON record is first read into a
 * flat EntryView, and the filter, summary, row and tree code then work on those views and on
 * indices into them. A ValuedEntries list makes its views once for many runs, while the functions
 * that take plain records make views for the one call and ask only for the texts they use. The
 * views borrow their texts, so the records must stay alive and unchanged while views are in use;
 * the results own copies.
 */
#include "ui/inventory/inventory_rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

#include "core/json_field.h"
#include "core/text_format.h"
#include "core/text_trim.h"
#include "exchange/order_utils.h"

namespace quillane {

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The lower-cased text after a prefix, in one allocation. Only ASCII letters change, as the
// C library does for single bytes in every locale the program runs in.
std::string lower(std::string_view text, std::string_view prefix = {}) {
    std::string out;
    out.resize(prefix.size() + text.size());
    // Writing goes on right behind the prefix: "Iron Ore" with the prefix "1:" becomes "1:iron
    // ore". The prefix itself is copied unchanged.
    char* at = std::copy(prefix.begin(), prefix.end(), out.data());
    for (const char c : text) *at++ = lower_ascii(c);
    return out;
}

std::string ped_text(const std::optional<double>& value) { return value ? format_ped(*value) : std::string(); }

// An unknown value gets the key -1, so it does not mix with a known value of 0.
SortKey number_key(const std::optional<double>& value) { return value ? SortKey(*value) : SortKey(-1.0); }

// The view leads into the string held by the JSON value, so it lasts only as long as that value
// stays in place. Anything but a string gives an empty view rather than an error.
std::string_view string_view_of(const Json& value) {
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

// The texts of an entry that a run reads; each lies apart from its entry, so a run reaches only
// those it uses.
enum Texts : unsigned {
    CATEGORY_TEXT = 1,
    TYPE_TEXT = 2,
    PATH_TEXT = 4,
    ALL_TEXTS = CATEGORY_TEXT | TYPE_TEXT | PATH_TEXT,
};

// N counts the literal's closing zero byte, hence N - 1. The sizes are compared first, which keeps
// memcmp within both texts.
template <std::size_t N>
bool is_key(std::string_view key, const char (&name)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// One member into the view; the member names are told apart by their length first, since an entry
// has a dozen members and most of them are read.
void read_member(EntryView& view, std::string_view key, const Json& value, unsigned texts) {
    // Each name must stand under the case of its exact length, or it is never matched: "_tt_value"
    // has 9 characters and belongs under case 9. When adding a member, count its characters.
    switch (key.size()) {
        case 5:
            if ((texts & TYPE_TEXT) != 0 && is_key(key, "_type")) view.type = string_view_of(value);
            break;
        case 7:
            if (is_key(key, "item_id")) {
                const std::optional<double> id = json_number(value);
                // An id that gives no number becomes 0, which summary_of counts as unknown. A
                // fraction is cut off: 12.7 gives 12.
                view.item_id = id ? static_cast<std::int64_t>(*id) : 0;
            } else if (is_key(key, "_markup")) {
                view.markup = json_number(value);
            }
            break;
        case 8:
            if (is_key(key, "quantity")) view.quantity = quantity_or_one(value);
            break;
        case 9:
            if (is_key(key, "item_name")) view.name = string_view_of(value);
            else if (is_key(key, "container")) view.container = string_view_of(value);
            else if ((texts & CATEGORY_TEXT) != 0 && is_key(key, "_category")) view.category = string_view_of(value);
            else if (is_key(key, "_tt_value")) view.tt = json_number(value);
            break;
        case 12:
            if (is_key(key, "_total_value")) view.total = json_number(value);
            else if (is_key(key, "_is_absolute")) view.absolute = !value.is_boolean() || value.get<bool>();
            break;
        case 13:
            if (is_key(key, "_value_source")) view.custom = string_view_of(value) == "custom";
            else if (is_key(key, "_market_price")) view.market = json_number(value);
            break;
        case 14:
            if ((texts & PATH_TEXT) != 0 && is_key(key, "container_path")) view.container_path = string_view_of(value);
            else if (is_key(key, "_ingame_markup")) view.ingame = json_number(value);
            break;
        case 15:
            // The reverse of "_is_absolute": only an explicit true sets the mark.
            if (is_key(key, "_markup_unsaved")) view.markup_unsaved = value.is_boolean() && value.get<bool>();
            break;
        default: break;
    }
}

// Reads the record in one pass over its members. A record that is no object gives the default
// view: quantity 1, id 0, no numbers and empty texts. A category, type or path not asked for in
// texts stays empty, which a caller cannot tell from a missing one.
EntryView view_of(const Json& record, unsigned texts) {
    EntryView view;
    if (!record.is_object()) return view;
    for (const auto& [key, value] : record.get_ref<const Json::object_t&>()) read_member(view, key, value, texts);
    return view;
}

// The view of a stored entry that holds no "_" member, valued: what view_of reads from its record,
// taken from the entry and the valuation without making the record.
EntryView valued_view_of(const Json& entry, const ItemValuation& valuation, bool unsaved) {
    // The entry supplies name, quantity, id, container and path; all that follows comes from the
    // valuation. If the members of a valued record change, this function and read_member must
    // change together, or the same entry would show differently depending on how it was read.
    EntryView view = view_of(entry, ALL_TEXTS);
    static constexpr std::string_view CARRIED = "Carried";
    // A missing, empty or non-string container becomes "Carried". The constant is static and its
    // text a literal, so the view into it outlasts this call.
    view.container = view.container.empty() ? CARRIED : view.container;
    // The type text lies in the slim item, not in the entry, so that item must live as long as the
    // view. Without a slim item the type stays empty, since the entry has no "_type" of its own.
    if (valuation.slim != nullptr) view.type = string_view_of(json_member(*valuation.slim, "t"));
    view.category = get_top_category(view.type);
    view.markup = valuation.markup;
    view.market = valuation.market_price;
    view.ingame = valuation.ingame_markup;
    view.tt = valuation.tt_value;
    view.total = valuation.total_value;
    view.absolute = valuation.absolute;
    view.custom = valuation.source == ValueSource::custom;
    view.markup_unsaved = unsaved;
    return view;
}

// Whether the valuation would replace one of the entry's own members: a "_" member.
bool holds_client_member(const Json& entry) {
    // The entry must be an object, as get_ref throws for other kinds; the caller tests that first.
    for (const auto& [key, value] : entry.get_ref<const Json::object_t&>()) {
        if (!key.empty() && key.front() == '_') return true;
    }
    return false;
}

// The id the page marks unsaved markups by: the record's item_id as a number.
std::optional<std::int64_t> marked_id(const Json& record) {
    // Gives no id rather than 0 when there is no number, unlike the view's item_id, so an entry
    // without an id cannot match a 0 in the unsaved set.
    const auto found = record.find("item_id");
    if (found == record.end()) return std::nullopt;
    const std::optional<double> id = json_number(*found);
    if (!id) return std::nullopt;
    return static_cast<std::int64_t>(*id);
}

// View i belongs to record i, which lets the kept indices serve both. The list must outlive the
// returned views.
std::vector<EntryView> views_of(const std::vector<Json>& list, unsigned texts) {
    std::vector<EntryView> views;
    views.reserve(list.size());
    for (const Json& record : list) views.push_back(view_of(record, texts));
    return views;
}

TreeLeaf make_leaf(const EntryView& view, int index, std::string name_key) {
    TreeLeaf leaf;
    leaf.index = index;
    leaf.name = std::string(view.name);
    // A stack of 1200 gets the suffix " (x1,200)"; a single piece shows its bare name.
    if (view.quantity > 1) {
        leaf.name += " (x";
        leaf.name += format_thousands(view.quantity);
        leaf.name += ')';
    }
    leaf.name_key = std::move(name_key);
    // An unknown value leaves the text empty and the key 0, so the text tells an unknown value
    // from a real 0. The same holds for the estimate below.
    if (view.tt) {
        leaf.tt = format_ped(*view.tt) + " PED";
        leaf.tt_key = *view.tt;
    }
    if (view.total) {
        leaf.est = format_ped(*view.total) + " PED";
        leaf.est_key = *view.total;
    }
    leaf.est_accent = view.custom;
    return leaf;
}

// Buffers that every batch of one tree reuses.
struct LeafScratch {
    std::vector<std::string> keys;
    std::vector<std::uint32_t> order;
};

// The entries of one batch as leaves of node, sorted by lower-cased name; equal names keep their
// order.
void add_leaves(TreeNode& node, const std::vector<EntryView>& views, const int* items, std::size_t count,
                LeafScratch& scratch) {
    std::vector<std::string>& keys = scratch.keys;
    keys.clear();
    // keys[at] belongs to items[at], a position in the batch and not an index into views; order
    // holds such positions too.
    for (std::size_t at = 0; at < count; ++at)
        keys.push_back(lower(views[static_cast<std::size_t>(items[at])].name, "1:"));
    // The order is sorted rather than the keys, so no text moves while sorting.
    std::vector<std::uint32_t>& order = scratch.order;
    order.resize(count);
    for (std::size_t at = 0; at < count; ++at) order[at] = static_cast<std::uint32_t>(at);
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    // Only this batch is sorted. Leaves that the node already has would stay in front of it, so a
    // node's entries should come in one call for its leaves to be in order.
    node.leaves.reserve(node.leaves.size() + count);
    for (const std::uint32_t at : order) {
        const int index = items[at];
        // Sorting is over and each position occurs once in order, so its key can be moved out
        // instead of copied.
        node.leaves.push_back(make_leaf(views[static_cast<std::size_t>(index)], index, std::move(keys[at])));
    }
}

// What a batch adds to every container on its way.
struct Figures {
    std::int64_t count = 0;
    double tt = 0;
    double est = 0;
};

// Sums a batch once, so that each container on its path adds three numbers instead of visiting the
// entries again. An unknown value adds 0, and count is the number of entries, not of pieces.
Figures figures_of(const std::vector<EntryView>& views, const int* items, std::size_t count) {
    Figures figures;
    figures.count = static_cast<std::int64_t>(count);
    for (std::size_t at = 0; at < count; ++at) {
        const EntryView& view = views[static_cast<std::size_t>(items[at])];
        figures.tt += view.tt.value_or(0);
        figures.est += view.total.value_or(0);
    }
    return figures;
}

void add_figures(TreeNode& node, const Figures& figures) {
    node.count += figures.count;
    node.tt += figures.tt;
    node.est += figures.est;
}

// Puts a batch of entries of one sub-path under parent: every container on the way counts them.
void build_sub_tree(TreeNode& parent, const std::vector<EntryView>& views, const std::string_view* first_segment,
                    const std::string_view* end_segment, const std::vector<int>& items, const Figures& figures,
                    LeafScratch& scratch) {
    // The parent's own figures are left to the caller. For the segments "Backpack#18" and "Box", a
    // batch of 3 entries with a TT of 2.5 adds 3 and 2.5 to both nodes, but its leaves go to "Box"
    // alone.
    TreeNode* node = &parent;
    for (const std::string_view* segment = first_segment; segment != end_segment; ++segment) {
        const std::string_view key = *segment;
        // Children are matched by their stored key, not the shown name, so "Backpack#18" and
        // "Backpack#19" stay two nodes although both show "Backpack".
        auto it = std::find_if(node->children.begin(), node->children.end(),
                               [key](const TreeNode& child) { return child.key == key; });
        if (it == node->children.end()) {
            TreeNode child;
            child.key = std::string(key);
            child.name = display_name(child.key);
            node->children.push_back(std::move(child));
            // push_back may have moved the children and made the old iterator invalid, so it is
            // taken again.
            it = node->children.end() - 1;
        }
        add_figures(*it, figures);
        // The pointer stays valid in the next turn, because that turn grows only this node's own
        // children, not the vector the node lies in.
        node = &*it;
    }
    add_leaves(*node, views, items.data(), items.size(), scratch);
}

// The filter's tests, read once per run rather than once per entry.
struct FilterTests {
    // The views lead into the filter's strings, so the filter must outlive the tests. A markup
    // choice other than the two compared here sets neither flag and lets every entry through that
    // test.
    explicit FilterTests(const InventoryFilter& filter)
        : planet(filter.planet),
          category(filter.category),
          search(filter.search),
          any_planet(filter.planet == "all"),
          any_category(filter.category == "all"),
          with_markup(filter.markup == "has-markup"),
          without_markup(filter.markup == "no-markup") {}

    std::string_view planet, category, search;  // search is lower-cased
    bool any_planet, any_category, with_markup, without_markup;
};

bool passes(const EntryView& view, const FilterTests& tests) {
    if (!tests.any_planet && view.container != tests.planet) return false;
    if (!tests.any_category && view.category != tests.category) return false;
    // Only the user's own markup counts here; an entry with just an in-game or market figure has
    // none.
    if (tests.with_markup && !view.markup) return false;
    if (tests.without_markup && view.markup) return false;
    if (!tests.search.empty()) {
        const std::string_view name = view.name;
        // Only the name is lower-cased while comparing, so a capital letter in the search text
        // would never match. "ore" finds "Iron Ore"; bytes outside ASCII must match exactly.
        const auto found = std::search(name.begin(), name.end(), tests.search.begin(), tests.search.end(),
                                       [](char a, char b) { return lower_ascii(a) == b; });
        if (found == name.end()) return false;
    }
    return true;
}

// The indices in kept must lie within views; they are not checked.
std::string summary_of(const std::vector<EntryView>& views, const std::vector<int>& kept) {
    double tt = 0;
    double est = 0;
    double unknown = 0;
    for (int index : kept) {
        const EntryView& view = views[static_cast<std::size_t>(index)];
        const double value = view.tt.value_or(0);
        tt += value;
        est += view.total.value_or(0);
        // The unknown sum is a part of the TT sum, not an addition to it: values of 10 and 2.5,
        // the second without an id, give a TT of 12.5 and 2.5 unknown.
        if (view.item_id == 0) unknown += value;
    }
    std::string text = format_thousands(static_cast<std::int64_t>(kept.size())) + " items  |  TT: " + format_ped(tt) +
                       " PED  |  Est: " + format_ped(est) + " PED";
    if (unknown > 0) text += "  |  Unknown: " + format_ped(unknown) + " PED";
    return text;
}

std::vector<TableRow> table_rows_of(const std::vector<EntryView>& views, const std::vector<int>& kept) {
    std::vector<TableRow> rows;
    rows.reserve(kept.size());
    for (int index : kept) {
        const EntryView& view = views[static_cast<std::size_t>(index)];
        TableRow& row = rows.emplace_back();
        row.index = index;
        row.texts[COL_NAME] = std::string(view.name);
        row.keys[COL_NAME] = lower(view.name);
        row.texts[COL_QTY] = format_thousands(view.quantity);
        // The key is the number, not the text, so that 1,000 sorts above 999.
        row.keys[COL_QTY] = static_cast<double>(view.quantity);
        row.texts[COL_TT] = ped_text(view.tt);
        row.keys[COL_TT] = number_key(view.tt);
        // The first figure present decides the column: the user's own markup, then the in-game
        // one, then the market one. An entry with in-game and market figures shows the in-game
        // one. Accent and unsaved mark belong to the user's own markup only.
        if (view.markup) {
            row.texts[COL_MARKUP] = format_markup(Json(*view.markup), view.absolute);
            row.keys[COL_MARKUP] = *view.markup;
            row.markup_accent = true;
            row.markup_unsaved = view.markup_unsaved;
            row.markup_source = "custom";
        } else if (view.ingame) {
            // The total used the in-game markup: the column shows that one, and says so.
            row.texts[COL_MARKUP] = format_markup(Json(*view.ingame), view.absolute) + " (in-game)";
            row.keys[COL_MARKUP] = *view.ingame;
            row.markup_source = "in-game";
        } else if (view.market) {
            row.markup_source = "exchange";
            row.texts[COL_MARKUP] = format_markup(Json(*view.market), view.absolute);
            // A market figure of 0 is still shown, but sorts with the entries that have none. An
            // own or in-game markup of 0 keeps the key 0.
            row.keys[COL_MARKUP] = *view.market == 0 ? -1.0 : *view.market;
        } else {
            row.texts[COL_MARKUP] = "\u2014";
            row.keys[COL_MARKUP] = -1.0;
        }
        row.texts[COL_TOTAL] = ped_text(view.total);
        row.keys[COL_TOTAL] = number_key(view.total);
        row.total_accent = view.custom;
        row.texts[COL_CONTAINER] = std::string(view.container);
        // Worked out from the type again because prepare_table_rows reads no category into its
        // views. This column and the container have no sort key of their own; theirs stay empty.
        row.texts[COL_TYPE] = std::string(get_top_category(view.type));
    }
    return rows;
}

// The entries of one stored path, and where the path puts them: its root and the sub-path below
// it, whose segments are trimmed and joined again.
struct PathGroup {
    std::string_view path;
    std::size_t first = 0;  // into the entries ordered by group
    std::size_t count = 0;
    std::size_t segment = 0;  // into the segments of all groups: the root, then the sub-path's
    std::size_t segments = 0;
    std::string_view sub;
};

// Appends the trimmed segments of a path.
void append_segments(std::vector<std::string_view>& out, std::string_view path) {
    // Even an empty path gives one segment, so every group has a root. With the path "A >  B", the
    // separator is found at 1, the next segment starts at 4, and " B" is trimmed to "B". The
    // segments are views into the path.
    std::size_t start = 0;
    while (true) {
        const std::size_t at = path.find(" > ", start);
        out.push_back(trim_blanks(path.substr(start, at == std::string_view::npos ? at : at - start)));
        if (at == std::string_view::npos) break;
        start = at + 3;
    }
}

std::vector<TreeNode> tree_data_of(const std::vector<EntryView>& views, const std::vector<int>& kept) {
    // Entries without a stored path are grouped under their storage, one made text per container.
    std::map<std::string_view, std::string, std::less<>> storage_paths;
    // The keys are views into the records or into storage_paths. A map does not move its strings
    // when others are added, so these views hold while it grows.
    std::unordered_map<std::string_view, std::size_t> group_of;
    group_of.reserve(kept.size());
    std::vector<PathGroup> groups;
    std::vector<std::size_t> entry_group(kept.size());
    for (std::size_t at = 0; at < kept.size(); ++at) {
        const EntryView& view = views[static_cast<std::size_t>(kept[at])];
        std::string_view path = view.container_path;
        // A path of blanks alone counts as none. Other paths are compared as stored, so two
        // spellings that differ in blanks form two groups here and meet again in one batch below.
        if (trim_blanks(path).empty()) {
            auto found = storage_paths.find(view.container);
            if (found == storage_paths.end()) {
                found = storage_paths.emplace(view.container, "STORAGE (" + std::string(view.container) + ")").first;
            }
            path = found->second;
        }
        // groups.size() is the index a new group is about to get; for a path already known,
        // try_emplace ignores it and returns the first one.
        const auto [it, added] = group_of.try_emplace(path, groups.size());
        if (added) groups.push_back(PathGroup{.path = path});
        entry_group[at] = it->second;
        ++groups[it->second].count;
    }
    // The entries ordered by group, each group's in their kept order.
    std::size_t offset = 0;
    // Turns the counts into start positions: counts of 2, 3 and 1 give 0, 2 and 5. The count is
    // set to 0 to serve as the write position in the next loop, which brings it back to its old
    // value.
    for (PathGroup& group : groups) {
        group.first = offset;
        offset += group.count;
        group.count = 0;
    }
    std::vector<int> grouped(kept.size());
    for (std::size_t at = 0; at < kept.size(); ++at) {
        PathGroup& group = groups[entry_group[at]];
        grouped[group.first + group.count++] = kept[at];
    }

    // A sub-path whose segments needed trimming is joined again and split anew; the others are the
    // stored text after the root.
    std::vector<std::string_view> segments;
    segments.reserve(groups.size() * 4);
    // A deque keeps its strings in place as it grows, which the views into them in segments and
    // sub need.
    std::deque<std::string> joined;
    for (PathGroup& group : groups) {
        // An index rather than a pointer, since segments may move its storage while later groups
        // are added.
        group.segment = segments.size();
        append_segments(segments, group.path);
        group.segments = segments.size() - group.segment;
        if (group.segments < 2) continue;
        const std::size_t root_end = group.path.find(" > ");
        const std::string_view rest = group.path.substr(root_end + 3);
        // The length the sub-path has when joined from its trimmed segments. "A > B > C" has 3
        // segments: one separator of 3 plus 1 plus 1 makes 5, the size of "B > C". Trimming can
        // only shorten, so equal lengths mean that nothing was trimmed.
        std::size_t length = 3 * (group.segments - 2);
        for (std::size_t i = 1; i < group.segments; ++i) length += segments[group.segment + i].size();
        if (length == rest.size()) {
            group.sub = rest;
            continue;
        }
        std::string& sub = joined.emplace_back();
        for (std::size_t i = 1; i < group.segments; ++i) {
            if (i > 1) sub += " > ";
            sub += segments[group.segment + i];
        }
        group.sub = sub;
        // Keeps the root and splits the joined text in place of the stored one. Groups with an
        // equal sub then have equal segments, which the batches need, as they follow only the
        // segments of their first group.
        segments.resize(group.segment + 1);
        append_segments(segments, sub);
        group.segments = segments.size() - group.segment;
    }
    auto root_of = [&segments](const PathGroup& group) { return segments[group.segment]; };

    // Roots in name order; under each, its own entries first, then the sub-paths in order. Groups of
    // one root and sub-path follow their stored paths' order.
    std::vector<std::size_t> order(groups.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The batches below rely on this order, which puts groups of one root and sub-path side by
    // side. Stored paths differ between groups, so the last comparison never ties and the result
    // is fixed although std::sort is not stable.
    std::sort(order.begin(), order.end(), [&groups, &root_of](std::size_t a, std::size_t b) {
        const PathGroup& x = groups[a];
        const PathGroup& y = groups[b];
        if (const int root = root_of(x).compare(root_of(y)); root != 0) return root < 0;
        const bool x_direct = x.segments == 1;
        const bool y_direct = y.segments == 1;
        if (x_direct != y_direct) return x_direct;
        if (const int sub = x.sub.compare(y.sub); sub != 0) return sub < 0;
        return x.path < y.path;
    });

    std::vector<TreeNode> out;
    std::vector<int> batch;
    std::vector<int> direct;
    LeafScratch scratch;
    // The position advances only in the innermost loop. A batch's first group always matches
    // itself, so each turn moves on by at least one group.
    for (std::size_t at = 0; at < order.size();) {
        const std::string_view root_name = root_of(groups[order[at]]);
        TreeNode root;
        root.key = std::string(root_name);
        root.name = display_name(root.key);
        direct.clear();
        while (at < order.size() && root_of(groups[order[at]]) == root_name) {
            // One batch: every group of this root with the same sub-path.
            const PathGroup& head = groups[order[at]];
            const bool is_direct = head.segments == 1;
            batch.clear();
            for (; at < order.size(); ++at) {
                const PathGroup& group = groups[order[at]];
                // Comparing the sub-paths is not enough: a path with only blanks after its
                // separator has an empty sub but two segments, and must not join the root's own
                // entries.
                if (root_of(group) != root_name || (group.segments == 1) != is_direct || group.sub != head.sub) break;
                batch.insert(batch.end(), grouped.begin() + static_cast<std::ptrdiff_t>(group.first),
                             grouped.begin() + static_cast<std::ptrdiff_t>(group.first + group.count));
            }
            const Figures figures = figures_of(views, batch.data(), batch.size());
            // The root counts every batch, its own entries as well as those further below;
            // build_sub_tree adds the same figures to the containers under it.
            add_figures(root, figures);
            if (is_direct) {
                // Kept until the root's sub-paths are done. A root has at most one such batch,
                // since its direct groups lie together and all have an empty sub.
                direct.swap(batch);
                continue;
            }
            // The first segment is the root itself, so the sub-path starts one further. The
            // pointer holds because segments no longer grows.
            const std::string_view* below = segments.data() + head.segment;
            build_sub_tree(root, views, below + 1, below + head.segments, batch, figures, scratch);
        }
        add_leaves(root, views, direct.data(), direct.size(), scratch);
        out.push_back(std::move(root));
    }
    return out;
}

}  // namespace

std::string display_name(const std::string& segment) {
    const std::size_t hash = segment.rfind('#');
    // Only the last "#" counts, and it needs text before it and digits alone after it: "A#1#2"
    // shows "A#1", while "Box#3a" stays whole.
    if (hash == std::string::npos || hash == 0 || hash + 1 >= segment.size()) return segment;
    for (std::size_t i = hash + 1; i < segment.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // can hold for bytes outside ASCII.
        if (std::isdigit(static_cast<unsigned char>(segment[i])) == 0) return segment;
    }
    return segment.substr(0, hash);
}

std::string quantity_text(const Json& record) {
    // A missing quantity is passed on as null. The record must be an object, since value() throws
    // for other kinds.
    return format_thousands(quantity_or_one(record.value("quantity", Json())));
}

ValuedEntries::ValuedEntries(std::vector<Json> records)
    : records_(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end())) {
    // The records are in their final place by now, so pointers and views into them can be taken.
    // The valuations stay empty, which record() never notices because every entry here has its
    // whole record.
    record_of_.reserve(records_.size());
    views_.reserve(records_.size());
    for (const Json& record : records_) {
        record_of_.push_back(&record);
        views_.push_back(view_of(record, ALL_TEXTS));
    }
}

ValuedEntries::ValuedEntries(std::shared_ptr<const Json> entries, std::shared_ptr<const Json> items,
                             const ItemLookup& slim_lookup, const MarkupLookup& markup_lookup,
                             const IngameLookup* ingame_lookup, const std::unordered_set<std::int64_t>& unsaved)
    : entries_(std::move(entries)), items_(std::move(items)) {
    // Without an array the list stays empty, which is no error.
    if (!entries_ || !entries_->is_array()) return;
    const std::size_t count = entries_->size();
    valuations_.reserve(count);
    unsaved_.reserve(count);
    record_of_.reserve(count);
    views_.reserve(count);
    for (const Json& entry : *entries_) {
        ItemValuation valuation = value_item(entry, slim_lookup, markup_lookup, ingame_lookup);
        const std::optional<std::int64_t> id = entry.is_object() ? marked_id(entry) : std::nullopt;
        const bool marked = id && unsaved.contains(*id);
        if (!entry.is_object() || holds_client_member(entry)) {
            // Its record replaces members where they stand: the record is made once and read.
            Json& record = records_.emplace_back(valued_record(entry, valuation));
            // The mark must be set before view_of reads the record, or the view would miss it. The
            // id is taken from the finished record here, not from the entry.
            if (const std::optional<std::int64_t> record_id = marked_id(record);
                record_id && unsaved.contains(*record_id))
                record["_markup_unsaved"] = true;
            record_of_.push_back(&record);
            views_.push_back(view_of(record, ALL_TEXTS));
        } else {
            record_of_.push_back(nullptr);
            views_.push_back(valued_view_of(entry, valuation, marked));
        }
        // Both are stored for every entry, also for those with a whole record, so that one index
        // fits all the vectors.
        valuations_.push_back(valuation);
        unsaved_.push_back(marked);
    }
}

Json ValuedEntries::record(std::size_t at) const {
    // A whole record already carries its unsaved mark; otherwise the record is built anew on each
    // call. The index must be below size(), which is not checked.
    if (const Json* record = record_of_[at]) return *record;
    Json record = valued_record((*entries_)[at], valuations_[at]);
    if (unsaved_[at]) record["_markup_unsaved"] = true;
    return record;
}

std::vector<Json> ValuedEntries::records() const {
    std::vector<Json> out;
    out.reserve(size());
    for (std::size_t at = 0; at < size(); ++at) out.push_back(record(at));
    return out;
}

bool passes_filter(const Json& record, const InventoryFilter& filter) {
    return passes(view_of(record, ALL_TEXTS), FilterTests(filter));
}

std::string summary_text(const std::vector<Json>& list, const std::vector<int>& kept) {
    // No optional text is needed: the summary reads only numbers and the id.
    return summary_of(views_of(list, 0), kept);
}

std::string summary_text(const ValuedEntries& list, const std::vector<int>& kept) {
    return summary_of(list.views(), kept);
}

std::vector<TableRow> prepare_table_rows(const std::vector<Json>& list, const std::vector<int>& kept) {
    return table_rows_of(views_of(list, TYPE_TEXT), kept);
}

std::vector<TreeNode> prepare_tree_data(const std::vector<Json>& list, const std::vector<int>& kept) {
    // The path is the only optional text the tree uses. The container, which names the storage of
    // entries without a path, is read in any case.
    return tree_data_of(views_of(list, PATH_TEXT), kept);
}

FilterResult run_filter(const ValuedList& list, const InventoryFilter& filter) {
    FilterResult result;
    // The result shares ownership of the list, so the indices in it keep their meaning even when
    // the page has moved on to a newer list.
    result.list = list;
    result.view = filter.view;
    // Without a list the result is empty but still tells which view was asked for.
    if (!list) return result;
    // The views made with the list serve the filter, the summary and the rows or nodes.
    const std::vector<EntryView>& views = list->views();
    const FilterTests tests(filter);
    // Going through the views in order keeps the indices ascending, and equal names in the tree
    // depend on that for their order.
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (passes(views[i], tests)) result.kept.push_back(static_cast<int>(i));
    }
    result.summary = summary_of(views, result.kept);
    // Any view number other than the tree's gives rows.
    if (filter.view == VIEW_TREE) {
        result.roots = tree_data_of(views, result.kept);
    } else {
        result.rows = table_rows_of(views, result.kept);
    }
    return result;
}

}  // namespace quillane
