/*
 * Lays out the detail page of one strongbox from its Json record, centred on the list of items it
 * may yield. The constructor passes the record to the base class and runs build once, which adds
 * the info sections, the description and the loot section in page order. A click on a loot leaves
 * the view through the entity_navigate signal.
 */
#include "ui/wiki/wiki_strongbox_view.h"

#include "data/wiki_values.h"
#include "ui/wiki/kit/wiki_loot_grid.h"
#include "ui/wiki/wiki_view_parts.h"

namespace quillane {

namespace wv = wiki_view;

StrongboxDetailView::StrongboxDetailView(Json item, const WikiViewServices& services, QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent) {
    // The web client is accepted like the other views' and not needed: a strongbox shows no prices.
    build(this->item());
}

void StrongboxDetailView::build(const Json& item) {
    const QString name = wv::qs(wiki::get_item_name(item));
    const Json properties = wiki::deep_get(item, {"Properties"});
    const Json& loots = wv::list_at(item, "Loots");
    // Made once for both the info row and the section's subtitle, so the two agree. An empty list
    // reads "0 items".
    const QString count =
        loots.size() == 1 ? QStringLiteral("1 item") : QString::number(loots.size()) + QStringLiteral(" items");

    add_image_placeholder(name);
    load_entity_image("strongbox");
    add_infobox_title(name, {make_badge(QStringLiteral("Strongbox"))});

    auto* tier1 = new InfoboxSection({}, true);
    tier1->add_row(new Tier1StatRow(QStringLiteral("Possible Loots"), count));
    add_section(tier1);

    auto* details = new InfoboxSection(QStringLiteral("Properties"));
    const Json weight = wiki::deep_get(properties, {"Weight"});
    details->add_row(new StatRow(QStringLiteral("Weight"), wv::qs(wv::with_unit(wv::plain(weight), " kg"))));
    // The two flags appear only when set; there is no "No" row for a flag that is off or missing.
    if (wv::is_set(wiki::deep_get(properties, {"IsRare"})))
        details->add_row(new StatRow(QStringLiteral("Rare"), QStringLiteral("Yes"), {.highlight = true}));
    if (wv::is_set(wiki::deep_get(properties, {"IsUntradeable"})))
        details->add_row(new StatRow(QStringLiteral("Untradeable"), QStringLiteral("Yes"), {.highlight = true}));
    add_section(details);

    const Json max_tt = wiki::deep_get(properties, {"Economy", "MaxTT"});
    const Json min_tt = wiki::deep_get(properties, {"Economy", "MinTT"});
    // The section is added only if it will hold at least one row. Only null counts as missing, so
    // a value of 0 still gets its row.
    if (!max_tt.is_null() || !min_tt.is_null()) {
        auto* economy = new InfoboxSection(QStringLiteral("Economy"));
        if (!max_tt.is_null())
            economy->add_row(
                new StatRow(QStringLiteral("Max TT"), wv::qs(wv::with_unit(wv::fixed(max_tt, 2), " PED"))));
        if (!min_tt.is_null())
            economy->add_row(
                new StatRow(QStringLiteral("Min TT"), wv::qs(wv::with_unit(wv::fixed(min_tt, 2), " PED"))));
        add_section(economy);
    }

    set_description_html(wv::text_of(wiki::deep_get(properties, {"Description"})));

    auto* possible = new DataSection(QStringLiteral("Possible Loots"));
    possible->set_subtitle(count);
    // The section is added even without loots, with a message in place of the grid, so the page
    // keeps the same outline.
    if (loots.empty()) {
        possible->set_content(no_data_label(QStringLiteral("No loot data catalogued for this strongbox.")));
    } else {
        possible->set_content(build_loots_widget(loots, [this](const Json& ref) { emit entity_navigate(ref); }));
    }
    add_article_section(possible);
    add_acquisition_and_usage("strongbox-data-fetch", "Strongbox", false);
}

}  // namespace quillane
