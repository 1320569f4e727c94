#include "ui/inventory/inventory_rows.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "core/exchange_records.h"
#include "core/inventory_utils.h"
#include "core/text_format.h"
#include "core/text_trim.h"
#include "exchange/order_utils.h"

namespace quillane {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string ped_text(const std::optional<double>& value) { return value ? format_ped(*value) : std::string(); }

SortKey number_key(const std::optional<double>& value) { return value ? SortKey(*value) : SortKey(-1.0); }

// The members a filter run reads from one valued entry, taken in one pass over its members. The
// texts point into the entry, which the run's snapshot keeps alive and nobody changes.
struct EntryView {
    std::string_view name, container, container_path, category, type, value_source;
    const Json* quantity = nullptr;
    std::optional<double> item_id, tt, total, markup, market;
    bool absolute = true;
};

std::string_view string_view_of(const Json& value) {
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}

EntryView view_of(const Json& record) {
    EntryView view;
    if (!record.is_object()) return view;
    for (const auto& [key, value] : record.get_ref<const Json::object_t&>()) {
        if (key == std::string_view("item_name")) view.name = string_view_of(value);
        else if (key == std::string_view("container")) view.container = string_view_of(value);
        else if (key == std::string_view("container_path")) view.container_path = string_view_of(value);
        else if (key == std::string_view("_category")) view.category = string_view_of(value);
        else if (key == std::string_view("_type")) view.type = string_view_of(value);
        else if (key == std::string_view("_value_source")) view.value_source = string_view_of(value);
        else if (key == std::string_view("quantity")) view.quantity = &value;
        else if (key == std::string_view("item_id")) view.item_id = json_number(value);
        else if (key == std::string_view("_tt_value")) view.tt = json_number(value);
        else if (key == std::string_view("_total_value")) view.total = json_number(value);
        else if (key == std::string_view("_markup")) view.markup = json_number(value);
        else if (key == std::string_view("_market_price")) view.market = json_number(value);
        else if (key == std::string_view("_is_absolute")) view.absolute = !value.is_boolean() || value.get<bool>();
    }
    return view;
}

std::vector<EntryView> views_of(const std::vector<Json>& list) {
    std::vector<EntryView> views;
    views.reserve(list.size());
    for (const Json& record : list) views.push_back(view_of(record));
    return views;
}

std::int64_t quantity_of(const EntryView& view) { return quantity_or_one(view.quantity ? *view.quantity : Json()); }

std::int64_t item_id_of(const EntryView& view) { return view.item_id ? static_cast<std::int64_t>(*view.item_id) : 0; }

// The path an entry is grouped under in the tree.
std::string tree_path(const EntryView& view) {
    if (!trim_blanks(view.container_path).empty()) return std::string(view.container_path);
    return "STORAGE (" + std::string(view.container) + ")";
}

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = path.find(" > ", start);
        segments.emplace_back(trim_blanks(std::string_view(path).substr(start, at - start)));
        if (at == std::string::npos) break;
        start = at + 3;
    }
    return segments;
}

TreeLeaf make_leaf(const std::vector<EntryView>& views, int index, std::string lowered_name) {
    const EntryView& view = views[static_cast<std::size_t>(index)];
    TreeLeaf leaf;
    leaf.index = index;
    const std::int64_t quantity = quantity_of(view);
    leaf.name = std::string(view.name);
    if (quantity > 1) leaf.name += " (x" + format_thousands(quantity) + ")";
    leaf.name_key = "1:" + lowered_name;
    if (view.tt) {
        leaf.tt = format_ped(*view.tt) + " PED";
        leaf.tt_key = *view.tt;
    }
    if (view.total) {
        leaf.est = format_ped(*view.total) + " PED";
        leaf.est_key = *view.total;
    }
    leaf.est_accent = view.value_source == "custom";
    return leaf;
}

void add_leaves(TreeNode& node, const std::vector<EntryView>& views, const std::vector<int>& items) {
    std::vector<std::string> names;
    names.reserve(items.size());
    for (int index : items) names.push_back(lower(views[static_cast<std::size_t>(index)].name));
    // The order is sorted rather than the names, so no text moves while sorting.
    std::vector<std::size_t> order(items.size());
    for (std::size_t at = 0; at < order.size(); ++at) order[at] = at;
    std::stable_sort(order.begin(), order.end(),
                     [&names](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    node.leaves.reserve(node.leaves.size() + order.size());
    for (const std::size_t at : order) node.leaves.push_back(make_leaf(views, items[at], std::move(names[at])));
}

void add_figures(TreeNode& node, const std::vector<EntryView>& views, const std::vector<int>& items) {
    node.count += static_cast<std::int64_t>(items.size());
    for (int index : items) {
        const EntryView& view = views[static_cast<std::size_t>(index)];
        node.tt += view.tt.value_or(0);
        node.est += view.total.value_or(0);
    }
}

// Puts a batch of entries of one sub-path under parent: every container on the way counts them.
void build_sub_tree(TreeNode& parent, const std::vector<EntryView>& views, const std::vector<std::string>& segments,
                    std::size_t first, const std::vector<int>& items) {
    if (first >= segments.size()) {
        add_leaves(parent, views, items);
        return;
    }
    const std::string& key = segments[first];
    auto it = std::find_if(parent.children.begin(), parent.children.end(),
                           [&key](const TreeNode& child) { return child.key == key; });
    if (it == parent.children.end()) {
        TreeNode node;
        node.key = key;
        node.name = display_name(key);
        parent.children.push_back(std::move(node));
        it = parent.children.end() - 1;
    }
    add_figures(*it, views, items);
    build_sub_tree(*it, views, segments, first + 1, items);
}

bool passes(const EntryView& view, const InventoryFilter& filter) {
    if (filter.planet != "all" && view.container != filter.planet) return false;
    if (filter.category != "all" && view.category != filter.category) return false;
    if (filter.markup == "has-markup" && !view.markup) return false;
    if (filter.markup == "no-markup" && view.markup) return false;
    if (!filter.search.empty() && lower(view.name).find(filter.search) == std::string::npos) return false;
    return true;
}

std::string summary_of(const std::vector<EntryView>& views, const std::vector<int>& kept) {
    double tt = 0;
    double est = 0;
    double unknown = 0;
    for (int index : kept) {
        const EntryView& view = views[static_cast<std::size_t>(index)];
        const double value = view.tt.value_or(0);
        tt += value;
        est += view.total.value_or(0);
        if (item_id_of(view) == 0) unknown += value;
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
        TableRow row;
        row.index = index;
        const std::int64_t quantity = quantity_of(view);
        row.texts[COL_NAME] = std::string(view.name);
        row.keys[COL_NAME] = lower(view.name);
        row.texts[COL_QTY] = format_thousands(quantity);
        row.keys[COL_QTY] = static_cast<double>(quantity);
        row.texts[COL_TT] = ped_text(view.tt);
        row.keys[COL_TT] = number_key(view.tt);
        if (view.markup) {
            row.texts[COL_MARKUP] = format_markup(Json(*view.markup), view.absolute);
            row.keys[COL_MARKUP] = *view.markup;
            row.markup_accent = true;
        } else if (view.market) {
            row.texts[COL_MARKUP] = format_markup(Json(*view.market), view.absolute);
            row.keys[COL_MARKUP] = *view.market == 0 ? -1.0 : *view.market;
        } else {
            row.texts[COL_MARKUP] = "\u2014";
            row.keys[COL_MARKUP] = -1.0;
        }
        row.texts[COL_TOTAL] = ped_text(view.total);
        row.keys[COL_TOTAL] = number_key(view.total);
        row.total_accent = view.value_source == "custom";
        row.texts[COL_CONTAINER] = std::string(view.container);
        row.texts[COL_TYPE] = std::string(get_top_category(view.type));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TreeNode> tree_data_of(const std::vector<EntryView>& views, const std::vector<int>& kept) {
    // Grouped by the stored path where it has one, without a copy of it per entry.
    std::map<std::string, std::vector<int>, std::less<>> by_path;
    for (int index : kept) {
        const EntryView& view = views[static_cast<std::size_t>(index)];
        if (!trim_blanks(view.container_path).empty()) {
            auto found = by_path.find(view.container_path);
            if (found == by_path.end())
                found = by_path.emplace(std::string(view.container_path), std::vector<int>()).first;
            found->second.push_back(index);
        } else {
            by_path[tree_path(view)].push_back(index);
        }
    }

    struct RootGroup {
        std::vector<int> direct;
        std::map<std::string, std::vector<int>> sub_paths;
    };
    std::map<std::string, RootGroup> roots;
    for (auto& [path, items] : by_path) {
        std::vector<std::string> segments = split_path(path);
        RootGroup& group = roots[segments.front()];
        if (segments.size() == 1) {
            group.direct.insert(group.direct.end(), items.begin(), items.end());
            continue;
        }
        std::string sub;
        for (std::size_t i = 1; i < segments.size(); ++i) sub += (i > 1 ? " > " : "") + segments[i];
        std::vector<int>& target = group.sub_paths[sub];
        target.insert(target.end(), items.begin(), items.end());
    }

    std::vector<TreeNode> out;
    out.reserve(roots.size());
    for (auto& [root_name, group] : roots) {
        TreeNode root;
        root.key = root_name;
        root.name = display_name(root_name);
        add_figures(root, views, group.direct);
        for (const auto& [sub, items] : group.sub_paths) {
            add_figures(root, views, items);
            build_sub_tree(root, views, split_path(sub), 0, items);
        }
        add_leaves(root, views, group.direct);
        out.push_back(std::move(root));
    }
    return out;
}

}  // namespace

std::string display_name(const std::string& segment) {
    const std::size_t hash = segment.rfind('#');
    if (hash == std::string::npos || hash == 0 || hash + 1 >= segment.size()) return segment;
    for (std::size_t i = hash + 1; i < segment.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(segment[i])) == 0) return segment;
    }
    return segment.substr(0, hash);
}

std::string quantity_text(const Json& record) {
    return format_thousands(quantity_or_one(record.value("quantity", Json())));
}

bool passes_filter(const Json& record, const InventoryFilter& filter) { return passes(view_of(record), filter); }

std::string summary_text(const std::vector<Json>& list, const std::vector<int>& kept) {
    return summary_of(views_of(list), kept);
}

std::vector<TableRow> prepare_table_rows(const std::vector<Json>& list, const std::vector<int>& kept) {
    return table_rows_of(views_of(list), kept);
}

std::vector<TreeNode> prepare_tree_data(const std::vector<Json>& list, const std::vector<int>& kept) {
    return tree_data_of(views_of(list), kept);
}

FilterResult run_filter(const ValuedList& list, const InventoryFilter& filter) {
    FilterResult result;
    result.list = list;
    result.view = filter.view;
    if (!list) return result;
    // One read of every entry's members serves the filter, the summary and the rows or nodes.
    const std::vector<EntryView> views = views_of(*list);
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (passes(views[i], filter)) result.kept.push_back(static_cast<int>(i));
    }
    result.summary = summary_of(views, result.kept);
    if (filter.view == VIEW_TREE) {
        result.roots = tree_data_of(views, result.kept);
    } else {
        result.rows = table_rows_of(views, result.kept);
    }
    return result;
}

}  // namespace quillane
