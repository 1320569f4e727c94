#pragma once
// The graph grid widget: a running series of numbers from a bus event, a file, a WebSocket or an
// HTTP endpoint, drawn as a line, bars, returns or a pie (the sources: overlay/graph_sources.h).
#include <QPointer>
#include <QWidget>
#include <memory>

#include "overlay/grids/graph_data.h"
#include "overlay/grids/graph_sources.h"
#include "overlay/grids/grid_widget.h"

class QLabel;

namespace quillane {

class GraphWidget;

// The chart area: reads the widget's buffer and live settings at every paint.
class GraphCanvas : public QWidget {
public:
    GraphCanvas(GraphWidget* graph, QWidget* parent);
    void detach() { graph_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GraphWidget* graph_;
};

class GraphWidget : public GridWidget {
public:
    static constexpr const char* WIDGET_ID = "com.quillane.graph";
    static constexpr const char* DISPLAY_NAME = "Graph";
    static constexpr const char* DESCRIPTION =
        "Configurable chart (line/bar/returns/pie) from EventBus, file, WebSocket, or HTTP.";
    static constexpr int DEFAULT_COLSPAN = 6;
    static constexpr int DEFAULT_ROWSPAN = 4;
    static constexpr int MIN_COLSPAN = 3;
    static constexpr int MIN_ROWSPAN = 3;

    explicit GraphWidget(const Json& settings = Json::object());
    ~GraphWidget() override;

    void setup(const WidgetContext& context) override;
    QWidget* create_widget(QWidget* parent) override;
    void teardown() override;
    void on_resize(int width, int height) override;
    std::optional<Json> configure(QWidget* parent, const GridSlotHints& hints) override;
    void on_config_changed(const Json& settings) override;

    void _on_value(double value);

    const GraphValueBuffer& buffer() const { return buffer_; }
    GraphSource* source() const { return source_.get(); }
    // What the chart says in place of a series: why its source reads nothing.
    QString message() const;
    QLabel* title_label() const { return title_; }
    GraphCanvas* canvas() const { return canvas_; }
    // The HTTP limits of the sources started from now on (tests shorten the time-out).
    void set_http_limits(GraphHttpLimits limits) { http_limits_ = limits; }

private:
    void start_source();
    void stop_source();
    void apply_title();

    GraphValueBuffer buffer_;
    std::unique_ptr<GraphSource> source_;
    GraphHttpLimits http_limits_;
    int height_ = 0;
    QPointer<QLabel> title_;
    QPointer<GraphCanvas> canvas_;
};

}  // namespace quillane
