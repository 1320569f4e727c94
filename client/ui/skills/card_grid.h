#pragma once
// A virtual grid in a scroll area: rows of fixed geometry (y and height) whose widgets exist only
// while the row lies within one card row of the viewport. A render pass creates at most
// CARD_BATCH_ROWS rows, with the container's updates off, and schedules the next pass on the
// following turn of the event loop, so a full grid never holds the GUI thread for long. Scrolling
// runs a pass. GUI thread only.
#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include <QObject>
#include <QPointer>

class QScrollArea;
class QWidget;

namespace quillane {

inline constexpr int CARD_BATCH_ROWS = 2;

class CardGrid : public QObject {
public:
    struct Row {
        int y = 0;
        int height = 0;
    };
    // Creates the widgets of one row as children of the container, placed and shown.
    using MakeRow = std::function<std::vector<QWidget*>(std::size_t row, QWidget* container)>;

    CardGrid(QScrollArea* area, QWidget* container, QObject* parent = nullptr);

    // Replaces the rows (scheduling the old widgets' deletion) without rendering.
    void set_rows(std::vector<Row> rows, MakeRow make_row);
    // Schedules every widget's deletion and forgets the rows.
    void clear();
    // One pass: deletes the widgets of rows that left the window, creates up to CARD_BATCH_ROWS
    // missing ones in order; returns how many rows it created.
    int render_visible();

    bool empty() const { return rows_.empty(); }
    std::size_t row_count() const { return rows_.size(); }
    // Rows whose widgets exist.
    std::size_t created_rows() const { return created_.size(); }
    bool row_created(std::size_t row) const { return created_.count(row) != 0; }

private:
    void drop_row(std::size_t row);

    QScrollArea* area_;
    QPointer<QWidget> container_;
    std::vector<Row> rows_;
    MakeRow make_row_;
    std::map<std::size_t, std::vector<QPointer<QWidget>>> created_;
    bool pass_scheduled_ = false;
};

}  // namespace quillane
