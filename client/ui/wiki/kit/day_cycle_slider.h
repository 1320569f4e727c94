#pragma once
// A two-thumb slider over the game's day cycle, painted as the day's gradient from midnight
// through noon back to midnight. The user drags a start and an end thumb (or moves the last one
// pressed with the arrow keys, Home and End; Tab switches thumbs); the window may run through
// midnight when the start passes the end. Every stored value is clamped to 0..1 and snapped to a
// twentieth of the day. With allow_unknown, a header row offers an "Unknown" state (both values
// absent) for a window not determined yet. GUI thread only.
#include <optional>
#include <utility>
#include <vector>

#include <QRectF>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quillane {

class DayCycleSlider : public QWidget {
    Q_OBJECT

public:
    using Value = std::optional<double>;
    enum class Thumb { None, Start, End };

    static constexpr int TRACK_HEIGHT = 22;
    static constexpr int THUMB_W = 14;
    static constexpr int THUMB_H = 28;
    static constexpr int HEADER_H = 18;

    // The initial values are stored as given (not clamped or snapped).
    explicit DayCycleSlider(Value start = std::nullopt, Value end = std::nullopt, bool editable = true,
                            bool allow_unknown = true, QWidget* parent = nullptr);

    std::pair<Value, Value> values() const { return {start_, end_}; }
    // Clamps and snaps each value that is set; a pair equal to the stored one changes nothing,
    // any other is stored, repainted and reported with range_changed.
    void set_values(Value start, Value end);
    bool is_unknown() const { return allow_unknown_ && !start_ && !end_; }
    bool editable() const { return editable_; }

    // What the painting shows, for checks: the bar, the lit pieces as (left %, right %), and the
    // rectangles of the thumbs drawn (none when not editable, in the Unknown state or unset).
    QRectF track_rect() const;
    std::vector<std::pair<double, double>> active_segments() const;
    std::vector<QRectF> thumb_rects() const;
    Thumb key_thumb() const { return key_thumb_; }
    QLabel* unknown_label() const { return unknown_label_; }
    QPushButton* header_button() const { return header_button_; }

signals:
    // Once for every change of the stored pair; a value is absent only where a caller or the
    // Unknown state made it so.
    void range_changed(std::optional<double> start, std::optional<double> end);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double value_from_x(double x) const;
    Thumb nearest_thumb(double value) const;
    void set_thumb(Thumb thumb, double value);
    void update_header();

    Value start_;
    Value end_;
    bool editable_;
    bool allow_unknown_;
    Thumb dragged_ = Thumb::None;
    Thumb key_thumb_ = Thumb::None;
    QWidget* header_ = nullptr;
    QLabel* unknown_label_ = nullptr;
    QPushButton* header_button_ = nullptr;
};

// The style of the small header buttons of the day widgets ("Set range", "Reset").
QString day_header_button_style();

}  // namespace quillane
