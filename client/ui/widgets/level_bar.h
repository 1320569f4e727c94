#pragma once
// An audio level bar: a level and a held peak mark, both 0..1, painted as a rounded bar whose fill
// runs from green through yellow to red across the whole width and a white mark at the peak. The
// settings page's meters and the microphone dialog share it. GUI thread only.
#include <QWidget>

namespace quillane {

class LevelBar : public QWidget {
public:
    static constexpr int HEIGHT = 10;
    // How long each set_level counts for, how long the peak mark is held above the level, and how
    // far it falls each call after that.
    static constexpr double HOLD_STEP_S = 0.05;
    static constexpr double HOLD_S = 0.5;
    static constexpr double PEAK_FALL = 0.02;

    explicit LevelBar(int width = 300, QWidget* parent = nullptr);
    // Clamps to 0..1; the peak mark follows a rise at once and, after 0.5 s of lower levels (the
    // eleventh call in a row below it), falls by 0.02 a call, never below the level.
    void set_level(double level);
    double level() const { return level_; }
    double peak_mark() const { return peak_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double level_ = 0.0;
    double peak_ = 0.0;
    double hold_s_ = 0.0;
};

}  // namespace quillane
