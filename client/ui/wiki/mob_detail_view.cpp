/*
 * Builds the wiki page of a mob from its JSON record: key figures, professions, damage breakdown,
 * and tables of maturities, locations and loots. The maturity table is rebuilt as the chosen
 * loadout changes: the picker's choice is saved, a worker computes that loadout's figures, and the
 * result is shown only if the same loadout is still chosen. rows_ keeps the plain maturity figures
 * and stats_ the loadout's, so each rebuild starts from unchanged rows. A saved choice is restored
 * once the loadout list has arrived, with the picker's signals held back. Clients, config and
 * callbacks may be absent, and the code checks for them before relying on them.
 */
#include "ui/wiki/mob_detail_view.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include "api/data_client.h"
#include "api/quillane_client.h"
#include "core/config.h"
#include "core/logging.h"
#include "data/mob_figures.h"
#include "data/wiki_formatters.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "loadout/entity_catalog.h"
#include "loadout/loadout_calculator.h"
#include "maps/mob_area.h"
#include "ui/widgets/fancy_table.h"
#include "ui/widgets/plain_tool_tip.h"
#include "ui/wiki/detail_view_parts.h"
#include "ui/wiki/mob_globals_panel.h"

namespace quillane {

namespace dp = detail_parts;
using wiki::deep_get;
using wiki::get_item_name;

namespace {

// C++ initialises a local static once even if threads race to it, which matters here because the
// loadout job logs from its worker.
const Logger& mob_view_log() {
    static const Logger& logger = get_logger("Wiki");
    return logger;
}

// A figure with fixed decimals and a unit, "-" for an absent or zero value.
ColumnDef figure_column(const std::string& key, const std::string& header, int decimals, const std::string& unit = {}) {
    ColumnDef column = dp::text_column(key, header);
    column.alignment = Qt::AlignRight;
    // The formatter captures decimals and unit by value because the column, and the table using
    // it, live on after this function returns.
    column.format = [decimals, unit](const Json& raw) {
        // Zero means "no figure" in these columns, so a cost of 0 shows "-" and not a zero amount
        // with a unit. A number stored as text is turned away too.
        if (!raw.is_number() || raw.get<double>() == 0.0) return std::string("-");
        return wiki::fmt_fixed(raw, decimals) + unit;
    };
    return column;
}

// Unlike figure_column, this one has no special case for zero: whatever fmt_int makes of the value
// is shown.
ColumnDef plain_number_column(const std::string& key, const std::string& header) {
    ColumnDef column = dp::text_column(key, header);
    column.alignment = Qt::AlignRight;
    column.format = [](const Json& raw) { return wiki::fmt_int(raw); };
    return column;
}

// The flag must agree with the rows put under these columns. rebuild_maturity_table passes true
// only together with rows from with_kill_figures.
std::vector<ColumnDef> maturity_columns(bool kill_figures) {
    std::vector<ColumnDef> columns = {dp::text_column("name", "Name", true), plain_number_column("level", "Level"),
                                      plain_number_column("hp", "HP"),       figure_column("hpl", "HP/Lvl", 2),
                                      figure_column("damage", "Damage", 1),  figure_column("defense", "Defense", 1)};
    if (kill_figures) {
        columns.push_back(figure_column("ctk", "Cost/kill", 2, " PED"));
        columns.push_back(figure_column("stk", "Shots/kill", 0));
        columns.push_back(figure_column("ttk", "Time/kill", 1, "s"));
    }
    return columns;
}

// A span whose ends are equal is written once: (5, 5) gives "5" and (5, 12) gives "5 - 12".
QString span_text(const std::pair<Json, Json>& span) {
    if (span.first == span.second) return dp::qs(wiki::fmt_int(span.first));
    return dp::qs(wiki::fmt_int(span.first)) + QStringLiteral(" - ") + dp::qs(wiki::fmt_int(span.second));
}

// A profession named as text or as a record with a Name.
std::string profession_name(const Json& value) {
    if (value.is_object()) return dp::text_at(value, {"Name"});
    return dp::text_of(value);
}

// The markers %1 to %7 are filled in the order of the arguments, so a new colour must keep both in
// step. Each plain cell has a transparent 2px left border to reserve the space that the hover rule
// colours; without it the text would shift under the pointer.
QString table_style() {
    return QStringLiteral(
               "QTableWidget { background: %1; alternate-background-color: %2; border: 1px solid %3;"
               " border-radius: 6px; color: %4; font-size: 13px; gridline-color: transparent; }"
               "QTableWidget::item { padding: 4px 10px; border-bottom: 1px solid %3;"
               " border-left: 2px solid transparent; }"
               "QTableWidget::item:hover { background: rgba(96, 176, 255, 0.15); border-left: 2px solid %5; }"
               "QHeaderView::section { background: %6; color: %7; font-size: 11px; font-weight: 600;"
               " padding: 6px 10px; border: none; border-right: 1px solid %3; border-bottom: 1px solid %3; }")
        .arg(theme::SECONDARY, theme::PRIMARY, theme::BORDER, theme::TEXT, theme::ACCENT, theme::HOVER,
             theme::TEXT_MUTED);
}

// Makes a display-only table: selection, focus and editing are off. Its cells hold no items yet;
// the caller fills them and then calls finish_table for widths, alignment and height.
QTableWidget* build_styled_table(const QStringList& headers, int rows) {
    auto* table = new QTableWidget(rows, static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setStyleSheet(table_style());
    return table;
}

// Call this after the cells are filled, since alignment is set on items that already exist. A
// column listed in fixed gets that width, the stretch column takes the space left over, and the
// others fit their content. The fixed list is tested first, so it wins if a column is named in
// both.
void finish_table(QTableWidget* table, int rows, int stretch = 0, const std::map<int, int>& fixed = {}) {
    QHeaderView* header = table->horizontalHeader();
    // Otherwise the header would widen the last column to fill the table and override the fixed
    // width set for it below.
    header->setStretchLastSection(false);
    for (int column = 0; column < table->columnCount(); ++column) {
        if (const auto width = fixed.find(column); width != fixed.end()) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, width->second);
        } else if (column == stretch) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    // Text columns read from the left, badge and button columns from their middle.
    for (int column = 0; column < table->columnCount(); ++column) {
        const Qt::Alignment alignment = fixed.count(column) != 0 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
        // The null checks matter: a cell filled by setCellWidget has no item, so badge and button
        // cells are passed over here and centre themselves through their own layout.
        if (QTableWidgetItem* caption = table->horizontalHeaderItem(column)) caption->setTextAlignment(alignment);
        for (int row = 0; row < rows; ++row)
            if (QTableWidgetItem* cell = table->item(row, column)) cell->setTextAlignment(alignment);
    }
    table->verticalHeader()->setDefaultSectionSize(TABLE_ROW_HEIGHT);
    for (int row = 0; row < rows; ++row) table->setRowHeight(row, TABLE_ROW_HEIGHT);
    // The header is reckoned as one more row, so 10 rows ask for 11 row heights plus 4 pixels.
    // Past TABLE_MAX_HEIGHT the table stops growing and scrolls.
    table->setFixedHeight(std::min(TABLE_ROW_HEIGHT + rows * TABLE_ROW_HEIGHT + 4, TABLE_MAX_HEIGHT));
}

QTableWidgetItem* text_item(const std::string& text) { return new QTableWidgetItem(dp::qs(text)); }

// A centred badge in a cell.
QWidget* badge_cell(const wiki::BadgeLook& look) {
    // The table stretches a cell widget over the whole cell, so the badge sits inside a
    // transparent holder whose layout keeps it at its own size.
    auto* cell = new QWidget;
    cell->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(4, 0, 4, 0);
    // Built from pointer and length, so the label's text need not end in a null character.
    auto* badge = new QLabel(QString::fromUtf8(look.label.data(), static_cast<int>(look.label.size())), cell);
    badge->setTextFormat(Qt::PlainText);
    badge->setAlignment(Qt::AlignCenter);
    // The style rule selects by this name, which must match the "#mobBadge" in the text below.
    badge->setObjectName(QStringLiteral("mobBadge"));
    badge->setStyleSheet(QStringLiteral("#mobBadge { color: %1; background: %2; font-size: 11px; font-weight: 500;"
                                        " border-radius: 4px; padding: 2px 8px; border: none; }")
                             .arg(QString::fromUtf8(look.color.data(), static_cast<int>(look.color.size())),
                                  QString::fromUtf8(look.background.data(), static_cast<int>(look.background.size()))));
    row->addWidget(badge, 0, Qt::AlignCenter);
    return cell;
}

// The button is created without a parent. It gets one when centred puts it into a cell's layout,
// so a button that isn't passed on there would have no owner.
QPushButton* small_button(std::string_view icon, const QString& tip) {
    auto* button = new QPushButton;
    button->setFixedSize(MobDetailView::BTN_SIZE, MobDetailView::BTN_SIZE);
    button->setIcon(svg_icon(icon, theme::TEXT_MUTED, 24));
    button->setIconSize(QSize(MobDetailView::ICON_SIZE, MobDetailView::ICON_SIZE));
    button->setToolTip(plain_tool_tip(tip));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid %1;"
                                         " border-radius: 3px; padding: 0px; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(theme::BORDER, theme::HOVER));
    return button;
}

// A button of fixed size set directly as the cell widget would sit in the cell's corner; the
// layout of this wrapper holds it in the middle. The layout also makes the wrapper the button's
// parent.
QWidget* centred(QWidget* inner) {
    auto* cell = new QWidget;
    cell->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(inner, 0, Qt::AlignCenter);
    return cell;
}

// The tool tip shows the very text that a click copies.
QPushButton* make_copy_button(const QString& waypoint) {
    QPushButton* button = small_button(icons::COPY, waypoint);
    button->setObjectName(QStringLiteral("mobCopyButton"));
    // The button is its own context object, so the connection ends with it and the captured
    // pointer can't be used after its deletion.
    QObject::connect(button, &QPushButton::clicked, button, [button, waypoint] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(waypoint);
        button->setIcon(svg_icon(icons::CHECK, theme::SUCCESS, 24));
        // Passing the button as context also cancels the callback if the page is closed while the
        // check mark is still showing.
        QTimer::singleShot(MobDetailView::COPIED_MS, button,
                           [button] { button->setIcon(svg_icon(icons::COPY, theme::TEXT_MUTED, 24)); });
    });
    return button;
}

}  // namespace

// Fills a catalog with the lists a loadout can draw on and evaluates the loadout against it. If
// there is no data client, or a list comes back null, its key gets an empty array, so the catalog
// receives all its keys in either case.
loadout::LoadoutStats evaluate_mob_loadout(const Json& loadout, DataClient* data_client) {
    // The first text is the key in the catalog, the second the name under which the data client is
    // asked for the list. The array's size is written out, so a further pair needs a larger
    // number.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> LISTS = {{
        {"weapons", "get_weapons"},
        {"amplifiers", "get_amplifiers"},
        {"scopes_sights", "get_scopes_and_sights"},
        {"absorbers", "get_absorbers"},
        {"implants", "get_implants"},
        {"armor_sets", "get_armor_sets"},
        {"armors", "get_armors"},
        {"armor_platings", "get_armor_platings"},
        {"medical_tools", "get_medical_tools"},
        {"medical_chips", "get_medical_chips"},
        {"clothing", "get_clothing"},
        {"pets", "get_pets"},
        {"stimulants", "get_stimulants"},
        {"effects", "get_effects"},
    }};
    loadout::EntityCatalog catalog;
    for (const auto& [key, getter] : LISTS) {
        const JsonPtr list = data_client != nullptr ? data_client->get_list(getter) : nullptr;
        catalog.set_list(key, list ? *list : Json::array());
    }
    return loadout::LoadoutCalculator().evaluate(loadout, catalog);
}

// Bases are initialised before members, so the base class reads its two values while services is
// still intact. After the move into services_ the parameter must not be read any more.
MobDetailView::MobDetailView(Json item, MobViewServices services, QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent),
      services_(std::move(services)) {
    build(this->item());
}

void MobDetailView::build(const Json& item) {
    // Set before any section is built, because the locations table and the globals panel both use
    // name_.
    name_ = get_item_name(item);
    const QString name = dp::qs(name_);
    const std::string type = dp::text_at(item, {"Type"});
    // An asteroid gets no rows for attacks, ranges and aggression, no professions and no damage
    // breakdown.
    const bool asteroid = type == "Asteroid";
    const std::string planet = dp::text_at(item, {"Planet", "Name"});
    const Json& maturities = dp::list_at(item, "Maturities");

    add_image_placeholder(name);
    load_entity_image("mob");
    add_infobox_title(name, dp::subtitle_of(type.empty() ? nullptr : make_badge(dp::qs(type)),
                                            planet.empty() ? nullptr : make_subtitle_text(dp::qs(planet))));

    const wiki::MaturityStats figures = wiki::maturity_stats(item);
    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(
        new Tier1StatRow(QStringLiteral("Avg HP/Lvl"), figures.min_hp_per_level
                                                           ? dp::qs(wiki::fmt_fixed(Json(*figures.min_hp_per_level), 2))
                                                           : QStringLiteral("N/A")));
    // The caption follows the values: a span of (5, 5) is titled "Level" and reads "5", one of (5,
    // 12) is titled "Level Range" and reads "5 - 12". Health below works the same way, and without
    // a span the row is left out.
    if (figures.level)
        tier1->add_row(new Tier1StatRow(
            figures.level->first == figures.level->second ? QStringLiteral("Level") : QStringLiteral("Level Range"),
            span_text(*figures.level)));
    if (figures.health)
        tier1->add_row(new Tier1StatRow(
            figures.health->first == figures.health->second ? QStringLiteral("HP") : QStringLiteral("HP Range"),
            span_text(*figures.health)));
    add_section(tier1);

    auto* general = new InfoboxSection(QStringLiteral("General"));
    if (const std::string species = dp::text_at(item, {"Species", "Name"}); !species.empty())
        general->add_row(new StatRow(QStringLiteral("Species"), dp::qs(species)));
    if (!planet.empty()) general->add_row(new StatRow(QStringLiteral("Planet"), dp::qs(planet)));
    general->add_row(new StatRow(QStringLiteral("Type"), type.empty() ? QStringLiteral("-") : dp::qs(type)));
    if (!asteroid) {
        // Only a real number makes a row; an absent value or one held as text is skipped, and so
        // it is for the two ranges below.
        const Json attacks = deep_get(item, {"Properties", "AttacksPerMinute"});
        if (attacks.is_number())
            general->add_row(new StatRow(QStringLiteral("Attacks/Min"), dp::qs(wiki::fmt_fixed(attacks, 1))));
        for (const auto& [key, label] : {std::pair{"AttackRange", "Attack Range"}, {"AggressionRange", "Aggro Range"}})
            if (const Json range = deep_get(item, {"Properties", key}); range.is_number())
                general->add_row(new StatRow(QString::fromUtf8(label), dp::qs(wiki::fmt_fixed(range, 1) + "m")));
        const Json timer = deep_get(item, {"Properties", "AggressionTimer"});
        // The timer may be text or a number. A numeric 0 counts as no timer and is dropped, while
        // any non-empty text is shown as it is.
        if (const std::string text = dp::text_of(timer); !text.empty() && !(timer.is_number() && timer == Json(0)))
            general->add_row(new StatRow(QStringLiteral("Aggro Timer"), dp::qs(text)));
    }
    // This row is present for every mob, asteroids included; it is highlighted only if the record
    // really sets the value and it reads as "Yes".
    const Json sweatable = deep_get(item, {"Properties", "IsSweatable"});
    general->add_row(new StatRow(QStringLiteral("Sweatable"), dp::qs(wiki::fmt_bool(sweatable)),
                                 {.highlight = dp::is_set(sweatable) && wiki::fmt_bool(sweatable) == "Yes"}));
    add_section(general);

    if (!asteroid) {
        const std::string defense = dp::text_at(item, {"DefensiveProfession", "Name"});
        const std::string scanning = profession_name(deep_get(item, {"Species", "Properties", "ScanningProfession"}));
        const std::string looting = profession_name(deep_get(item, {"Species", "Properties", "LootingProfession"}));
        // The section is created only if at least one profession is known, and the loop then skips
        // the ones that are empty.
        if (!defense.empty() || !scanning.empty() || !looting.empty()) {
            auto* skills = new InfoboxSection(QStringLiteral("Skills"));
            for (const auto& [label, value] :
                 {std::pair{"Defense", &defense}, {"Scanning", &scanning}, {"Looting", &looting}})
                if (!value->empty())
                    skills->add_row(linked_stat_row(QString::fromUtf8(label), dp::qs(*value), "Profession"));
            add_section(skills);
        }
        if (!maturities.empty()) {
            // Created before it is known whether any attack has damage data, and therefore added
            // or deleted at the end of this block.
            auto* breakdown = new InfoboxSection(QStringLiteral("Damage Breakdown"));
            bool any = false;
            for (const char* attack : {"Primary", "Secondary", "Tertiary"}) {
                const auto groups = wiki::get_damage_groups(maturities, attack);
                if (!groups) continue;
                for (const wiki::DamageGroup& group : *groups) {
                    // The total number of maturities goes in with the group's names, so the label
                    // can depend on how many of them the group covers. An empty label leaves the
                    // attack's name alone, without brackets.
                    const std::string label = wiki::format_maturity_label(group.names, maturities.size());
                    auto* grid = new MobDamageGridWidget(
                        group.spread,
                        QString::fromUtf8(attack) + (label.empty() ? QString() : " (" + dp::qs(label) + ")"));
                    if (any) grid->setContentsMargins(0, 8, 0, 0);  // room between the groups
                    breakdown->add_widget(grid);
                    any = true;
                }
            }
            // Until add_section takes it the section has no owner, so an unused one has to be
            // deleted here or it would leak.
            if (any) add_section(breakdown);
            else delete breakdown;
        }
    }

    // Outside the asteroid check, so any mob whose species has a codex type gets this card.
    if (const std::string codex = dp::text_at(item, {"Species", "Properties", "CodexType"}); !codex.empty()) {
        auto* card = new InfoboxSection(QStringLiteral("Codex"));
        card->add_row(new StatRow(QStringLiteral("Type"), dp::qs(codex)));
        add_section(card);
    }

    set_description_html(dp::text_at(item, {"Properties", "Description"}));

    // Each of the three sections is left out when its list is empty, so maturities_, picker_,
    // locations_ and loots_ are not set on every page.
    if (!maturities.empty()) add_maturities_section();
    if (const Json& spawns = dp::list_at(item, "Spawns"); !spawns.empty()) add_locations_section(spawns);
    if (const Json& loots = dp::list_at(item, "Loots"); !loots.empty()) add_loots_section(loots);

    if (services_.data_client != nullptr && !name_.empty()) {
        auto* section = new DataSection(QStringLiteral("Globals"), QStringLiteral("Global loot events"), false);
        add_article_section(section);
        // A clock supplied through the services takes precedence. The fallback gives the system
        // time as seconds since the epoch with a fraction.
        std::function<double()> clock = services_.clock ? services_.clock : [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        };
        globals_ = new MobGlobalsPanel(section, name_, services_.data_client, std::move(clock),
                                       services_.globals_refresh_interval, this);
    }
}

// ---- maturities and the loadout picker ----

void MobDetailView::add_maturities_section() {
    // Computed once and kept as the basis of every rebuild; kill figures are added to other rows,
    // never to these.
    rows_ = wiki::maturity_rows(item());
    maturities_ = new DataSection(QStringLiteral("Maturities"));
    maturities_->set_subtitle(QString::number(rows_.size()) + QStringLiteral(" maturities"));
    picker_ = new QComboBox;
    picker_->setObjectName(QStringLiteral("mobLoadoutPicker"));
    picker_->setFixedWidth(255);
    picker_->setStyleSheet(
        QStringLiteral("QComboBox { background: %1; color: %2; font-size: 12px; border: 1px solid %3;"
                       " border-radius: 4px; padding: 2px 6px; }"
                       "QComboBox:focus { border-color: %4; }"
                       "QComboBox QAbstractItemView { background: %1; color: %2;"
                       " selection-background-color: %5; }")
            .arg(theme::PRIMARY, theme::TEXT, theme::BORDER, theme::ACCENT, theme::HOVER));
    // Added before the signal is connected on purpose. The first item of an empty combo box
    // changes the current index from -1 to 0, and on_maturity_loadout_changed would take that for
    // a choice of "No loadout" and clear the saved one.
    picker_->addItem(QStringLiteral("No loadout"), QString());
    maturities_->add_header_widget(picker_);
    connect(picker_, &QComboBox::currentIndexChanged, this, &MobDetailView::on_maturity_loadout_changed);
    add_article_section(maturities_);
    // Shows the plain table at once, so the section doesn't have to wait for the loadouts to
    // arrive.
    rebuild_maturity_table();

    if (QuillaneClient* client = services_.quillane_client) {
        // The worker uses just the captured client, which must outlive the job. A failed request,
        // or a reply that isn't a list, becomes an empty array, and the picker then keeps its
        // single entry.
        run_gui_job<Json>(
            WorkKind::Service, "mob-loadouts", this,
            [client] {
                std::optional<Json> list = client->get_loadouts();
                return list && list->is_array() ? std::move(*list) : Json::array();
            },
            [this](Json list) { on_loadouts_loaded(list); }, workers_);
    }
}

// An empty text means that no loadout is chosen, which is also the data stored with the "No
// loadout" entry, or that there is no picker.
std::string MobDetailView::current_loadout_id() const {
    return picker_ != nullptr ? picker_->currentData().toString().toStdString() : std::string();
}

void MobDetailView::on_loadouts_loaded(const Json& list) {
    // Set before the early return, so an empty or failed fetch counts as loaded too.
    loadouts_loaded_ = true;
    if (!list.is_array() || list.empty() || picker_ == nullptr) return;
    // Kept because evaluate_loadout later looks up the chosen id in this list.
    loadouts_ = list;
    const std::optional<std::string> saved =
        services_.config != nullptr ? services_.config->get(&AppConfig::mob_maturity_loadout_id) : std::nullopt;
    {
        // With signals on, setCurrentIndex would run on_maturity_loadout_changed, which writes the
        // setting back and starts an evaluation. The block keeps restoring apart from choosing;
        // the one evaluation needed is started after it.
        const QSignalBlocker hold(picker_);
        for (const wiki::LoadoutEntry& entry : wiki::loadout_entries(list)) {
            picker_->addItem(dp::qs(entry.label), dp::qs(entry.id));
            // The index is still 0 only until a match is selected, so if two entries share the
            // saved id the first one wins. The entry just added is always the last, hence count()
            // - 1.
            if (saved && !saved->empty() && entry.id == *saved && picker_->currentIndex() == 0)
                picker_->setCurrentIndex(picker_->count() - 1);
        }
    }
    // A saved id that is no longer in the list leaves the picker on "No loadout": the comparison
    // fails, nothing is evaluated, and the stored setting stays as it was.
    if (saved && !saved->empty() && current_loadout_id() == *saved) evaluate_loadout(*saved);
}

// Saves the choice before acting on it, with "No loadout" stored as an absent value and not as
// empty text.
void MobDetailView::on_maturity_loadout_changed(int index) {
    const std::string id = picker_->itemData(index).toString().toStdString();
    if (SharedConfig* config = services_.config) {
        config->set(&AppConfig::mob_maturity_loadout_id,
                    id.empty() ? std::optional<std::string>() : std::optional<std::string>(id));
    }
    // No job is needed to go back to the plain table. A result still on its way for an earlier
    // loadout is dropped on arrival, as its id no longer equals the empty current one.
    if (id.empty()) {
        stats_.reset();
        rebuild_maturity_table();
        return;
    }
    // stats_ is left alone here, so the table keeps showing the previous figures until the new
    // ones arrive.
    evaluate_loadout(id);
}

void MobDetailView::evaluate_loadout(const std::string& id) {
    const auto entries = wiki::loadout_entries(loadouts_);
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&id](const wiki::LoadoutEntry& entry) { return entry.id == id; });
    // The id isn't in the list, so there is nothing to compute, and figures of another loadout
    // must not stay on display.
    if (found == entries.end()) {
        stats_.reset();
        rebuild_maturity_table();
        return;
    }
    DataClient* client = services_.data_client;
    // The evaluator, the loadout's data and the id are captured by value, because entries and this
    // function are gone when the worker runs. The worker reads no member of the view; the client
    // is shared by pointer and has to outlive the job.
    run_gui_job<std::optional<loadout::LoadoutStats>>(
        WorkKind::Compute, "mob-loadout-eval", this,
        [evaluate = services_.evaluate, data = found->data, client, id]() -> std::optional<loadout::LoadoutStats> {
            // Every exception ends here, inside the worker, and is logged. The page then gets an
            // empty result, just as it does without an evaluator, and shows the table without kill
            // columns.
            try {
                if (!evaluate) return std::nullopt;
                return evaluate(data, client);
            } catch (const std::exception& error) {
                mob_view_log().warning("The kill figures of loadout {} could not be computed: {}", id, error.what());
            } catch (...) {
                mob_view_log().warning("The kill figures of loadout {} could not be computed", id);
            }
            return std::nullopt;
        },
        [this, id](std::optional<loadout::LoadoutStats> stats) { on_loadout_evaluated(id, std::move(stats)); },
        workers_);
}

void MobDetailView::on_loadout_evaluated(const std::string& id, std::optional<loadout::LoadoutStats> stats) {
    // Counts each finished evaluation, including those whose result is discarded below.
    ++evaluations_done_;
    // A later choice overtook this one: its own result follows.
    if (current_loadout_id() != id) return;
    // An empty result is stored as well, so a failed evaluation takes away the figures of the
    // loadout chosen before.
    stats_ = std::move(stats);
    rebuild_maturity_table();
}

// Makes a new table each time, because the set of columns depends on whether there are kill
// figures to show.
void MobDetailView::rebuild_maturity_table() {
    if (maturities_ == nullptr || rows_.empty()) return;
    const double dpp = stats_ ? stats_->dpp : 0.0;
    const double effective = stats_ ? stats_->effective_damage : 0.0;
    const double reload = stats_ ? stats_->reload : 0.0;
    // Either damage figure above zero is enough to show the kill columns. With both at 0 they
    // would have nothing to work from, so the plain table is used; reload alone doesn't count.
    const bool kills = stats_ && (dpp > 0 || effective > 0);
    // Both branches yield a separate vector, so the move into the table below leaves rows_
    // untouched for the next rebuild.
    std::vector<Json> rows = kills ? wiki::with_kill_figures(rows_, dpp, effective, reload) : rows_;
    maturity_table_ =
        make_section_table(maturity_columns(kills), std::move(rows), {.default_sort = std::pair{"level", "ASC"}});
    maturities_->set_content(maturity_table_);
}

// ---- locations ----

void MobDetailView::add_locations_section(const Json& spawns) {
    auto* section = new DataSection(QStringLiteral("Locations"));
    section->set_subtitle(QString::number(spawns.size()) + QStringLiteral(" locations"));
    const int count = static_cast<int>(spawns.size());
    locations_ = build_styled_table({QStringLiteral("Location"), QStringLiteral("Maturities"),
                                     QStringLiteral("Density"), QStringLiteral("Difficulty"), QString(), QString()},
                                    count);
    for (int row = 0; row < count; ++row) {
        const Json& spawn = spawns[static_cast<std::size_t>(row)];
        // Used twice: as the text of the second column and, further down, in the name given to the
        // waypoint.
        const std::string maturities = wiki::spawn_maturities_for_mob(spawn, name_);
        locations_->setItem(row, 0, text_item(wiki::spawn_location_name(spawn)));
        locations_->setItem(row, 1, text_item(maturities));
        // A known density becomes a badge widget, an unknown one a text item saying "N/A".
        // Difficulty follows the same pattern, so a cell in these two columns holds one or the
        // other.
        if (const auto density = wiki::spawn_density(spawn)) locations_->setCellWidget(row, 2, badge_cell(*density));
        else locations_->setItem(row, 2, text_item("N/A"));
        if (const auto difficulty = mob_area_difficulty(spawn))
            locations_->setCellWidget(row, 3, badge_cell(wiki::difficulty_look(difficulty->band)));
        else locations_->setItem(row, 3, text_item("N/A"));
        // The waypoint is named after the mob, with the maturities added if the spawn doesn't hold
        // all of them: for a mob "Alpha" the name is "Alpha" or, say, "Alpha Young".
        const std::string waypoint =
            wiki::spawn_waypoint(spawn, maturities == "All" ? name_ : name_ + " " + maturities);
        locations_->setCellWidget(row, 4, centred(make_copy_button(dp::qs(waypoint))));

        QPushButton* map = small_button(icons::MAPS, QStringLiteral("Open on map"));
        map->setObjectName(QStringLiteral("mobMapButton"));
        // Empty when the spawn has no id that can be read as a whole 64-bit number; the map can't
        // be asked for the place then.
        const std::optional<std::int64_t> id = json_whole<std::int64_t>(deep_get(spawn, {"Id"}));
        const std::string planet = dp::text_at(spawn, {"Planet", "Name"});
        // The button is shown in either case but stays disabled without a map callback or an id,
        // so the rows keep the same layout.
        map->setEnabled(services_.open_map_location && id.has_value());
        // planet and id are captured by value because the click comes long after the loop. The
        // repeated check guards the dereference of id and the call of an empty callback.
        connect(map, &QPushButton::clicked, this, [this, planet, id] {
            if (services_.open_map_location && id) services_.open_map_location(planet, *id);
        });
        locations_->setCellWidget(row, 5, centred(map));
    }
    // The location name takes the spare width and the maturities fit their text, while the badge
    // and button columns need set widths because their cells hold widgets and no items.
    finish_table(locations_, count, 0,
                 {{2, BADGE_COL_WIDTH}, {3, BADGE_COL_WIDTH}, {4, BUTTON_COL_WIDTH}, {5, BUTTON_COL_WIDTH}});
    section->set_content(locations_);
    add_article_section(section);
}

// ---- loots ----

void MobDetailView::add_loots_section(const Json& loots) {
    // Sorts pointers, so the records are neither copied nor moved. They point into loots and are
    // used only until this function returns.
    std::vector<const Json*> sorted;
    for (const Json& loot : loots) sorted.push_back(&loot);
    // A stable sort keeps loots of equal frequency in the order in which the record lists them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Json* a, const Json* b) {
        return wiki::frequency_order(dp::text_at(*a, {"Frequency"})) <
               wiki::frequency_order(dp::text_at(*b, {"Frequency"}));
    });
    auto* section = new DataSection(QStringLiteral("Loots"));
    section->set_subtitle(QString::number(sorted.size()) + QStringLiteral(" items"));
    const int count = static_cast<int>(sorted.size());
    loots_ = build_styled_table({QStringLiteral("Item"), QStringLiteral("Frequency")}, count);
    for (int row = 0; row < count; ++row) {
        const Json& loot = *sorted[static_cast<std::size_t>(row)];
        const std::string item_name = dp::linked_name(loot, "Item", "-");
        const std::string item_type = dp::text_at(loot, {"Item", "Type"});
        auto* cell = text_item(item_name);
        cell->setForeground(QColor(theme::ACCENT));
        // The item's type is stored with the cell for the double-click handler, which has only the
        // table to go by. Without a type the item is treated as "Material".
        cell->setData(Qt::UserRole, dp::qs(item_type.empty() ? "Material" : item_type));
        loots_->setItem(row, 0, cell);
        const std::string frequency = dp::text_at(loot, {"Frequency"});
        // A frequency with a known look gets a badge, any other text is shown as it is, and an
        // empty one becomes "-".
        if (const auto look = wiki::frequency_look(frequency)) loots_->setCellWidget(row, 1, badge_cell(*look));
        else loots_->setItem(row, 1, text_item(frequency.empty() ? "-" : frequency));
    }
    finish_table(loots_, count, 0, {{1, BADGE_COL_WIDTH}});
    // The handler always reads column 0, so a double click on the frequency opens the item as
    // well. A "-" is the fallback for a loot without an item name and leads nowhere.
    connect(loots_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* cell = loots_->item(row, 0);
        if (cell == nullptr || cell->text().isEmpty() || cell->text() == QStringLiteral("-")) return;
        emit entity_navigate(entity_ref(cell->text().toStdString(), cell->data(Qt::UserRole).toString().toStdString()));
    });
    section->set_content(loots_);
    add_article_section(section);
}

}  // namespace quillane
