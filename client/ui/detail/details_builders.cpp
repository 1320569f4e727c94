#include <memory>

#include "data/detail_sheet.h"
#include "ui/detail/card_builders.h"
#include "ui/detail/details_tab.h"

namespace quillane::card {

namespace {

QWidget* details_of(const CardContext& context) {
    return build_sheet_widget(details_sheet(context.full_item(), context.page_type), context.on_entity,
                              context.open_map);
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
}

}  // namespace quillane::card
