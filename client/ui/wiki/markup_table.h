#pragma once
// The look the markup calculators share (the tier calculator and the blueprint materials
// calculator): their read-only table with an editable markup field per row, and the money labels
// of their footers. GUI thread only.
#include <QDoubleSpinBox>
#include <QLabel>
#include <QString>
#include <QTableWidget>

namespace quillane {

inline constexpr double MARKUP_MIN = 100.0;
inline constexpr double MARKUP_MAX = 9999999.99;

// A table of the given columns: read-only, no selection, focus, grid or row numbers, alternating
// rows, the first column stretching, the markup and cost columns 120 px, the others fitted.
QTableWidget* make_markup_table(const QStringList& headers, int markup_column, int cost_column,
                                QWidget* parent = nullptr);
// Sizes the rows and the table's height for its row count (at most the section-table limit).
void fit_markup_table(QTableWidget* table);
// A right-aligned cell text.
QTableWidgetItem* markup_number_item(const QString& text);
// The markup field of a row: two decimals, 100 to 9,999,999.99, "%", no step arrows.
QDoubleSpinBox* make_markup_field(double value, QWidget* parent = nullptr);
// A footer figure "0.00 PED": monospace, bold, right-aligned, at least 80 px; the total in the
// accent colour.
QLabel* make_money_label(bool total, int font_size, QWidget* parent = nullptr);
// The text of a money figure: two decimals (never "-0.00") and " PED".
QString money_text(double value);

}  // namespace quillane
