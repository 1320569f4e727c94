/*
 * Turns one item record into an infobox and article by following a configuration looked up from
 * its page type, so most differences between types lie in data rather than in branches here. The
 * constructor gives the record to the base class, sets the client and page type there, then runs
 * build once. Build adds the cards from top to bottom in the order of its statements and leaves
 * out those the record has no data for, then sets the description, market prices, acquisition and
 * usage.
 */
#include "ui/wiki/wiki_generic_view.h"

#include <QLabel>
#include <QString>

#include "data/wiki_exchange.h"
#include "data/wiki_formatters.h"
#include "data/wiki_item_configs.h"
#include "data/wiki_values.h"
#include "gui_base/theme.h"
#include "ui/wiki/wiki_view_parts.h"

namespace quillane {

namespace wv = wiki_view;
using wiki::deep_get;
using wiki::get_item_name;

GenericItemDetailView::GenericItemDetailView(Json item, std::string page_type_id, const WikiViewServices& services,
                                             QWidget* parent)
    : WikiDetailView(std::move(item), services.quillane_base_url, services.data_client, parent),
      page_type_id_(std::move(page_type_id)) {
    set_quillane_client(services.quillane_client);
    set_page_type_id(page_type_id_);
    // The constructor's parameter was moved into the base class and hides the accessor of the same
    // name, so the record is read back with this->item().
    build(this->item());
}

void GenericItemDetailView::build(const Json& item) {
    const QString name = QString::fromStdString(get_item_name(item));
    const wiki::ItemTypeConfig config = wiki::item_type_config(page_type_id_);

    add_image_placeholder(name);
    if (const auto kind = wiki::item_image_kind(page_type_id_)) load_entity_image(*kind);
    // The badge function is optional. A type without one, or a record for which it gives an empty
    // text, gets a bare title.
    const std::string badge = config.badge ? config.badge(item) : std::string();
    add_infobox_title(name, badge.empty() ? std::vector<QWidget*>{} : std::vector<QWidget*>{make_badge(wv::qs(badge))});

    if (!config.tier1.empty()) {
        auto* tier1 = new InfoboxSection({}, true);
        for (const wiki::ItemRow& row : config.tier1)
            tier1->add_row(new Tier1StatRow(wv::qs(row.label), wv::qs(row.value(item))));
        add_section(tier1);
    }
    for (const wiki::ItemSection& section : config.sections) {
        auto* card = new InfoboxSection(wv::qs(section.title));
        for (const wiki::ItemRow& row : section.rows)
            card->add_row(new StatRow(wv::qs(row.label), wv::qs(row.value(item))));
        add_section(card);
    }
    if (config.defense_grid) {
        const Json defense = deep_get(item, {"Properties", "Defense"});
        // Without a filled Defense object there is no card, even when the configuration asks for
        // the grid.
        if (defense.is_object() && !defense.empty()) {
            auto* card = new InfoboxSection(QStringLiteral("Defense"));
            card->add_widget(new DefenseBreakdownWidget(defense));
            add_section(card);
        }
    }
    // A null result means there is no card to add.
    if (InfoboxSection* effects = wv::effects_card(item, config.effects_keys, wv::EffectStyle::WithStrength))
        add_section(effects);
    if (config.show_set_info) {
        const Json set = deep_get(item, {"Set"});
        if (set.is_object()) {
            auto* card = new InfoboxSection(QStringLiteral("Set"));
            const Json set_name = deep_get(set, {"Name"});
            if (set_name.is_string() && !set_name.get<std::string>().empty())
                card->add_row(new StatRow(QStringLiteral("Set"), wv::qs(set_name.get<std::string>())));
            for (const Json& piece : wv::list_at(set, "EffectsOnSetEquip")) {
                // A set effect without a piece count is still listed, as "?-piece".
                const Json pieces = deep_get(piece, {"MinSetPieces"});
                const std::string count = pieces.is_null() ? std::string("?") : wiki::fmt_int(pieces);
                card->add_row(
                    new StatRow(wv::qs(count + "-piece"), wv::qs(wv::name_or_unknown(piece)), {.indent = true}));
            }
            add_section(card);
        }
    }

    set_description_html(wv::text_of(deep_get(item, {"Properties", "Description"})));
    setup_market_prices_section();
    const Json own_type = deep_get(item, {"Type"});
    // The record's own Type first: the Decorations list shares the furniture page type.
    const std::string kind = own_type.is_string() && !own_type.get<std::string>().empty()
                                 ? own_type.get<std::string>()
                                 : wiki::page_type_entity(page_type_id_);
    add_acquisition_and_usage("generic-data-fetch", kind);
}

}  // namespace quillane
