#pragma once
// "Calculator Settings": the plan's material roll chance (0..100) and certainty (50..99). A value
// outside its range starts at the nearest bound. The caller reads values() after OK only.
#include <utility>

#include <QDialog>

class QSpinBox;

namespace quillane {

class CalculatorSettingsDialog : public QDialog {
    Q_OBJECT

public:
    CalculatorSettingsDialog(int roll_chance, int certainty, QWidget* parent = nullptr);
    // (roll chance, certainty).
    std::pair<int, int> values() const;
    QSpinBox* roll_chance_box() const { return roll_; }
    QSpinBox* certainty_box() const { return certainty_; }

private:
    QSpinBox* roll_ = nullptr;
    QSpinBox* certainty_ = nullptr;
};

}  // namespace quillane
