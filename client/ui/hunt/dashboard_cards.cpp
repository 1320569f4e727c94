/*
 * Builds the small framed cards of a dashboard and fills them from plain data records. HuntCard
 * lays out the title and body; the cards built on it add their labels, tables and buttons once in
 * the constructor, and later setter calls only rewrite their contents. Data comes in through those
 * setters, while clicks and menu choices go out as signals carrying an item name or an encounter
 * id. The encounter card also keeps a start and an end time, so that its duration can be refreshed
 * between two setter calls.
 */
#include "ui/hunt/dashboard_cards.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ui/hunt/hunt_view_texts.h"

namespace quillane {

namespace {

// The loot toggle's arrow, the size of a tool button's own.
constexpr int LOOT_TOGGLE_ICON_SIZE = 16;

// A QLabel guesses by default whether its text is rich text. Fixing the format to plain keeps a
// name that contains markup characters readable as it was written.
QLabel* plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// An empty name is shown as a word, so that a label or cell naming a mob is not left blank.
QString name_or_unknown(const std::string& name) {
    return name.empty() ? QString("Unknown") : QString::fromStdString(name);
}

// The table starts with no rows. One column stretches over the spare width, and beyond max_height
// the table scrolls instead of making its card taller.
QTableWidget* card_table(const QStringList& headers, int stretch_column, int max_height, QWidget* parent) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setSectionResizeMode(stretch_column, QHeaderView::Stretch);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setMaximumHeight(max_height);
    return table;
}

QString ped_text(double value) { return QString::fromStdString(hunt_view::fixed(value, 2)); }

}  // namespace

HuntCard::HuntCard(const QString& title, QWidget* parent) : QFrame(parent) {
    setObjectName("huntDashboardCard");
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(4);
    title_ = plain(title, this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    layout->addWidget(title_);
    // The body layout has no parent here; addLayout below hands it to the card's outer layout.
    body_ = new QVBoxLayout();
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(2);
    // The stretch is the body's first item and stays its last one: each row goes in before it,
    // which keeps the rows packed at the top when the card is taller than its contents.
    body_->addStretch(1);
    layout->addLayout(body_, 1);
}

void HuntCard::set_title(const QString& text) { title_->setText(text); }

// rows_ is both the number of rows and the index of the stretch. The first row goes in at 0 and
// moves the stretch to 1, the second goes in at 1, and so on. A widget put into body_ by another
// way would break this count.
void HuntCard::add_row(QWidget* row) { body_->insertWidget(rows_++, row); }

// A pixel_size of 0 keeps the font the label already has.
QLabel* HuntCard::add_label(const QString& text, int pixel_size) {
    QLabel* label = plain(text, this);
    if (pixel_size > 0) {
        QFont font = label->font();
        font.setPixelSize(pixel_size);
        label->setFont(font);
    }
    add_row(label);
    return label;
}

// ---- Current tool ------------------------------------------------------------------------------

CurrentToolCard::CurrentToolCard(QWidget* parent) : HuntCard("Current Tool", parent) {
    name_ = add_label("-", 14);
    cost_ = add_label("Cost/shot: -");
    dpp_ = add_label("DPP: -");
    enhancers_ = add_label("Enhancers: -");
    // This label is switched to rich text so that inferred enhancers can be set in italics.
    // Whatever is put into it must therefore be escaped first.
    enhancers_->setTextFormat(Qt::RichText);
    enhancers_->setWordWrap(true);
    edit_ = new QPushButton("Edit Enhancers", this);
    edit_->setToolTip("Record an enhancer change at a chosen anchor");
    add_row(edit_);
}

// Declared enhancers come first in upright type and inferred ones follow in italics, joined by
// commas. With both lists empty the line falls back to a dash.
void CurrentToolCard::set_tool(const std::string& name, std::optional<double> cost_per_shot, std::optional<double> dpp,
                               const std::vector<std::string>& declared, const std::vector<std::string>& inferred) {
    name_->setText(name.empty() ? QString("-") : QString::fromStdString(name));
    // A cost of zero is treated like a missing one and shows a dash; the DPP below follows the
    // same rule.
    cost_->setText(cost_per_shot && *cost_per_shot != 0.0
                       ? QString::fromStdString("Cost/shot: " + hunt_view::fixed(*cost_per_shot, 4) + " PED")
                       : QString("Cost/shot: -"));
    dpp_->setText(dpp && *dpp != 0.0 ? QString::fromStdString("DPP: " + hunt_view::fixed(*dpp, 3)) : QString("DPP: -"));
    QStringList entries;
    for (const std::string& entry : declared) entries << QString::fromStdString(entry).toHtmlEscaped();
    for (const std::string& entry : inferred) entries << "<i>" + QString::fromStdString(entry).toHtmlEscaped() + "</i>";
    enhancers_->setText(entries.isEmpty() ? QString("Enhancers: -") : "Enhancers: " + entries.join(", "));
}

// ---- Current encounter -------------------------------------------------------------------------

CurrentEncounterCard::CurrentEncounterCard(DashboardFormat format, QWidget* parent)
    : HuntCard("Current Encounter", parent), format_(std::move(format)) {
    mob_ = add_label("-", 14);
    damage_ = add_label("DMG dealt: - / taken: -");
    shots_ = add_label("Shots: -");
    duration_ = add_label("Duration: -");
}

// idle_ is cleared before rendering, so that refresh_duration moves the time on from the next
// tick.
void CurrentEncounterCard::set_active(const MobEncounter& encounter) {
    idle_ = false;
    set_title("Current Encounter");
    render(encounter, "");
}

// With a last encounter the card keeps its figures on show, marked by the "Last: " prefix. Without
// one, the times are cleared together with the labels, so that no earlier start time stays behind.
void CurrentEncounterCard::set_idle(const MobEncounter* last) {
    idle_ = true;
    set_title("Current Encounter (idle)");
    if (last) {
        render(*last, "Last: ");
        return;
    }
    start_.reset();
    end_.reset();
    mob_->setText("Waiting for encounter...");
    damage_->setText("DMG dealt: - / taken: -");
    shots_->setText("Shots: -");
    duration_->setText("Duration: -");
}

// Shared by the active and the idle state, which differ only in the prefix. It stores the start
// and end times before it calls show_duration, because that method reads them from the members.
void CurrentEncounterCard::render(const MobEncounter& e, const QString& prefix) {
    mob_->setText(prefix + name_or_unknown(e.mob_name));
    damage_->setText(QString::fromStdString("DMG dealt: " + hunt_view::fixed(e.damage_dealt, 0) +
                                            " / taken: " + hunt_view::fixed(e.damage_taken, 0)));
    shots_->setText(QString("Shots: %1").arg(e.shots_fired));
    // A default-constructed time stands for a start that is not known. It becomes an empty
    // optional, and show_duration then writes a dash instead of counting from the clock's epoch.
    start_ = e.start_time != HuntTime{} ? std::optional(e.start_time) : std::nullopt;
    end_ = e.end_time;
    show_duration();
}

void CurrentEncounterCard::show_duration() {
    if (!start_) {
        duration_->setText("Duration: -");
        return;
    }
    // An encounter that has ended is measured to its end, an open one to the present time of the
    // format's clock.
    const HuntTime until = end_ ? *end_ : format_.now();
    duration_->setText(
        QString::fromStdString("Duration: " + DashboardFormat::duration(seconds_between(*start_, until))));
}

// Nothing changes on an idle card or after the end of an encounter, so the text written by render
// stays as it is.
void CurrentEncounterCard::refresh_duration() {
    if (idle_ || end_) return;
    show_duration();
}

// ---- Last kill ---------------------------------------------------------------------------------

LastKillCard::LastKillCard(QWidget* parent) : HuntCard("Last Kill", parent) {
    mob_ = add_label("-", 14);
    cost_ = add_label("Cost: - | Return: -");
    multiplier_ = add_label("Multiplier: -");
    shots_ = add_label("Shots: -");
    badge_ = add_label("");
    // The dashboard's tick repaints the card every second. Under the program's style sheet each
    // paint hands the base style a palette of its own, and the base style keeps what it draws of a
    // tool button (its panel, an arrow type's arrow) in the pixmap cache under that palette's key: a
    // new entry each paint. So the style sheet draws the panel and the arrow is an icon.
    toggle_ = new QToolButton(this);
    toggle_->setCheckable(true);
    toggle_->setStyleSheet(QString("QToolButton { background-color: %1; color: %2; border: 1px solid %3; "
                                   "border-radius: 4px; padding: 2px 8px 2px 4px; }"
                                   "QToolButton:hover { background-color: %4; border-color: %5; }")
                               .arg(theme::SECONDARY, theme::TEXT, theme::BORDER, theme::HOVER, theme::BORDER_HOVER));
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setIconSize(QSize(LOOT_TOGGLE_ICON_SIZE, LOOT_TOGGLE_ICON_SIZE));
    toggle_->setIcon(svg_icon(icons::ARROW_RIGHT, theme::TEXT, LOOT_TOGGLE_ICON_SIZE));
    toggle_->setText("Show loot");
    add_row(toggle_);
    loot_ = card_table({"Item", "Qty", "TT"}, 0, 120, this);
    // With this policy the table emits customContextMenuRequested instead of handling the menu
    // itself. For a scrolling view the position is in viewport coordinates, which is what indexAt
    // and the mapToGlobal call below work with.
    loot_->setContextMenuPolicy(Qt::CustomContextMenu);
    loot_->hide();
    add_row(loot_);
    // Bound to toggled, not clicked, so the table, the arrow and the caption also follow a
    // setChecked call made from code.
    connect(toggle_, &QToolButton::toggled, this, [this](bool shown) {
        loot_->setVisible(shown);
        toggle_->setIcon(svg_icon(shown ? icons::ARROW_DOWN : icons::ARROW_RIGHT, theme::TEXT, LOOT_TOGGLE_ICON_SIZE));
        toggle_->setText(shown ? "Hide loot" : "Show loot");
    });
    connect(loot_, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        if (QMenu* menu = make_loot_menu(position)) {
            menu->exec(loot_->viewport()->mapToGlobal(position));
            // The menu is a child of the card and would otherwise live as long as the card does,
            // one more for each right click.
            menu->deleteLater();
        }
    });
}

// The old loot rows go first in both cases, so a cleared card has an empty table and a new kill
// starts from no rows. Whether the table is shown is left to the toggle, and so an opened list
// stays open from one kill to the next.
void LastKillCard::set_kill(const MobEncounter* e) {
    loot_->setRowCount(0);
    if (!e) {
        current_mob_.reset();
        mob_->setText("-");
        cost_->setText("Cost: - | Return: -");
        multiplier_->setText("Multiplier: -");
        shots_->setText("Shots: -");
        badge_->clear();
        return;
    }
    current_mob_ = e->mob_name;
    mob_->setText(name_or_unknown(e->mob_name));
    // The cost is held in hundredths of a PED and the loot in PED. A cost of 250 with a loot of
    // 3.00 shows "Cost: 2.50 PED", "Return: 3.00 PED" and a multiplier of 1.20x.
    const double cost_ped = e->cost / 100.0;
    const double loot = e->effective_loot_ped();
    cost_->setText("Cost: " + ped_text(cost_ped) + " PED | Return: " + ped_text(loot) + " PED");
    // Without a positive cost there is nothing to divide by, and the multiplier shows a dash.
    multiplier_->setText(cost_ped > 0.0 ? "Multiplier: " + ped_text(loot / cost_ped) + "x" : QString("Multiplier: -"));
    shots_->setText(QString("Shots: %1").arg(e->shots_fired));
    // The HoF mark wins when both flags are set; with neither, the badge is empty.
    badge_->setText(e->is_hof ? "HoF!" : e->is_global ? "Global!" : "");
    // Each loot item gets a row, whether or not it counts towards the effective loot above, so the
    // TT column can add up to more than the return shown.
    loot_->setRowCount(static_cast<int>(e->loot_items.size()));
    for (int row = 0; row < loot_->rowCount(); ++row) {
        const EncounterLootItem& item = e->loot_items[static_cast<std::size_t>(row)];
        loot_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(item.item_name)));
        loot_->setItem(row, 1, new QTableWidgetItem(QString::number(item.quantity)));
        loot_->setItem(row, 2, new QTableWidgetItem(ped_text(item.value_ped)));
    }
}

// Builds the menu without running it, which keeps the choice of entries apart from the blocking
// exec call in the constructor's handler. The result belongs to the card until the caller deletes
// it.
QMenu* LastKillCard::make_loot_menu(const QPoint& position) {
    const QModelIndex index = loot_->indexAt(position);
    if (!index.isValid()) return nullptr;
    // The item's name is read from column 0 of the row, whichever of its cells was clicked.
    const QTableWidgetItem* cell = loot_->item(index.row(), 0);
    if (!cell || cell->text().isEmpty()) return nullptr;
    // The name is copied and captured by value. The event loop keeps running while the menu is
    // open, and a set_kill call in that time deletes the cell.
    const QString item = cell->text();
    auto* menu = new QMenu(this);
    QAction* markup = menu->addAction("Set session markup...");
    // The session state is read as the menu is built; a menu already open does not follow a later
    // change.
    markup->setEnabled(session_running_);
    connect(markup, &QAction::triggered, this, [this, item] { emit markup_edit_requested(item); });
    menu->addSeparator();
    connect(menu->addAction("Add to blacklist (global)"), &QAction::triggered, this,
            [this, item] { emit blacklist_global_requested(item); });
    // The entry for one mob is offered only while a kill is shown, since set_kill(nullptr) empties
    // current_mob_.
    if (current_mob_) {
        // An action's text takes "&" as a shortcut mark: the mob's own are doubled.
        QString mob = QString::fromStdString(*current_mob_);
        mob.replace("&", "&&");
        connect(menu->addAction("Add to blacklist (this mob: " + mob + ")"), &QAction::triggered, this,
                [this, item] { emit blacklist_per_mob_requested(item); });
    }
    return menu;
}

// ---- Statistics --------------------------------------------------------------------------------

namespace {
const char* const COST_NOTE =
    "No cost yet: an active loadout (Loadout page) prices each shot, and then the return shows.";
}  // namespace

StatsBlock::StatsBlock(QWidget* parent) : HuntCard("Statistics", parent) {
    // The order of the captions is the order of values_: set_stats writes by the same index and
    // value_label reads by it. A new figure needs a caption, a larger array and a line in
    // set_stats.
    const char* captions[] = {"Return", "Duration", "Avg kill cost", "Globals / HoFs", "MU consumed"};
    for (std::size_t i = 0; i < values_.size(); ++i) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        QLabel* caption = plain(QString(captions[i]) + ":", row);
        // Each row has a layout of its own, so the shared minimum width is what lines the captions
        // up.
        caption->setMinimumWidth(110);
        values_[i] = plain("-", row);
        values_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(caption);
        layout->addWidget(values_[i], 1);
        add_row(row);
    }
    cost_note_ = plain(COST_NOTE, this);
    cost_note_->setWordWrap(true);
    cost_note_->setStyleSheet("color: #aaaaaa; font-size: 11px;");
    cost_note_->hide();
    add_row(cost_note_);
}

// Missing figures have a text of their own, so the whole block can be rewritten from any record
// without clearing it first.
void StatsBlock::set_stats(const StatsFigures& f) {
    // Only the exact mode "signed_ped" shows the profit or loss; any other string shows the
    // percentage.
    values_[0]->setText(QString::fromStdString(f.return_mode == "signed_ped"
                                                   ? DashboardFormat::signed_ped(f.profit_loss)
                                                   : DashboardFormat::pct(f.return_pct)));
    values_[1]->setText(QString::fromStdString(DashboardFormat::duration(f.duration_s)));
    // An average of zero counts as not known and shows a dash, whereas a consumed markup of zero
    // further down is shown as a figure.
    values_[2]->setText(f.avg_kill_cost && *f.avg_kill_cost != 0.0 ? ped_text(*f.avg_kill_cost) + " PED"
                                                                   : QString("-"));
    values_[3]->setText(QString("%1 / %2").arg(f.globals_count).arg(f.hof_count));
    values_[4]->setText(f.mu_consumed ? ped_text(*f.mu_consumed) + " PED" : QString("-"));
    cost_note_->setVisible(f.cost_unknown);
}

// ---- Globals feed ------------------------------------------------------------------------------

GlobalFeedPanel::GlobalFeedPanel(DashboardFormat format, QWidget* parent)
    : HuntCard("Globals / HoFs", parent), format_(std::move(format)) {
    table_ = card_table({"Time", "Mob", "Amount"}, 1, 140, this);
    add_row(table_);
}

// Keeps the first MAX_ROWS entries in the order given: of 8 entries the first 5 are shown, of 3
// all 3. The caller decides by its order which ones appear. The time texts are made here and stay
// unchanged until the next call.
void GlobalFeedPanel::set_entries(const std::vector<GlobalFeedEntry>& entries) {
    entries_.assign(entries.begin(), entries.begin() + std::min<std::ptrdiff_t>(MAX_ROWS, std::ssize(entries)));
    table_->setRowCount(static_cast<int>(entries_.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const GlobalFeedEntry& entry = entries_[static_cast<std::size_t>(row)];
        table_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(format_.relative(entry.time))));
        table_->setItem(row, 1, new QTableWidgetItem((entry.is_hof ? "HoF: " : "") + name_or_unknown(entry.mob_name)));
        table_->setItem(row, 2, new QTableWidgetItem(ped_text(entry.amount)));
    }
}

// ---- Open encounters ---------------------------------------------------------------------------

OpenEncountersPanel::OpenEncountersPanel(QWidget* parent) : HuntCard("Open Encounters", parent) {
    // The fifth column has no heading and holds the buttons. Its index 4 is used again wherever
    // cell widgets are set, read or measured.
    table_ = card_table({"Mob", "Outcome", "Damage", "Auto", ""}, 0, 180, this);
    add_row(table_);
    loading_label_ = add_label("Updating open encounters...");
    loading_label_->setStyleSheet(QString("color: %1;").arg(theme::TEXT_MUTED));
    loading_label_->hide();
}

void OpenEncountersPanel::set_loading(bool loading) {
    loading_ = loading;
    loading_label_->setVisible(loading);
    // A second click on a row that is on its way out would act on an encounter already closed.
    table_->setEnabled(!loading);
}

void OpenEncountersPanel::set_encounters(const std::vector<MobEncounter>& encounters) {
    // A button whose click led here must outlive its click handler: the buttons of the old rows
    // leave their cells and go by deferred deletion, whatever the table does with the cells.
    for (int row = 0; row < table_->rowCount(); ++row) {
        QWidget* holder = table_->cellWidget(row, 4);
        if (!holder) continue;
        // The one direct child widget of a holder is the container with the row's buttons, so
        // taking it out saves them all. The holder itself stays with the table, which deletes it
        // along with the cell.
        for (QWidget* content : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            content->hide();
            content->setParent(nullptr);
            // The deletion waits until control is back in the event loop, after the click handler
            // has returned.
            content->deleteLater();
        }
    }
    set_loading(false);
    // Going through zero rows drops the old items and cell widgets, so nothing of an earlier
    // encounter remains in a reused row.
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(encounters.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        const MobEncounter& e = encounters[static_cast<std::size_t>(row)];
        // The id is copied into the button handlers, as the encounters passed in need not outlive
        // this call.
        const QString id = QString::fromStdString(e.id);
        table_->setItem(row, 0, new QTableWidgetItem(name_or_unknown(e.mob_name)));
        table_->setItem(row, 1,
                        new QTableWidgetItem(e.outcome.empty() ? QString("-") : QString::fromStdString(e.outcome)));
        table_->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(hunt_view::fixed(e.damage_dealt, 0))));
        table_->setItem(row, 3, new QTableWidgetItem(e.merged_from.empty() ? QString() : QString("auto")));
        auto* holder = new QWidget();
        auto* holder_layout = new QHBoxLayout(holder);
        holder_layout->setContentsMargins(0, 0, 0, 0);
        // The extra layer between cell and buttons is what the loop at the top relies on: it is
        // removed as one piece while the holder stays behind.
        auto* actions = new QWidget(holder);
        holder_layout->addWidget(actions);
        auto* layout = new QHBoxLayout(actions);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        auto* resolve = new QPushButton("Resolve", actions);
        resolve->setToolTip("Mark as kill (optionally entering loot)");
        layout->addWidget(resolve);
        // The empty variant stands for a loot still to be asked of the user.
        connect(resolve, &QPushButton::clicked, this, [this, id] { emit resolve_as_kill_requested(id, QVariant()); });
        // An encounter made by a merge offers to undo it in place of being abandoned. Its row also
        // carries "auto" in column 3.
        if (!e.merged_from.empty()) {
            auto* undo = new QPushButton("Undo merge", actions);
            layout->addWidget(undo);
            connect(undo, &QPushButton::clicked, this, [this, id] { emit undo_merge_requested(id); });
        } else {
            auto* abandon = new QPushButton("Abandon", actions);
            layout->addWidget(abandon);
            connect(abandon, &QPushButton::clicked, this, [this, id] { emit abandon_requested(id); });
        }
        table_->setCellWidget(row, 4, holder);
    }
    // The buttons take what they need: their column and rows are sized to them. A cell widget gets
    // the cell less the style sheet's item padding (4 px by 8 px) and the grid line, so both are
    // added; the view cannot measure it while the table is hidden.
    constexpr int padding_width = 2 * 8 + 2;
    constexpr int padding_height = 2 * 4 + 2;
    // The heading's own width is the lower limit; the loop widens it to the largest set of
    // buttons. A hint of 150 by 24 asks for a column of 168 and a row of 34, unless the default
    // row height is greater.
    int width = table_->horizontalHeader()->sectionSizeHint(4);
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QSize size = table_->cellWidget(row, 4)->sizeHint();
        width = std::max(width, size.width() + padding_width);
        table_->setRowHeight(row,
                             std::max(table_->verticalHeader()->defaultSectionSize(), size.height() + padding_height));
    }
    // Fixed mode stops the user from dragging the column narrower than its buttons, while
    // setColumnWidth still works. The stretching first column takes up the difference.
    table_->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Fixed);
    table_->setColumnWidth(4, width);
}

}  // namespace quillane
