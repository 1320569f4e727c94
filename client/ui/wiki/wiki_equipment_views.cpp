/*
 * Builds the wiki pages of weapon amplifiers, medical tools and chips, and vehicles. Each
 * constructor hands the item to the base class, sets the client and then calls build(), which adds
 * the image and title, the infobox sections, the description and last the market and acquisition
 * parts. Sections appear in the order in which build() adds them. Figures such as damage, cost per
 * use and healing come from the shared wiki formulas, which take the whole item, while plain
 * fields are read from its Properties. Rows that would say nothing are left out by null or
 * above-zero tests.
 */
#include "ui/wiki/wiki_equipment_views.h"

#include "data/wiki_exchange.h"
#include "data/wiki_formatters.h"
#include "data/wiki_formulas.h"
#include "data/wiki_values.h"
#include "ui/wiki/wiki_view_parts.h"

namespace quillane {

namespace wv = wiki_view;

namespace {

// Returns a copy, which the caller may keep; a path that leads nowhere is recognised by a null
// result, as the optional rows below do.
Json equipment_at(const Json& item, std::initializer_list<std::string_view> keys) { return wiki::deep_get(item, keys); }

StatRow* equipment_row(const char* label, const std::string& value, StatRowOptions options = {}) {
    return new StatRow(QString::fromUtf8(label), wv::qs(value), std::move(options));
}

// The unit carries its own leading space, so callers pass " PED" or " PEC/km" just as it should
// read after the number.
std::string money(const Json& value, const char* unit) { return wv::with_unit(wv::fixed(value, 2), unit); }

// False for a value that is not taken as a number, and for zero and negatives. Rows and cards
// tested with this vanish at 0, unlike those tested with is_null(), which still show a 0.
bool above_zero(const Json& value) {
    const auto number = wiki::as_strict_number(value);
    return number && number->value > 0;
}

// Max TT, Min TT and Decay, as the amplifier and the medical item show them.
void add_economy_head(InfoboxSection* economy, const Json& properties) {
    economy->add_row(equipment_row("Max TT", money(equipment_at(properties, {"Economy", "MaxTT"}), " PED")));
    economy->add_row(equipment_row("Min TT", money(equipment_at(properties, {"Economy", "MinTT"}), " PED")));
    economy->add_row(equipment_row("Decay", money(equipment_at(properties, {"Economy", "Decay"}), " PEC")));
}

// Takes the whole item, where add_economy_head() takes its Properties, because the formulas are
// called on the item. The medical page uses these weapon formulas too.
void add_economy_tail(InfoboxSection* economy, const Json& item) {
    economy->add_row(equipment_row("Cost/Use", wv::with_unit(wv::fixed(wiki::weapon_cost_per_use(item), 4), " PEC")));
    economy->add_row(equipment_row("Uses", wv::plain(wiki::weapon_total_uses(item))));
}

}  // namespace

// ---- amplifier ----

AmplifierDetailView::AmplifierDetailView(Json item, const WikiViewServices& services, QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent) {
    // The client is set before build(), so that the sections set up there find it in place.
    set_quillane_client(services.quillane_client);
    build(this->item(), services);
}

void AmplifierDetailView::build(const Json& item, const WikiViewServices& services) {
    const QString name = wv::qs(wiki::get_item_name(item));
    const Json properties = equipment_at(item, {"Properties"});
    // A missing type becomes a dash, which then serves as the badge, as the Type row and in the
    // comparison with "Mining" below.
    const std::string type = wv::text_or_dash(equipment_at(properties, {"Type"}));
    // Formatted once and shown twice, in the top section and under Economy, so both places agree.
    const std::string efficiency =
        wv::with_unit(wv::fixed(equipment_at(properties, {"Economy", "Efficiency"}), 1), "%");

    add_image_placeholder(name);
    load_entity_image("weaponamplifier");
    add_infobox_title(name, {make_badge(wv::qs(type))});

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Efficiency"), wv::qs(efficiency)));
    tier1->add_row(new Tier1StatRow(QStringLiteral("DPS"), wv::qs(wv::fixed(wiki::weapon_dps(item), 2))));
    tier1->add_row(new Tier1StatRow(QStringLiteral("DPP"), wv::qs(wv::fixed(wiki::weapon_dpp(item), 2))));
    add_section(tier1);

    auto* performance = new InfoboxSection(QStringLiteral("Performance"));
    performance->add_row(equipment_row("Total Damage", wv::fixed(wiki::weapon_total_damage(item), 1)));
    performance->add_row(equipment_row("Eff. Damage", wv::fixed(wiki::weapon_effective_damage(item), 2)));
    add_section(performance);

    auto* economy = new InfoboxSection(QStringLiteral("Economy"));
    economy->add_row(equipment_row("Eff.", efficiency));
    add_economy_head(economy, properties);
    const Json burn = equipment_at(properties, {"Economy", "AmmoBurn"});
    // An ammo burn of 0 or none gets no row, so an amplifier that burns no ammo does not show an
    // empty figure.
    if (above_zero(burn)) economy->add_row(equipment_row("Ammo Burn", wv::plain(burn)));
    add_economy_tail(economy, item);
    add_section(economy);

    auto* details = new InfoboxSection(QStringLiteral("Properties"));
    details->add_row(equipment_row("Type", type));
    details->add_row(equipment_row("Weight", wv::with_unit(wv::plain(equipment_at(properties, {"Weight"})), " kg")));
    add_section(details);
    // The second argument is true only for the exact type text "Mining"; a missing type is a dash
    // here and gives false.
    add_section(wv::damage_card(equipment_at(properties, {"Damage"}), type == "Mining"));
    // The card can come back as null, in which case no section is added; the tiers section below
    // works the same way.
    if (InfoboxSection* effects =
            wv::effects_card(item, {"EffectsOnEquip", "EffectsOnUse"}, wv::EffectStyle::NamesOnly))
        add_section(effects);

    set_description_html(wv::text_of(equipment_at(properties, {"Description"})));
    if (DataSection* tiers = wv::tiers_section(item, "Weapon", services)) add_article_section(tiers);
    setup_market_prices_section();
    add_acquisition_and_usage("amp-data-fetch", "WeaponAmplifier");
}

// ---- medical tool and chip ----

MedicalDetailView::MedicalDetailView(Json item, std::string page_type_id, const WikiViewServices& services,
                                     QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent),
      chip_(page_type_id == "medicalchips") {
    // chip_ is already set in the initializer list, and the client and page type id are set here,
    // all before build() runs. The id cannot wait for make_detail_view(), which sets it only after
    // this constructor has returned.
    set_quillane_client(services.quillane_client);
    set_page_type_id(page_type_id);
    build(this->item(), services);
}

// One layout serves both kinds of item. chip_ decides the image, the badge, the ammo burn row, the
// Mindforce card and the entity type whose acquisition and usage are fetched; a page type other
// than "medicalchips" is treated as a tool.
void MedicalDetailView::build(const Json& item, const WikiViewServices& services) {
    const QString name = wv::qs(wiki::get_item_name(item));
    const Json properties = equipment_at(item, {"Properties"});

    add_image_placeholder(name);
    load_entity_image(chip_ ? "medicalchip" : "medicaltool");
    add_infobox_title(name, {make_badge(chip_ ? QStringLiteral("Medical Chip") : QStringLiteral("Medical Tool"))});

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("HPS"), wv::qs(wv::fixed(wiki::medical_hps(item), 1))));
    tier1->add_row(new Tier1StatRow(QStringLiteral("HPP"), wv::qs(wv::fixed(wiki::medical_hpp(item), 1))));
    add_section(tier1);

    auto* healing = new InfoboxSection(QStringLiteral("Healing"));
    healing->add_row(equipment_row("Max Heal", wv::fixed(equipment_at(properties, {"MaxHeal"}), 1)));
    healing->add_row(equipment_row("Min Heal", wv::fixed(equipment_at(properties, {"MinHeal"}), 1)));
    healing->add_row(equipment_row("Uses/Min", wv::plain(equipment_at(properties, {"UsesPerMinute"}))));
    healing->add_row(equipment_row("Interval", wv::with_unit(wv::fixed(wiki::weapon_reload(item), 2), "s")));
    add_section(healing);

    auto* economy = new InfoboxSection(QStringLiteral("Economy"));
    add_economy_head(economy, properties);
    const Json burn = equipment_at(properties, {"Economy", "AmmoBurn"});
    // Both conditions are needed: a tool gets no ammo burn row even when its data holds a value
    // above 0.
    if (chip_ && above_zero(burn)) economy->add_row(equipment_row("Ammo Burn", wv::plain(burn)));
    add_economy_tail(economy, item);
    add_section(economy);

    auto* skill = new InfoboxSection(QStringLiteral("Skill"));
    const Json sib = equipment_at(properties, {"Skill", "IsSiB"});
    skill->add_row(equipment_row("SiB", wiki::fmt_bool(sib), {.highlight = wv::is_set(sib)}));
    const std::string profession = wv::text_of(equipment_at(item, {"Profession", "Name"}));
    if (!profession.empty()) skill->add_row(equipment_row("Profession", profession));
    // The learning interval may lie directly under Skill or one level deeper under Hit. Each end
    // is looked up on its own, so a start from one place can be paired with an end from the other.
    Json start = equipment_at(properties, {"Skill", "LearningIntervalStart"});
    if (start.is_null()) start = equipment_at(properties, {"Skill", "Hit", "LearningIntervalStart"});
    Json end = equipment_at(properties, {"Skill", "LearningIntervalEnd"});
    if (end.is_null()) end = equipment_at(properties, {"Skill", "Hit", "LearningIntervalEnd"});
    // Shown only for a SiB item with at least one known end. With a start of 10 and no end the row
    // still appears, so level_range() has to cope with a null on either side.
    if (wv::is_set(sib) && (!start.is_null() || !end.is_null()))
        skill->add_row(equipment_row("Level Range", wv::level_range(start, end), {.indent = true}));
    add_section(skill);

    if (chip_) {
        // Kept in a named variable because the card takes its address; it must live until the call
        // returns. A missing range is passed as a pointer to a null value, not as a null pointer.
        const Json range = equipment_at(properties, {"Range"});
        add_section(wv::mindforce_card(equipment_at(properties, {"Mindforce"}), &range));
    }
    if (InfoboxSection* effects =
            wv::effects_card(item, {"EffectsOnEquip", "EffectsOnUse"}, wv::EffectStyle::NamesOnly))
        add_section(effects);
    auto* details = new InfoboxSection(QStringLiteral("Properties"));
    details->add_row(equipment_row("Weight", wv::with_unit(wv::plain(equipment_at(properties, {"Weight"})), " kg")));
    add_section(details);

    set_description_html(wv::text_of(equipment_at(properties, {"Description"})));
    if (DataSection* tiers = wv::tiers_section(item, "MedicalTool", services)) add_article_section(tiers);
    setup_market_prices_section();
    // The entity type is derived from the page type id, so it follows the shared mapping and is
    // not spelled out again here.
    add_acquisition_and_usage("med-data-fetch", wiki::page_type_entity(chip_ ? "medicalchips" : "medicaltools"));
}

// ---- vehicle ----

VehicleDetailView::VehicleDetailView(Json item, const WikiViewServices& services, QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent) {
    set_quillane_client(services.quillane_client);
    // build() takes no services here, as the vehicle page has no tiers section, the part that
    // needs them on the other two pages.
    build(this->item());
}

void VehicleDetailView::build(const Json& item) {
    const QString name = wv::qs(wiki::get_item_name(item));
    const Json properties = equipment_at(item, {"Properties"});
    const std::string type = wv::text_or_dash(equipment_at(properties, {"Type"}));
    // These texts are made once and used both in the top section and in the Vehicle section
    // further down, so the two cannot differ.
    const std::string max_speed = wv::with_unit(wv::plain(equipment_at(properties, {"MaxSpeed"})), " km/h");
    const std::string passengers = wv::plain(equipment_at(properties, {"PassengerCount"}));
    const std::string max_si = wv::plain(equipment_at(properties, {"MaxStructuralIntegrity"}));

    add_image_placeholder(name);
    load_entity_image("vehicle");
    add_infobox_title(name, {make_badge(wv::qs(type))});

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Max Speed"), wv::qs(max_speed)));
    tier1->add_row(new Tier1StatRow(QStringLiteral("Passengers"), wv::qs(passengers)));
    tier1->add_row(new Tier1StatRow(QStringLiteral("Max SI"), wv::qs(max_si)));
    add_section(tier1);

    auto* general = new InfoboxSection(QStringLiteral("General"));
    general->add_row(equipment_row("Type", type));
    general->add_row(equipment_row("Weight", wv::with_unit(wv::plain(equipment_at(properties, {"Weight"})), " kg")));
    general->add_row(
        equipment_row("Spawned Weight", wv::with_unit(wv::plain(equipment_at(properties, {"SpawnedWeight"})), " kg")));
    add_section(general);

    auto* vehicle = new InfoboxSection(QStringLiteral("Vehicle"));
    vehicle->add_row(equipment_row("Passengers", passengers));
    // The optional rows of this section test for null and not for zero: a capacity of 0 is a known
    // value and is shown, while an unknown one gets no row.
    const Json item_capacity = equipment_at(properties, {"ItemCapacity"});
    if (!item_capacity.is_null()) vehicle->add_row(equipment_row("Item Capacity", wv::plain(item_capacity)));
    const Json weight_capacity = equipment_at(properties, {"WeightCapacity"});
    if (!weight_capacity.is_null())
        vehicle->add_row(equipment_row("Weight Capacity", wv::with_unit(wv::fixed(weight_capacity, 1), " kg")));
    const Json grip = equipment_at(properties, {"WheelGrip"});
    // Wheel grip is shown only for the exact types "Land" and "Amphibious"; for other vehicles the
    // value is ignored even if it is there.
    if (!grip.is_null() && (type == "Land" || type == "Amphibious"))
        vehicle->add_row(equipment_row("Wheel Grip", wv::fixed(grip, 1)));
    const Json power = equipment_at(properties, {"EnginePower"});
    if (!power.is_null()) vehicle->add_row(equipment_row("Engine Power", wv::plain(power)));
    vehicle->add_row(equipment_row("Max Speed", max_speed));
    vehicle->add_row(equipment_row("Max SI", max_si));
    const Json& attachment_slots = wv::list_at(item, "AttachmentSlots");
    if (!attachment_slots.empty()) {
        std::string names;
        // Joins the slot names with commas. A slot without a name is kept as "?", so the number of
        // slots stays visible: names A, none and B give "A, ?, B".
        for (const Json& slot : attachment_slots) {
            if (!names.empty()) names += ", ";
            const std::string slot_name = wv::text_of(wiki::deep_get(slot, {"Name"}));
            names += slot_name.empty() ? std::string("?") : slot_name;
        }
        vehicle->add_row(equipment_row("Att. Slots", names));
    }
    add_section(vehicle);

    // Does not use add_economy_head(), because a vehicle's decay is per kilometre, may be absent,
    // and comes after the durability.
    auto* economy = new InfoboxSection(QStringLiteral("Economy"));
    economy->add_row(equipment_row("Max TT", money(equipment_at(properties, {"Economy", "MaxTT"}), " PED")));
    economy->add_row(equipment_row("Min TT", money(equipment_at(properties, {"Economy", "MinTT"}), " PED")));
    economy->add_row(equipment_row("Durability", wv::plain(equipment_at(properties, {"Economy", "Durability"}))));
    const Json decay = equipment_at(properties, {"Economy", "Decay"});
    if (!decay.is_null()) economy->add_row(equipment_row("Decay", money(decay, " PEC/km")));
    const std::string fuel = wv::text_of(equipment_at(item, {"Fuel", "Name"}));
    if (!fuel.empty()) economy->add_row(equipment_row("Fuel", fuel));
    const Json active = equipment_at(properties, {"Economy", "FuelConsumptionActive"});
    // Active use is counted per kilometre and passive use per minute, so the two figures must not
    // be added up.
    if (!active.is_null())
        economy->add_row(equipment_row("Active Use", wv::with_unit(wv::fixed(active, 4), " PED/km")));
    const Json passive = equipment_at(properties, {"Economy", "FuelConsumptionPassive"});
    if (!passive.is_null())
        economy->add_row(equipment_row("Passive Use", wv::with_unit(wv::fixed(passive, 4), " PED/min")));
    add_section(economy);

    const Json defense = equipment_at(properties, {"Defense"});
    // The object tests come first, so the total is worked out only when there is something to add
    // up. A defense object whose total is 0 gets no card, which spares the page an empty
    // breakdown.
    if (defense.is_object() && !defense.empty() && above_zero(wiki::armor_total_defense(item))) {
        auto* card = new InfoboxSection(QStringLiteral("Defense"));
        card->add_widget(new DefenseBreakdownWidget(defense));
        add_section(card);
    }

    set_description_html(wv::text_of(equipment_at(properties, {"Description"})));
    setup_market_prices_section();
    add_acquisition_and_usage("vehicle-data-fetch", "Vehicle");
}

}  // namespace quillane
