/*
 * Builds the widgets and the style sheet that the region dialogs have in common. The style sheet
 * picks out labels and buttons by object name and the builder functions set those names, so a name
 * has to change in both places at once. The builders connect no signals and set no spin box
 * values: they hand back plain pointers for the caller to fill and connect. Qt parents own the
 * widgets, so the returned structs must not outlive the dialog's use of them.
 */
#include "ui/skills/roi_dialog_parts.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "gui_base/theme.h"

namespace quillane {

QString roi_dialog_style_sheet() {
    using namespace theme;
    // One arg call fills all nine markers in argument order: %1 is SECONDARY, %4 ACCENT and %9
    // ACCENT_HOVER. A colour added in the middle shifts every number after it.
    return QString(
               "QDialog { background: %1; }"
               "QGroupBox { color: %2; border: 1px solid %3; border-radius: 4px; margin-top: 8px; }"
               "QGroupBox::title { subcontrol-origin: margin; left: 8px; color: %4; }"
               "QLabel#roiFieldLabel { color: %5; font-size: 11px; border: none; }"
               "QSpinBox { background: %6; color: %2; border: 1px solid %3; }"
               "QSpinBox:focus { border: 1px solid %4; }"
               "QPushButton#roiReset { background: %6; color: %5; border: 1px solid %3; }"
               "QPushButton#roiReset:hover { background: %7; color: %2; }"
               "QPushButton#roiResetAll { background: %6; color: %5; border: 1px solid %3; padding: 4px 10px; }"
               "QPushButton#roiResetAll:hover { background: %7; }"
               "QPushButton#roiSave { background: %4; color: %8; font-weight: bold; border: none; padding: 4px 14px; }"
               "QPushButton#roiSave:hover { background: %9; }"
               "QPushButton#roiClose { background: %6; color: %2; border: 1px solid %3; padding: 4px 14px; }"
               "QPushButton#roiClose:hover { background: %7; }")
        .arg(SECONDARY, TEXT, BORDER, ACCENT, TEXT_MUTED, PRIMARY, HOVER, MAIN_DARK, ACCENT_HOVER);
}

RoiGroupWidgets make_roi_group(const QString& title, const std::vector<RoiField>& fields, int label_width,
                               const QString& reset_tooltip, QWidget* parent) {
    RoiGroupWidgets group;
    // The box gets a parent but no place in a layout: the caller adds it to its own.
    group.box = new QGroupBox(title, parent);
    auto* row = new QHBoxLayout(group.box);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    for (const auto& field : fields) {
        auto* label = new QLabel(field.label, group.box);
        label->setObjectName("roiFieldLabel");
        label->setFixedWidth(label_width);
        auto* spin = new QSpinBox(group.box);
        // The range has to be set before the caller sets a value. A new QSpinBox spans 0 to 99, so
        // -20 would turn into 0.
        spin->setRange(field.range.first, field.range.second);
        row->addWidget(label);
        row->addWidget(spin);
        // Field names must differ within a group: a second box of the same name would replace the
        // first in the map, though both stay on screen.
        group.spinboxes[field.name] = spin;
    }
    group.reset = new QPushButton(QStringLiteral("↺"), group.box);
    group.reset->setObjectName("roiReset");
    group.reset->setFixedWidth(26);
    group.reset->setToolTip(reset_tooltip);
    row->addWidget(group.reset);
    return group;
}

RoiButtonRow add_roi_buttons(QBoxLayout* layout, const QString& reset_all_text, QWidget* parent) {
    RoiButtonRow buttons;
    auto* row = new QHBoxLayout();
    buttons.reset_all = new QPushButton(reset_all_text, parent);
    buttons.reset_all->setObjectName("roiResetAll");
    buttons.save = new QPushButton(QStringLiteral("Save"), parent);
    buttons.save->setObjectName("roiSave");
    buttons.close = new QPushButton(QStringLiteral("Close"), parent);
    buttons.close->setObjectName("roiClose");
    // Enter in a spin box must not save or close the dialog.
    for (auto* button : {buttons.reset_all, buttons.save, buttons.close}) button->setAutoDefault(false);
    row->addWidget(buttons.reset_all);
    row->addStretch(1);
    row->addWidget(buttons.save);
    row->addWidget(buttons.close);
    // The row was made without a parent; this hands it to layout, which then owns it.
    layout->addLayout(row);
    return buttons;
}

void add_roi_info_line(QBoxLayout* layout, const QString& text, int pixel_size, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Each arg call fills the lowest marker left, so the colour goes into %1 and then the size
    // into %2: 11 gives "font-size: 11px;".
    label->setStyleSheet(QString("color: %1; font-size: %2px;").arg(theme::TEXT_MUTED).arg(pixel_size));
    layout->addWidget(label);
}

}  // namespace quillane
