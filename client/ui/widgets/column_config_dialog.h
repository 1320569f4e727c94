#pragma once
// The chooser of a table's visible columns and their order. It knows nothing of tables: it gets
// every column that could be shown (key to definition; only "header" is read) and the keys shown
// now, and after an accepted run selected_keys() gives the chosen keys in order. The first
// CONDENSED_COLUMN_COUNT selected columns are marked "E": those stay when the window is narrow.
#include <string>
#include <utility>
#include <vector>

#include <QDialog>

#include "core/json.h"

class QListWidget;
class QListWidgetItem;

namespace quillane {

class ColumnConfigDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int CONDENSED_COLUMN_COUNT = 5;

    // all_defs: an ordered object from key to a column definition object.
    ColumnConfigDialog(const Json& all_defs, const std::vector<std::string>& current_keys, QWidget* parent = nullptr);

    std::vector<std::string> selected_keys() const;

    QListWidget* available_list() const { return available_; }
    QListWidget* selected_list() const { return selected_; }

    void add_current();
    void remove_current();
    void move_current_up();
    void move_current_down();
    // Gives every selected row its label, with the accent colour and "E" badge on the first five.
    void refresh_marks();

private:
    QString header_of(const QString& key) const;
    QListWidgetItem* make_item(const QString& key) const;

    Json all_defs_;
    QListWidget* available_;
    QListWidget* selected_;
};

}  // namespace quillane
