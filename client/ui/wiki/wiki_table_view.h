#pragma once
// The table of one wiki leaf: every record of one list with the columns of its page type, over
// the shared FancyTable. It adds the cell cache of all the page type's columns (built once per
// load), the choice of shown columns (the user's saved choice, else the page type's defaults),
// the column chooser and the keeping of the order set by dragging headers, and the signals for an
// activated row and the new-entry button.
//
// The view lives on the GUI thread. prepare_wiki_table and the conversions below run on any
// thread: a page builds the cells on a worker and hands them to set_data, so the GUI thread does
// no per-cell work.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "api/data_client.h"
#include "core/json.h"
#include "data/wiki_cell_cache.h"
#include "ui/widgets/fancy_cache.h"
#include "ui/widgets/fancy_column.h"

namespace quillane {

// What an empty wiki table says.
inline constexpr const char* WIKI_TABLE_EMPTY_TEXT =
    "No entries to show. This list comes from the game-data service; if it could not be reached, check your "
    "connection and open this page again.";

class FancyTable;
class SharedConfig;

// A subset in the shared table's own form: the columns it was picked for, their definitions,
// their cells, and the records the table holds (copies, one per row).
struct WikiTableSubset {
    std::vector<std::string> keys;
    std::vector<ColumnDef> columns;
    FancyCache cells;
    std::vector<Json> records;
};

// Everything a table needs for one list, ready-made: the list as the data client handed it, its
// full cache and the subset of the active keys.
struct WikiTableData {
    JsonPtr items;
    wiki::WikiCachePtr cache;
    WikiTableSubset subset;
};

// The shown columns of a page type: its entry in the saved choices (page type id to a list of
// keys) when that is a non-empty list, else the page type's defaults. Entries that are not texts
// are skipped.
std::vector<std::string> wiki_active_keys(const std::string& page_type_id, const Json& column_prefs);

// The shared table's columns of a subset: the name column (main, sized to its content) and one per
// active column, key, header, value and text from the column entry and every other field at its
// default.
std::vector<ColumnDef> wiki_column_defs(const wiki::WikiSubset& subset);
// The subset in the shared table's form; records are copied from items (a list) when given.
WikiTableSubset wiki_table_subset(const wiki::WikiSubset& subset, const std::vector<std::string>& keys,
                                  const Json* items);
// The full cache and the subset of active_keys for a list. Any thread.
WikiTableData prepare_wiki_table(const std::string& page_type_id, JsonPtr items,
                                 const std::vector<std::string>& active_keys);

class WikiTableView : public QWidget {
    Q_OBJECT

public:
    // Called whenever the user changes the shown columns: the page type and its new keys.
    using ColumnsChanged = std::function<void(const std::string& page_type_id, const std::vector<std::string>& keys)>;

    // The saved choices are read from config's `wiki_column_prefs` at every set_data, as a copy;
    // without a configuration there are none. The view writes nothing itself: it reports choices
    // through on_columns_changed.
    explicit WikiTableView(std::string page_type_id, const SharedConfig* config = nullptr,
                           ColumnsChanged on_columns_changed = {}, QWidget* parent = nullptr);
    ~WikiTableView() override;

    // Shows a list. Without a cache the cells are built here; a subset for other columns than
    // the active ones is built anew from the cache. A table that already shows the same columns
    // keeps its sort, filters and scroll position.
    void set_data(JsonPtr items, wiki::WikiCachePtr cache = nullptr,
                  std::optional<WikiTableSubset> subset = std::nullopt);
    void set_data(WikiTableData ready);
    // "Loading..." as the count and the empty text.
    void set_loading();
    // The column chooser of the configure button; nothing for a page type without columns.
    void open_column_chooser();

    const std::string& page_type_id() const { return page_type_id_; }
    const std::vector<std::string>& active_keys() const { return active_keys_; }
    const JsonPtr& items() const { return items_; }
    const wiki::WikiCachePtr& cache() const { return cache_; }
    FancyTable* table() const { return table_; }
    // Shared-table rebuilds since construction (set_data and column choices).
    int rebuilds() const { return rebuilds_; }

signals:
    // A left press on a row; carries the row's record.
    void row_activated(const quillane::Json& record);
    void new_clicked();

private:
    void show_subset(WikiTableSubset subset, bool new_records);
    void on_columns_reordered(const QStringList& keys);

    std::string page_type_id_;
    const SharedConfig* config_;
    ColumnsChanged on_columns_changed_;
    JsonPtr items_;
    wiki::WikiCachePtr cache_;
    std::vector<std::string> active_keys_;
    std::vector<std::string> all_keys_;
    // The keys whose columns the shared table shows, empty before the first set_data.
    std::optional<std::vector<std::string>> shown_keys_;
    FancyTable* table_ = nullptr;
    int rebuilds_ = 0;
};

}  // namespace quillane
