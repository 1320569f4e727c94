/*
 * Shows the items of one wiki page type in a table whose columns the user can choose, reorder and
 * sort by. Raw items become a cache of cells for every column; a subset of that cache, cut to the
 * active keys, is what the table displays. prepare_wiki_table can do this work ahead of the view,
 * and set_data accepts the result or builds whatever is absent or no longer fits. Changing columns
 * cuts a new subset from the same cache, so the items need not be formatted again. Changed keys go
 * to the owner through a callback, and each data load reads them back from the config.
 */
#include "ui/wiki/wiki_table_view.h"

#include <algorithm>
#include <utility>

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "core/config.h"
#include "ui/widgets/column_config_dialog.h"
#include "ui/widgets/fancy_table.h"

namespace quillane {

namespace {

// The main flag and content width apply to the name column alone. If the dictionary cannot be
// turned into a definition, a bare one with key and header stands in. The two functions are
// assigned afterwards because Json cannot carry them.
ColumnDef wiki_column_def(const wiki::WikiColumn& column, bool name) {
    Json entries = {{"key", column.key}, {"header", column.header}};
    if (name) {
        entries["main"] = true;
        entries["width_basis"] = "content";
    }
    ColumnDef def = column_def_from_dict(entries).value_or(ColumnDef{.key = column.key, .header = column.header});
    def.get_value = column.get_value;
    def.format = column.format;
    return def;
}

// Returns the entry as a Json value of its own, so the caller holds no reference into the config
// once read has returned. No config, no preferences and no entry for the page type all give null.
Json wiki_prefs_entry(const SharedConfig* config, const std::string& page_type_id) {
    if (config == nullptr) return nullptr;
    return config->read([&](const AppConfig& values) -> Json {
        const Json& prefs = values.wiki_column_prefs;
        if (!prefs.is_object()) return nullptr;
        const auto found = prefs.find(page_type_id);
        return found != prefs.end() ? *found : Json();
    });
}

}  // namespace

// Accepts either the whole preferences object, looked up by page type, or one page type's array
// directly. Elements that are not strings are skipped, and if nothing remains the default columns
// apply, so an empty saved list counts as no choice at all.
std::vector<std::string> wiki_active_keys(const std::string& page_type_id, const Json& column_prefs) {
    const Json* entry = nullptr;
    if (column_prefs.is_object()) {
        const auto found = column_prefs.find(page_type_id);
        if (found != column_prefs.end()) entry = &*found;
    } else if (column_prefs.is_array()) {
        entry = &column_prefs;  // the entry itself
    }
    std::vector<std::string> keys;
    if (entry != nullptr && entry->is_array()) {
        for (const Json& key : *entry)
            if (key.is_string()) keys.push_back(key.get<std::string>());
    }
    if (!keys.empty()) return keys;
    return wiki::default_columns(page_type_id);
}

std::vector<ColumnDef> wiki_column_defs(const wiki::WikiSubset& subset) {
    std::vector<ColumnDef> columns;
    columns.reserve(subset.columns.size());
    // The first column of a subset is taken to be the name column, whichever key it has.
    for (std::size_t i = 0; i < subset.columns.size(); ++i)
        columns.push_back(wiki_column_def(subset.columns[i], i == 0));
    return columns;
}

// Without items the records stay empty. That suits a mere change of columns, where the table keeps
// the records it has; set_data fills them in itself.
WikiTableSubset wiki_table_subset(const wiki::WikiSubset& subset, const std::vector<std::string>& keys,
                                  const Json* items) {
    WikiTableSubset table{keys, wiki_column_defs(subset), {}, {}};
    table.cells.numeric = subset.numeric;
    table.cells.rows.reserve(subset.rows.size());
    for (const auto& row : subset.rows) {
        std::vector<FancyCell>& cells = table.cells.rows.emplace_back();
        cells.reserve(row.size());
        for (const wiki::WikiCell* cell : row)
            cells.push_back(FancyCell{cell->raw, QString::fromStdString(cell->text)});
    }
    if (items != nullptr && items->is_array()) table.records.assign(items->begin(), items->end());
    return table;
}

WikiTableData prepare_wiki_table(const std::string& page_type_id, JsonPtr items,
                                 const std::vector<std::string>& active_keys) {
    const wiki::WikiColumns& defs = wiki::column_defs(page_type_id);
    // Static so that the reference below stays valid when items is null. The result then carries a
    // null items pointer, which set_data replaces with an empty array.
    static const Json empty = Json::array();
    const Json& list = items ? *items : empty;
    auto cache = std::make_shared<const wiki::WikiCache>(wiki::build_column_cache(list, defs));
    const wiki::WikiSubset subset = wiki::build_subset_cache(cache, wiki::column_keys(defs), active_keys, defs);
    // list still refers to a live object after the move: only the pointer changes hands, and the
    // Json it owns stays where it is.
    return WikiTableData{std::move(items), cache, wiki_table_subset(subset, active_keys, &list)};
}

WikiTableView::WikiTableView(std::string page_type_id, const SharedConfig* config, ColumnsChanged on_columns_changed,
                             QWidget* parent)
    : QWidget(parent),
      page_type_id_(std::move(page_type_id)),
      config_(config),
      on_columns_changed_(std::move(on_columns_changed)),
      all_keys_(wiki::column_keys(wiki::column_defs(page_type_id_))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A wiki list is never empty at the service: an empty one did not come from it.
    table_ = new FancyTable(
        {}, FancyTableOptions{.empty_message = WIKI_TABLE_EMPTY_TEXT, .reorderable = true, .resizable = true}, this);
    layout->addWidget(table_, 1);
    table_->new_button()->show();
    connect(table_, &FancyTable::row_clicked, this, [this](const Json& record, int) { emit row_activated(record); });
    connect(table_->new_button(), &QPushButton::clicked, this, [this] { emit new_clicked(); });
    connect(table_->config_button(), &QPushButton::clicked, this, [this] { open_column_chooser(); });
    connect(table_, &FancyTable::columns_reordered, this, &WikiTableView::on_columns_reordered);
}

WikiTableView::~WikiTableView() = default;

void WikiTableView::set_data(WikiTableData ready) {
    set_data(std::move(ready.items), std::move(ready.cache), std::move(ready.subset));
}

// A given cache is used as it is and has to belong to these items. The subset is only a head
// start, used if it still fits.
void WikiTableView::set_data(JsonPtr items, wiki::WikiCachePtr cache, std::optional<WikiTableSubset> subset) {
    items_ = items ? std::move(items) : std::make_shared<const Json>(Json::array());
    active_keys_ = wiki_active_keys(page_type_id_, wiki_prefs_entry(config_, page_type_id_));
    const wiki::WikiColumns& defs = wiki::column_defs(page_type_id_);
    cache_ =
        cache ? std::move(cache) : std::make_shared<const wiki::WikiCache>(wiki::build_column_cache(*items_, defs));
    const std::size_t rows = cache_->rows.size();
    // The preferences may have changed since the subset was prepared: one made for columns a and b
    // is dropped when a and c are now active, and a new one is cut from the cache. The row count
    // is compared as well, so that cells and records line up.
    if (!subset || subset->keys != active_keys_ || subset->cells.rows.size() != rows) {
        const wiki::WikiSubset picked = wiki::build_subset_cache(cache_, all_keys_, active_keys_, defs);
        subset = wiki_table_subset(picked, active_keys_, nullptr);
    }
    // A subset rebuilt just above has no records yet, so they are taken from the items here.
    if (subset->records.size() != rows) subset->records.assign(items_->begin(), items_->end());
    show_subset(std::move(*subset), true);
}

void WikiTableView::set_loading() { table_->set_loading(); }

// With new_records false only columns and cells are replaced, and subset.records is ignored.
// Otherwise the records change too, and sort and scroll position are read before the table is
// touched and put back afterwards.
void WikiTableView::show_subset(WikiTableSubset subset, bool new_records) {
    ++rebuilds_;
    // shown_keys_ is unset before the first display and after a drag, which forces set_columns
    // below even if the keys are equal.
    const bool same_columns = shown_keys_ && *shown_keys_ == subset.keys;
    shown_keys_ = subset.keys;
    if (!new_records) {
        table_->set_cells(std::move(subset.columns), std::move(subset.cells));
        return;
    }
    // Fresh records keep the user's sort (by its column's key) and place in the table.
    std::optional<std::string> sort_key;
    // The sort column is an index, which may mean another column once the set changes, so its key
    // is kept and looked up again after the load. If that column is gone, the sort is not
    // restored.
    if (const auto column = table_->sort_column()) {
        const auto keys = table_->get_active_column_keys();
        if (*column >= 0 && *column < static_cast<int>(keys.size())) sort_key = keys[static_cast<std::size_t>(*column)];
    }
    const std::string direction = table_->sort_direction();
    const int phase = table_->sort_phase();
    const int scroll = table_->body()->verticalScrollBar()->value();
    if (!same_columns) table_->set_columns(std::move(subset.columns));
    table_->set_data(std::move(subset.records), std::move(subset.cells));
    if (sort_key) {
        const auto keys = table_->get_active_column_keys();
        const auto found = std::find(keys.begin(), keys.end(), *sort_key);
        if (found != keys.end()) table_->set_sort(static_cast<int>(found - keys.begin()), direction, phase);
    }
    if (scroll == 0) return;
    // Set now and once more from the timer, because a scroll bar clamps the value to its current
    // range, which may still be too short here.
    table_->body()->verticalScrollBar()->setValue(scroll);
    // Once a deferred layout has sized the rows again.
    QTimer::singleShot(0, table_, [table = QPointer<FancyTable>(table_), scroll] {
        if (table) table->body()->verticalScrollBar()->setValue(scroll);
    });
}

void WikiTableView::open_column_chooser() {
    const wiki::WikiColumns& defs = wiki::column_defs(page_type_id_);
    // No cache means no data has been set yet, so there would be nothing to cut the chosen columns
    // from.
    if (defs.empty() || !cache_) return;
    Json all_defs = Json::object();
    for (const wiki::WikiColumn& column : defs) all_defs[column.key] = {{"header", column.header}};
    ColumnConfigDialog dialog(all_defs, active_keys_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    std::vector<std::string> keys = dialog.selected_keys();
    // An unchanged choice neither rebuilds the table nor reaches the callback.
    if (keys == active_keys_) return;
    active_keys_ = keys;
    const wiki::WikiSubset picked = wiki::build_subset_cache(cache_, all_keys_, active_keys_, defs);
    show_subset(wiki_table_subset(picked, active_keys_, nullptr), false);
    if (on_columns_changed_) on_columns_changed_(page_type_id_, keys);
}

// Takes over the dragged order without rebuilding, since the table already shows it. With active
// keys a, b, c, d and a report of the name, c and a, the new order is c, a, b, d.
void WikiTableView::on_columns_reordered(const QStringList& reported) {
    std::vector<std::string> keys;
    for (const QString& key : reported) {
        std::string text = key.toStdString();
        // The name column is left out so that dragging it does not put it among the saved keys.
        if (text != wiki::NAME_COLUMN_KEY) keys.push_back(std::move(text));
    }
    // A narrow window shows and reports only the first columns; the others keep their order
    // behind the reported ones.
    for (const std::string& key : active_keys_) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    active_keys_ = keys;
    // The table's columns are in the dragged order, the name column perhaps among them: the next
    // data load lays them out afresh, the name first.
    shown_keys_.reset();
    if (on_columns_changed_) on_columns_changed_(page_type_id_, keys);
}

}  // namespace quillane
