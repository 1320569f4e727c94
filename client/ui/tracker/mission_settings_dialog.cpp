/*
 * Shows a checkbox and a minutes box filled from one tracked entry and leaves the entry itself
 * unchanged: the caller runs the dialog and, once it is accepted, reads notify() and
 * minutes_before() while the dialog still exists.
 */
#include "ui/tracker/mission_settings_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui_base/theme.h"

namespace quillane {

MissionSettingsDialog::MissionSettingsDialog(QWidget* parent, const TrackedMission& entry) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings — ") + QString::fromStdString(entry.name.empty() ? "?" : entry.name));
    setFixedWidth(MISSION_SETTINGS_WIDTH);
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; color: %2; }").arg(theme::PRIMARY, theme::TEXT));
    auto* layout = new QVBoxLayout(this);
    notify_ = new QCheckBox(QStringLiteral("Enable notifications"), this);
    notify_->setChecked(entry.notify);
    layout->addWidget(notify_);
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(QStringLiteral("Pre-reminder:"), this));
    minutes_ = new QSpinBox(this);
    minutes_->setRange(1, 120);
    minutes_->setSuffix(QStringLiteral(" min before"));
    // Clamped as a 64-bit number before the cast, so a huge stored value can't wrap into the
    // range: 0 becomes 1 and 500 becomes 120. The limits match setRange() above.
    minutes_->setValue(static_cast<int>(std::clamp<std::int64_t>(entry.notify_minutes_before, 1, 120)));
    row->addWidget(minutes_, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setObjectName(QStringLiteral("accentButton"));
    // Lets the Enter key press "Save".
    save_->setDefault(true);
    buttons->addWidget(save_);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
}

bool MissionSettingsDialog::notify() const { return notify_->isChecked(); }

int MissionSettingsDialog::minutes_before() const { return minutes_->value(); }

}  // namespace quillane
