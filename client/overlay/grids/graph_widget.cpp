/*
 * Collects numbers from one configured source and draws them under a title. The source calls the
 * widget with each value, the widget pushes it into the buffer and asks for a repaint, and the
 * canvas reads buffer and settings when it paints. A source starts only once setup has stored the
 * context, and a settings change replaces it. The Qt parts are built separately and may be absent
 * or already deleted, so later calls check them first.
 */
#include "overlay/grids/graph_widget.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/json_field.h"
#include "core/logging.h"
#include "overlay/grids/graph_config_dialog.h"
#include "overlay/grids/graph_render.h"

namespace quillane {
namespace {

const Logger& graph_widget_log() {
    static const Logger& log = get_logger("GraphWidget");
    return log;
}

}  // namespace

GraphCanvas::GraphCanvas(GraphWidget* graph, QWidget* parent) : QWidget(parent), graph_(graph) {
    setMinimumSize(40, 30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void GraphCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!graph_) {
        painter.fillRect(rect(), GRAPH_BACKGROUND);
        return;
    }
    paint_graph(painter, rect(), graph_->buffer().values(), graph_style(graph_->settings()), graph_->message());
}

GraphWidget::GraphWidget(const Json& settings) : GridWidget(settings), buffer_(graph_capacity(settings_)) {}

// The canvas belongs to its Qt parent and can outlive this object, so it is detached; a later
// paint then only fills the background.
GraphWidget::~GraphWidget() {
    stop_source();
    if (canvas_) canvas_->detach();
}

void GraphWidget::setup(const WidgetContext& context) {
    GridWidget::setup(context);
    start_source();
}

// The source is stopped first, while the context it was started under is still held.
void GraphWidget::teardown() {
    stop_source();
    GridWidget::teardown();
}

void GraphWidget::start_source() {
    if (!context()) return;
    try {
        const Json data_source = json_field<Json>(settings_, "data_source").value_or(Json::object());
        source_ = make_graph_source(data_source, *this, http_limits_);
        source_->start([this](double value) { _on_value(value); });
        // A refused source is kept, because message() reads its refusal for the chart; one that
        // throws is dropped and leaves no message.
        if (!source_->refusal().empty()) graph_widget_log().warning("{}", source_->refusal());
    } catch (const std::exception& e) {
        graph_widget_log().error("Source start failed: {}", e.what());
        source_.reset();
    }
}

void GraphWidget::stop_source() {
    if (!source_) return;
    try {
        source_->stop();
    } catch (...) {
        // A source that fails to stop is dropped all the same.
    }
    source_.reset();
}

QString GraphWidget::message() const { return source_ ? QString::fromStdString(source_->refusal()) : QString(); }

QWidget* GraphWidget::create_widget(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    title_ = new QLabel(box);
    title_->setTextFormat(Qt::PlainText);
    layout->addWidget(title_);
    canvas_ = new GraphCanvas(this, box);
    layout->addWidget(canvas_, 1);
    apply_title();
    return box;
}

void GraphWidget::apply_title() {
    if (!title_) return;
    title_->setText(QString::fromStdString(json_field<std::string>(settings_, "title").value_or("Graph")));
    // No height is known before the first on_resize, so 11 pixels stand in; after that a height of
    // 79 gives 10 and 80 gives 11.
    const int size = height_ > 0 ? font_title(height_) : 11;
    title_->setStyleSheet(QString("color: %1; font-weight: bold; font-size: %2px;").arg(C_ACCENT).arg(size));
}

void GraphWidget::on_resize(int, int height) {
    height_ = height;
    apply_title();
    if (canvas_) canvas_->update();
}

void GraphWidget::_on_value(double value) {
    buffer_.push(value);
    if (canvas_) canvas_->update();
}

std::optional<Json> GraphWidget::configure(QWidget* parent, const GridSlotHints& hints) {
    GraphConfigDialog dialog(settings_, parent, context() ? &context()->event_bus : nullptr, hints, MAX_COLSPAN,
                             MAX_ROWSPAN);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.get_result();
}

void GraphWidget::on_config_changed(const Json& settings) {
    stop_source();
    // Worked out before the merge, while settings_ still holds the old values for the fallback; an
    // unchanged capacity leaves the buffer and its points alone.
    const int capacity = graph_capacity(settings, graph_capacity(settings_));
    if (capacity != buffer_.capacity()) buffer_.set_capacity(capacity);
    GridWidget::on_config_changed(settings);
    apply_title();
    // Must follow the merge, since the new source is built from settings_.
    start_source();
    if (canvas_) canvas_->update();
}

}  // namespace quillane
