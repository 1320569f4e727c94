#pragma once
// The hunt dashboard's tools table and detail panel: passive widgets fed by the dashboard.
#include <cstdint>
#include <string>
#include <vector>

#include <QFrame>
#include <QTableWidget>

#include "gui_base/column_list.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace quillane {

// One line of the tools table: a category header, or a tool with its figures.
struct ToolsTableRow {
    bool is_header = false;
    std::string title;  // header rows
    std::string name;   // tool rows
    std::int64_t shots = 0;
    double cost = 0.0;  // PED
    bool in_loadout = false;
    std::string flags;
};

class ToolsUsedTable : public QTableWidget {
    Q_OBJECT

public:
    // "Tool", "Shots", "Cost", "In LO", "Flags"; a header row spans them all.
    enum class Column { NAME, SHOTS, COST, LOADOUT, FLAGS, COUNT };
    static const TableColumns<Column, ToolsTableRow> COLUMNS;
    static constexpr const char* HEADER_BACKGROUND = "#303848";

    explicit ToolsUsedTable(QWidget* parent = nullptr);
    // Replaces the content; the spans of the previous content go with it.
    void populate(const std::vector<ToolsTableRow>& rows);

signals:
    void row_clicked(const QString& tool_name);
};

class DetailPanel : public QFrame {
    Q_OBJECT

public:
    explicit DetailPanel(QWidget* parent = nullptr);
    // Shows view under title; earlier views are deleted later (the placeholder stays).
    void show_view(const QString& title, QWidget* view);
    // Empties the title and shows the placeholder; the last view stays until the next show_view.
    void clear();

    QLabel* title_label() const { return title_; }
    QToolButton* close_button() const { return close_; }
    QStackedWidget* stack() const { return stack_; }

signals:
    void closed();

private:
    QLabel* title_ = nullptr;
    QToolButton* close_ = nullptr;
    QStackedWidget* stack_ = nullptr;
};

}  // namespace quillane
