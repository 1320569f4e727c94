/*
 * Builds the detail panels for a single tool or a single encounter as captions and figures in a
 * grid, with tables below for an encounter. stat_row writes each pair and marks the caption, and
 * value_in later finds a figure by that mark, so both depend on the same two-column layout.
 * tool_detail_for picks the view class for a tool, whose constructor first calls build_frame and
 * then fills the grid from the stored aggregate. The figures are written once at construction;
 * only the event log of an encounter is filled in afterwards, through a loading note and then the
 * actions.
 */
#include "ui/hunt/dashboard_detail_views.h"

#include <cmath>
#include <utility>

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include "hunt/combat_action_log.h"
#include "hunt/text_case.h"
#include "ui/hunt/hunt_view_texts.h"

namespace quillane {

namespace {

// 12,345 for a whole number; the value is brought to the nearest one first.
QString grouped(double value) {
    // Halves are rounded away from zero, so -1234.5 becomes -1235 and is shown as "-1,235".
    const long long whole = std::llround(value);
    // The sign is left off while the commas go in; counted as a character, it would turn -123 into
    // "-,123".
    QString digits = QString::number(whole < 0 ? -whole : whole);
    // Works from the right, so an insertion does not shift the places still to come: 1234567 gets
    // a comma at 4 and then at 1, giving "1,234,567". Three digits or fewer get none.
    for (int i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, ',');
    return whole < 0 ? "-" + digits : digits;
}

QString fixed(double value, int decimals) { return QString::fromStdString(hunt_view::fixed(value, decimals)); }

// Reads a shown figure back by its caption: it finds the caption's row in its grid and takes the
// label in column 1. An unknown caption gives an empty string.
QString value_in(const QWidget* view, const QString& label) {
    for (const QLabel* candidate : view->findChildren<QLabel*>()) {
        // The property set by stat_row tells a caption from any other label that happens to have
        // the same text.
        if (candidate->text() != label || !candidate->property("statLabel").toBool()) continue;
        auto* grid = qobject_cast<QGridLayout*>(candidate->parentWidget()->layout());
        if (!grid) continue;
        const int index = grid->indexOf(const_cast<QLabel*>(candidate));
        if (index < 0) continue;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        if (auto* item = grid->itemAtPosition(row, 1))
            if (auto* value = qobject_cast<QLabel*>(item->widget())) return value->text();
    }
    return {};
}

QTableWidget* read_only_table(const QStringList& headers, int stretch_column, int max_height, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(stretch_column, QHeaderView::Stretch);
    table->setMaximumHeight(max_height);
    return table;
}

// The cells are given in column order. Filling by row number relies on the table's sorting being
// off, which is the default; otherwise the row could move between two cells.
void append_row(QTableWidget* table, const QStringList& cells) {
    const int row = table->rowCount();
    table->insertRow(row);
    for (int column = 0; column < cells.size(); ++column)
        table->setItem(row, column, new QTableWidgetItem(cells[column]));
}

// Gives the time of day as the time point itself counts it, with no time zone applied. Fractions
// are cut, not rounded: 3723.9 seconds into a day gives "01:02:03".
QString clock_text(HuntTime time) {
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::seconds>(time - day));
    return QString("%1:%2:%3")
        .arg(clock.hours().count(), 2, 10, QChar('0'))
        .arg(clock.minutes().count(), 2, 10, QChar('0'))
        .arg(clock.seconds().count(), 2, 10, QChar('0'));
}

}  // namespace

void stat_row(QGridLayout* layout, int row, const QString& label, const QString& value) {
    auto* name = new QLabel(label);
    name->setProperty("statLabel", true);
    name->setStyleSheet("color: #b8b8b8;");
    auto* figure = new QLabel(value);
    figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Adding the labels to the grid makes them children of the widget that carries it. value_in
    // depends on this when it goes from the caption's parent to the layout.
    layout->addWidget(name, row, 0);
    layout->addWidget(figure, row, 1);
}

ToolDetailView::ToolDetailView(std::string tool_name, ToolAggregate figures, QWidget* parent)
    : QWidget(parent), tool_name_(std::move(tool_name)), aggregate_(figures) {}

QString ToolDetailView::value_of(const QString& label) const { return value_in(this, label); }

// To be called once for each view, from the derived constructor, since a widget holds a single
// layout. The returned grid is still empty, yet the edit button already sits below it, so rows
// added later appear above the button.
QGridLayout* ToolDetailView::build_frame(bool compact) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(6);
    auto* grid_host = new QWidget(this);
    auto* grid = new QGridLayout(grid_host);
    grid->setContentsMargins(0, 0, 0, 0);
    if (compact) {
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(3);
    }
    layout->addWidget(grid_host);
    layout->addWidget(make_edit_button(), 0, Qt::AlignLeft);
    layout->addStretch(1);
    return grid;
}

QPushButton* ToolDetailView::make_edit_button() {
    auto* button = new QPushButton("Edit overrides", this);
    connect(button, &QPushButton::clicked, this,
            [this] { emit edit_override_requested(QString::fromStdString(tool_name_)); });
    return button;
}

WeaponToolDetailView::WeaponToolDetailView(std::string tool_name, ToolAggregate figures, QWidget* parent)
    : ToolDetailView(std::move(tool_name), figures, parent) {
    QGridLayout* grid = build_frame(true);
    const ToolAggregate& a = aggregate();
    stat_row(grid, 0, "Shots", grouped(static_cast<double>(a.shots)));
    stat_row(grid, 1, "Damage", grouped(a.damage));
    stat_row(grid, 2, "Crits", grouped(static_cast<double>(a.crits)));
    stat_row(grid, 3, "Avg dmg/shot", fixed(a.avg_damage, 2));
    // The rate is printed without scaling, so it has to arrive as a percentage: 12.5 shows as
    // "12.5%", whereas 0.125 would show as "0.1%".
    stat_row(grid, 4, "Crit rate", fixed(a.crit_rate, 1) + "%");
    stat_row(grid, 5, "Encounters used", grouped(static_cast<double>(a.encounters)));
}

HealingDetailView::HealingDetailView(std::string tool_name, ToolAggregate figures, QWidget* parent)
    : ToolDetailView(std::move(tool_name), figures, parent) {
    QGridLayout* grid = build_frame(true);
    const ToolAggregate& a = aggregate();
    // Healing tools use the same aggregate fields as weapons: shots counts the uses, and damage
    // and avg_damage hold the amounts healed.
    stat_row(grid, 0, "Uses", grouped(static_cast<double>(a.shots)));
    stat_row(grid, 1, "Total heal", grouped(a.damage));
    stat_row(grid, 2, "Avg heal/use", fixed(a.avg_damage, 2));
    stat_row(grid, 3, "Encounters used", QString::number(a.encounters));
}

ArmorDetailView::ArmorDetailView(std::string tool_name, ToolAggregate figures, QWidget* parent)
    : ToolDetailView(std::move(tool_name), figures, parent) {
    QGridLayout* grid = build_frame(false);
    stat_row(grid, 0, "Encounters worn", QString::number(aggregate().encounters));
}

UtilityDetailView::UtilityDetailView(std::string tool_name, ToolAggregate figures, QWidget* parent)
    : ToolDetailView(std::move(tool_name), figures, parent) {
    QGridLayout* grid = build_frame(false);
    stat_row(grid, 0, "Uses", QString::number(aggregate().shots));
    stat_row(grid, 1, "Encounters used", QString::number(aggregate().encounters));
}

// The item type is tried before the category, as it is the more specific of the two. A type
// containing "medical" gives the healing view even when the category is "offense". A tool that
// matches nothing, or has neither value, gets the utility view.
ToolDetailView* tool_detail_for(const std::string& tool_name, const ToolAggregate& figures,
                                const std::optional<std::string>& category, const std::optional<std::string>& item_type,
                                QWidget* parent) {
    // A missing type becomes an empty string, in which none of the words is found, so the category
    // decides. The lower case makes the word search ignore capitals; the category has to match
    // exactly.
    const std::string type = item_type ? to_lower(*item_type) : std::string();
    const auto has = [&](const char* word) { return type.find(word) != std::string::npos; };
    if (has("armor")) return new ArmorDetailView(tool_name, figures, parent);
    if (has("medical") || has("fap") || has("stimulant")) return new HealingDetailView(tool_name, figures, parent);
    if (category == "offense") return new WeaponToolDetailView(tool_name, figures, parent);
    if (category == "defense") return new ArmorDetailView(tool_name, figures, parent);
    return new UtilityDetailView(tool_name, figures, parent);
}

EncounterDetailView::EncounterDetailView(const MobEncounter& e, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(6);
    auto* scroll = new QScrollArea(this);
    // The content takes the width of the panel, and scrolling starts once it needs more room than
    // there is.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* grid_host = new QWidget(content);
    auto* grid = new QGridLayout(grid_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    // The cost is held in hundredths of a PED: 250 shows as "2.50 PED", and with a loot of 5.00
    // the multiplier is "2.00x".
    const double cost_ped = e.cost / 100.0;
    QString duration = "-";
    // Without an end there is no duration to show, and the dash stays. This view does not tick, so
    // an open encounter is not measured against the present time. 12.5 seconds round to "13s".
    if (e.end_time) duration = QString::number(std::llround(seconds_between(e.start_time, *e.end_time))) + "s";
    stat_row(grid, 0, "Damage dealt", grouped(e.damage_dealt));
    stat_row(grid, 1, "Damage taken", grouped(e.damage_taken));
    stat_row(grid, 2, "Shots fired", grouped(static_cast<double>(e.shots_fired)));
    stat_row(grid, 3, "Duration", duration);
    stat_row(grid, 4, "Cost", fixed(cost_ped, 2) + " PED");
    // The loot that counts, as the kill's row and the Last Kill card show it: blacklisted items,
    // refining output and enhancer shrapnel are listed below but are not loot.
    const double loot_ped = e.effective_loot_ped();
    stat_row(grid, 5, "Loot TT", fixed(loot_ped, 2) + " PED");
    stat_row(grid, 6, "Multiplier", cost_ped > 0.0 ? fixed(loot_ped / cost_ped, 2) + "x" : QString("-"));
    layout->addWidget(grid_host);

    if (!e.tool_stats.empty()) {
        layout->addWidget(new QLabel("Tools used:", content));
        auto* tools = read_only_table({"Tool", "Shots", "Damage"}, 0, 140, content);
        for (const auto& [name, stats] : e.tool_stats)
            append_row(tools, {QString::fromStdString(name), QString::number(stats.shots_fired),
                               QString::number(std::llround(stats.damage_dealt))});
        layout->addWidget(tools);
    }
    // An empty, hidden container holds the place of the event log between the tools and the loot,
    // so a log that arrives later appears there without the rest being rebuilt.
    event_log_ = new QWidget(content);
    auto* event_layout = new QVBoxLayout(event_log_);
    event_layout->setContentsMargins(0, 0, 0, 0);
    event_layout->setSpacing(6);
    event_log_->hide();
    layout->addWidget(event_log_);
    if (!e.loot_items.empty()) {
        layout->addWidget(new QLabel("Loot items:", content));
        auto* loot = read_only_table({"Item", "Qty", "TT"}, 0, 160, content);
        for (const auto& item : e.loot_items)
            append_row(loot, {QString::fromStdString(item.item_name), QString::number(item.quantity),
                              fixed(item.value_ped, 2)});
        layout->addWidget(loot);
    }
    layout->addStretch(1);
    // The content gets its layout and children before it is handed over; the scroll area owns it
    // from here on.
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

QString EncounterDetailView::value_of(const QString& label) const { return value_in(this, label); }

void EncounterDetailView::show_event_log_loading() {
    // Only direct children may be listed here. Deleting a widget deletes its own children too, so
    // a full recursive list would have the inner parts of the table deleted twice. The container's
    // layout is not a widget and stays, dropping the items of the deleted widgets by itself.
    qDeleteAll(event_log_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    event_log_->layout()->addWidget(new QLabel("Loading the event log...", event_log_));
    event_log_->show();
}

// Replaces whatever the container shows, be it the loading note or an earlier log. With no actions
// the section disappears together with its heading.
void EncounterDetailView::set_event_log(const std::vector<CombatAction>& actions) {
    qDeleteAll(event_log_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    event_log_->setVisible(!actions.empty());
    if (actions.empty()) return;
    event_log_->layout()->addWidget(new QLabel("Event log:", event_log_));
    // The panel beside the dashboard is narrow: the time, the event and its amount keep their
    // cells whole and the tool's name takes what is left.
    auto* events = read_only_table({"Time", "Event", "Amount", "Tool"}, 3, 260, event_log_);
    // The helper sets a mode only for the stretching column 3; the three before it are set here.
    for (int column = 0; column < 3; ++column)
        events->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    for (const auto& action : actions) {
        // A default-constructed timestamp means that no time is known, and its cell stays blank
        // instead of showing midnight.
        const QString time = action.timestamp == HuntTime{} ? QString() : clock_text(action.timestamp);
        // Actions of the "pre_encounter" phase are marked in front of their type, so that they
        // stand out from those of the encounter itself.
        const QString type =
            (action.phase == "pre_encounter" ? "[pre] " : "") + QString::fromStdString(action.event_type);
        append_row(events,
                   {time, type, fixed(action.amount, 1), QString::fromStdString(action.tool_name.value_or(""))});
    }
    event_log_->layout()->addWidget(events);
}

}  // namespace quillane
