/*
 * Builds the shared parts of the markup calculators: table, cells, input fields and money labels.
 * The caller creates the table empty, fills its rows with these cells and fields, and then calls
 * fit_markup_table, which needs the final row count. No values are calculated or stored here; the
 * widgets are handed to the caller, who keeps them up to date.
 */
#include "ui/wiki/markup_table.h"

#include <algorithm>

#include <QHeaderView>

#include "data/wiki_tiers.h"
#include "gui_base/theme.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane {

// The table starts without rows. The two column numbers count from zero and only affect widths; a
// number that matches no column, such as -1, leaves the columns stretched or fitted to their
// content.
QTableWidget* make_markup_table(const QStringList& headers, int markup_column, int cost_column, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setObjectName(QStringLiteral("markupTable"));
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setShowGrid(false);
    table->verticalHeader()->setVisible(false);
    table->setAlternatingRowColors(true);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setStyleSheet(
        QStringLiteral("QTableWidget { background: %1; alternate-background-color: %2; border: 1px solid %3;"
                       " border-radius: 6px; font-size: 13px; color: %4; }"
                       "QTableWidget::item { padding: 0 8px; }"
                       "QTableWidget::item:hover { background: rgba(96, 176, 255, 0.15);"
                       " border-left: 2px solid %5; }"
                       "QHeaderView::section { background: %6; color: %7; font-size: 11px; font-weight: bold;"
                       " border: none; padding: 4px 8px; }")
            .arg(theme::SECONDARY, theme::PRIMARY, theme::BORDER, theme::TEXT, theme::ACCENT, theme::HOVER,
                 theme::TEXT_MUTED));
    QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < headers.size(); ++column) {
        // Tested first, so column 0 stretches even if it is also given as the markup or cost
        // column.
        if (column == 0) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else if (column == markup_column || column == cost_column) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            table->setColumnWidth(column, 120);
        } else {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    return table;
}

// Call this again whenever rows are added or removed, since it sets heights for the rows present
// now. Three rows give four row heights, counting the header, plus 4 px; past TABLE_MAX_HEIGHT the
// table stops growing and scrolls.
void fit_markup_table(QTableWidget* table) {
    for (int row = 0; row < table->rowCount(); ++row) table->setRowHeight(row, TABLE_ROW_HEIGHT);
    table->horizontalHeader()->setFixedHeight(TABLE_ROW_HEIGHT);
    table->setFixedHeight(std::min(TABLE_ROW_HEIGHT * (table->rowCount() + 1) + 4, TABLE_MAX_HEIGHT));
}

// The caller owns the item until it is set into a table, which then takes it over.
QTableWidgetItem* markup_number_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QDoubleSpinBox* make_markup_field(double value, QWidget* parent) {
    auto* field = new QDoubleSpinBox(parent);
    field->setObjectName(QStringLiteral("markupField"));
    field->setDecimals(2);
    field->setRange(MARKUP_MIN, MARKUP_MAX);
    field->setSuffix(QStringLiteral("%"));
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setFixedHeight(TABLE_ROW_HEIGHT - 4);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setStyleSheet(QStringLiteral("QDoubleSpinBox { background: %1; color: %2; border: 1px solid %3;"
                                        " border-radius: 4px; padding: 0 6px; }"
                                        "QDoubleSpinBox:disabled { color: %4; }")
                             .arg(theme::PRIMARY, theme::TEXT, theme::BORDER, theme::TEXT_MUTED));
    // Must follow setDecimals and setRange: a new spin box ends at 99.99, so 150 set earlier would
    // be cut down. Set here, a value below the range, such as 50, becomes 100.
    field->setValue(value);
    return field;
}

// Starts at zero through money_text, so it already has the format of later amounts.
QLabel* make_money_label(bool total, int font_size, QWidget* parent) {
    auto* label = new QLabel(money_text(0), parent);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(80);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color: %1; font-family: Consolas, monospace; font-size: %2px;"
                                        " font-weight: bold; background: transparent;")
                             .arg(total ? theme::ACCENT : theme::TEXT)
                             .arg(font_size));
    return label;
}

QString money_text(double value) { return QString::fromStdString(wiki::fmt_ped(value)) + QStringLiteral(" PED"); }

}  // namespace quillane
