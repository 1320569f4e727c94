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

std::string text_of(const Json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::optional<double> number_of(const Json& record, const char* name) {
    const auto it = record.find(name);
    if (it == record.end()) return std::nullopt;
    return json_number(*it);
}

bool has_custom_markup(const Json& record) { return number_of(record, "_markup").has_value(); }

bool is_absolute(const Json& record) {
    const auto it = record.find("_is_absolute");
    return it == record.end() || !it->is_boolean() || it->get<bool>();
}

std::int64_t item_id_of(const Json& record) {
    const std::optional<double> id = number_of(record, "item_id");
    return id ? static_cast<std::int64_t>(*id) : 0;
}

std::string ped_text(const std::optional<double>& value) { return value ? format_ped(*value) : std::string(); }

SortKey number_key(const std::optional<double>& value) { return value ? SortKey(*value) : SortKey(-1.0); }

// The path an entry is grouped under in the tree.
std::string tree_path(const Json& record) {
    std::string path = text_of(record, "container_path");
    if (!std::string(trim_blanks(path)).empty()) return path;
    return "STORAGE (" + text_of(record, "container") + ")";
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

TreeLeaf make_leaf(const std::vector<Json>& list, int index) {
    const Json& record = list[static_cast<std::size_t>(index)];
    TreeLeaf leaf;
    leaf.index = index;
    const std::string name = text_of(record, "item_name");
    const std::int64_t quantity = quantity_or_one(record.value("quantity", Json()));
    leaf.name = quantity > 1 ? name + " (x" + format_thousands(quantity) + ")" : name;
    leaf.name_key = "1:" + lower(name);
    if (const auto tt = number_of(record, "_tt_value")) {
        leaf.tt = format_ped(*tt) + " PED";
        leaf.tt_key = *tt;
    }
    if (const auto est = number_of(record, "_total_value")) {
        leaf.est = format_ped(*est) + " PED";
        leaf.est_key = *est;
    }
    leaf.est_accent = text_of(record, "_value_source") == "custom";
    return leaf;
}

void add_leaves(TreeNode& node, const std::vector<Json>& list, std::vector<int> items) {
    std::vector<std::pair<std::string, int>> named;
    named.reserve(items.size());
    for (int index : items) {
        named.emplace_back(lower(text_of(list[static_cast<std::size_t>(index)], "item_name")), index);
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : named) node.leaves.push_back(make_leaf(list, entry.second));
}

void add_figures(TreeNode& node, const std::vector<Json>& list, const std::vector<int>& items) {
    node.count += static_cast<std::int64_t>(items.size());
    for (int index : items) {
        const Json& record = list[static_cast<std::size_t>(index)];
        node.tt += number_of(record, "_tt_value").value_or(0);
        node.est += number_of(record, "_total_value").value_or(0);
    }
}

// Puts a batch of entries of one sub-path under parent: every container on the way counts them.
void build_sub_tree(TreeNode& parent, const std::vector<Json>& list, const std::vector<std::string>& segments,
                    std::size_t first, const std::vector<int>& items) {
    if (first >= segments.size()) {
        add_leaves(parent, list, items);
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
    add_figures(*it, list, items);
    build_sub_tree(*it, list, segments, first + 1, items);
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

bool passes_filter(const Json& record, const InventoryFilter& filter) {
    if (filter.planet != "all" && text_of(record, "container") != filter.planet) return false;
    if (filter.category != "all" && text_of(record, "_category") != filter.category) return false;
    if (filter.markup == "has-markup" && !has_custom_markup(record)) return false;
    if (filter.markup == "no-markup" && has_custom_markup(record)) return false;
    if (!filter.search.empty() && lower(text_of(record, "item_name")).find(filter.search) == std::string::npos) {
        return false;
    }
    return true;
}

std::string summary_text(const std::vector<Json>& list, const std::vector<int>& kept) {
    double tt = 0;
    double est = 0;
    double unknown = 0;
    for (int index : kept) {
        const Json& record = list[static_cast<std::size_t>(index)];
        const double value = number_of(record, "_tt_value").value_or(0);
        tt += value;
        est += number_of(record, "_total_value").value_or(0);
        if (item_id_of(record) == 0) unknown += value;
    }
    std::string text = format_thousands(static_cast<std::int64_t>(kept.size())) + " items  |  TT: " + format_ped(tt) +
                       " PED  |  Est: " + format_ped(est) + " PED";
    if (unknown > 0) text += "  |  Unknown: " + format_ped(unknown) + " PED";
    return text;
}

std::vector<TableRow> prepare_table_rows(const std::vector<Json>& list, const std::vector<int>& kept) {
    std::vector<TableRow> rows;
    rows.reserve(kept.size());
    for (int index : kept) {
        const Json& record = list[static_cast<std::size_t>(index)];
        TableRow row;
        row.index = index;
        const std::string name = text_of(record, "item_name");
        const std::int64_t quantity = quantity_or_one(record.value("quantity", Json()));
        const std::optional<double> tt = number_of(record, "_tt_value");
        const std::optional<double> total = number_of(record, "_total_value");
        const std::optional<double> custom = number_of(record, "_markup");
        std::optional<double> market = number_of(record, "_market_price");
        const bool absolute = is_absolute(record);
        row.texts[COL_NAME] = name;
        row.keys[COL_NAME] = lower(name);
        row.texts[COL_QTY] = format_thousands(quantity);
        row.keys[COL_QTY] = static_cast<double>(quantity);
        row.texts[COL_TT] = ped_text(tt);
        row.keys[COL_TT] = number_key(tt);
        if (custom) {
            row.texts[COL_MARKUP] = format_markup(Json(*custom), absolute);
            row.keys[COL_MARKUP] = *custom;
            row.markup_accent = true;
        } else if (market) {
            row.texts[COL_MARKUP] = format_markup(Json(*market), absolute);
            row.keys[COL_MARKUP] = *market == 0 ? -1.0 : *market;
        } else {
            row.texts[COL_MARKUP] = "\u2014";
            row.keys[COL_MARKUP] = -1.0;
        }
        row.texts[COL_TOTAL] = ped_text(total);
        row.keys[COL_TOTAL] = number_key(total);
        row.total_accent = text_of(record, "_value_source") == "custom";
        row.texts[COL_CONTAINER] = text_of(record, "container");
        row.texts[COL_TYPE] = std::string(get_top_category(text_of(record, "_type")));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<TreeNode> prepare_tree_data(const std::vector<Json>& list, const std::vector<int>& kept) {
    std::map<std::string, std::vector<int>> by_path;
    for (int index : kept) by_path[tree_path(list[static_cast<std::size_t>(index)])].push_back(index);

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
        add_figures(root, list, group.direct);
        for (const auto& [sub, items] : group.sub_paths) {
            add_figures(root, list, items);
            build_sub_tree(root, list, split_path(sub), 0, items);
        }
        add_leaves(root, list, group.direct);
        out.push_back(std::move(root));
    }
    return out;
}

FilterResult run_filter(const ValuedList& list, const InventoryFilter& filter) {
    FilterResult result;
    result.list = list;
    result.view = filter.view;
    if (!list) return result;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (passes_filter((*list)[i], filter)) result.kept.push_back(static_cast<int>(i));
    }
    result.summary = summary_text(*list, result.kept);
    if (filter.view == VIEW_TREE) {
        result.roots = prepare_tree_data(*list, result.kept);
    } else {
        result.rows = prepare_table_rows(*list, result.kept);
    }
    return result;
}

}  // namespace quillane
