#include <memory>

#include "data/detail_sheet.h"
#include "ui/detail/card_builders.h"
#include "ui/detail/card_tabs.h"
#include "ui/detail/details_tab.h"
#include "ui/detail/overlay_construction_widget.h"
#include "ui/detail/overlay_tiers_widget.h"

namespace quillane::card {

namespace {

QWidget* details_of(const CardContext& context) {
    return build_sheet_widget(details_sheet(context.full_item(), context.page_type), context.on_entity,
                              context.open_map);
}

QWidget* tiers_of(const CardContext& context) {
    const CardServices* services = context.services;
    return new OverlayTiersWidget(context.full_item(), services != nullptr ? services->tier_markups : nullptr,
                                  services != nullptr ? services->markup_sources : nullptr);
}

QWidget* construction_of(const CardContext& context) {
    const CardServices* services = context.services;
    return new OverlayConstructionWidget(context.full_item(), services != nullptr ? services->bp_markups : nullptr);
}

}  // namespace

void add_details_builders(CardBuilders& builders) {
    for (const char* page_type :
         {"weapons",    "weaponamplifiers", "armorsets", "mobs",      "medicaltools",       "medicalchips",
          "finders",    "excavators",       "scanners",  "refiners",  "teleportationchips", "misctools",
          "blueprints", "vehicles",         "pets",      "locations", "professions",        "skills",
          "vendors",    "missions"}) {
        builders.details[page_type] = &details_of;
    }
    builders.generic_details = &details_of;
    builders.tabs[TAB_TIERS] = {&tiers_of, TabBuild::on_selection_with_record};
    builders.tabs[TAB_CONSTRUCTION] = {&construction_of, TabBuild::on_selection_with_record};
}

}  // namespace quillane::card
