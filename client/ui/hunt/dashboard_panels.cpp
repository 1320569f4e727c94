/*
 * Builds the tools table and the side panel that shows one detail view at a time. The table is
 * refilled whole from prepared rows, and a click on a tool row leaves as a signal carrying the
 * tool's name, which was stored in the row's first cell. The panel keeps a placeholder at index 0
 * of its stack and puts the current view behind it, so clearing is just a switch back to index 0.
 */
#include "ui/hunt/dashboard_panels.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui_base/column_titles.h"
#include "ui/hunt/dashboard_format.h"

namespace quillane {

constexpr TableColumns<ToolsUsedTable::Column, ToolsTableRow> ToolsUsedTable::COLUMNS{{
    {Column::NAME, "Tool", [](const ToolsTableRow& r) { return r.name; }},
    {Column::SHOTS, "Shots", [](const ToolsTableRow& r) { return std::to_string(r.shots); }},
    {Column::COST, "Cost", [](const ToolsTableRow& r) { return DashboardFormat::ped(r.cost); }},
    {Column::LOADOUT, "In LO", [](const ToolsTableRow& r) { return std::string(r.in_loadout ? "*" : ""); }},
    {Column::FLAGS, "Flags", [](const ToolsTableRow& r) { return r.flags; }},
}};
// Cells are placed by enum value while the header labels follow the array's order, so a column
// listed out of order would put figures under the wrong title.
static_assert(columns_in_order(ToolsUsedTable::COLUMNS));

ToolsUsedTable::ToolsUsedTable(QWidget* parent) : QTableWidget(0, static_cast<int>(COLUMNS.size()), parent) {
    setHorizontalHeaderLabels(column_titles(COLUMNS));
    horizontalHeader()->setSectionResizeMode(column_index(Column::NAME), QHeaderView::Stretch);
    verticalHeader()->setVisible(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The name is read from the row's first cell whichever column was clicked. A header row's
    // title carries no UserRole data, so its text comes back empty and nothing is emitted.
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int) {
        const QTableWidgetItem* name = item(row, column_index(Column::NAME));
        if (!name) return;
        const QString tool = name->data(Qt::UserRole).toString();
        if (!tool.isEmpty()) emit row_clicked(tool);
    });
}

void ToolsUsedTable::populate(const std::vector<ToolsTableRow>& rows) {
    setUpdatesEnabled(false);
    // Spans belong to row positions, not to items: without this, a row that held a header last
    // time would still stretch its first cell over a tool's figures.
    clearSpans();
    clearContents();
    setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < rowCount(); ++row) {
        const ToolsTableRow& r = rows[static_cast<std::size_t>(row)];
        if (r.is_header) {
            auto* title = new QTableWidgetItem(QString::fromStdString(r.title));
            QFont bold = title->font();
            bold.setBold(true);
            title->setFont(bold);
            title->setBackground(QColor(HEADER_BACKGROUND));
            setItem(row, column_index(Column::NAME), title);
            setSpan(row, column_index(Column::NAME), 1, columnCount());
            continue;
        }
        for (const auto& column : COLUMNS) {
            auto* cell = new QTableWidgetItem(QString::fromStdString(column.cell(r)));
            if (column.column == Column::NAME) cell->setData(Qt::UserRole, QString::fromStdString(r.name));
            if (column.column == Column::COST) cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            setItem(row, column_index(column.column), cell);
        }
    }
    setUpdatesEnabled(true);
}

DetailPanel::DetailPanel(QWidget* parent) : QFrame(parent) {
    setObjectName("huntDetailPanel");
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(340);
    setMaximumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    auto* header = new QHBoxLayout();
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    header->addWidget(title_, 1);
    close_ = new QToolButton(this);
    close_->setText(QString::fromUtf8("✕"));
    close_->setAutoRaise(true);
    header->addWidget(close_);
    layout->addLayout(header);
    stack_ = new QStackedWidget(this);
    auto* placeholder = new QLabel("Select a tool or kill for details.", stack_);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setWordWrap(true);
    stack_->addWidget(placeholder);
    layout->addWidget(stack_, 1);
    connect(close_, &QToolButton::clicked, this, &DetailPanel::closed);
}

// Everything from index 1 on is removed before the new view goes in. removeWidget leaves the old
// view a child of the stack, so it is hidden at once, and deleteLater lets a click handler still
// running in it finish before it is destroyed.
void DetailPanel::show_view(const QString& title, QWidget* view) {
    title_->setText(title);
    while (stack_->count() > 1) {
        QWidget* old = stack_->widget(1);
        stack_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    stack_->addWidget(view);
    stack_->setCurrentWidget(view);
}

void DetailPanel::clear() {
    title_->clear();
    stack_->setCurrentIndex(0);
}

}  // namespace quillane
