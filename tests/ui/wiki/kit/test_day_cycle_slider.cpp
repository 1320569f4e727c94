// The day-cycle slider: what set_values stores and reports, what it lights and where thumbs are
// drawn, presses, drags and keys, the Unknown state and a slider that cannot be edited.
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "ui/wiki/kit/day_cycle_slider.h"

namespace quillane {

namespace {

using Pair = std::pair<std::optional<double>, std::optional<double>>;

// A slider 400 px wide (the bar is the whole width), recording every reported pair.
struct SliderProbe {
    // The recorder is connected after the slider has its starting values, so reported begins empty
    // and holds only what later calls cause. The lambda captures this, so a probe has to stay
    // where it was built.
    explicit SliderProbe(std::optional<double> start = 0.0, std::optional<double> end = 1.0, bool editable = true,
                         bool allow_unknown = false)
        : slider(start, end, editable, allow_unknown) {
        slider.resize(400, slider.minimumHeight());
        QObject::connect(&slider, &DayCycleSlider::range_changed,
                         [this](std::optional<double> s, std::optional<double> e) { reported.emplace_back(s, e); });
    }
    // The x of a day position on the bar.
    double at(double value) const { return slider.track_rect().left() + value * slider.track_rect().width(); }
    // The point is at the bar's middle height, so a press hits the bar and not the header row
    // above it. The button is a parameter so that a test can press the right one.
    void press(double x, Qt::MouseButton button = Qt::LeftButton) {
        const QPointF point(x, slider.track_rect().center().y());
        QMouseEvent event(QEvent::MouseButtonPress, point, slider.mapToGlobal(point), button, button, Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    }
    // As in Qt's own move events, no button caused the event, while the left one is given as held
    // down.
    void move(double x) {
        const QPointF point(x, slider.track_rect().center().y());
        QMouseEvent event(QEvent::MouseMove, point, slider.mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    }
    void release() {
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(0, 0), QPointF(0, 0), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    }
    void key(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&slider, &event);
    }
    DayCycleSlider slider;
    std::vector<Pair> reported;
};

}  // namespace

TEST(DayCycleSlider, SetValuesClampsSnapsAndReportsOnlyChanges) {
    // Positions are fractions of the day from 0 to 1, but lit is in percent of the bar, as
    // active_segments() gives it.
    struct Case {
        const char* what;
        Pair given;
        Pair stored;
        std::vector<std::pair<double, double>> lit;
    };
    // Values snap to steps of 0.05: 0.025 is half a step and goes down to 0, 0.075 is one and a
    // half and goes up to 0.1. A start after the end runs through midnight, so 0.8 to 0.2 lights
    // two pieces, listed from the left.
    const std::vector<Case> cases = {
        {"clamped", {-0.2, 1.7}, {0.0, 1.0}, {{0.0, 100.0}}},
        {"equal thumbs light the day", {0.3, 0.3}, {0.3, 0.3}, {{0.0, 100.0}}},
        {"through midnight", {0.8, 0.2}, {0.8, 0.2}, {{0.0, 20.0}, {80.0, 100.0}}},
        {"halves go to the even step", {0.025, 0.075}, {0.0, 0.1}, {{0.0, 10.0}}},
        {"nulls light the day", {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, {{0.0, 100.0}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // No case stores 0.5 and 0.6, so the first set_values is a real change in each case and
        // must report exactly once.
        SliderProbe probe(0.5, 0.6);
        probe.slider.set_values(test.given.first, test.given.second);
        EXPECT_EQ(probe.slider.values(), test.stored);
        ASSERT_EQ(probe.reported.size(), 1U);
        // The report carries the clamped and snapped pair, not the one that was passed in.
        EXPECT_EQ(probe.reported[0], test.stored);
        const auto lit = probe.slider.active_segments();
        // The loop below indexes both lists with the same i, so a difference in length has to stop
        // the test here.
        ASSERT_EQ(lit.size(), test.lit.size());
        for (std::size_t i = 0; i < lit.size(); ++i) {
            EXPECT_NEAR(lit[i].first, test.lit[i].first, 1e-9);
            EXPECT_NEAR(lit[i].second, test.lit[i].second, 1e-9);
        }
        // The comparison must be with the stored form: -0.2 and 1.7 differ from the stored 0 and 1
        // as numbers, yet setting them again is no change.
        probe.slider.set_values(test.given.first, test.given.second);
        EXPECT_EQ(probe.reported.size(), 1U) << "the same pair again emits nothing";
    }
    SliderProbe both(0.0, 1.0);
    both.slider.set_values(0.3, 0.3);
    const auto thumbs = both.slider.thumb_rects();
    ASSERT_EQ(thumbs.size(), 2U);
    // The bar is inset by half a thumb on each side, which is why the probe's at() starts from the
    // bar's left edge and not from x = 0.
    const QRectF bar = both.slider.track_rect();
    EXPECT_DOUBLE_EQ(bar.left(), DayCycleSlider::THUMB_W / 2.0);  // a thumb at either end is drawn whole
    EXPECT_DOUBLE_EQ(bar.right(), 400 - DayCycleSlider::THUMB_W / 2.0);
    for (const QRectF& thumb : thumbs) EXPECT_DOUBLE_EQ(thumb.center().x(), bar.left() + 0.3 * bar.width());
    EXPECT_TRUE(SliderProbe(0.0, 1.0).slider.findChildren<QPushButton*>().empty()) << "no header row";
}

// One slider goes through the whole sequence, so each step starts from the values and the key
// thumb that the step before left. A press picks the thumb that the keys move afterwards.
TEST(DayCycleSlider, PressesDragsAndKeysMoveTheNearestOrLastThumb) {
    SliderProbe probe(0.2, 0.4);
    probe.press(probe.at(0.3));  // equally far from both: the start moves
    EXPECT_EQ(probe.slider.values(), (Pair{0.3, 0.4}));
    EXPECT_EQ(probe.slider.key_thumb(), DayCycleSlider::Thumb::Start);
    // 0.39 is 0.01 from the end and 0.09 from the start. The key thumb changes even though the
    // snapped value, and so the report count, does not.
    probe.press(probe.at(0.39));  // nearer the end, snapped to 0.4: no change
    EXPECT_EQ(probe.reported.size(), 1U);
    EXPECT_EQ(probe.slider.key_thumb(), DayCycleSlider::Thumb::End);
    // The end thumb, picked by the last press, is the one dragged. It passes the start at 0.3 and
    // finishes at 0, leaving the pair 0.3 and 0.0.
    probe.move(probe.at(0.1));  // thumbs may pass each other: the window then runs through midnight
    probe.move(-50);            // beyond the bar the thumb pins at 0
    probe.release();
    probe.move(probe.at(0.9));  // no drag after the release
    EXPECT_EQ(probe.slider.values(), (Pair{0.3, 0.0}));

    // The end thumb is still the key thumb. At 0 a step left must not wrap round to 1.
    probe.key(Qt::Key_Left);  // stops at 0
    EXPECT_EQ(probe.slider.values(), (Pair{0.3, 0.0}));
    probe.key(Qt::Key_End);
    // Counted after the jump to 1.0, so only a report from the Right key could raise it.
    const std::size_t at_end = probe.reported.size();
    probe.key(Qt::Key_Right);  // at 1.0 nothing moves
    EXPECT_EQ(probe.reported.size(), at_end);
    EXPECT_EQ(probe.slider.values(), (Pair{0.3, 1.0}));
    // Tab hands the keys to the start thumb, and the end stays at 1.0 from here on.
    probe.key(Qt::Key_Tab);
    EXPECT_EQ(probe.slider.key_thumb(), DayCycleSlider::Thumb::Start);
    // The start goes from 0.3 up a step, then Home takes it to 0, and one more step gives 0.05.
    probe.key(Qt::Key_Up);
    probe.key(Qt::Key_Home);
    probe.key(Qt::Key_Up);
    EXPECT_EQ(probe.slider.values(), (Pair{0.05, 1.0}));
    // The press is 0.45 from the start and 0.5 from the end, so a left press here would move the
    // start to 0.5. The right button must change nothing.
    probe.press(probe.at(0.5), Qt::RightButton);
    EXPECT_EQ(probe.slider.values(), (Pair{0.05, 1.0}));
}

// Covers both ways a slider shows no thumbs: it has no values, or it may not be edited. Only the
// first can be left by a press or by the header button.
TEST(DayCycleSlider, TheUnknownStateAndASliderThatCannotBeEdited) {
    SliderProbe unknown(std::nullopt, std::nullopt, true, true);
    EXPECT_TRUE(unknown.slider.is_unknown());
    // Allowing Unknown adds a header row, which raises the minimum height and pushes the bar down
    // by the same HEADER_H.
    EXPECT_EQ(unknown.slider.minimumHeight(), DayCycleSlider::TRACK_HEIGHT + 6 + DayCycleSlider::HEADER_H);
    EXPECT_EQ(unknown.slider.track_rect().y(), DayCycleSlider::HEADER_H + 4);
    EXPECT_TRUE(unknown.slider.thumb_rects().empty());
    EXPECT_EQ(unknown.slider.header_button()->text(), QStringLiteral("Set range"));
    EXPECT_FALSE(unknown.slider.unknown_label()->isHidden());
    // x = 10 is near the bar's left end, so the result shows that the position of this press is
    // not used.
    unknown.press(10);  // anywhere: a window of the middle of the day
    EXPECT_EQ(unknown.slider.values(), (Pair{0.25, 0.75}));
    EXPECT_EQ(unknown.slider.header_button()->text(), QStringLiteral("Mark unknown"));
    EXPECT_TRUE(unknown.slider.unknown_label()->isHidden());
    // The header button works both ways: it clears a range to Unknown, and from Unknown it sets
    // the same middle window that a press does.
    unknown.slider.header_button()->click();
    EXPECT_TRUE(unknown.slider.is_unknown());
    unknown.key(Qt::Key_Right);  // keys do nothing in the Unknown state
    EXPECT_TRUE(unknown.slider.is_unknown());
    unknown.slider.header_button()->click();
    EXPECT_EQ(unknown.slider.values(), (Pair{0.25, 0.75}));

    // Unknown is allowed here but editing is not, and the lack of editing wins: the header button
    // is hidden, and neither the press nor the key reports or changes anything.
    SliderProbe fixed(0.2, 0.6, false, true);
    EXPECT_TRUE(fixed.slider.thumb_rects().empty());
    EXPECT_TRUE(fixed.slider.header_button()->isHidden());
    fixed.press(fixed.at(0.5));
    fixed.key(Qt::Key_Right);
    EXPECT_TRUE(fixed.reported.empty());
    EXPECT_EQ(fixed.slider.values(), (Pair{0.2, 0.6}));
}

}  // namespace quillane
