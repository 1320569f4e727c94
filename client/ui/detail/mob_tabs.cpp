/*
 * Builds the tabs for maturities, loot, fishing and spawn locations from a record, and returns
 * each as a finished widget. Most extract rows with a wiki helper and lay them out by hand; grid
 * loot and the fish table are handed to shared wiki widgets instead. Clicks normally go straight
 * to the context's callback. A loot list row takes a detour: a worker first works out the item's
 * type from the cached lists, and only then is the entity opened.
 */
#include "ui/detail/mob_tabs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "data/detail_entity_tabs.h"
#include "data/wiki_values.h"
#include "gui_base/gui_job.h"
#include "ui/detail/card_blocks.h"
#include "ui/wiki/kit/catchable_fish_table.h"
#include "ui/wiki/kit/wiki_loot_grid.h"

namespace quillane::card {

namespace {

QString mob_q(const std::string& text) { return QString::fromStdString(text); }

// A width of 0 leaves the label at its natural size, as the spawn texts need; a positive width
// fixes it, which lines up the table columns.
QLabel* mob_cell(const std::string& text, const char* color, int width, int size = 10, const char* extra = "") {
    auto* label = new QLabel(mob_q(text));
    label->setTextFormat(Qt::PlainText);
    if (width > 0) label->setFixedWidth(width);
    label->setStyleSheet(QString("color: %1; font-size: %2px; background: transparent; padding: 0px;%3")
                             .arg(color)
                             .arg(size)
                             .arg(extra));
    return label;
}

QFrame* mob_line(const char* color) {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QString("background: %1; border: none;").arg(color));
    return line;
}

// The caption row and the data rows both index these widths, so the order must match the captions
// and the cell texts. The six columns add up to 278 pixels, and a stretch takes the rest.
constexpr int MOB_WIDTHS[] = {80, 35, 45, 38, 40, 40};

// The record's list at a key, or an empty list.
Json mob_list(const Json& record, const char* key) {
    const Json value = wiki::deep_get(record, {key});
    return value.is_array() ? value : Json::array();
}

// A loot row names its item as a Material; an item that the materials list lacks is looked up in
// the general item list and opened with its own Type (else as a Material, which the card then
// reports as not found).
EntityClick mob_resolving_click(QWidget* receiver, DataClient* data, EntityClick open) {
    // The closure may be called after the widget has been destroyed, and the guarded pointer turns
    // null in that case. The click then opens the reference unchanged, without a job.
    QPointer<QWidget> guard(receiver);
    return [guard, data, open](const EntityRef& ref) {
        if (!open) return;
        if (data == nullptr || guard.isNull()) {
            open(ref);
            return;
        }
        const std::string name = wiki::get_item_name(ref);
        // The lists are searched on a worker because get_list may have to wait for data. The
        // lambda holds copies of the reference and name, and the opening itself is left to the
        // result callback.
        run_gui_job<EntityRef>(
            WorkKind::Service, "detail-overlay-loot", guard.data(),
            [data, ref, name] {
                // Gives the first record with exactly this name, or null when the list is absent,
                // is no array or has no match. It returns a copy, so the result does not depend on
                // the list staying alive.
                auto holds = [&name](const JsonPtr& list) {
                    if (!list || !list->is_array()) return Json();
                    for (const Json& record : *list)
                        if (wiki::get_item_name(record) == name) return record;
                    return Json();
                };
                // A hit among the materials confirms the row's own type, so the reference goes
                // back untouched and the general item list is not requested.
                if (!holds(data->get_list("get_materials")).is_null()) return ref;
                const Json item = holds(data->get_list("get_items"));
                const Json type = wiki::deep_get(item, {"Type"});
                EntityRef resolved = ref;
                // Only the type is replaced. A row named X with Type "Material" whose item record
                // says "Weapon" opens as X with Type "Weapon"; if the record is missing or its
                // type is empty, "Material" stays.
                if (type.is_string() && !type.get<std::string>().empty()) resolved["Type"] = type;
                return resolved;
            },
            [open](EntityRef resolved) { open(resolved); }, card_workers());
    };
}

}  // namespace

QWidget* build_maturities_content(const CardContext& context) {
    const std::vector<Json> maturities = wiki::sorted_maturities(context.full_item());
    if (maturities.empty()) return make_centered_label("No maturity data");
    auto [widget, layout] = details_container();
    auto* header = new QWidget;
    header->setAttribute(Qt::WA_TranslucentBackground);
    auto* head = new QHBoxLayout(header);
    head->setContentsMargins(0, 0, 0, 2);
    head->setSpacing(0);
    const char* captions[] = {"Name", "Lvl", "HP", "HP/L", "Dmg", "Def"};
    for (int i = 0; i < 6; ++i)
        head->addWidget(mob_cell(captions[i], TEXT_DIM, MOB_WIDTHS[i], 9, " font-weight: 600; letter-spacing: 0.3px;"));
    head->addStretch(1);
    layout->addWidget(header);
    layout->addWidget(mob_line("rgba(100, 100, 120, 80)"));
    for (const Json& maturity : maturities) {
        const wiki::MaturityCells cells = wiki::maturity_cells(maturity);
        auto* row = new QWidget;
        row->setObjectName("maturityRow");
        row->setAttribute(Qt::WA_TranslucentBackground);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 1, 0, 1);
        line->setSpacing(0);
        // This order has to follow the captions: name, level, health, health per level, damage,
        // defense. A value in the wrong place would still display, under the wrong heading.
        const std::string texts[] = {cells.name,         cells.level,  cells.health,
                                     cells.hp_per_level, cells.damage, cells.defense};
        for (int i = 0; i < 6; ++i) {
            // Colour marks a boss in the name column only; the other five cells stay dim for each
            // maturity.
            const char* color = i == 0 ? (cells.boss ? "#fbbf24" : TEXT_COLOR) : TEXT_DIM;
            line->addWidget(mob_cell(texts[i], color, MOB_WIDTHS[i]));
        }
        line->addStretch(1);
        layout->addWidget(row);
    }
    layout->addStretch(1);
    return widget;
}

QWidget* build_loots_content(const CardContext& context) {
    const Json loots = mob_list(context.full_item(), "Loots");
    if (loots.empty()) return make_centered_label("No loot data");
    // The type is read from the reference that opened the card, not from the record, and anything
    // but a string counts as empty when choosing between grid and list.
    const Json type = wiki::deep_get(context.item, {"Type"});
    if (wiki::loots_as_grid(loots, type.is_string() ? type.get<std::string>() : std::string())) {
        EntityClick open = context.on_entity;
        return build_loots_widget(loots, [open](const Json& ref) {
            // Calling an empty std::function throws, so a card without an entity callback has to
            // be checked for at the moment of the click.
            if (open) open(ref);
        });
    }
    auto [widget, layout] = details_container();
    // One resolving callback serves all the rows. It is tied to the container, so the lookup job
    // has the same receiver whichever row was clicked.
    const EntityClick open =
        mob_resolving_click(widget, context.services ? context.services->data_client : nullptr, context.on_entity);
    // The colour is passed as a pointer into the row's own string, and null stands for "no special
    // colour". The pointer is valid only during this iteration.
    for (const wiki::LinkRow& row : wiki::mob_loot_rows(loots))
        layout->addWidget(acq_row(mob_q(row.name), mob_q(row.info), row.ref, open,
                                  row.info_color.empty() ? nullptr : row.info_color.c_str()));
    layout->addStretch(1);
    return widget;
}

QWidget* build_where_to_fish_content(const CardContext& context) {
    const Json& fish = context.full_item();
    auto [widget, layout] = details_container();
    const std::string intro = wiki::fishing_intro_html(fish);
    const std::vector<std::string> planets = wiki::fishing_planets(fish);
    // Both parts are required. The intro is tested first, so a record lacking both says "No biome
    // data", and "No planet data" means that only the planets are missing.
    if (intro.empty() || planets.empty()) {
        layout->addWidget(make_centered_label(intro.empty() ? "No biome data" : "No planet data"));
        return widget;
    }
    auto* text = new QLabel(mob_q(intro));
    text->setObjectName("fishingIntro");
    // The intro is HTML made by the wiki helper, so it needs the rich text format, unlike the
    // plain labels made by mob_cell.
    text->setTextFormat(Qt::RichText);
    text->setStyleSheet(QString("color: %1; font-size: 12px; background: transparent;").arg(TEXT_COLOR));
    layout->addWidget(text);
    for (const std::string& planet : planets) {
        // A planet opens the map overlay on it (the router's Map route), never a card.
        EntityClick open = context.on_entity;
        layout->addWidget(
            acq_row(mob_q(planet), "map", EntityRef{{"Name", planet}, {"Type", "Map"}}, [open](const EntityRef& ref) {
                if (!open) return;
                // The incoming reference is const, so the _force_new mark goes on a copy, and the
                // row's own reference stays as it was.
                EntityRef marked = ref;
                marked["_force_new"] = true;
                open(marked);
            }));
    }
    // The lures line is optional: an empty string skips it, while the intro and the planets above
    // remain.
    if (const std::string lures = wiki::fishing_lures_html(fish); !lures.empty()) {
        auto* line = new QLabel(mob_q(lures));
        line->setObjectName("fishingLures");
        line->setTextFormat(Qt::RichText);
        line->setWordWrap(true);
        line->setContentsMargins(0, 6, 0, 0);
        line->setStyleSheet(QString("color: %1; font-size: 12px; background: transparent;").arg(TEXT_COLOR));
        layout->addWidget(line);
    }
    layout->addStretch(1);
    return widget;
}

QWidget* build_catchable_fish_content(const CardContext& context) {
    EntityClick open = context.on_entity;
    // The table receives a null data client when the context has no services, while the record is
    // passed in either case.
    return new CatchableFishTable(context.full_item(), context.services ? context.services->data_client : nullptr,
                                  [open](const Json& ref) {
                                      if (open) open(ref);
                                  });
}

QWidget* build_locations_content(const CardContext& context) {
    const std::vector<wiki::SpawnEntry> spawns = wiki::spawn_entries(context.full_item());
    if (spawns.empty()) return make_centered_label("No location data");
    auto [widget, layout] = details_container();
    for (const wiki::SpawnEntry& spawn : spawns) {
        auto* box = new QWidget;
        box->setObjectName("spawnBox");
        box->setAttribute(Qt::WA_TranslucentBackground);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 2, 0, 2);
        column->setSpacing(1);
        auto* title_row = new QHBoxLayout;
        title_row->setSpacing(4);
        QLabel* title = mob_cell(spawn.title, TEXT_COLOR, 0, 12, " font-weight: 500;");
        title->setObjectName("spawnTitle");
        title->setWordWrap(true);
        title_row->addWidget(title, 1);
        // The band picks the colour and the label gives the text; a spawn without a difficulty
        // gets no badge, and the title then fills the row.
        if (spawn.difficulty) {
            const Rgb c = difficulty_color(spawn.difficulty->band);
            auto* badge = new QLabel(mob_q(spawn.difficulty->label));
            badge->setObjectName("spawnDifficulty");
            // Each arg call replaces every occurrence of the lowest marker, so three values fill
            // six places: the text colour and the same colour as a faint background with alpha 30
            // of 255.
            badge->setStyleSheet(QString("color: rgb(%1, %2, %3); background: rgba(%1, %2, %3, 30); "
                                         "border-radius: 2px; padding: 0px 3px; font-size: 10px;")
                                     .arg(c.r)
                                     .arg(c.g)
                                     .arg(c.b));
            title_row->addWidget(badge);
        }
        column->addLayout(title_row);
        if (!spawn.info.empty()) {
            QLabel* info = mob_cell(spawn.info, TEXT_DIM, 0, 11);
            info->setObjectName("spawnInfo");
            info->setWordWrap(true);
            column->addWidget(info);
        }
        // A spawn without coordinates gets neither button. The waypoint button uses the planet
        // name meant for waypoints and the map button the plain one, so the two fields are not
        // interchangeable.
        if (spawn.has_coordinates) {
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(4);
            buttons->addWidget(overlay_waypoint_btn(spawn.waypoint_planet, spawn.coordinates, spawn.waypoint_name));
            buttons->addWidget(overlay_map_btn(spawn.planet, spawn.id, context.open_map));
            buttons->addStretch(1);
            column->addLayout(buttons);
        }
        layout->addWidget(box);
        // The separator follows each box, the last one included, and is fainter than the line
        // under the maturity captions: alpha 40 against 80.
        layout->addWidget(mob_line("rgba(100, 100, 120, 40)"));
    }
    layout->addStretch(1);
    return widget;
}

}  // namespace quillane::card
