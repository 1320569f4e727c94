/*
 * Turns one wiki record of a location or a vendor into a finished page, in a single pass run from
 * the constructor. Each build first reads the fields it needs into locals, then fills the infobox
 * from top to bottom, sets the description and appends the article tables. A section whose data is
 * missing is mostly left out, while a few basic rows show a placeholder text instead. The record
 * is not changed and nothing is kept for later, apart from the vendor's table, whose rows carry
 * what is needed to open an item when one is activated.
 */
#include "ui/wiki/place_detail_views.h"

#include <algorithm>
#include <array>
#include <vector>

#include "data/wiki_values.h"
#include "ui/widgets/fancy_table.h"
#include "ui/wiki/detail_view_parts.h"

namespace quillane {

namespace dp = detail_parts;
using wiki::deep_get;
using wiki::get_item_name;

namespace {

// The waypoint's coordinates when they hold a longitude; a button needs both.
bool has_waypoint(const Json& coordinates) {
    return coordinates.is_object() && coordinates.contains("Longitude") && !coordinates["Longitude"].is_null();
}

// A facility is a record with a Name or the name as text; a record without one shows "-".
std::string facility_name(const Json& facility) {
    // An empty string gets the dash as well, so a facility given as text does not leave a blank
    // row.
    if (facility.is_string()) return facility.get<std::string>().empty() ? "-" : facility.get<std::string>();
    const std::string name = dp::text_at(facility, {"Name"});
    return name.empty() ? "-" : name;
}

// Joins the wave's mobs with commas in list order. The separator goes in only once there is text,
// so it neither leads nor trails: two mobs named A and B give "A, B". A wave with an empty mob
// list gives "-".
std::string wave_mobs(const Json& wave) {
    std::string text;
    for (const Json& mob : dp::list_at(wave, "Mobs")) {
        if (!text.empty()) text += ", ";
        text += dp::linked_name(mob, "Mob", "Unknown");
    }
    return text.empty() ? "-" : text;
}

}  // namespace

// ---- location ----

LocationDetailView::LocationDetailView(Json item, std::string quillane_base_url, DataClient* data_client,
                                       QWidget* parent)
    : WikiDetailView(std::move(item), std::move(quillane_base_url), data_client, parent) {
    // The parameter has already been moved into the base class, so the record must be read back
    // through item(); the bare name would refer to the emptied parameter.
    build(this->item());
}

void LocationDetailView::build(const Json& item) {
    const QString name = dp::qs(get_item_name(item));
    const std::string type = dp::text_at(item, {"Properties", "Type"});
    const std::string planet = dp::text_at(item, {"Planet", "Name"});
    const Json& facilities = dp::list_at(item, "Facilities");
    const Json& waves = dp::list_at(item, "Waves");
    const std::string area_type = dp::text_at(item, {"Properties", "AreaType"});
    // Decides both the infobox card and the article table further down. Facilities listed on a
    // location of another type are not shown at all.
    const bool has_facilities = dp::one_of(type, {"Outpost", "Camp", "City", "Settlement"}) && !facilities.empty();
    // All three must hold: the type, the area type and at least one wave. The infobox count and
    // the table of waves both depend on this flag, so they appear or stay away together.
    const bool wave_event = type == "Area" && area_type == "WaveEventArea" && !waves.empty();

    add_image_placeholder(name);
    load_entity_image("location");
    // A null pointer stands for a missing half of the subtitle, so the badge and the planet text
    // are each created only when there is something to write in them.
    add_infobox_title(name, dp::subtitle_of(type.empty() ? nullptr : make_badge(dp::qs(type)),
                                            planet.empty() ? nullptr : make_subtitle_text(dp::qs(planet))));

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Type"), type.empty() ? QStringLiteral("N/A") : dp::qs(type)));
    tier1->add_row(new Tier1StatRow(QStringLiteral("Planet"), planet.empty() ? QStringLiteral("N/A") : dp::qs(planet)));
    add_section(tier1);

    auto* general = new InfoboxSection(QStringLiteral("General"));
    const Json coordinates = deep_get(item, {"Properties", "Coordinates"});
    if (has_waypoint(coordinates))
        general->add_widget(new WaypointCopyButton(deep_get(item, {"Planet"}), coordinates, Json(get_item_name(item))));
    if (const std::string parent = dp::text_at(item, {"ParentLocation", "Name"}); !parent.empty())
        general->add_row(linked_stat_row(QStringLiteral("Parent"), dp::qs(parent), "Location"));
    // A technical ID of numeric 0 counts as none, like null or a value without text. The
    // comparison is with a number, so the string "0" would still get its row.
    if (const Json technical = deep_get(item, {"Properties", "TechnicalId"});
        !technical.is_null() && technical != Json(0) && !dp::text_of(technical).empty())
        general->add_row(new StatRow(QStringLiteral("Technical ID"), dp::qs(dp::text_of(technical))));
    add_section(general);

    // The destination is looked up for every location but shown only for a teleporter that names
    // one, so no empty section appears.
    if (const std::string destination = dp::text_at(item, {"Destination", "Name"});
        type == "Teleporter" && !destination.empty()) {
        auto* teleporter = new InfoboxSection(QStringLiteral("Teleporter"));
        teleporter->add_row(linked_stat_row(QStringLiteral("Destination"), dp::qs(destination), "Location"));
        add_section(teleporter);
    }

    const std::string estate_type = dp::text_at(item, {"Properties", "EstateType"});
    const Json owner = deep_get(item, {"Properties", "OwnerId"});
    // A matching type alone is not enough: the section opens only if there is an estate type or an
    // owner to put in it.
    if (dp::one_of(type, {"Apartment", "Estate", "House", "Villa", "Penthouse"}) &&
        (!estate_type.empty() || dp::is_set(owner))) {
        auto* estate = new InfoboxSection(QStringLiteral("Estate"));
        if (!estate_type.empty()) estate->add_row(new StatRow(QStringLiteral("Estate Type"), dp::qs(estate_type)));
        if (!owner.is_null()) estate->add_row(new StatRow(QStringLiteral("Owner ID"), dp::qs(dp::text_of(owner))));
        add_section(estate);
    }

    if (has_facilities) {
        auto* card = new InfoboxSection(QStringLiteral("Facilities"));
        // The name goes in the label column and the value stays empty, as the card is a plain
        // list.
        for (const Json& facility : facilities) card->add_row(new StatRow(dp::qs(facility_name(facility)), QString()));
        add_section(card);
    }

    const std::string shape = dp::text_at(item, {"Properties", "Shape"});
    // Either fact is enough to open the section, and each row is then tested by itself, so an area
    // with only a shape gets one row.
    if (type == "Area" && (!area_type.empty() || !shape.empty())) {
        auto* area = new InfoboxSection(QStringLiteral("Area"));
        if (!area_type.empty()) area->add_row(new StatRow(QStringLiteral("Area Type"), dp::qs(area_type)));
        if (!shape.empty()) area->add_row(new StatRow(QStringLiteral("Shape"), dp::qs(shape)));
        add_section(area);
    }

    if (wave_event) {
        auto* event = new InfoboxSection(QStringLiteral("Wave Event"));
        event->add_row(new StatRow(QStringLiteral("Waves"), QString::number(waves.size())));
        add_section(event);
    }

    set_description_html(dp::text_at(item, {"Properties", "Description"}));

    // The table comes in addition to the infobox card, and only for longer lists: three facilities
    // stay on the card alone, four appear in both places.
    if (has_facilities && facilities.size() > 3) {
        auto* section = new DataSection(QStringLiteral("Facilities"));
        section->set_subtitle(QString::number(facilities.size()) + QStringLiteral(" facilities"));
        std::vector<Json> rows;
        for (const Json& facility : facilities) rows.push_back(Json{{"facility", facility_name(facility)}});
        section->set_content(make_section_table({dp::text_column("facility", "Facility", true)}, std::move(rows),
                                                {.searchable = false}));
        add_article_section(section);
    }

    if (wave_event) {
        auto* section = new DataSection(QStringLiteral("Waves"));
        section->set_subtitle(QString::number(waves.size()) + QStringLiteral(" waves"));
        std::vector<Json> rows;
        int number = 0;
        for (const Json& wave : waves) {
            const std::string notes = dp::text_at(wave, {"Notes"});
            // Waves are numbered from 1 by their place in the list, not by a field of the record.
            // The counter is raised before use, so the first row reads 1.
            rows.push_back(Json{{"wave", ++number}, {"mobs", wave_mobs(wave)}, {"notes", notes.empty() ? "-" : notes}});
        }
        // The column is changed on a local copy before it is handed over, to right-align the
        // numbers.
        ColumnDef wave = dp::text_column("wave", "Wave");
        wave.alignment = Qt::AlignRight;
        section->set_content(
            make_section_table({wave, dp::text_column("mobs", "Mobs", true), dp::text_column("notes", "Notes")},
                               std::move(rows), {.searchable = false}));
        add_article_section(section);
    }
}

// ---- vendor ----

VendorDetailView::VendorDetailView(Json item, std::string quillane_base_url, DataClient* data_client, QWidget* parent)
    : WikiDetailView(std::move(item), std::move(quillane_base_url), data_client, parent) {
    build(this->item());
}

void VendorDetailView::build(const Json& item) {
    const QString name = dp::qs(get_item_name(item));
    const std::string planet = dp::text_at(item, {"Planet", "Name"});
    const Json& offers = dp::list_at(item, "Offers");
    // Uses the same test as the Limited column below, so this count equals the number of rows that
    // say "Yes".
    const auto limited = std::count_if(offers.begin(), offers.end(),
                                       [](const Json& offer) { return dp::is_set(deep_get(offer, {"IsLimited"})); });

    add_image_placeholder(name);
    load_entity_image("vendor");
    add_infobox_title(name, dp::subtitle_of(planet.empty() ? nullptr : make_badge(dp::qs(planet)), nullptr));

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Offers"), QString::number(offers.size())));
    // The row is dropped when nothing is limited, while the number of offers is shown even when it
    // is 0.
    if (limited != 0) tier1->add_row(new Tier1StatRow(QStringLiteral("Limited"), QString::number(limited)));
    add_section(tier1);

    auto* general = new InfoboxSection(QStringLiteral("General"));
    general->add_row(new StatRow(QStringLiteral("Planet"), planet.empty() ? QStringLiteral("-") : dp::qs(planet)));
    const Json coordinates = deep_get(item, {"Properties", "Coordinates"});
    if (has_waypoint(coordinates))
        general->add_widget(new WaypointCopyButton(deep_get(item, {"Planet"}), coordinates, Json(get_item_name(item))));
    add_section(general);

    set_description_html(dp::text_at(item, {"Properties", "Description"}));

    auto* section = new DataSection(QStringLiteral("Offers"));
    // A vendor without offers keeps the section, with a notice in place of the table, unlike the
    // location's tables, which are left out when empty.
    if (offers.empty()) {
        section->set_content(no_data_label(QStringLiteral("No offers available.")));
        section->set_subtitle(QStringLiteral("No data"));
    } else {
        section->set_subtitle(QString::number(offers.size()) + QStringLiteral(" offers"));
        std::vector<Json> rows;
        for (const Json& offer : offers) {
            const std::string type = dp::text_at(offer, {"Item", "Type"});
            // The type has no column of its own. It travels in the row so that the activation
            // handler can tell what kind of entity to open.
            rows.push_back(Json{{"item", dp::linked_name(offer, "Item", "-")},
                                {"quantity", deep_get(offer, {"Quantity"})},
                                {"limited", dp::is_set(deep_get(offer, {"IsLimited"})) ? "Yes" : "No"},
                                {"type", type.empty() ? "Material" : type}});
        }
        auto* table =
            make_section_table({dp::text_column("item", "Item", true), dp::count_column("quantity", "Quantity"),
                                dp::text_column("limited", "Limited")},
                               std::move(rows));
        // The handler works from the row's own data and ignores the index, so it does not depend
        // on the order in which rows are displayed. A row whose item is "-" has nothing to open
        // and is skipped.
        connect(table, &FancyTable::row_activated, this, [this](const Json& row, int) {
            const std::string offer_name = dp::text_at(row, {"item"});
            if (!offer_name.empty() && offer_name != "-")
                emit entity_navigate(entity_ref(offer_name, dp::text_at(row, {"type"})));
        });
        section->set_content(table);
    }
    add_article_section(section);
}

}  // namespace quillane
