#pragma once
// The floating list of a location search's hits under the search box: one row per hit with its
// name (in the mob colour for a mob area) and kind label, one row highlighted, moved by the
// pointer or by the arrow keys through select_index. Shown while it has rows. GUI thread only.
#include <memory>
#include <vector>

#include <QFrame>
#include <QWidget>

#include "maps/map_location.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quillane {

inline constexpr int SEARCH_ROW_HEIGHT = 28;
inline constexpr int SEARCH_LIST_MAX_HEIGHT = 400;

class SearchResultRow : public QWidget {
    Q_OBJECT

public:
    // name_color: a style sheet colour ("rgb(255, 120, 0)", "#ffffff").
    SearchResultRow(int index, const QString& name, const QString& kind, const QString& name_color,
                    QWidget* parent = nullptr);

    void set_active(bool on);
    bool active() const { return active_; }
    int index() const { return index_; }

signals:
    void hovered(int index);
    void clicked(int index);

protected:
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
    bool active_ = false;
};

class SearchResultsList : public QFrame {
    Q_OBJECT

public:
    explicit SearchResultsList(QWidget* parent = nullptr);

    // Replaces every row; the records stay valid while owner lives. With results the first row is
    // highlighted and the list shown and raised, its height fitted to the rows and to the room
    // below it in the parent; without, it is hidden.
    void set_results(std::vector<const MapLocation*> results, std::shared_ptr<const MapLocations> owner);
    // Moves the highlight (held to the rows), scrolling the row into view when asked, and reports
    // the row's record as hovered when the highlight moved. Nothing without results.
    void select_index(int index, bool scroll);
    // The highlight on the first row of that Id, or on none; nothing is reported.
    void highlight_by_id(std::optional<std::int64_t> id);
    void clear_highlight();

    const MapLocation* current_result() const;
    int current_index() const { return current_; }
    const std::vector<const MapLocation*>& results() const { return results_; }
    std::vector<SearchResultRow*> rows() const { return rows_; }
    // Fits the height again to the room below the list (after the parent moved it or resized).
    void fit_height();

signals:
    void result_hovered(const quillane::MapLocation* location);
    void result_clicked(const quillane::MapLocation* location);

protected:
    void leaveEvent(QEvent* event) override;

private:
    void set_current(int index);

    std::vector<const MapLocation*> results_;
    std::shared_ptr<const MapLocations> owner_;
    std::vector<SearchResultRow*> rows_;
    int current_ = -1;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* rows_layout_ = nullptr;
};

// "rgb(r, g, b)" of a mob area's colour, else the theme's text colour.
QString location_name_color(const MapLocation& location);
// The style of the floating pieces' vertical scroll bar: 6 px with a BORDER handle.
QString thin_scroll_bar_style();
// The mob display name, else the Name.
QString location_display_name(const MapLocation& location);

}  // namespace quillane
