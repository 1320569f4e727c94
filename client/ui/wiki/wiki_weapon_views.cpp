/*
 * Builds two wiki detail pages from one service record each: the weapon page and the page shared
 * by the tool page types. Either constructor hands the record to the WikiDetailView base, sets the
 * web client and calls build once, which adds the image, title and infobox cards and then the
 * description, tiers, market prices and acquisition parts. The order of the calls in build is the
 * order in which the parts are added. Values go through the wiki_view conversions, so a missing
 * one usually reads "-", while optional rows are tested first and left out. After build, the
 * weapon page changes just its reload row, through toggle_reload.
 */
#include "ui/wiki/wiki_weapon_views.h"

#include <QLabel>

#include "data/wiki_exchange.h"
#include "data/wiki_formatters.h"
#include "data/wiki_formulas.h"
#include "data/wiki_values.h"
#include "ui/wiki/wiki_view_parts.h"

namespace quillane {

namespace wv = wiki_view;

namespace {

// What sets one tool page type apart in the header: the badge text shown beside the name and the
// kind given to load_entity_image. Both point to string literals, so copies of the struct stay
// valid.
struct ToolTypeInfo {
    const char* badge;
    const char* image_kind;
};

ToolTypeInfo tool_type_info(std::string_view page_type_id) {
    if (page_type_id == "finders") return {"Finder", "finder"};
    if (page_type_id == "excavators") return {"Excavator", "excavator"};
    if (page_type_id == "scanners") return {"Scanner", "scanner"};
    if (page_type_id == "refiners") return {"Refiner", "refiner"};
    if (page_type_id == "teleportationchips") return {"Teleportation Chip", "teleportationchip"};
    if (page_type_id == "misctools") return {"Misc. Tool", "misctool"};
    // A page type id not named above still gets a usable page, with the general badge and image
    // kind.
    return {"Tool", "tool"};
}

// Returns a value of its own, not a reference into item. The build methods test the result with
// is_null to decide whether a row or card is wanted.
Json at_path(const Json& item, std::initializer_list<std::string_view> keys) { return wiki::deep_get(item, keys); }

// The row has no parent yet; the callers put it into a card at once. The label is read as UTF-8,
// like the values.
StatRow* gear_row(const char* label, const std::string& value, StatRowOptions options = {}) {
    return new StatRow(QString::fromUtf8(label), wv::qs(value), std::move(options));
}

// "SiB" with its yes or no, highlighted when set.
StatRow* sib_row(const Json& sib) { return gear_row("SiB", wiki::fmt_bool(sib), {.highlight = wv::is_set(sib)}); }

}  // namespace

// ---- weapon ----

WeaponDetailView::WeaponDetailView(Json item, const WikiViewServices& services, QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent) {
    // Set before build, which adds the market prices and acquisition sections, so the client is in
    // place by the time they are set up.
    set_quillane_client(services.quillane_client);
    // The constructor's own item was moved into the base and must not be read any more. this-> is
    // needed because that parameter hides the method that returns the base's record.
    build(this->item(), services);
}

// Fills the page from top to bottom. Texts that appear in more than one card, such as class, type
// and efficiency, are made once at the start so that the cards agree.
void WeaponDetailView::build(const Json& item, const WikiViewServices& services) {
    const QString name = wv::qs(wiki::get_item_name(item));
    const Json properties = at_path(item, {"Properties"});
    // A missing class becomes "-", which matches none of the class names compared further down, so
    // the class-dependent rows simply stay away. The same holds for type.
    const std::string weapon_class = wv::text_or_dash(at_path(properties, {"Class"}));
    const std::string category = wv::text_or_dash(at_path(properties, {"Category"}));
    const std::string type = wv::text_or_dash(at_path(properties, {"Type"}));
    const Json efficiency = at_path(properties, {"Economy", "Efficiency"});
    // The one decimal is fixed, so 62 reads "62.0%"; a missing efficiency reads "-" without the
    // percent sign.
    const std::string efficiency_text = wv::with_unit(wv::fixed(efficiency, 1), "%");

    add_image_placeholder(name);
    load_entity_image("weapon");
    add_infobox_title(name, {make_badge(wv::qs(weapon_class)), make_subtitle_text(wv::qs(category)),
                             make_subtitle_text(QStringLiteral("\u00b7")), make_subtitle_text(wv::qs(type))});

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Efficiency"), wv::qs(efficiency_text)));
    // DPS and DPP are worked out from the whole record, not read from it; fixed turns a result
    // that is not a number into "-".
    tier1->add_row(new Tier1StatRow(QStringLiteral("DPS"), wv::qs(wv::fixed(wiki::weapon_dps(item), 2))));
    tier1->add_row(new Tier1StatRow(QStringLiteral("DPP"), wv::qs(wv::fixed(wiki::weapon_dpp(item), 2))));
    add_section(tier1);

    auto* performance = new InfoboxSection(QStringLiteral("Performance"));
    performance->add_row(gear_row("Eff. Dmg", wv::fixed(wiki::weapon_effective_damage(item), 2)));
    performance->add_row(gear_row("Range", wv::with_unit(wv::plain(at_path(properties, {"Range"})), "m")));
    // Both texts are worked out once; a click swaps label and value.
    reload_text_ = wv::qs(wv::with_unit(wv::fixed(wiki::weapon_reload(item), 2), "s"));
    uses_text_ = wv::qs(wv::plain(at_path(properties, {"UsesPerMinute"})));
    // The row starts on the reload time; the pointer is kept because toggle_reload rewrites this
    // same row later.
    reload_row_ = new StatRow(QStringLiteral("Reload"), reload_text_, {.toggleable = true});
    connect(reload_row_, &StatRow::clicked, this, &WeaponDetailView::toggle_reload);
    performance->add_row(reload_row_);
    performance->add_row(gear_row("Cost/Use", wv::with_unit(wv::fixed(wiki::weapon_cost_per_use(item), 4), " PEC")));
    add_section(performance);

    auto* economy = new InfoboxSection(QStringLiteral("Economy"));
    economy->add_row(gear_row("Eff.", efficiency_text));
    // Values are shown as the service gives them, with no conversion between units: the two TT
    // values are labelled PED, the decay PEC.
    economy->add_row(
        gear_row("Max TT", wv::with_unit(wv::fixed(at_path(properties, {"Economy", "MaxTT"}), 2), " PED")));
    economy->add_row(
        gear_row("Min TT", wv::with_unit(wv::fixed(at_path(properties, {"Economy", "MinTT"}), 2), " PED")));
    economy->add_row(gear_row("Decay", wv::with_unit(wv::fixed(at_path(properties, {"Economy", "Decay"}), 2), " PEC")));
    // text_of and not text_or_dash, because an empty result has to be recognisable: a weapon
    // without ammo gets no Ammo row instead of a "-".
    const std::string ammo = wv::text_of(at_path(item, {"Ammo", "Name"}));
    if (!ammo.empty()) economy->add_row(gear_row("Ammo", ammo));
    const Json burn = at_path(properties, {"Economy", "AmmoBurn"});
    // A missing burn, one that is not a number and a burn of 0 all leave the row out.
    if (const auto number = wiki::as_strict_number(burn); number && number->value > 0)
        economy->add_row(gear_row("Burn", wv::plain(burn)));
    economy->add_row(gear_row("Uses", wv::plain(wiki::weapon_total_uses(item))));
    add_section(economy);

    auto* details = new InfoboxSection(QStringLiteral("Properties"));
    details->add_row(gear_row("Class", weapon_class));
    details->add_row(gear_row("Category", category));
    details->add_row(gear_row("Type", type));
    const std::string attachment = wv::text_of(at_path(item, {"AttachmentType", "Name"}));
    // The attachment type is shown for the class "Attached" alone, even if another weapon's record
    // names one.
    if (weapon_class == "Attached" && !attachment.empty()) details->add_row(gear_row("Attach.", attachment));
    details->add_row(gear_row("Weight", wv::with_unit(wv::plain(at_path(properties, {"Weight"})), " kg")));
    const Json radius = at_path(properties, {"ImpactRadius"});
    // Needs both the type "Explosive" and a radius in the record; a radius on another type is not
    // shown.
    if (type == "Explosive" && !radius.is_null())
        details->add_row(gear_row("Radius", wv::with_unit(wv::plain(radius), "m")));
    add_section(details);

    auto* skilling = new InfoboxSection(QStringLiteral("Skilling"));
    const Json sib = at_path(properties, {"Skill", "IsSiB"});
    skilling->add_row(sib_row(sib));
    // Two passes with the same steps, one for hitting and one for damage. The first reads the name
    // under ProfessionHit and the interval under Skill, Hit; the second uses ProfessionDmg and
    // Skill, Dmg.
    for (const auto& [profession_key, skill_key, prof_label, range_label] :
         {std::tuple{"ProfessionHit", "Hit", "Hit Prof.", "Hit Range"},
          std::tuple{"ProfessionDmg", "Dmg", "Dmg Prof.", "Dmg Range"}}) {
        const std::string profession = wv::text_of(at_path(item, {profession_key, "Name"}));
        if (!profession.empty()) skilling->add_row(gear_row(prof_label, profession));
        const Json start = at_path(properties, {"Skill", skill_key, "LearningIntervalStart"});
        const Json end = at_path(properties, {"Skill", skill_key, "LearningIntervalEnd"});
        // The range is shown for a weapon whose SiB is set and for which at least one end is
        // known; with just an end of 8 it reads "- - 8". It does not depend on the profession row
        // above it.
        if (wv::is_set(sib) && (!start.is_null() || !end.is_null()))
            skilling->add_row(gear_row(range_label, wv::level_range(start, end), {.indent = true}));
    }
    add_section(skilling);

    const Json mindforce = at_path(properties, {"Mindforce"});
    // The class decides first, so a Mindforce record on another class is ignored. is_object is
    // tested because a plain text would also count as not empty.
    if (weapon_class == "Mindforce" && mindforce.is_object() && !mindforce.empty())
        add_section(wv::mindforce_card(mindforce));
    // rfind with position 0 can match at the very start only, so this is a prefix test: a type
    // "Mining Laser" followed by more text also counts.
    const bool mining_laser = type.rfind("Mining Laser", 0) == 0;
    // Added without a test, since damage_card never returns null; a weapon without damage values
    // shows the empty card.
    add_section(wv::damage_card(at_path(properties, {"Damage"}), mining_laser));
    // effects_card returns null when both lists are empty, and the null must not reach
    // add_section.
    if (InfoboxSection* effects =
            wv::effects_card(item, {"EffectsOnEquip", "EffectsOnUse"}, wv::EffectStyle::NamesOnly))
        add_section(effects);

    // The description goes in as HTML, unlike the other texts of the page, which are passed on as
    // ordinary text.
    set_description_html(wv::text_of(at_path(properties, {"Description"})));
    // Null for a limited weapon, which then has no Tiers section at all; otherwise the section
    // appears even when the record lists no tiers.
    if (DataSection* tiers = wv::tiers_section(item, "Weapon", services)) add_article_section(tiers);
    setup_market_prices_section();
    add_acquisition_and_usage("weapon-data-fetch", "Weapon");
}

// Runs on a click on the reload row. The flag is flipped first and both label and value follow the
// new state, so they cannot disagree. build creates the row showing the reload time, so the flag
// must start out true for the first click to show Uses/min.
void WeaponDetailView::toggle_reload() {
    showing_reload_ = !showing_reload_;
    reload_row_->set_label(showing_reload_ ? QStringLiteral("Reload") : QStringLiteral("Uses/min"));
    reload_row_->set_value(showing_reload_ ? reload_text_ : uses_text_);
}

// ---- tool ----

WikiToolDetailView::WikiToolDetailView(Json item, std::string page_type_id, const WikiViewServices& services,
                                       QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent),
      page_type_id_(std::move(page_type_id)) {
    set_quillane_client(services.quillane_client);
    // build depends on page_type_id_, which the initialiser list has already set. As on the weapon
    // page, the record has to come from the base, since the parameter has been moved from.
    build(this->item(), services);
}

// Follows the same course as the weapon page, but one method serves several page types:
// page_type_id_ picks the header, the two headline figures and the tier kind, while the remaining
// cards depend on which values the record has.
void WikiToolDetailView::build(const Json& item, const WikiViewServices& services) {
    const QString name = wv::qs(wiki::get_item_name(item));
    const Json properties = at_path(item, {"Properties"});
    const ToolTypeInfo info = tool_type_info(page_type_id_);

    add_image_placeholder(name);
    load_entity_image(info.image_kind);
    add_infobox_title(name, {make_badge(QString::fromUtf8(info.badge))});

    const Json depth = at_path(properties, {"Depth"});
    const Json range = at_path(properties, {"Range"});
    const Json efficiency = at_path(properties, {"Efficiency"});
    const Json uses_per_minute = at_path(properties, {"UsesPerMinute"});
    // Worked out from the record for all page types, but used by the excavator headline and, where
    // there is an efficiency, by the Performance card.
    const Json per_ped = wiki::excavator_eff_per_ped(item);
    const std::string max_tt = wv::with_unit(wv::fixed(at_path(properties, {"Economy", "MaxTT"}), 2), " PED");

    auto* tier1 = new InfoboxSection({}, true);
    // The two headline figures depend on the page type: depth and range for finders, efficiency
    // and its yield per PED for excavators, uses per minute and Max TT for the rest. A missing
    // figure shows "-" so that there are always two.
    if (page_type_id_ == "finders") {
        tier1->add_row(new Tier1StatRow(QStringLiteral("Depth"), wv::qs(wv::with_unit(wv::plain(depth), "m"))));
        tier1->add_row(new Tier1StatRow(QStringLiteral("Range"), wv::qs(wv::with_unit(wv::plain(range), "m"))));
    } else if (page_type_id_ == "excavators") {
        tier1->add_row(new Tier1StatRow(QStringLiteral("Efficiency"), wv::qs(wv::plain(efficiency))));
        tier1->add_row(new Tier1StatRow(QStringLiteral("Eff/PED"), wv::qs(wv::fixed(per_ped, 1))));
    } else {
        tier1->add_row(new Tier1StatRow(QStringLiteral("UPM"), wv::qs(wv::plain(uses_per_minute))));
        tier1->add_row(new Tier1StatRow(QStringLiteral("Max TT"), wv::qs(max_tt)));
    }
    add_section(tier1);

    // One present value out of the four is enough for the card. Uses/Min is then always listed: a
    // record with nothing but a depth of 100 shows "-" for Uses/Min and "100m" for Depth.
    if (!uses_per_minute.is_null() || !depth.is_null() || !range.is_null() || !efficiency.is_null()) {
        auto* performance = new InfoboxSection(QStringLiteral("Performance"));
        performance->add_row(gear_row("Uses/Min", wv::plain(uses_per_minute)));
        if (!depth.is_null()) performance->add_row(gear_row("Depth", wv::with_unit(wv::plain(depth), "m")));
        if (!range.is_null()) performance->add_row(gear_row("Range", wv::with_unit(wv::plain(range), "m")));
        if (!efficiency.is_null()) {
            performance->add_row(gear_row("Efficiency", wv::plain(efficiency)));
            // Nested under efficiency, so the figure per PED never appears without the efficiency
            // it belongs to.
            if (!per_ped.is_null()) performance->add_row(gear_row("Eff/PED", wv::fixed(per_ped, 1)));
        }
        add_section(performance);
    }

    auto* economy = new InfoboxSection(QStringLiteral("Economy"));
    economy->add_row(gear_row("Max TT", max_tt));
    economy->add_row(
        gear_row("Min TT", wv::with_unit(wv::fixed(at_path(properties, {"Economy", "MinTT"}), 2), " PED")));
    economy->add_row(gear_row("Decay", wv::with_unit(wv::fixed(at_path(properties, {"Economy", "Decay"}), 2), " PEC")));
    const Json burn = at_path(properties, {"Economy", "AmmoBurn"});
    if (const auto number = wiki::as_strict_number(burn); number && number->value > 0)
        economy->add_row(gear_row("Ammo Burn", wv::plain(burn)));
    const Json cost = wiki::weapon_cost_per_use(item);
    // Here a cost that cannot be worked out leaves the row out, whereas the weapon page keeps the
    // row and shows "-".
    if (!cost.is_null()) economy->add_row(gear_row("Cost/Use", wv::with_unit(wv::fixed(cost, 4), " PEC")));
    economy->add_row(gear_row("Uses", wv::plain(wiki::weapon_total_uses(item))));
    add_section(economy);

    const Json sib = at_path(properties, {"Skill", "IsSiB"});
    const std::string profession = wv::text_of(at_path(item, {"Profession", "Name"}));
    // The card is wanted as soon as either the SiB value or a profession is known; a SiB of false
    // counts as known, because the test is for null and not for is_set.
    if (!sib.is_null() || !profession.empty()) {
        auto* skill = new InfoboxSection(QStringLiteral("Skill"));
        skill->add_row(sib_row(sib));
        if (!profession.empty()) skill->add_row(gear_row("Profession", profession));
        Json start = at_path(properties, {"Skill", "LearningIntervalStart"});
        // Tools may keep the interval directly under Skill or, like weapons, under Skill, Hit.
        // Each end falls back on its own, so a start of 5 under Skill and an end of 10 under Hit
        // give "5 - 10".
        if (start.is_null()) start = at_path(properties, {"Skill", "Hit", "LearningIntervalStart"});
        Json end = at_path(properties, {"Skill", "LearningIntervalEnd"});
        if (end.is_null()) end = at_path(properties, {"Skill", "Hit", "LearningIntervalEnd"});
        if (wv::is_set(sib) && (!start.is_null() || !end.is_null()))
            skill->add_row(gear_row("Level Range", wv::level_range(start, end), {.indent = true}));
        add_section(skill);
    }
    const Json mindforce = at_path(properties, {"Mindforce"});
    // No class test as on the weapon page: a Mindforce record with content is enough.
    if (mindforce.is_object() && !mindforce.empty()) add_section(wv::mindforce_card(mindforce));
    if (InfoboxSection* effects =
            wv::effects_card(item, {"EffectsOnEquip", "EffectsOnUse"}, wv::EffectStyle::NamesOnly))
        add_section(effects);
    auto* details = new InfoboxSection(QStringLiteral("Properties"));
    details->add_row(gear_row("Weight", wv::with_unit(wv::plain(at_path(properties, {"Weight"})), " kg")));
    add_section(details);

    set_description_html(wv::text_of(at_path(properties, {"Description"})));
    // Finders and excavators have a tier kind of their own; the other tool page types use the kind
    // "Weapon".
    const std::string tier_kind = page_type_id_ == "finders"      ? "Finder"
                                  : page_type_id_ == "excavators" ? "Excavator"
                                                                  : "Weapon";
    if (DataSection* tiers = wv::tiers_section(item, tier_kind, services)) add_article_section(tiers);
    setup_market_prices_section();
    // An effect chip is listed under the teleportation chips but sold as an effect chip.
    const std::string own_type = wv::text_of(at_path(item, {"Type"}));
    // The record's own Type wins, and a record without one falls back to the entity of its page
    // type.
    add_acquisition_and_usage("tool-data-fetch", !own_type.empty() ? own_type : wiki::page_type_entity(page_type_id_));
}

}  // namespace quillane
