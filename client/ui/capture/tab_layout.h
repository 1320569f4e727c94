#pragma once
// What the tabs of the video configuration dialog share: their spacing and widths, the muted
// texts and rules, and choosing a stored value in a combo without losing it.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QVariant>

#include "gui_base/theme.h"

namespace quillane {

// Between rows and between the label and control columns.
inline constexpr int TAB_SPACING = 12;
inline constexpr int CONTROL_MAX_WIDTH = 180;

inline QLabel* muted_label(const QString& text, int pixels, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QString("color: %1; font-size: %2px;").arg(theme::TEXT_MUTED).arg(pixels));
    return label;
}

// A horizontal rule in the theme's border colour.
inline QFrame* border_rule(QWidget* parent) {
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QString("color: %1; background: %1; max-height: 1px;").arg(theme::BORDER));
    return rule;
}

// A stored value that no entry lists is shown as an entry of its own, so that saving writes it
// back unchanged unless the user picks another.

// Selects the entry holding data, else adds one (before the first larger number, for numbers).
inline void select_or_keep(QComboBox* combo, const QVariant& data, const QString& label) {
    if (const int index = combo->findData(data); index >= 0) {
        combo->setCurrentIndex(index);
        return;
    }
    int position = combo->count();
    if (data.typeId() == QMetaType::Int) {
        for (int i = 0; i < combo->count(); ++i) {
            const QVariant item = combo->itemData(i);
            if (item.typeId() == QMetaType::Int && item.toInt() > data.toInt()) {
                position = i;
                break;
            }
        }
    }
    combo->insertItem(position, label, data);
    combo->setCurrentIndex(position);
}

}  // namespace quillane
