#pragma once
// "Configure Graph": the graph tile's chart type, data source (one page per kind), display, returns
// options and tile size.
#include <QDialog>

#include "core/json.h"
#include "overlay/grids/grid_widget.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace quillane {

class EventBus;

// A colour text box and the swatch that shows it; a click on the swatch opens the colour chooser.
struct GraphColourRow {
    QLineEdit* text = nullptr;
    QPushButton* swatch = nullptr;
};

class GraphConfigDialog : public QDialog {
public:
    // widget_max_cols and widget_max_rows are the class's bounds (0: unbounded).
    GraphConfigDialog(const Json& config, QWidget* parent = nullptr, EventBus* event_bus = nullptr,
                      const GridSlotHints& hints = {6, 4, 50, 50}, int widget_max_cols = 0, int widget_max_rows = 0);

    // The new settings: the chosen source page's keys only, the display and returns options and
    // "__slot__" with the tile size.
    Json get_result() const;

    // "Browse…": runs the event explorer with the event page's trimmed texts; non-empty choices
    // replace them.
    void browse();
    // "…": the file chooser; a chosen path goes into the file box.
    void choose_file();

    QComboBox* chart_type() const { return chart_type_; }
    QComboBox* source_kind() const { return source_kind_; }
    QStackedWidget* pages() const { return pages_; }
    QLineEdit* event() const { return event_; }
    QLineEdit* event_field() const { return event_field_; }
    QPushButton* browse_button() const { return browse_; }
    QLineEdit* file_path() const { return file_path_; }
    QLineEdit* file_column() const { return file_column_; }
    QSpinBox* file_interval() const { return file_interval_; }
    QLineEdit* ws_url() const { return ws_url_; }
    QLineEdit* ws_field() const { return ws_field_; }
    QLineEdit* http_url() const { return http_url_; }
    QLineEdit* http_path() const { return http_path_; }
    QSpinBox* http_interval() const { return http_interval_; }
    QLineEdit* title() const { return title_; }
    QSpinBox* max_points() const { return max_points_; }
    const GraphColourRow& line_colour() const { return line_colour_; }
    QSpinBox* fill_alpha() const { return fill_alpha_; }
    QGroupBox* returns_group() const { return returns_; }
    QDoubleSpinBox* baseline() const { return baseline_; }
    const GraphColourRow& positive_colour() const { return positive_colour_; }
    const GraphColourRow& negative_colour() const { return negative_colour_; }
    QCheckBox* candle_mode() const { return candle_; }
    QSpinBox* colspan() const { return colspan_; }
    QSpinBox* rowspan() const { return rowspan_; }

private:
    GraphColourRow colour_row(QWidget* parent, const QString& text);
    void show_returns_options();

    EventBus* bus_;
    QComboBox* chart_type_ = nullptr;
    QComboBox* source_kind_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* event_ = nullptr;
    QLineEdit* event_field_ = nullptr;
    QPushButton* browse_ = nullptr;
    QLineEdit* file_path_ = nullptr;
    QLineEdit* file_column_ = nullptr;
    QSpinBox* file_interval_ = nullptr;
    QLineEdit* ws_url_ = nullptr;
    QLineEdit* ws_field_ = nullptr;
    QLineEdit* http_url_ = nullptr;
    QLineEdit* http_path_ = nullptr;
    QSpinBox* http_interval_ = nullptr;
    QLineEdit* title_ = nullptr;
    QSpinBox* max_points_ = nullptr;
    GraphColourRow line_colour_;
    QSpinBox* fill_alpha_ = nullptr;
    QGroupBox* returns_ = nullptr;
    QDoubleSpinBox* baseline_ = nullptr;
    GraphColourRow positive_colour_;
    GraphColourRow negative_colour_;
    QCheckBox* candle_ = nullptr;
    QSpinBox* colspan_ = nullptr;
    QSpinBox* rowspan_ = nullptr;
};

}  // namespace quillane
