/*
 * Creates the group box with its form and two spin boxes, parented so that Qt frees them with the
 * given parent, and returns plain pointers to them.
 */
#include "overlay/grids/slot_size_fields.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>
#include <algorithm>

namespace quillane {
namespace {

// A room of 5 with a class maximum of 3 gives 3, and with 0 gives 5. The floor of 1 keeps the
// range valid when there is no room.
int span_bound(int room, int class_max) { return std::max(1, class_max > 0 ? std::min(room, class_max) : room); }

}  // namespace

SlotSizeFields make_slot_size_fields(QWidget* parent, const GridSlotHints& hints, int class_max_cols,
                                     int class_max_rows) {
    SlotSizeFields fields;
    fields.box = new QGroupBox(QStringLiteral("Size (tiles)"), parent);
    fields.form = new QFormLayout(fields.box);
    fields.colspan = new QSpinBox(fields.box);
    // The range comes before the value because setValue() clamps to it: a current span of 4 in a
    // range of 1..3 starts at 3.
    fields.colspan->setRange(1, span_bound(hints.max_cols, class_max_cols));
    fields.colspan->setValue(hints.current_colspan);
    fields.rowspan = new QSpinBox(fields.box);
    fields.rowspan->setRange(1, span_bound(hints.max_rows, class_max_rows));
    fields.rowspan->setValue(hints.current_rowspan);
    fields.form->addRow(QStringLiteral("Width (colspan):"), fields.colspan);
    fields.form->addRow(QStringLiteral("Height (rowspan):"), fields.rowspan);
    return fields;
}

}  // namespace quillane
