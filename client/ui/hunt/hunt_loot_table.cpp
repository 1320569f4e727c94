#include "ui/hunt/hunt_loot_table.h"

#include <cmath>

#include <QHeaderView>
#include <QMenu>

#include "core/json_field.h"
#include "hunt/hunt_statistics.h"
#include "hunt/markup_resolver.h"
#include "ui/hunt/hunt_view_texts.h"
#include "ui/hunt/table_columns.h"

namespace quillane {

namespace {

constexpr int MU_VALUE_ROLE = Qt::UserRole + 1;

QString source_title(const std::string& source) {
    QString text = QString::fromStdString(source).toLower();
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

}  // namespace

HuntLootTable::HuntLootTable(MarkupResolver* resolver, NumberPrompter prompter, QWidget* parent)
    : QTableWidget(0, 5, parent), resolver_(resolver), prompter_(std::move(prompter)) {
    setHorizontalHeaderLabels({"Item", "Qty", "TT (PED)", "MU (PED)", "MU Source"});
    fit_columns_to_titles(horizontalHeader(), LOOT_COL_ITEM);
    setMinimumHeight(110);
    verticalHeader()->setVisible(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMaximumHeight(180);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (QMenu* menu = make_context_menu(position)) {
            menu->exec(viewport()->mapToGlobal(position));
            menu->deleteLater();
        }
    });
}

void HuntLootTable::rebuild(const std::vector<EncounterPtr>& encounters) {
    const Json groups = aggregate_loot(encounters, resolver_);
    setUpdatesEnabled(false);
    setRowCount(0);
    setRowCount(static_cast<int>(groups.size()));
    int row = 0;
    for (const Json& group : groups) {
        const std::string source = json_field<std::string>(group, "markup_source").value_or("default");
        const double mu_value = json_field<double>(group, "mu_value").value_or(0.0);
        const QStringList cells{
            QString::fromStdString(json_field<std::string>(group, "item_name").value_or("")),
            QString::number(json_field<std::int64_t>(group, "total_quantity", Fraction::Truncate).value_or(0)),
            QString::fromStdString(hunt_view::fixed(json_field<double>(group, "tt_value").value_or(0.0), 2)),
            QString::fromStdString(hunt_view::fixed(mu_value, 2)), source_title(source)};
        const bool custom = json_field<bool>(group, "is_custom").value_or(false);
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (custom) item->setForeground(QColor(CUSTOM_MARKUP_COLOR));
            // The total adds the values as valued, not as rounded for the cell.
            if (column == LOOT_COL_MU && std::isfinite(mu_value)) item->setData(MU_VALUE_ROLE, mu_value);
            setItem(row, column, item);
        }
        ++row;
    }
    widen_number_columns();
    setUpdatesEnabled(true);
}

void HuntLootTable::widen_number_columns() {
    // A long hunt's quantities and values outgrow the columns' first widths (a quantity of seven
    // digits was cut): each number column widens to its widest cell as the view measures it (it
    // measures up to its resize precision of rows, more than a table of one row per item name
    // holds), never narrower than the user or its title made it.
    QHeaderView* header = horizontalHeader();
    for (int column : {LOOT_COL_QTY, LOOT_COL_TT, LOOT_COL_MU}) {
        const int needed = sizeHintForColumn(column);
        if (needed > header->sectionSize(column)) header->resizeSection(column, needed);
    }
}

double HuntLootTable::mu_total() const {
    double total = 0.0;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* cell = item(row, LOOT_COL_MU);
        if (!cell) continue;
        if (const QVariant valued = cell->data(MU_VALUE_ROLE); valued.isValid()) {
            total += valued.toDouble();
            continue;
        }
        bool number = false;
        const double value = cell->text().toDouble(&number);
        if (number) total += value;
    }
    return total;
}

QMenu* HuntLootTable::make_context_menu(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) return nullptr;
    const QTableWidgetItem* cell = item(index.row(), LOOT_COL_ITEM);
    if (!cell) return nullptr;
    const QString name = cell->text();
    auto* menu = new QMenu(this);
    connect(menu->addAction("Set Custom Markup..."), &QAction::triggered, this,
            [this, name] { set_custom_markup(name); });
    connect(menu->addAction("Remove Custom Markup"), &QAction::triggered, this,
            [this, name] { remove_custom_markup(name); });
    return menu;
}

void HuntLootTable::set_custom_markup(const QString& item_name) {
    if (!resolver_) return;
    const std::string name = item_name.toStdString();
    const MarkupResult current = resolver_->resolve(name);
    const bool percentage = current.markup_type == "percentage";
    NumberPrompt prompt{
        .title = "Set Custom Markup",
        .label = percentage ? QString("Markup for '%1' (%, min 100):").arg(item_name)
                            : QString("Markup for '%1' (+PED, min 0):").arg(item_name),
        .minimum = percentage ? 100.0 : 0.0,
        .maximum = 10'000'000.0,
        .decimals = 2,
    };
    prompt.value = std::clamp(current.markup_value, prompt.minimum, prompt.maximum);
    const std::optional<double> value = prompter_ ? prompter_(this, prompt) : ask_number(this, prompt);
    if (!value) return;
    resolver_->set_custom_markup(name, *value, percentage ? "percentage" : "absolute");
    emit markup_changed();
}

void HuntLootTable::remove_custom_markup(const QString& item_name) {
    if (!resolver_) return;
    resolver_->remove_custom_markup(item_name.toStdString());
    emit markup_changed();
}

}  // namespace quillane
