#pragma once
// The "Size (tiles)" group of a tile's settings dialog: colspan and rowspan spin boxes from 1 up to
// the room the grid leaves, capped by the widget class's own maximum (0: none), starting at the
// tile's current size.
#include "overlay/grids/grid_widget.h"

class QFormLayout;
class QGroupBox;
class QSpinBox;
class QWidget;

namespace quillane {

struct SlotSizeFields {
    QGroupBox* box = nullptr;
    QFormLayout* form = nullptr;
    QSpinBox* colspan = nullptr;
    QSpinBox* rowspan = nullptr;
};

SlotSizeFields make_slot_size_fields(QWidget* parent, const GridSlotHints& hints, int class_max_cols,
                                     int class_max_rows);

}  // namespace quillane
