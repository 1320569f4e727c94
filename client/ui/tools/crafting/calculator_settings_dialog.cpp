/*
 * Asks for two percentages in a modal form. One local lambda builds both framed fields and returns
 * their spin boxes, which hold the only copy of the values; nothing is stored in a plan here, so a
 * cancelled dialog changes nothing.
 */
#include "ui/tools/crafting/calculator_settings_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui_base/theme.h"

namespace quillane {

CalculatorSettingsDialog::CalculatorSettingsDialog(int roll_chance, int certainty, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Calculator Settings");
    setMinimumWidth(380);
    setObjectName("calculatorSettings");
    setStyleSheet(QString::asprintf(
        "QDialog#calculatorSettings { background: %s; } QFrame#settingsField { background: %s; border: 1px solid %s;"
        " border-radius: 6px; } QLabel { background: transparent; border: none; color: %s; }"
        " QLabel#settingsTitle { font-size: 13px; font-weight: 600; }"
        " QLabel#settingsHint { color: %s; font-size: 11px; }",
        theme::PRIMARY, theme::SECONDARY, theme::BORDER, theme::TEXT, theme::TEXT_MUTED));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(14);
    // Builds one framed field, adds it to the layout in call order and returns its spin box, which
    // the dialog owns through the frame.
    auto field = [&](const char* title, const char* hint, int low, int high, int value) {
        auto* frame = new QFrame(this);
        frame->setObjectName("settingsField");
        auto* column = new QVBoxLayout(frame);
        auto* heading = new QLabel(title, frame);
        heading->setObjectName("settingsTitle");
        auto* text = new QLabel(hint, frame);
        text->setObjectName("settingsHint");
        text->setWordWrap(true);
        auto* box = new QSpinBox(frame);
        // The range comes before the value: a new spin box allows 0 to 99 and would cut a roll
        // chance of 100 to 99. With the range of 50 to 99, a certainty of 20 starts at 50.
        box->setRange(low, high);
        box->setSuffix(" %");
        box->setValue(std::clamp(value, low, high));
        column->addWidget(heading);
        column->addWidget(text);
        column->addWidget(box);
        layout->addWidget(frame);
        return box;
    };
    roll_ = field("Material roll chance", "Probability each material wins the refund roll on a near-success.", 0, 100,
                  roll_chance);
    certainty_ = field("Certainty", "Confidence level for attempt estimation. 50% = mean, 99% = upper bound.", 50, 99,
                       certainty);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Reads the boxes as they stand, whether or not the dialog was accepted, so the caller checks the
// result of exec() first.
std::pair<int, int> CalculatorSettingsDialog::values() const { return {roll_->value(), certainty_->value()}; }

}  // namespace quillane
