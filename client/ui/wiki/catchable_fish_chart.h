#pragma once
// When in the game's day each fish a lure can catch is active: a filter line (search, water type,
// planet, family, "Clear time"), a header strip painted as the day that also picks one of its 20
// segments (the highlight), and one painted row per fish with its active segments lit. Fish active
// in the highlighted segment are tinted and listed first, then the fish the lure is required for.
// Without a lure every fish is listed. The fish list is fetched once, on a "catchable-chart-fetch"
// thread, and reaches the chart only while it exists. Only the rows in view (and a few around
// them) have widgets, reused as the list scrolls and from one refresh to the next. GUI thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QFont>
#include <QWidget>

#include "core/json.h"
#include "data/fishing.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quillane {

class DataClient;

// A copy of the font point_delta points larger (smaller when negative), at least 1.
QFont adjusted_font(const QFont& base, double point_delta);

// The day strip above the rows; a click or drag picks a segment, a right click or Escape clears it.
class ChartHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int NAME_COL_W = 200;
    static constexpr int BAR_HEIGHT = 22;
    static constexpr int OVERHANG = 4;

    explicit ChartHeader(QWidget* parent = nullptr);
    std::optional<int> highlight() const { return highlight_; }
    // Held to 0..19; the same segment again changes nothing.
    void set_highlight(std::optional<int> segment);
    QRectF strip_rect() const;
    // Room kept free at the right, so that the strip's segments stand over the rows' below a
    // scroll bar.
    void set_right_inset(int inset);
    // The segment under an x, or none outside the strip.
    std::optional<int> segment_at(double x) const;

signals:
    void segment_changed(std::optional<int> segment);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<int> highlight_;
    bool dragging_ = false;
    int right_inset_ = 0;
};

// One fish: its name (with a "Required" badge) and its day bar.
class FishRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int ROW_HEIGHT = 28;

    explicit FishRow(QWidget* parent = nullptr);
    void set_row(const wiki::FishPoolEntry& entry, std::size_t entry_index, bool matches, std::optional<int> highlight);
    const QString& name() const { return name_; }
    bool required() const { return required_; }
    bool matches_highlight() const { return matches_; }
    const wiki::DaySegments& segments() const { return segments_; }
    std::size_t entry_index() const { return entry_; }

signals:
    void activated(std::size_t entry_index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString name_;
    bool required_ = false;
    bool matches_ = false;
    wiki::DaySegments segments_{};
    std::optional<int> highlight_;
    std::size_t entry_ = 0;
};

class CatchableFishChart : public QWidget {
    Q_OBJECT

public:
    using Navigate = std::function<void(const Json& ref)>;

    static constexpr const char* NO_MATCH_TEXT = "No fish match the current filters.";
    static constexpr const char* NO_LURE_TEXT =
        "No lure selected \u2014 showing every fish. Pick a lure to see only the ones it can catch.";

    // lure: a fishing lure's record, or null for every fish.
    CatchableFishChart(const Json& lure, DataClient* data_client, Navigate on_navigate = {}, QWidget* parent = nullptr);

    // Replaces the fish list (what the fetch does when its list arrives) and refreshes.
    void set_fish(std::shared_ptr<const Json> fish_list);
    bool fish_loaded() const { return fish_ != nullptr; }

    // The fish listed, top to bottom (entries of the pool), and their number.
    const std::vector<wiki::FishChartRow>& listed() const { return listed_; }
    const wiki::FishPoolEntry& pool_entry(std::size_t index) const { return pool_[index]; }
    // The row widgets placed now (those in view and a few around them), top to bottom.
    std::vector<FishRow*> shown_rows() const;
    QLabel* empty_label() const { return empty_label_; }
    QLabel* banner() const { return banner_; }
    ChartHeader* header() const { return header_; }
    QLineEdit* search_field() const { return search_; }
    QComboBox* biome_combo() const { return biome_; }
    QComboBox* planet_combo() const { return planet_; }
    QComboBox* family_combo() const { return family_; }
    QPushButton* clear_button() const { return clear_; }
    // Row widgets made since construction (they are reused from one refresh to the next).
    int rows_made() const { return static_cast<int>(rows_.size()); }
    QScrollArea* scroll_area() const { return scroll_; }

    void refresh();

    static constexpr int BUFFER_ROWS = 5;
    static constexpr int MIN_ROWS_HEIGHT = 220;
    static constexpr int MAX_ROWS_HEIGHT = 420;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void populate_filter_options();
    void on_row_activated(std::size_t entry);
    // Gives the rows in view their widgets.
    void place_rows();

    std::optional<wiki::LureTraits> lure_;
    std::shared_ptr<const Json> fish_;
    std::vector<wiki::FishPoolEntry> pool_;
    Navigate on_navigate_;
    QLabel* banner_ = nullptr;
    QLineEdit* search_ = nullptr;
    QComboBox* biome_ = nullptr;
    QComboBox* planet_ = nullptr;
    QComboBox* family_ = nullptr;
    QPushButton* clear_ = nullptr;
    ChartHeader* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_box_ = nullptr;
    QLabel* empty_label_ = nullptr;
    std::vector<wiki::FishChartRow> listed_;
    std::optional<int> highlight_;
    std::vector<FishRow*> rows_;
};

}  // namespace quillane
