/*
 * Builds the form that edits one graph's settings and turns its controls back into JSON. The
 * constructor fills each control from the given config, with a default where a field yields no
 * value, and keeps pointers to the controls as the only state. The source combo picks which page
 * of the stack is shown, so the two must stay in the same order. The browse, file and colour
 * pickers write their choice into the text boxes, and get_result() reads the controls back, taking
 * source fields from the chosen kind alone. The config passed in is never modified.
 */
#include "overlay/grids/graph_config_dialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/json_field.h"
#include "overlay/grids/event_explorer_dialog.h"
#include "overlay/grids/graph_data.h"
#include "overlay/grids/slot_size_fields.h"

namespace quillane {
namespace {

// The #primary rules match by object name, which the constructor gives to the OK button. Qt style
// sheets also cascade to child widgets, so the boxes and labels need no styling of their own; a
// widget that sets its own sheet, as the swatches do, overrides only the properties it names.
constexpr const char* GRAPH_DIALOG_STYLE = R"(
QDialog { background: #1a1a2e; }
QGroupBox { color: #00ccff; border: 1px solid #333355; border-radius: 4px; margin-top: 8px; padding-top: 6px;
            font-size: 11px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; top: 2px; }
QLabel { color: #cccccc; font-size: 11px; }
QLineEdit, QSpinBox, QDoubleSpinBox, QComboBox { background: #252535; color: #e0e0e0; border: 1px solid #555;
            border-radius: 4px; padding: 3px 6px; font-size: 11px; }
QCheckBox { color: #cccccc; font-size: 11px; }
QCheckBox::indicator { width: 14px; height: 14px; }
QPushButton { background: #333350; color: #e0e0e0; border: 1px solid #555; border-radius: 4px; padding: 4px 14px;
              font-size: 11px; }
QPushButton:hover { background: #404060; }
QPushButton:pressed { background: #252540; }
QPushButton#primary { background: #305090; border-color: #4070b0; }
QPushButton#primary:hover { background: #3a60a8; }
)";

// Display names and stored keys, in the combo boxes' order.
constexpr std::pair<const char*, const char*> GRAPH_CHART_TYPES[] = {{"Line", "line"},
                                                                     {"Bar (Vertical)", "bar_v"},
                                                                     {"Bar (Horizontal)", "bar_h"},
                                                                     {"Returns", "returns"},
                                                                     {"Pie", "pie"}};
// The order must match the order in which the constructor adds the pages, because the combo index
// is used directly as the page index: event is 0, file 1, websocket 2 and http 3.
constexpr std::pair<const char*, const char*> GRAPH_SOURCE_KINDS[] = {
    {"EventBus Event", "event"}, {"File", "file"}, {"WebSocket", "websocket"}, {"HTTP API", "http"}};

// Finds the combo index for a stored key: "bar_h" in the chart types gives 2. An unknown key gives
// 0, so the combo falls back to its first entry, and that entry's key is what get_result() then
// returns.
template <std::size_t N>
int graph_choice_index(const std::pair<const char*, const char*> (&choices)[N], const std::string& key) {
    for (std::size_t i = 0; i < N; ++i)
        if (key == choices[i].second) return static_cast<int>(i);
    return 0;
}

// Runs on every keystroke, so half-typed text is normal here. On the way to "#00ff88", "#00f"
// already parses as a short form and paints #0000ff, while "#00ff8" does not parse and changes
// nothing. The style sheet receives the parsed colour's name and not the typed text, so stray
// input cannot break the sheet.
void graph_recolour_swatch(QPushButton* swatch, const QString& text) {
    const QColor colour(text.trimmed());
    if (!colour.isValid()) return;  // the swatch keeps its last valid colour
    swatch->setStyleSheet(QString("background: %1; border: 1px solid #666;").arg(colour.name()));
}

// An emptied box yields the default, so the result never holds an empty colour. The fallbacks
// get_result() passes are the same ones the constructor shows for a colour with no stored value;
// change them together.
QString graph_colour_or(const QLineEdit* box, const char* fallback) {
    return box->text().isEmpty() ? QString(fallback) : box->text();
}

}  // namespace

// The text box holds the value and the swatch only mirrors it: the picker writes into the box, and
// the box's textChanged signal repaints the swatch. Both widgets belong to the given parent, but
// the caller still has to put them into a layout.
GraphColourRow GraphConfigDialog::colour_row(QWidget* parent, const QString& text) {
    GraphColourRow row;
    row.text = new QLineEdit(text, parent);
    row.text->setFixedWidth(90);
    row.swatch = new QPushButton(parent);
    row.swatch->setFixedSize(26, 26);
    row.swatch->setCursor(Qt::PointingHandCursor);
    // Painted by hand once, because the box received its text before textChanged was connected and
    // no signal will come for it.
    graph_recolour_swatch(row.swatch, text);
    QLineEdit* box = row.text;
    QPushButton* swatch = row.swatch;
    connect(box, &QLineEdit::textChanged, this, [swatch](const QString& t) { graph_recolour_swatch(swatch, t); });
    connect(swatch, &QPushButton::clicked, this, [this, box] {
        QColor start(box->text().trimmed());
        // Text that is not a colour would give the picker no starting point, so it opens on the
        // default line colour.
        if (!start.isValid()) start = QColor("#00ff88");
        const QColor chosen = QColorDialog::getColor(start, this, QStringLiteral("Choose colour"));
        // A cancelled picker returns an invalid colour, which leaves the typed text alone.
        if (chosen.isValid()) box->setText(chosen.name());
    });
    return row;
}

// Ranges are set before values and signals are connected after the first fill, so loading triggers
// no handlers. The event bus may be null, in which case there is no Browse button and the event
// name has to be typed.
GraphConfigDialog::GraphConfigDialog(const Json& config, QWidget* parent, EventBus* event_bus,
                                     const GridSlotHints& hints, int widget_max_cols, int widget_max_rows)
    : QDialog(parent), bus_(event_bus) {
    setWindowTitle(QStringLiteral("Configure Graph"));
    setMinimumWidth(380);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setStyleSheet(GRAPH_DIALOG_STYLE);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(8);
    outer->setContentsMargins(14, 14, 14, 14);
    // The fallback applies only when no string can be read. A stored empty string stays empty in
    // the box, so an empty title shows blank here and becomes "Graph" in get_result().
    auto text_of = [](const Json& record, const char* key, const char* fallback) {
        return QString::fromStdString(json_field<std::string>(record, key).value_or(fallback));
    };
    const Json source = json_field<Json>(config, "data_source").value_or(Json::object());
    const GraphSourceSettings stored = graph_source_settings(source);

    auto* type_group = new QGroupBox(QStringLiteral("Chart Type"), this);
    auto* type_form = new QFormLayout(type_group);
    chart_type_ = new QComboBox(type_group);
    // The label is the item's text and the stored key its data. get_result() reads the data, so
    // labels can be reworded without changing saved configs.
    for (const auto& [name, key] : GRAPH_CHART_TYPES) chart_type_->addItem(name, key);
    chart_type_->setCurrentIndex(
        graph_choice_index(GRAPH_CHART_TYPES, json_field<std::string>(config, "chart_type").value_or("line")));
    type_form->addRow(QStringLiteral("Type:"), chart_type_);
    outer->addWidget(type_group);

    auto* source_group = new QGroupBox(QStringLiteral("Data Source"), this);
    auto* source_layout = new QVBoxLayout(source_group);
    auto* kind_form = new QFormLayout();
    source_kind_ = new QComboBox(source_group);
    for (const auto& [name, key] : GRAPH_SOURCE_KINDS) source_kind_->addItem(name, key);
    source_kind_->setCurrentIndex(graph_choice_index(GRAPH_SOURCE_KINDS, stored.type));
    kind_form->addRow(QStringLiteral("Source:"), source_kind_);
    source_layout->addLayout(kind_form);
    pages_ = new QStackedWidget(source_group);
    source_layout->addWidget(pages_);
    // One stored field fills both the event and the websocket page, and one stored URL both the
    // websocket and the HTTP page. After loading, the boxes are independent: an edit on one page
    // does not reach the other.
    const QString field = text_of(source, "field", "");
    const QString url = text_of(source, "url", "");

    auto* event_page = new QWidget(pages_);
    auto* event_form = new QFormLayout(event_page);
    auto* event_row = new QHBoxLayout();
    event_ = new QLineEdit(text_of(source, "event", ""), event_page);
    event_row->addWidget(event_);
    // This test is what keeps browse() from running without a bus, since its button is connected
    // only here.
    if (bus_) {
        browse_ = new QPushButton(QString::fromUtf8("Browse…"), event_page);
        browse_->setFixedWidth(70);
        event_row->addWidget(browse_);
        connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
    }
    event_form->addRow(QStringLiteral("Event:"), event_row);
    event_field_ = new QLineEdit(field, event_page);
    event_field_->setPlaceholderText(
        QStringLiteral("key of a key-value payload or field of a record (blank: the raw payload)"));
    event_form->addRow(QStringLiteral("Field:"), event_field_);
    pages_->addWidget(event_page);

    auto* file_page = new QWidget(pages_);
    auto* file_form = new QFormLayout(file_page);
    auto* file_row = new QHBoxLayout();
    file_path_ = new QLineEdit(text_of(source, "path", ""), file_page);
    file_path_->setPlaceholderText(QStringLiteral("Path to CSV or JSON lines file"));
    auto* file_button = new QPushButton(QString::fromUtf8("…"), file_page);
    file_button->setFixedWidth(28);
    file_button->setStyleSheet(QStringLiteral("padding: 4px 2px;"));  // the dialog's 14 px would hide the "…"
    connect(file_button, &QPushButton::clicked, this, [this] { choose_file(); });
    file_row->addWidget(file_path_);
    file_row->addWidget(file_button);
    file_form->addRow(QStringLiteral("File:"), file_row);
    // The column may be stored as a number or as a string. A string is shown as it is, because
    // dump() would add quotes; a number 3 shows as 3, and a missing column as 0.
    const Json column = json_field<Json>(source, "column").value_or(0);
    file_column_ = new QLineEdit(QString::fromStdString(column.is_string() ? column.get<std::string>() : column.dump()),
                                 file_page);
    file_column_->setPlaceholderText(QStringLiteral("Column index (CSV) or JSON key"));
    file_form->addRow(QStringLiteral("Column/Key:"), file_column_);
    file_interval_ = new QSpinBox(file_page);
    // The range has to come first: a new spin box stops at 99, so a stored 2000 would be clamped
    // to 99. The upper limit is one hour. A stored interval below the minimum shows as the minimum
    // and is returned that way.
    file_interval_->setRange(GRAPH_FILE_MIN_INTERVAL_MS, 3'600'000);
    file_interval_->setSuffix(QStringLiteral(" ms"));
    file_interval_->setValue(
        json_field<int>(source, "interval_ms", Fraction::Truncate).value_or(GRAPH_FILE_INTERVAL_MS));
    file_form->addRow(QStringLiteral("Poll interval:"), file_interval_);
    pages_->addWidget(file_page);

    auto* ws_page = new QWidget(pages_);
    auto* ws_form = new QFormLayout(ws_page);
    ws_url_ = new QLineEdit(url, ws_page);
    ws_url_->setPlaceholderText(QStringLiteral("ws://host:port/path"));
    ws_form->addRow(QStringLiteral("URL:"), ws_url_);
    ws_field_ = new QLineEdit(field, ws_page);
    ws_field_->setPlaceholderText(QString::fromUtf8("JSON field name — blank = raw value"));
    ws_form->addRow(QStringLiteral("Field:"), ws_field_);
    pages_->addWidget(ws_page);

    auto* http_page = new QWidget(pages_);
    auto* http_form = new QFormLayout(http_page);
    http_url_ = new QLineEdit(url, http_page);
    http_url_->setPlaceholderText(QStringLiteral("https://api.example.com/v1/price"));
    http_form->addRow(QStringLiteral("URL:"), http_url_);
    http_path_ = new QLineEdit(text_of(source, "json_path", ""), http_page);
    http_path_->setPlaceholderText(QStringLiteral("dot.path.to.value  (e.g. data.price)"));
    http_form->addRow(QStringLiteral("JSON path:"), http_path_);
    http_interval_ = new QSpinBox(http_page);
    http_interval_->setRange(GRAPH_HTTP_MIN_INTERVAL_MS, 3'600'000);
    http_interval_->setSuffix(QStringLiteral(" ms"));
    // Reads the same stored key as the file page, but with its own default and minimum, so the two
    // pages can start with different values.
    http_interval_->setValue(
        json_field<int>(source, "interval_ms", Fraction::Truncate).value_or(GRAPH_HTTP_INTERVAL_MS));
    http_form->addRow(QStringLiteral("Poll interval:"), http_interval_);
    pages_->addWidget(http_page);
    // The combo's index was set before the connection below existed, so the first page has to be
    // matched by hand.
    pages_->setCurrentIndex(source_kind_->currentIndex());
    connect(source_kind_, &QComboBox::currentIndexChanged, pages_, &QStackedWidget::setCurrentIndex);
    outer->addWidget(source_group);

    auto* display = new QGroupBox(QStringLiteral("Display"), this);
    auto* display_form = new QFormLayout(display);
    title_ = new QLineEdit(text_of(config, "title", "Graph"), display);
    display_form->addRow(QStringLiteral("Title:"), title_);
    max_points_ = new QSpinBox(display);
    max_points_->setRange(GRAPH_MIN_POINTS, 500);
    // The spin box clamps this to its range, so a larger capacity is shown, and returned, as 500.
    max_points_->setValue(graph_capacity(config));
    display_form->addRow(QStringLiteral("Max points:"), max_points_);
    line_colour_ = colour_row(display, text_of(config, "line_color", "#00ff88"));
    auto* line_row = new QHBoxLayout();
    line_row->addWidget(line_colour_.text);
    line_row->addWidget(line_colour_.swatch);
    line_row->addStretch();
    display_form->addRow(QStringLiteral("Line color:"), line_row);
    fill_alpha_ = new QSpinBox(display);
    fill_alpha_->setRange(0, 255);
    // Clamped to one byte of opacity: a stored 300 shows as 255.
    fill_alpha_->setValue(json_field<int>(config, "fill_alpha", Fraction::Truncate).value_or(40));
    fill_alpha_->setToolTip(QStringLiteral("Opacity of fill area under line (0 = no fill)"));
    display_form->addRow(QStringLiteral("Fill alpha (0=none):"), fill_alpha_);
    outer->addWidget(display);

    returns_ = new QGroupBox(QStringLiteral("Returns Options"), this);
    auto* returns_form = new QFormLayout(returns_);
    baseline_ = new QDoubleSpinBox(returns_);
    // Set before the value, because the default maximum of 99.99 would cut the usual 100.0. With
    // one decimal, a stored 97.26 is rounded to 97.3, and the rounded value is what get_result()
    // returns.
    baseline_->setRange(0.1, 9999.9);
    baseline_->setDecimals(1);
    baseline_->setSuffix(QStringLiteral("%"));
    baseline_->setValue(json_field<double>(config, "baseline").value_or(100.0));
    returns_form->addRow(QStringLiteral("Baseline:"), baseline_);
    positive_colour_ = colour_row(returns_, text_of(config, "positive_color", "#00cc44"));
    negative_colour_ = colour_row(returns_, text_of(config, "negative_color", "#cc2244"));
    // The rows are taken by address so that the loop lays out the member widgets themselves. The
    // first element spells out the pair type, which lets the second be a bare braced list.
    for (auto [label, row] :
         {std::pair{"Above baseline:", &positive_colour_}, {"Below baseline:", &negative_colour_}}) {
        auto* line = new QHBoxLayout();
        line->addWidget(row->text);
        line->addWidget(row->swatch);
        line->addStretch();
        returns_form->addRow(QString::fromUtf8(label), line);
    }
    candle_ = new QCheckBox(QStringLiteral("Candle mode (one bar per event)"), returns_);
    candle_->setChecked(json_field<bool>(config, "candle_mode").value_or(false));
    returns_form->addRow(candle_);
    outer->addWidget(returns_);

    // The returned box goes into the layout, while the two span fields are kept because
    // get_result() reads them.
    const SlotSizeFields size = make_slot_size_fields(this, hints, widget_max_cols, widget_max_rows);
    colspan_ = size.colspan;
    rowspan_ = size.rowspan;
    outer->addWidget(size.box);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("primary");
    // Closing the dialog builds no result; get_result() reads the controls whenever it is called.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);

    // Sets only the visibility, with no resizing, because the dialog has not been shown yet and
    // takes its size from the layout when it is.
    returns_->setVisible(chart_type_->currentData().toString() == "returns");
    connect(chart_type_, &QComboBox::currentIndexChanged, this, [this] { show_returns_options(); });
}

// Hiding the group does not shrink the window by itself. The layout is activated first so that
// adjustSize() works from the new size hint and not from the one that still counted the old
// visibility. Hidden options keep their values, so switching to another chart type and back loses
// nothing.
void GraphConfigDialog::show_returns_options() {
    returns_->setVisible(chart_type_->currentData().toString() == "returns");
    layout()->activate();
    adjustSize();
}

// Needs a non-null bus. The explorer receives the current event and field and runs modally on the
// stack, so its selections are read before it goes away.
void GraphConfigDialog::browse() {
    EventExplorerDialog explorer(bus_, event_->text().trimmed().toStdString(),
                                 event_field_->text().trimmed().toStdString(), this);
    if (explorer.exec() != QDialog::Accepted) return;
    // Event and field are taken separately: an empty selection leaves its box unchanged, so
    // choosing only an event keeps the field already typed.
    if (!explorer.selected_event.empty()) event_->setText(QString::fromStdString(explorer.selected_event));
    if (!explorer.selected_field.empty()) event_field_->setText(QString::fromStdString(explorer.selected_field));
}

void GraphConfigDialog::choose_file() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select file"), QString(),
                                                      QStringLiteral("CSV/JSON (*.csv *.json);;All (*)"));
    // A cancelled file dialog returns an empty path, which must not wipe the present one.
    if (!path.isEmpty()) file_path_->setText(path);
}

// Builds a new object and does not patch the old config, so keys not listed here are not carried
// over. The source likewise holds only the chosen kind's keys: going from file to HTTP leaves out
// the path and column.
Json GraphConfigDialog::get_result() const {
    auto trimmed = [](const QLineEdit* box) { return box->text().trimmed().toStdString(); };
    const std::string kind = source_kind_->currentData().toString().toStdString();
    Json source{{"type", kind}};
    if (kind == "event") {
        source["event"] = trimmed(event_);
        source["field"] = trimmed(event_field_);
    } else if (kind == "file") {
        source["path"] = trimmed(file_path_);
        const std::string column = trimmed(file_column_);
        // Plain digits become a numeric column index and anything else stays a string key: "3"
        // gives 3 and "007" gives 7, while "price", "-1" and an empty box stay text. Nine digits
        // at most means 999999999, which fits an int, so stoi cannot throw.
        const bool digits = !column.empty() && column.size() <= 9 &&
                            std::all_of(column.begin(), column.end(), [](char c) { return c >= '0' && c <= '9'; });
        source["column"] = digits ? Json(std::stoi(column)) : Json(column);
        source["interval_ms"] = file_interval_->value();
    } else if (kind == "websocket") {
        source["url"] = trimmed(ws_url_);
        source["field"] = trimmed(ws_field_);
    } else {
        // Takes every kind without a branch above, which today is only http; a new source kind
        // needs its own branch before this one.
        source["url"] = trimmed(http_url_);
        source["json_path"] = trimmed(http_path_);
        source["interval_ms"] = http_interval_->value();
    }
    const QString title = title_->text();
    // The returns options are written for every chart type, even while their group is hidden. The
    // slot spans sit under a key of their own, apart from the graph's settings.
    return Json{
        {"chart_type", chart_type_->currentData().toString().toStdString()},
        {"title", title.isEmpty() ? std::string("Graph") : title.toStdString()},
        {"max_points", max_points_->value()},
        {"data_source", std::move(source)},
        {"line_color", graph_colour_or(line_colour_.text, "#00ff88").toStdString()},
        {"fill_alpha", fill_alpha_->value()},
        {"positive_color", graph_colour_or(positive_colour_.text, "#00cc44").toStdString()},
        {"negative_color", graph_colour_or(negative_colour_.text, "#cc2244").toStdString()},
        {"candle_mode", candle_->isChecked()},
        {"baseline", baseline_->value()},
        {"__slot__", Json{{"colspan", colspan_->value()}, {"rowspan", rowspan_->value()}}},
    };
}

}  // namespace quillane
