/*
 * Builds a lure's table of catchable fish and keeps its rows in step with two inputs, the fish
 * list and the slider's time range. Both paths meet in rebuild_rows: set_fish runs it when a list
 * arrives, on_range_changed when the slider moves. Each run computes the rows anew from the whole
 * list, so no earlier filtering carries over. The constructor has to create the slider, label,
 * button and table before it first calls on_range_changed, which uses all four.
 */
#include "ui/wiki/kit/catchable_fish_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "data/wiki_formatters.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "gui_base/theme.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/kit/day_cycle_slider.h"

namespace quillane {

namespace {

ColumnDef fish_column(const std::string& key, const std::string& header, std::optional<std::string> width = {}) {
    ColumnDef column;
    column.key = key;
    column.header = header;
    column.width = std::move(width);
    column.format = [](const Json& raw) { return wiki::fmt_str(raw); };
    return column;
}

std::vector<ColumnDef> fish_columns() {
    ColumnDef name = fish_column("name", "Fish", "180px");
    name.main = true;
    ColumnDef depth;
    depth.key = "min_depth";
    depth.header = "Min Depth";
    // The unit goes only on a JSON number; a missing depth, or one stored as text such as "12",
    // reads "-".
    depth.format = [](const Json& raw) {
        const auto text = wiki::plain_number_text(raw);
        return raw.is_number() && text ? *text + " m" : std::string("-");
    };
    ColumnDef time = fish_column("time_of_day", "Time of Day");
    time.searchable = false;
    // Sorts by the numeric start of the period, not by the text shown. A fish without a numeric
    // start gets -1, which puts it below one that starts at 0.
    time.sort_value = [](const Json& record) {
        const Json start = wiki::deep_get(record, {"time_of_day_start"});
        return start.is_number() ? start : Json(-1);
    };
    return {name,
            fish_column("biome", "Water Type"),
            fish_column("planet", "Planet", "110px"),
            fish_column("family", "Family"),
            depth,
            fish_column("difficulty", "Difficulty"),
            fish_column("rarity", "Rarity"),
            time};
}

QString time_text(const DayCycleSlider::Value& value) { return QString::fromStdString(wiki::fmt_time(value)); }

}  // namespace

CatchableFishTable::CatchableFishTable(const Json& lure, DataClient* data_client, Navigate on_navigate, QWidget* parent)
    : QWidget(parent), lure_(wiki::lure_traits(lure)), on_navigate_(std::move(on_navigate)) {
    setObjectName(QStringLiteral("catchableFishTable"));
    setStyleSheet(QStringLiteral("#catchableFishTable { background: transparent; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("timeOfDayBox"));
    box->setStyleSheet(QStringLiteral("#timeOfDayBox { background: %1; border: 1px solid %2; border-radius: 6px; }")
                           .arg(theme::SECONDARY, theme::BORDER));
    auto* box_layout = new QVBoxLayout(box);
    box_layout->setContentsMargins(10, 8, 10, 10);
    box_layout->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Time of Day"), box);
    title->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600; font-size: 12px; background: transparent;").arg(theme::TEXT));
    state_label_ = new QLabel(box);
    state_label_->setObjectName(QStringLiteral("timeOfDayState"));
    reset_button_ = new QPushButton(QStringLiteral("Reset"), box);
    reset_button_->setCursor(Qt::PointingHandCursor);
    reset_button_->setStyleSheet(day_header_button_style());
    reset_button_->hide();
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(state_label_);
    header->addWidget(reset_button_);
    box_layout->addLayout(header);
    slider_ = new DayCycleSlider(0.0, 1.0, true, false, box);
    box_layout->addWidget(slider_);
    column->addWidget(box);

    FancyTableOptions options;
    options.row_height = 26;
    options.sortable = true;
    options.searchable = true;
    options.max_visible_rows = 14;
    options.show_toolbar = false;
    options.compact_threshold = 99;
    options.empty_message = QString::fromUtf8(EMPTY_TEXT);
    // The name returned here has to match the key in row_class_backgrounds below, or the row loses
    // its tint. A flag that is missing or not a boolean counts as not required.
    options.row_class = [](const Json& row) -> std::optional<std::string> {
        const Json required = wiki::deep_get(row, {"required"});
        if (required.is_boolean() && required.get<bool>()) return std::string("required");
        return std::nullopt;
    };
    options.row_class_backgrounds = {{"required", QColor(74, 158, 255, 30)}};
    table_ = new FancyTable(fish_columns(), std::move(options), this);
    column->addWidget(table_);
    // Height the table does not use stays below it.
    column->addStretch(1);

    connect(slider_, &DayCycleSlider::range_changed, this, [this] { on_range_changed(); });
    connect(reset_button_, &QPushButton::clicked, this, [this] { slider_->set_values(0.0, 1.0); });
    connect(table_, &FancyTable::row_activated, this, [this](const Json& row, int) {
        if (!on_navigate_) return;
        const Json fish = wiki::deep_get(row, {"fish"});
        const Json name = wiki::deep_get(fish, {"Name"});
        // The reference is read from the fish object nested in the row. A name that is not a
        // string is sent as empty, while the Id goes out as found.
        on_navigate_(
            Json{{"Name", name.is_string() ? name : Json("")}, {"Type", "Fish"}, {"Id", wiki::deep_get(fish, {"Id"})}});
    });
    // Building the slider emits no signal, so the label and rows get their first state from this
    // direct call.
    on_range_changed();

    if (data_client != nullptr) {
        // data_client is captured as a bare pointer, so it has to outlive the fetch.
        run_gui_job<JsonPtr>(
            WorkKind::Service, "catchable-fish-fetch", this, [data_client] { return data_client->get_fish(); },
            [this](JsonPtr list) { set_fish(std::move(list)); });
    }
}

void CatchableFishTable::set_fish(std::shared_ptr<const Json> fish_list) {
    // Anything but a list (a failed fetch's null too) lists nothing.
    fish_ = fish_list && fish_list->is_array() ? std::move(fish_list) : std::make_shared<const Json>(Json::array());
    // Set for a failed fetch as well, so it tells that an answer came, not that there are fish.
    fish_loaded_ = true;
    rebuild_rows();
}

void CatchableFishTable::on_range_changed() {
    const auto [start, end] = slider_->values();
    // Only the exact full day, 0.0 to 1.0, counts as unfiltered; 0.25 to 1.0, or a missing end,
    // shows the range and the Reset button.
    const bool narrowing = !(start == 0.0 && end == 1.0);
    reset_button_->setVisible(narrowing);
    if (narrowing) {
        state_label_->setText(time_text(start) + QStringLiteral("\u2013") + time_text(end));
        state_label_->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(theme::TEXT));
    } else {
        state_label_->setText(QStringLiteral("All times"));
        state_label_->setStyleSheet(
            QStringLiteral("color: %1; font-style: italic; font-size: 12px; background: transparent;")
                .arg(theme::TEXT_MUTED));
    }
    rebuild_rows();
}

void CatchableFishTable::rebuild_rows() {
    const auto [start, end] = slider_->values();
    // fish_ is null until the first set_fish, and a range change can come earlier; the empty array
    // covers that time.
    static const Json none = Json::array();
    // A missing end widens the range to that side of the day. A start after the end, such as 0.75
    // to 0.25, is passed on unswapped.
    rows_ = wiki::catchable_fish_rows(fish_ ? *fish_ : none, lure_, start.value_or(0.0), end.value_or(1.0));
    table_->set_data(rows_);
}

}  // namespace quillane
