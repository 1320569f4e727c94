/*
 * Keeps per-item totals of encounter loot, values them and writes them into a table. Encounters
 * pass through LootGroups::add, which adds or takes back their loot; show_groups then sorts the
 * groups, asks the MarkupBook for each one's value and source, and compares the result with the
 * cells already there. A markup edit goes to the resolver, then to the book, and is then announced
 * by a signal, after which the owner has the rows valued again. mu_total reads what show_groups
 * stored in the cells, so its sum is that of the rows last shown.
 */
#include "ui/hunt/hunt_loot_table.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>

#include "core/json_field.h"
#include "core/utf8_text.h"
#include "gui_base/column_titles.h"
#include "ui/hunt/hunt_view_texts.h"
#include "ui/hunt/table_columns.h"

namespace quillane {

namespace {

// The item data slot of an MU cell that holds the value before rounding: show_groups writes it,
// mu_total reads it.
constexpr int MU_VALUE_ROLE = Qt::UserRole + 1;

// Lowers the whole text and raises its first character, so "custom" becomes "Custom". The
// character is cut by UTF-8 length, not as one byte, so a letter of several bytes stays whole.
// first is a view into lower, which must not change while it is used.
std::string source_title(const std::string& source) {
    const std::string lower = utf8_lower(source);
    const std::string_view first = utf8_prefix(lower, 1);
    return utf8_upper(first) + lower.substr(first.size());
}

// The number columns, which widen to their cells.
constexpr std::array<hunt_loot::Column, 3> NUMBER_COLUMNS{hunt_loot::Column::QUANTITY, hunt_loot::Column::TT,
                                                          hunt_loot::Column::MU};

// Tells show_groups which texts are worth measuring; the name and source columns are not widened
// to their cells.
bool number_column(int column) {
    return std::any_of(NUMBER_COLUMNS.begin(), NUMBER_COLUMNS.end(),
                       [column](hunt_loot::Column c) { return column_index(c) == column; });
}

// Sums of many additions and take-backs leave crumbs of a float behind.
double settled(double value) { return std::abs(value) < 1e-9 ? 0.0 : value; }

}  // namespace

// The ITEM cell must stay the exact group name: make_context_menu reads it back as the key under
// which a markup is set or removed.
constexpr TableColumns<hunt_loot::Column, hunt_loot::Row> hunt_loot::COLUMNS{{
    {Column::ITEM, "Item", [](const Row& r) { return r.group.name; }},
    {Column::QUANTITY, "Qty", [](const Row& r) { return std::to_string(r.group.quantity); }},
    {Column::TT, "TT (PED)", [](const Row& r) { return hunt_view::fixed(r.group.tt, 2); }},
    {Column::MU, "MU (PED)", [](const Row& r) { return hunt_view::fixed(r.mu, 2); }},
    {Column::SOURCE, "MU Source", [](const Row& r) { return source_title(r.source); }},
}};
// The titles are set by position in this list, but the cells are written at column_index of the
// enum value, so the two orders have to agree.
static_assert(columns_in_order(hunt_loot::COLUMNS));

// Taking an encounter back cancels its loot exactly when it is given the same copy that was added.
// A correction that turns an encounter into a merged one therefore works by itself: the old copy
// is subtracted and the new one adds nothing.
void LootGroups::add(const MobEncounter& encounter, int sign) {
    if (encounter.outcome == "merged") return;  // counted in the encounter it was merged into
    for (const EncounterLootItem& item : encounter.loot_items) {
        if (!counts_as_loot(item)) continue;
        // Makes a zeroed group for a new name; a known name keeps its group and its place among
        // ties.
        auto [it, inserted] = groups_.try_emplace(item.item_name);
        Group& group = it->second;
        if (inserted) {
            group.name = item.item_name;
            // Numbers are not handed out again when a group goes. An item whose last loot is taken
            // back and then added again, as replace_encounter may do, counts as seen later than
            // before.
            group.first_seen = next_seen_++;
        }
        group.quantity += sign * item.quantity;
        // Adding 0.1 and 0.2 and then taking both back leaves a remainder of the order of 1e-17,
        // which becomes 0.0 here, so that groups worth nothing tie and sort by first occurrence.
        group.tt = settled(group.tt + sign * item.value_ped);
        group.items += sign;
        // The count of loot items decides, not the quantity, which may be 0 for an item still
        // present. An item taken back without having been added makes a group with a count of -1,
        // which goes at once. The erase comes last because group refers into the erased entry.
        if (group.items <= 0) groups_.erase(it);
    }
}

void LootGroups::clear() {
    groups_.clear();
    next_seen_ = 0;
}

// The pointers lead into the map's own entries: they survive further insertions, but not the
// removal of their group or a clear, so the list is for use at once.
std::vector<const LootGroups::Group*> LootGroups::sorted() const {
    std::vector<const Group*> list;
    list.reserve(groups_.size());
    for (const auto& [name, group] : groups_) list.push_back(&group);
    std::sort(list.begin(), list.end(), [](const Group* a, const Group* b) {
        // first_seen differs between groups, so no two compare equal and the order does not depend
        // on the map's iteration: two groups at 1.50, first seen as 0 and 3, show 0 first each
        // time.
        return a->tt != b->tt ? a->tt > b->tt : a->first_seen < b->first_seen;
    });
    return list;
}

// Replaces the whole book, so markups absent from the rows are forgotten. A row without a name or
// a value is skipped, and of two rows with the same name the later one counts.
void MarkupBook::take(const std::vector<Json>& rows) {
    custom_.clear();
    for (const Json& row : rows) {
        const auto name = json_field<std::string>(row, "item_name");
        const auto value = json_field<double>(row, "markup_value");
        if (!name || !value) continue;
        const auto type = json_field<std::string>(row, "markup_type");
        custom_[*name] = MarkupResult{*value, type && !type->empty() ? *type : "percentage", "custom"};
    }
}

// Without a resolver even the custom markups in the book are passed over. With one, the book goes
// before the resolver's caches, and the returned "custom" is what makes show_groups colour the
// row.
std::pair<double, std::string> MarkupBook::value(const std::string& item_name, double tt) {
    if (!resolver_) return {tt, "default"};
    if (const auto it = custom_.find(item_name); it != custom_.end()) return {it->second.compute(tt), "custom"};
    const MarkupResult markup = resolver_->resolve_from_caches(item_name);
    return {markup.compute(tt), markup.source};
}

// The book is not owned, and both loot tables of the page can share one.
HuntLootTable::HuntLootTable(MarkupBook* book, NumberPrompter prompter, QWidget* parent)
    : QTableWidget(0, static_cast<int>(hunt_loot::COLUMNS.size()), parent),
      book_(book),
      prompter_(std::move(prompter)) {
    setHorizontalHeaderLabels(column_titles(hunt_loot::COLUMNS));
    fit_columns_to_titles(horizontalHeader(), column_index(hunt_loot::Column::ITEM));
    setMinimumHeight(110);
    verticalHeader()->setVisible(false);
    // Cells cannot be edited by hand, so a name read back from a row is the one show_groups wrote.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMaximumHeight(180);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (QMenu* menu = make_context_menu(position)) {
            // For a scroll area the requested position is relative to the viewport, below the
            // header, so the viewport has to map it to the screen.
            menu->exec(viewport()->mapToGlobal(position));
            menu->deleteLater();
        }
    });
}

void HuntLootTable::rebuild(const std::vector<EncounterPtr>& encounters) {
    groups_.clear();
    for (const EncounterPtr& encounter : encounters)
        if (encounter) groups_.add(*encounter);
    show_groups();
    // show_groups measures only when it has a reason to; after a wholesale change the columns are
    // measured regardless, so that needed_width_ describes the new rows.
    widen_number_columns();
}

void HuntLootTable::take_groups(LootGroups groups) {
    groups_ = std::move(groups);
    show_groups();
    widen_number_columns();
}

void HuntLootTable::add_encounter(const MobEncounter& encounter) {
    groups_.add(encounter);
    show_groups();
}

// before must be the copy whose loot is in the groups now. The rows are shown once, after both
// steps, so the state in between is not drawn.
void HuntLootTable::replace_encounter(const MobEncounter& before, const MobEncounter& after) {
    groups_.add(before, -1);
    groups_.add(after);
    show_groups();
}

// The column widths and the widest texts seen are kept, so the next hunt starts with columns as
// wide as this one left them.
void HuntLootTable::clear_groups() {
    groups_.clear();
    setRowCount(0);
}

// Rows go by rank, not by item: row 0 is whichever group is worth most now. When two groups swap
// places, the cells of both rows are rewritten, colour and stored value included.
void HuntLootTable::show_groups() {
    // The number columns are measured again only when a text written here is wider than any they
    // held, or a column is narrower than its cells last needed: a kill costs the cells it changed,
    // not a measure of every row.
    bool wider = false;
    const QFontMetrics metrics = fontMetrics();
    const auto measure = [&](int column, const QString& text) {
        if (!number_column(column)) return;
        const int advance = metrics.horizontalAdvance(text);
        int& widest = widest_text_[static_cast<std::size_t>(column)];
        if (advance <= widest) return;
        widest = advance;
        wider = true;
    };
    const std::vector<const LootGroups::Group*> sorted = groups_.sorted();
    const int rows = static_cast<int>(sorted.size());
    // Shrinking deletes the cells of the dropped rows; growing leaves new rows without cells,
    // which the loop below creates.
    if (rowCount() != rows) setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        const LootGroups::Group& group = *sorted[static_cast<std::size_t>(row)];
        const auto [mu, source] =
            book_ ? book_->value(group.name, group.tt) : std::pair{group.tt, std::string("default")};
        const bool custom = source == "custom";
        const QColor colour = custom ? QColor(CUSTOM_MARKUP_COLOR) : QColor();
        for (const auto& entry : hunt_loot::COLUMNS) {
            const int column = column_index(entry.column);
            const QString text = QString::fromStdString(entry.cell({group, mu, source}));
            QTableWidgetItem* cell = item(row, column);
            if (!cell) {
                cell = new QTableWidgetItem(text);
                if (custom) cell->setForeground(colour);
                setItem(row, column, cell);
                measure(column, text);
            } else {
                // Only what changed is written: an unchanged row keeps its cells as they are.
                if (cell->text() != text) {
                    cell->setText(text);
                    measure(column, text);
                }
                // A cell without a colour of its own has no data in this role. An empty value puts
                // it back to the palette's colour, which matters when a row passes from a custom
                // item to another.
                const bool coloured = cell->data(Qt::ForegroundRole).isValid();
                if (custom && (!coloured || cell->foreground().color() != colour)) cell->setForeground(colour);
                else if (!custom && coloured) cell->setData(Qt::ForegroundRole, QVariant());
            }
            // The total adds the values as valued, not as rounded for the cell.
            if (entry.column == hunt_loot::Column::MU) {
                // A value that is not finite is stored as none, and mu_total then goes by the
                // cell's text.
                const QVariant valued = std::isfinite(mu) ? QVariant(mu) : QVariant();
                if (cell->data(MU_VALUE_ROLE) != valued) cell->setData(MU_VALUE_ROLE, valued);
            }
        }
    }
    for (const hunt_loot::Column column : NUMBER_COLUMNS)
        if (horizontalHeader()->sectionSize(column_index(column)) < needed_width_[static_cast<std::size_t>(column)])
            wider = true;
    if (wider) widen_number_columns();
}

void HuntLootTable::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    // Widths in the old font cannot be compared with those in the new one; from 0, the next text
    // written counts as wider and brings a new measure.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) widest_text_.fill(0);
}

void HuntLootTable::widen_number_columns() {
    // A long hunt's quantities and values outgrow the columns' first widths (a quantity of seven
    // digits was cut): each number column widens to its widest cell as the view measures it (it
    // measures up to its resize precision of rows, more than a table of one row per item name
    // holds), never narrower than the user or its title made it.
    QHeaderView* header = horizontalHeader();
    for (const hunt_loot::Column column : NUMBER_COLUMNS) {
        const int needed = sizeHintForColumn(column_index(column));
        // Recorded even when the column is wide enough, as show_groups compares against it. A
        // column at 60 pixels that needs 74 goes to 74; one that needs 50 stays at 60.
        needed_width_[static_cast<std::size_t>(column)] = needed;
        if (needed > header->sectionSize(column_index(column))) header->resizeSection(column_index(column), needed);
    }
}

double HuntLootTable::mu_total() const {
    double total = 0.0;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem* cell = item(row, column_index(hunt_loot::Column::MU));
        if (!cell) continue;
        if (const QVariant valued = cell->data(MU_VALUE_ROLE); valued.isValid()) {
            total += valued.toDouble();
            continue;
        }
        // Without a stored value the shown text is parsed, and text that is no number adds
        // nothing.
        bool number = false;
        const double value = cell->text().toDouble(&number);
        if (number) total += value;
    }
    return total;
}

QMenu* HuntLootTable::make_context_menu(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    if (!index.isValid()) return nullptr;
    const QTableWidgetItem* cell = item(index.row(), column_index(hunt_loot::Column::ITEM));
    if (!cell) return nullptr;
    // The entries keep the name, not the row: an encounter may end while the menu is open and move
    // the item to another row.
    const QString name = cell->text();
    auto* menu = new QMenu(this);
    connect(menu->addAction("Set Custom Markup..."), &QAction::triggered, this,
            [this, name] { set_custom_markup(name); });
    connect(menu->addAction("Remove Custom Markup"), &QAction::triggered, this,
            [this, name] { remove_custom_markup(name); });
    return menu;
}

void HuntLootTable::set_custom_markup(const QString& item_name) {
    MarkupResolver* markups = resolver();
    // Past this check book_ is not null either, since resolver() gives null without a book.
    if (!markups) return;
    const std::string name = item_name.toStdString();
    // The user's own action, answered by a modal prompt: the one read of the current markup is
    // part of opening it.
    const MarkupResult current = markups->resolve(name);
    // An edit keeps the kind of markup the item has now; it decides the label, the lower limit and
    // the stored type.
    const bool percentage = current.markup_type == "percentage";
    NumberPrompt prompt{
        .title = "Set Custom Markup",
        .label = percentage ? QString("Markup for '%1' (%, min 100):").arg(item_name)
                            : QString("Markup for '%1' (+PED, min 0):").arg(item_name),
        .minimum = percentage ? 100.0 : 0.0,
        .maximum = 10'000'000.0,
        .decimals = 2,
    };
    // The current value may lie outside the prompt's range: a percentage of 95 opens the prompt at
    // 100.
    prompt.value = std::clamp(current.markup_value, prompt.minimum, prompt.maximum);
    const std::optional<double> value = prompter_ ? prompter_(this, prompt) : ask_number(this, prompt);
    if (!value) return;
    const std::string type = percentage ? "percentage" : "absolute";
    // The store is written before the signal, because the page answers the signal with a new read
    // of the store as well as a valuation from the book.
    markups->set_custom_markup(name, *value, type);
    // As the resolver stores it: a percentage is at least 100, an absolute markup at least 0.
    book_->set(name, MarkupResult{std::max(*value, percentage ? 100.0 : 0.0), type, "custom"});
    emit markup_changed();
}

// Without its entry in the book, the item is valued from the resolver's caches at the next
// show_groups.
void HuntLootTable::remove_custom_markup(const QString& item_name) {
    MarkupResolver* markups = resolver();
    if (!markups) return;
    markups->remove_custom_markup(item_name.toStdString());
    book_->remove(item_name.toStdString());
    emit markup_changed();
}

}  // namespace quillane
