#pragma once
// Painting of the graph tile's charts: line, vertical and horizontal bars, returns (line or
// candles) and pie, over the chart background, from the buffer's values oldest first.
#include <QColor>
#include <QRect>
#include <QString>
#include <vector>

#include "core/json.h"

class QPainter;

namespace quillane {

struct GraphStyle {
    QString chart_type = "line";  // "line", "bar_v", "bar_h", "returns" or "pie"; others paint as "line"
    QColor line_color{"#00ff88"};
    int fill_alpha = 40;
    QColor positive_color{"#00cc44"};
    QColor negative_color{"#cc2244"};
    bool candle_mode = false;
    double baseline = 100.0;
};

// The style of a graph's settings record, with the defaults for missing keys.
GraphStyle graph_style(const Json& settings);

inline const QColor GRAPH_BACKGROUND{16, 16, 26};
inline const QColor GRAPH_AXIS{80, 80, 100};
inline const QColor GRAPH_LABEL{120, 120, 140};
inline const QColor GRAPH_BASELINE{160, 160, 160};
inline const QColor GRAPH_PIE_BORDER{20, 20, 30};
// The pie's colours, by the value's position in the buffer modulo 8.
const std::vector<QColor>& graph_pie_colours();

// Fills area with the background and draws the chart of values into it; with a message (a source
// that reads nothing says why), the message in place of the chart.
void paint_graph(QPainter& painter, const QRect& area, const std::vector<double>& values, const GraphStyle& style,
                 const QString& message = {});

}  // namespace quillane
