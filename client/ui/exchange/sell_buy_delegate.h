#pragma once
// The overlay's S/B cell: the sell count in red, a dim "/" and the buy count in green, centred
// side by side; a count of 0 is drawn faded (alpha 77) in its own colour. A cell whose text is not
// two whole numbers around a "/" shows only its background.
#include <QStyledItemDelegate>

namespace quillane {

class SellBuyDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int ZERO_ALPHA = 77;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace quillane
