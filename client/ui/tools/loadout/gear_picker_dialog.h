#pragma once
// The gear picker: a table of every candidate item of a slot with the figures that matter for
// choosing it, a search box ranked by the shared fuzzy scorer and sortable columns; a double-click
// hands the row's item name back. The rows live in a model that shows the rows the search keeps,
// best first, and a sort proxy above it sorts by a clicked header; no widget per cell. GUI thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "core/json.h"
#include "ui/tools/loadout/gear_picker_config.h"

class QLineEdit;
class QSortFilterProxyModel;
class QTableView;
class QVBoxLayout;

namespace quillane {

class PickerRowModel;

class GearPickerDialog : public QDialog {
    Q_OBJECT

public:
    // A row's colour class ("overamp-warn", "overamp-danger" or "").
    using RowClass = std::function<std::string(const Json& row)>;

    GearPickerDialog(const QString& title, std::vector<PickerColumn> columns, const Json& rows,
                     QWidget* parent = nullptr, RowClass row_class = {}, QWidget* header_widget = nullptr);
    ~GearPickerDialog() override;

    // Replaces every row and applies the current search again.
    void refresh_rows(const Json& rows);
    // Replaces the columns (headers and widths); the caller refreshes the rows afterwards.
    void update_columns(std::vector<PickerColumn> columns);

    // For tests.
    QLineEdit* search_box() const { return search_; }
    QTableView* table() const { return table_; }
    // The names of the rows shown, top to bottom.
    std::vector<std::string> shown_names() const;
    // The text of a shown row's cell.
    QString cell_text(int row, int column) const;
    QColor cell_colour(int row, int column) const;
    // What a double-click on a shown row does.
    void choose_row(int row);

signals:
    void item_selected(const QString& name);

private:
    void apply_filter();
    void apply_widths();

    std::vector<PickerColumn> columns_;
    RowClass row_class_;
    std::unique_ptr<PickerRowModel> model_;
    QSortFilterProxyModel* proxy_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTableView* table_ = nullptr;
};

}  // namespace quillane
