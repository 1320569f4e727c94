/*
 * Fills the card's registry of tab builders, keyed by tab id, so the card can build a tab without
 * knowing the function behind it. Acquisition, usage and description go into members of their own,
 * not into the tabs map.
 */
#include "ui/detail/card_builders.h"
#include "ui/detail/globals_tab.h"
#include "ui/detail/kind_tabs.h"
#include "ui/detail/map_tab.h"
#include "ui/detail/market_prices_tab.h"
#include "ui/detail/mob_tabs.h"
#include "ui/detail/source_tabs.h"

namespace quillane::card {

void add_tab_content_builders(CardBuilders& builders) {
    // Registers a builder under its id with the on_record mode. A second registration of the same
    // id would replace the first.
    auto on_record = [&builders](const char* id, ContentBuilder build) {
        builders.tabs[id] = TabBuilder{std::move(build), TabBuild::on_record};
    };
    on_record("maturities", build_maturities_content);
    on_record("loots", build_loots_content);
    on_record("locations", build_locations_content);
    on_record("where_to_fish", build_where_to_fish_content);
    on_record("catchable_fish", build_catchable_fish_content);
    on_record("globals", build_globals_tab_content);
    on_record("steps", build_steps_content);
    on_record("rewards", build_rewards_content);
    on_record("offers", build_offers_content);
    on_record("map", build_map_content);
    on_record("unlocks", build_unlocks_content);
    on_record("effects", build_effects_content);
    // Uses the on_selection mode, unlike the tabs above. The lambda is needed because a
    // constructor can't be stored as a function.
    builders.tabs["market_prices"] = TabBuilder{
        [](const CardContext& context) -> QWidget* { return new MarketPricesTab(context); }, TabBuild::on_selection};
    builders.acquisition = build_acquisition_content;
    builders.usage = build_usage_content;
    builders.description = build_description_content;
}

}  // namespace quillane::card
