/*
 * Shows past inventory imports as a value chart, a row of period filters and a list of rows that
 * open to their item changes. Picking a filter clears the list and starts a first-page load, which
 * also fetches the chart's points; "Load More" appends the page that starts after the entries
 * held. Each list load carries the generation it was started in, and an answer from an earlier
 * generation is ignored. A row fetches its changes when first opened. Requests run as GUI jobs
 * that fill a plain result struct, and widgets are touched only in the result callbacks.
 */
#include "ui/inventory/inventory_history_dialog.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "api/quillane_client.h"
#include "core/exchange_records.h"
#include "core/logging.h"
#include "core/text_format.h"
#include "exchange/order_utils.h"
#include "gui_base/gui_job.h"
#include "gui_base/theme.h"
#include "ui/inventory/inventory_history_texts.h"

namespace quillane {

namespace {

// The logger is looked up on first use and kept. Both kinds of job log through it, and a
// function-local static is initialised once even if two of them get here together.
const Logger& history_log() {
    static const Logger& log = get_logger("InventoryHistory");
    return log;
}

// Longest wait for each of the two groups of loads when the dialog closes; done() waits for one
// after the other.
constexpr auto HISTORY_CLOSE_WAIT = std::chrono::milliseconds(1000);
// Margins around the plot in pixels. The left one holds the grid labels, drawn in a box of 65 - 6
// = 59 px, and the bottom one holds the dates, drawn from 4 to 24 px below the plot.
constexpr double CHART_LEFT = 65;
constexpr double CHART_RIGHT = 16;
constexpr double CHART_TOP = 20;
constexpr double CHART_BOTTOM = 30;

// Gives nothing for a record that is no object, a missing key or a value of another type, such as
// the string "12". Callers can so tell an absent value from a real 0.
std::optional<double> history_number(const Json& record, const char* key) {
    if (!record.is_object()) return std::nullopt;
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// Drops the fraction (12.9 becomes 12) and turns absent or non-finite numbers into 0, as
// converting an infinity to an integer is undefined.
std::int64_t history_count(const Json& record, const char* key) {
    const std::optional<double> number = history_number(record, key);
    return number && std::isfinite(*number) ? static_cast<std::int64_t>(*number) : 0;
}

// Absent keys and values that are not strings both come out as an empty string, so callers need no
// check of their own.
std::string history_text(const Json& record, const char* key) {
    if (!record.is_object()) return {};
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Plain text is set because a QLabel otherwise guesses the format, and a date or error text with
// tags in it would be rendered as markup.
QLabel* history_label(const QString& text, const QString& style) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

QString filter_style(bool active) {
    if (active) {
        return QString(
                   "QPushButton { background: %1; color: white; border: none; border-radius: 4px; padding: 2px 10px; "
                   "font-size: 12px; font-weight: 600; }")
            .arg(theme::ACCENT);
    }
    return QString(
               "QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 4px; "
               "padding: 2px 10px; font-size: 12px; } QPushButton:hover { background: %3; color: %4; }")
        .arg(theme::TEXT_MUTED, theme::BORDER, theme::HOVER, theme::TEXT);
}

// Makes a null Json stand for "no list", whether the answer was absent or not an array. An empty
// array passes through unchanged, so "nothing there" stays distinct from "failed".
Json history_list_or_none(std::optional<Json> value) { return value && value->is_array() ? std::move(*value) : Json(); }

}  // namespace

// ---- ValueChart ------------------------------------------------------------------------------

ValueChart::ValueChart(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(160);
    setMaximumHeight(200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events arrive only while a mouse button is held, and the read-out
    // would not follow the pointer.
    setMouseTracking(true);
}

void ValueChart::set_points(std::vector<Json> points) {
    points_ = std::move(points);
    // The old index may lie past the end of the new points, and paintEvent uses it unchecked, so
    // the hover is dropped together with them.
    hovered_ = -1;
    update();
}

// The widget minus its margins: 700 by 160 px leaves 619 by 110. Below 81 px in width or 50 in
// height the size stops at 0 instead of turning negative.
QRectF ValueChart::plot_area() const {
    return QRectF(CHART_LEFT, CHART_TOP, std::max(0.0, width() - CHART_LEFT - CHART_RIGHT),
                  std::max(0.0, height() - CHART_TOP - CHART_BOTTOM));
}

// Lowest total and the span above it, taken over all points: totals 100, 300 and 200 give {100,
// 200}. Equal totals would give a span of 0, by which point_position divides, so 1 is returned and
// the points lie on the bottom line. The first point sets both bounds, so the starting zeros don't
// count as values.
std::pair<double, double> ValueChart::scale() const {
    double low = 0;
    double high = 0;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const double total = display_total(points_[i]);
        if (i == 0 || total < low) low = total;
        if (i == 0 || total > high) high = total;
    }
    const double range = high - low;
    return {low, range == 0 ? 1.0 : range};
}

// Points are spaced evenly by index, not by date. The third of five points in a plot 400 px wide
// sits at 2 / 4 * 400 = 200 px from its left edge; a total of 200 on the scale {100, 200} sits at
// half height. A single point goes to the left edge, which avoids dividing by zero. The index must
// be valid.
QPointF ValueChart::point_position(int index) const {
    const QRectF area = plot_area();
    const auto count = static_cast<double>(points_.size());
    const auto [low, range] = scale();
    const double x = area.left() + (count > 1 ? index / (count - 1) * area.width() : 0);
    const double total = display_total(points_[static_cast<std::size_t>(index)]);
    return {x, area.bottom() - (total - low) / range * area.height()};
}

// Values at the five grid lines from bottom to top: the scale {100, 200} gives 100, 150, 200, 250
// and 300 before formatting. paintEvent pairs them by position with its own list of fractions, so
// both lists must keep the same length and order.
std::vector<std::string> ValueChart::grid_labels() const {
    const auto [low, range] = scale();
    std::vector<std::string> labels;
    for (const double fraction : {0.0, 0.25, 0.5, 0.75, 1.0})
        labels.push_back(format_chart_value(low + fraction * range));
    return labels;
}

// Two to four lines: the total and the item count are always there, the date only if it can be
// parsed, the unknown value only above 0. readout_rect sizes the box from these same lines, so
// both stay in step.
std::vector<std::string> ValueChart::readout_lines(int index) const {
    const Json& point = points_[static_cast<std::size_t>(index)];
    std::vector<std::string> lines{format_ped(display_total(point)) + " PED"};
    if (const auto date = parse_history_date(history_text(point, "imported_at")))
        lines.push_back(history_date_text(*date));
    lines.push_back(format_thousands(history_count(point, "item_count")) + " items");
    if (const auto unknown = history_number(point, "unknown_value"); unknown && *unknown > 0)
        lines.push_back("Unknown: " + format_ped(*unknown) + " PED");
    return lines;
}

QRectF ValueChart::readout_rect(int index) const {
    QFont font = this->font();
    // The same pixel size as the font paintEvent sets; a different one would measure a box that
    // doesn't fit the drawn text.
    font.setPixelSize(10);
    const QFontMetricsF metrics(font);
    double widest = 0;
    const std::vector<std::string> lines = readout_lines(index);
    for (const std::string& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(line)));
    // The extra 16 and 12 px are the padding on both sides, 8 and 6 px each, which paintEvent
    // takes off again when it places the text.
    const double box_width = widest + 16;
    const double box_height = metrics.height() * static_cast<double>(lines.size()) + 12;
    const QPointF at = point_position(index);
    double x = at.x() + 10;
    double y = at.y() - box_height - 5;
    // The box normally sits to the upper right of the point. It moves to the left side if it would
    // cross the right edge, and below the point if it would cross the top: with the point at y 40
    // and a box 50 px high, y would be -15 and becomes 50.
    if (x + box_width > width()) x = at.x() - box_width - 10;
    if (y < 0) y = at.y() + 10;
    return {x, y, box_width, box_height};
}

// Draws from back to front: grid, dates, shaded area, line, dots, then the read-out, so later
// parts cover earlier ones. Fewer than two points draw nothing, as they make no line.
void ValueChart::paintEvent(QPaintEvent*) {
    if (points_.size() < 2) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plot_area();
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);

    // Grid, labelled at the left.
    const std::vector<std::string> labels = grid_labels();
    const double fractions[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const double y = area.bottom() - fractions[i] * area.height();
        painter.setPen(QPen(QColor(theme::BORDER), 1, Qt::DashLine));
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(QColor(theme::TEXT_MUTED));
        // A box 16 px high centred on the grid line, so the label is level with it and ends 6 px
        // before the plot.
        painter.drawText(QRectF(0, y - 8, CHART_LEFT - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromStdString(labels[i]));
    }
    // Dates under the first, middle and last points.
    const int last = static_cast<int>(points_.size()) - 1;
    // For five points these are the indexes 0, 2 and 4. A date that can't be parsed leaves its
    // place blank.
    for (const int index : {0, static_cast<int>(points_.size()) / 2, last}) {
        const auto date = parse_history_date(history_text(points_[static_cast<std::size_t>(index)], "imported_at"));
        const QPointF at = point_position(index);
        painter.setPen(QColor(theme::TEXT_MUTED));
        painter.drawText(QRectF(at.x() - 30, area.bottom() + 4, 60, 20), Qt::AlignCenter,
                         date ? QString::fromStdString(chart_date_text(*date)) : QString());
    }
    // Area, line and points.
    QPainterPath line;
    for (int i = 0; i <= last; ++i) {
        if (i == 0) line.moveTo(point_position(i));
        else line.lineTo(point_position(i));
    }
    // The area is the line carried down to the baseline below the last point, back to below the
    // first and closed. It is a copy, because the line itself is stroked later without those
    // edges.
    QPainterPath fill = line;
    fill.lineTo(point_position(last).x(), area.bottom());
    fill.lineTo(point_position(0).x(), area.bottom());
    fill.closeSubpath();
    QColor shade(theme::ACCENT);
    shade.setAlpha(30);
    painter.fillPath(fill, shade);
    painter.setPen(QPen(QColor(theme::ACCENT), 2));
    // With a brush set, drawPath would also fill the open line; the brush for the dots is set only
    // afterwards.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
    painter.setPen(QPen(QColor(theme::ACCENT), 1));
    painter.setBrush(QColor(theme::ACCENT));
    for (int i = 0; i <= last; ++i) {
        const double radius = i == hovered_ ? 6 : 4;
        painter.drawEllipse(point_position(i), radius, radius);
    }
    if (hovered_ < 0) return;
    // The read-out, then the line through the point over it.
    const QRectF box = readout_rect(hovered_);
    painter.setPen(QPen(QColor(theme::BORDER), 1));
    painter.setBrush(QColor(theme::PRIMARY));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(QColor(theme::TEXT));
    QStringList lines;
    for (const std::string& text : readout_lines(hovered_)) lines << QString::fromStdString(text);
    painter.drawText(box.adjusted(8, 6, -8, -6), Qt::AlignLeft | Qt::AlignTop, lines.join('\n'));
    const double x = point_position(hovered_).x();
    painter.setPen(QPen(QColor(theme::TEXT_MUTED), 1, Qt::DotLine));
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
}

// Picks the point nearest in horizontal distance, whatever the pointer's height, so the whole
// widget reacts. At equal distance the earlier point stays: with points at x 65 and 165 and the
// pointer at 115, index 0 wins. A repaint is asked for only when the index changes, as move events
// come in quick succession. With fewer than two points the result is -1, in line with paintEvent
// drawing nothing.
void ValueChart::mouseMoveEvent(QMouseEvent* event) {
    int nearest = -1;
    if (points_.size() >= 2) {
        double best = 0;
        for (int i = 0; i < static_cast<int>(points_.size()); ++i) {
            const double distance = std::abs(point_position(i).x() - event->position().x());
            if (nearest < 0 || distance < best) {
                nearest = i;
                best = distance;
            }
        }
    }
    if (nearest != hovered_) {
        hovered_ = nearest;
        update();
    }
}

void ValueChart::leaveEvent(QEvent*) {
    if (hovered_ == -1) return;
    hovered_ = -1;
    update();
}

// ---- ImportRow -------------------------------------------------------------------------------

void HistoryRowHeader::mousePressEvent(QMouseEvent* event) {
    QFrame::mousePressEvent(event);
    emit pressed();
}

// Builds the header from the entry and an empty, hidden details part; nothing is requested until
// the row is opened. The entry is kept because its id is needed then. The client and the load
// counter belong to the caller and must last as long as the row can start loads.
ImportRow::ImportRow(Json entry, QuillaneClient* client, JobCount& loads, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), client_(client), loads_(loads) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header_ = new HistoryRowHeader;
    header_->setObjectName("importRowHeader");
    header_->setCursor(Qt::PointingHandCursor);
    // Makes the frame repaint when the pointer enters or leaves it, which the ":hover" rule below
    // depends on.
    header_->setAttribute(Qt::WA_Hover);
    // The card's inner space of 8 by 12 px is its layout's margins.
    header_->setStyleSheet(QString("QFrame#importRowHeader { background: %1; border: 1px solid %2; border-radius: 4px; "
                                   "} QFrame#importRowHeader:hover { background: %3; }")
                               .arg(theme::PRIMARY, theme::BORDER, theme::HOVER));
    auto* card = new QHBoxLayout(header_);
    card->setContentsMargins(12, 8, 12, 8);
    card->setSpacing(8);
    arrow_ = history_label(QString::fromUtf8("\u25b6"), QString("color: %1; font-size: 10px;").arg(theme::TEXT_MUTED));
    arrow_->setFixedWidth(14);
    card->addWidget(arrow_);
    card->addWidget(history_label(QString::fromStdString(entry_date_text(entry_.value("imported_at", Json()))),
                                  QString("color: %1; font-size: 13px; font-weight: 500;").arg(theme::TEXT)));
    card->addWidget(
        history_label(QString::fromStdString(format_thousands(history_count(entry_, "item_count")) + " items"),
                      QString("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED)));
    // The total is a fallback for a missing estimate only: an estimated value of 0 is a value and
    // is shown. With neither number the label is left out.
    std::optional<double> value = history_number(entry_, "estimated_value");
    if (!value) value = history_number(entry_, "total_value");
    if (value) {
        card->addWidget(history_label(QString::fromStdString(format_ped(*value) + " PED"),
                                      QString("color: %1; font-size: 12px;").arg(theme::TEXT)));
    }
    if (const auto unknown = history_number(entry_, "unknown_value"); unknown && *unknown > 0) {
        card->addWidget(history_label(QString::fromStdString("(+" + format_ped(*unknown) + " unknown)"),
                                      QString("color: %1; font-size: 11px;").arg(theme::TEXT_MUTED)));
    }
    card->addStretch();
    // A summary that is missing, null or not an object yields no counts, since history_count reads
    // 0 from it. Counts of 0 are skipped below, so 3 added and 1 removed show just "+3" and "-1".
    const Json summary = entry_.value("summary", Json::object());
    const struct {
        const char* key;
        const char* sign;
        const char* color;
    } counts[] = {{"added", "+", theme::DIFF_ADDED},
                  {"updated", "~", theme::DIFF_CHANGED},
                  {"removed", "-", theme::DIFF_REMOVED}};
    for (const auto& count : counts) {
        const std::int64_t number = history_count(summary, count.key);
        if (number <= 0) continue;
        card->addWidget(
            history_label(QString("%1%2").arg(count.sign).arg(number),
                          QString("color: %1; font-size: 11px; font-weight: 600; padding: 0 3px;").arg(count.color)));
    }
    connect(header_, &HistoryRowHeader::pressed, this, [this] { toggle_expand(); });
    layout->addWidget(header_);

    details_ = new QWidget;
    details_->setObjectName("importRowDetails");
    details_->setStyleSheet("QWidget#importRowDetails { background: transparent; }");
    auto* detail_layout = new QVBoxLayout(details_);
    detail_layout->setContentsMargins(20, 4, 0, 8);
    detail_status_ = history_label("Loading...", QString("color: %1; font-size: 12px;").arg(theme::TEXT_MUTED));
    detail_layout->addWidget(detail_status_);
    table_ = new QTreeWidget;
    table_->setRootIsDecorated(false);
    table_->setAlternatingRowColors(true);
    table_->setUniformRowHeights(true);
    table_->setHeaderLabels({"Status", "Item", "Old Qty", "New Qty", "Container"});
    table_->header()->setStretchLastSection(false);
    // The call without an index sets every column, so the item column's own mode has to come after
    // it. The header labels come earlier still, as they create the columns.
    table_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    table_->setMinimumHeight(120);
    table_->setMaximumHeight(250);
    table_->setStyleSheet(QString("QTreeWidget { background: %1; alternate-background-color: %2; border: 1px solid "
                                  "%3; border-radius: 4px; } QTreeWidget::item { min-height: 20px; }")
                              .arg(theme::PRIMARY, theme::TABLE_ROW_ALT, theme::BORDER));
    table_->hide();
    detail_layout->addWidget(table_);
    details_->hide();
    layout->addWidget(details_);
}

// Texts of the header's labels in the order they were added, the arrow first. Labels left out for
// lack of a value are missing here too, so positions after the item count vary.
QStringList ImportRow::header_texts() const {
    QStringList texts;
    for (const QLabel* label : header_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        texts << label->text();
    return texts;
}

// Opening loads the changes unless they are loaded or on their way. Closing doesn't stop a load:
// its result still fills the hidden details, and opening again shows them without a second
// request.
void ImportRow::toggle_expand() {
    expanded_ = !expanded_;
    arrow_->setText(QString::fromUtf8(expanded_ ? "\u25bc" : "\u25b6"));
    details_->setVisible(expanded_);
    if (expanded_ && !loaded_ && !loading_) load_deltas();
}

void ImportRow::load_deltas() {
    const std::optional<double> id = history_number(entry_, "id");
    // Returns before loading_ or loaded_ is set, so each later opening comes through here again
    // and shows the same text.
    if (!id) {
        detail_status_->setText("No import ID.");
        detail_status_->show();
        return;
    }
    detail_status_->setText("Loading...");
    detail_status_->show();
    table_->hide();
    loading_ = true;
    struct DeltaResult {
        std::optional<Json> deltas;
        std::string error;
    };
    QuillaneClient* client = client_;
    // The work captures only copies (the client pointer, the id and the counter's token) and never
    // this; the row is touched in the second lambda alone. The token lives as long as the work's
    // lambda does. A missing answer, one that isn't an array and an exception all end as an error
    // text with no deltas.
    run_gui_job<DeltaResult>(
        WorkKind::Service, "inv-history-deltas", this,
        [client, import_id = static_cast<std::int64_t>(*id), token = loads_.hold()] {
            DeltaResult result;
            try {
                result.deltas = client->get_import_deltas(import_id);
                if (!result.deltas || !result.deltas->is_array()) {
                    result.deltas.reset();
                    result.error = "Failed to load details.";
                }
            } catch (const std::exception& error) {
                history_log().error("DeltaLoader error: {}", error.what());
                result.error = error.what();
            }
            return result;
        },
        [this](DeltaResult result) { on_deltas_loaded(std::move(result.deltas), std::move(result.error)); },
        loads_.posting());
}

// Every early return leaves the status text visible and the table hidden, as load_deltas set them;
// only a list with at least one change swaps the two.
void ImportRow::on_deltas_loaded(std::optional<Json> deltas, std::string error) {
    loading_ = false;
    loaded_ = true;  // a failed load is not repeated
    if (!error.empty() || !deltas) {
        detail_status_->setText(error.empty() ? QStringLiteral("Failed to load.") : QString::fromStdString(error));
        return;
    }
    if (deltas->empty()) {
        detail_status_->setText("No changes recorded.");
        return;
    }
    // Sorts pointers, so no record is copied; they point into deltas, which lives until this
    // method returns. Names compare byte by byte, so "Zinc" comes before "apple", records without
    // a name come first, and equal names keep the order they arrived in.
    std::vector<const Json*> sorted;
    for (const Json& delta : *deltas) sorted.push_back(&delta);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Json* a, const Json* b) {
        return history_text(*a, "item_name") < history_text(*b, "item_name");
    });
    table_->clear();
    for (const Json* delta : sorted) {
        auto* row = new QTreeWidgetItem;
        const std::string type = history_text(*delta, "delta_type");
        if (type == "added") {
            row->setText(0, "Added");
            row->setForeground(0, QColor(theme::DIFF_ADDED));
        } else if (type == "changed") {
            row->setText(0, "Changed");
            row->setForeground(0, QColor(theme::DIFF_CHANGED));
        } else if (type == "removed") {
            row->setText(0, "Removed");
            row->setForeground(0, QColor(theme::DIFF_REMOVED));
        } else {
            // An unknown type is shown as it came, in the normal text colour, instead of being
            // dropped.
            row->setText(0, QString::fromStdString(type));
            row->setForeground(0, QColor(theme::TEXT));
        }
        row->setText(1, QString::fromStdString(history_text(*delta, "item_name")));
        for (const auto& [column, key] : {std::pair{2, "old_quantity"}, std::pair{3, "new_quantity"}}) {
            const std::optional<double> quantity = history_number(*delta, key);
            QString text = QStringLiteral("-");
            // Whole numbers print without a decimal point, so 12.0 becomes "12", while 2.5 goes to
            // value_text. The limit stays just below 2^53 (about 9.007e15), up to which a double
            // holds every whole number exactly, and keeps infinities away from the cast. An absent
            // quantity stays "-".
            if (quantity && std::trunc(*quantity) == *quantity && std::fabs(*quantity) < 9e15)
                text = QString::number(static_cast<qint64>(*quantity));
            else if (quantity) text = QString::fromStdString(value_text(delta->at(key)));
            row->setText(column, text);
        }
        row->setText(4, QString::fromStdString(history_text(*delta, "container")));
        table_->addTopLevelItem(row);
    }
    detail_status_->hide();
    table_->show();
}

// ---- InventoryHistoryDialog ------------------------------------------------------------------

InventoryHistoryDialog::InventoryHistoryDialog(QuillaneClient& client, QWidget* parent)
    : QDialog(parent), client_(client) {
    setWindowTitle("Import History");
    setMinimumSize(600, 450);
    resize(700, 560);
    setObjectName("inventoryHistoryDialog");
    setStyleSheet(QString("QDialog#inventoryHistoryDialog { background: %1; }").arg(theme::SECONDARY));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);

    auto* title_row = new QHBoxLayout;
    title_row->addWidget(
        history_label("Import History", QString("color: %1; font-size: 16px; font-weight: bold;").arg(theme::TEXT)));
    title_row->addStretch();
    auto* close = new QPushButton("Close");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    title_row->addWidget(close);
    layout->addLayout(title_row);

    chart_ = new ValueChart;
    chart_->hide();
    layout->addWidget(chart_);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(4);
    for (std::size_t i = 0; i < history_filters().size(); ++i) {
        auto* button = new QPushButton(history_filters()[i].label);
        button->setFixedHeight(26);
        button->setCursor(Qt::PointingHandCursor);
        // The index is captured by value, so each button keeps its own position in
        // history_filters(); filter_buttons_ follows the same order, which style_filters relies
        // on.
        connect(button, &QPushButton::clicked, this, [this, i] { select_filter(static_cast<int>(i)); });
        filter_buttons_.push_back(button);
        filters->addWidget(button);
    }
    filters->addStretch();
    layout->addLayout(filters);
    style_filters();

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet("QScrollArea { background: transparent; }");
    auto* list = new QWidget;
    list->setObjectName("historyList");
    list->setStyleSheet("QWidget#historyList { background: transparent; }");
    list_layout_ = new QVBoxLayout(list);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(6);
    status_ = history_label("Loading...", QString("color: %1; font-size: 14px; padding: 20px;").arg(theme::TEXT_MUTED));
    status_->setAlignment(Qt::AlignCenter);
    list_layout_->addWidget(status_);
    // This stretch has to stay the last item of the list layout: it keeps the rows at the top, and
    // add_rows inserts just before it.
    list_layout_->addStretch();
    scroll_->setWidget(list);
    layout->addWidget(scroll_, 1);

    more_button_ = new QPushButton("Load More");
    more_button_->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 6px "
                                        "16px; font-size: 12px; border-radius: 4px; } QPushButton:hover { background: "
                                        "%4; color: %5; }")
                                    .arg(theme::PRIMARY, theme::TEXT_MUTED, theme::BORDER, theme::HOVER, theme::TEXT));
    more_button_->hide();
    connect(more_button_, &QPushButton::clicked, this, [this] { load_more(); });
    layout->addWidget(more_button_, 0, Qt::AlignHCenter);

    // Comes last because it writes to status_ and its result needs the chart, the list layout and
    // the button built above.
    load_initial();
}

InventoryHistoryDialog::~InventoryHistoryDialog() = default;

// Gives running loads a chance to end before the dialog finishes: up to a second for the list and
// then up to another for the details, about two at worst. The calling thread is held meanwhile. If
// a wait runs out, the dialog closes all the same.
void InventoryHistoryDialog::done(int result) {
    if (list_loads_.running() > 0) list_loads_.wait_for(HISTORY_CLOSE_WAIT);
    if (detail_loads_.running() > 0) detail_loads_.wait_for(HISTORY_CLOSE_WAIT);
    QDialog::done(result);
}

void InventoryHistoryDialog::style_filters() {
    for (std::size_t i = 0; i < filter_buttons_.size(); ++i)
        filter_buttons_[i]->setStyleSheet(filter_style(static_cast<int>(i) == active_));
}

// Picking the active filter again does nothing, so it doesn't reload. The generation goes up
// before load_initial, which captures the new value; an answer still due for the old period then
// no longer matches and can't add rows to the new list.
void InventoryHistoryDialog::select_filter(int index) {
    if (index == active_ || index < 0 || index >= static_cast<int>(history_filters().size())) return;
    active_ = index;
    style_filters();
    ++generation_;
    // Rows go at once; a detail load still running finishes and its result is dropped.
    for (ImportRow* row : rows_) {
        list_layout_->removeWidget(row);
        // Deletion is left to the event loop, while the row leaves the layout at once. rows_ is
        // cleared right after, so no pointer to a doomed row is kept.
        row->deleteLater();
    }
    rows_.clear();
    entries_.clear();
    more_ = false;
    more_button_->hide();
    chart_->hide();
    load_initial();
}

void InventoryHistoryDialog::load_initial() {
    status_->setText("Loading...");
    status_->show();
    start_list_load(true);
}

void InventoryHistoryDialog::load_more() {
    more_button_->setEnabled(false);
    more_button_->setText("Loading...");
    start_list_load(false);
}

// Runs both kinds of list request. The offset is the number of entries held, so entries_ must
// match what was loaded: after two full pages it is twice HISTORY_PAGE_SIZE. Filter, offset and
// generation are read here, before the job starts, so later changes to the members don't reach it.
void InventoryHistoryDialog::start_list_load(bool first_page) {
    // The period's start is taken afresh for every request.
    const std::optional<std::string> since =
        since_iso(history_filters()[static_cast<std::size_t>(active_)].period, WallClock::now());
    const auto offset = first_page ? std::int64_t{0} : static_cast<std::int64_t>(entries_.size());
    QuillaneClient* client = &client_;
    const std::uint64_t generation = generation_;
    run_gui_job<ListResult>(
        WorkKind::Service, "inv-history", this,
        [client, since, offset, first_page, token = list_loads_.hold()] {
            ListResult result;
            try {
                result.entries = history_list_or_none(client->get_import_history(HISTORY_PAGE_SIZE, offset, since));
                if (result.entries->is_null()) {
                    result.entries.reset();
                    result.error = "Failed to load history.";
                    return result;
                }
                // Points are fetched with the first page only. An answer that is no list just
                // leaves the chart out, but an exception here fails the whole load and drops the
                // entries already fetched.
                if (first_page) result.points = history_list_or_none(client->get_value_history(since));
            } catch (const std::exception& error) {
                history_log().error("HistoryLoader error: {}", error.what());
                result.entries.reset();
                result.error = error.what();
            }
            return result;
        },
        [this, generation, first_page](ListResult result) {
            if (first_page) on_initial_loaded(generation, std::move(result));
            else on_more_loaded(generation, std::move(result));
        },
        list_loads_.posting());
}

// The generation is checked before any widget is touched. The chart needs two points and is judged
// apart from the rows, so it can be visible while the list says there are no imports.
void InventoryHistoryDialog::on_initial_loaded(std::uint64_t generation, ListResult result) {
    if (generation != generation_) return;
    if (!result.error.empty() || !result.entries) {
        status_->setText(QString::fromStdString(result.error.empty() ? "Failed to load history." : result.error));
        status_->show();
        chart_->hide();
        return;
    }
    status_->hide();
    if (result.points && result.points->is_array() && result.points->size() >= 2) {
        chart_->set_points(std::vector<Json>(result.points->begin(), result.points->end()));
        chart_->show();
    }
    if (result.entries->empty()) {
        status_->setText("No imports yet.");
        status_->show();
        return;
    }
    add_rows(*result.entries);
    // A full page is the only hint that more may follow. If the history ends exactly at a page's
    // end, the button still appears, and the empty answer to it makes on_more_loaded hide it.
    more_ = result.entries->size() >= static_cast<std::size_t>(HISTORY_PAGE_SIZE);
    more_button_->setVisible(more_);
}

void InventoryHistoryDialog::on_more_loaded(std::uint64_t generation, ListResult result) {
    if (generation != generation_) return;
    more_button_->setEnabled(true);
    more_button_->setText("Load More");
    // A failed page leaves rows, entries and button as they are, so pressing again asks for the
    // same offset.
    if (!result.error.empty() || !result.entries) return;
    if (result.entries->empty()) {
        more_ = false;
        more_button_->hide();
        return;
    }
    add_rows(*result.entries);
    if (result.entries->size() < static_cast<std::size_t>(HISTORY_PAGE_SIZE)) {
        more_ = false;
        more_button_->hide();
    }
}

// Entries and rows grow together, one of each per record: entries_ gives the next offset and rows_
// is what select_filter removes. All rows share detail_loads_, so done() can wait for their loads
// in one call.
void InventoryHistoryDialog::add_rows(const Json& entries) {
    for (const Json& entry : entries) {
        entries_.push_back(entry);
        auto* row = new ImportRow(entry, &client_, detail_loads_);
        // Before the closing stretch.
        list_layout_->insertWidget(list_layout_->count() - 1, row);
        rows_.push_back(row);
    }
}

// exec() returns only once the dialog has closed, so the dialog can live on the stack here. The
// client is held by reference and must outlast the call.
void run_inventory_history_dialog(QuillaneClient& client, QWidget* parent) {
    InventoryHistoryDialog dialog(client, parent);
    dialog.exec();
}

}  // namespace quillane
