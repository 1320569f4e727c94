/*
 * Starts from the placeholder page table and swaps in a real maker for the dashboard, the
 * notification centre and the pages matched by index. The makers run later, when they are handed a
 * window, so the service pointers they need are copied out of the services first and captured by
 * value. An index the loop does not name keeps its placeholder, and one missing from the
 * placeholder table is not added.
 */
#include "app/windowed/page_factories.h"

#include <utility>

#include "app/windowed/settings_factory.h"
#include "ui/dashboard/dashboard_page.h"
#include "ui/exchange/exchange_page.h"
#include "ui/gallery/gallery_page.h"
#include "ui/hunt/hunt_page.h"
#include "ui/inventory/inventory_page.h"
#include "ui/maps/maps_page.h"
#include "ui/notifications/notification_center.h"
#include "ui/profiles/profile_page.h"
#include "ui/profiles/society_page.h"
#include "ui/skills/skills_page.h"
#include "ui/tools/tools_page.h"
#include "ui/tracker/tracker_page.h"
#include "ui/wiki/wiki_page.h"

namespace quillane {

PageFactories default_page_factories(bool dev_build, PageServices services) {
    // These copies must come before the std::move of services below; read after it, the members
    // could be left empty.
    std::function<HuntTracker*()> hunt_tracker = services.hunt_tracker;
    ExchangeStore* exchange_store = services.exchange_store;
    FavouritesStore* favourites_store = services.favourites_store;
    loadouts::LoadoutLibrary* loadout_library = services.loadout_library;
    const WikiCalculatorStores wiki_stores{services.tier_markups, services.bp_markups, services.markup_sources};
    // A full copy, because the settings page maker receives the whole set, not single pointers.
    const PageServices settings_services = services;
    PageFactories factories = placeholder_page_factories(dev_build, std::move(services));
    factories.dashboard = make_dashboard_page;
    // The factory is bound by reference, so assigning to it replaces the entry inside the table
    // being returned.
    for (auto& [index, factory] : factories.pages) {
        if (index == PAGE_SKILLS) {
            factory = make_skills_page;
        } else if (index == PAGE_HUNT) {
            factory = [hunt_tracker](MainWindow& window) { return make_hunt_page(window, hunt_tracker); };
        } else if (index == PAGE_TOOLS) {
            factory = [loadout_library](MainWindow& window) { return make_tools_page(window, loadout_library); };
        } else if (index == PAGE_INVENTORY) {
            factory = make_inventory_page;
        } else if (index == PAGE_WIKI) {
            factory = [wiki_stores](MainWindow& window) { return make_wiki_page(window, wiki_stores); };
        } else if (index == PAGE_MAPS) {
            factory = make_maps_page;
        } else if (index == PAGE_GALLERY) {
            factory = make_gallery_page;
        } else if (index == PAGE_SETTINGS) {
            factory = [settings_services](MainWindow& window) { return make_settings_page(window, settings_services); };
        } else if (index == PAGE_TRACKER) {
            factory = make_tracker_page;
        } else if (index == PAGE_PROFILE) {
            factory = make_profile_page;
        } else if (index == PAGE_SOCIETY) {
            factory = make_society_page;
        } else if (index == PAGE_EXCHANGE) {
            // Captures the two pointers as they are, null included: a call with default services
            // passes null stores on to the page.
            factory = [exchange_store, favourites_store](MainWindow& window) {
                return make_exchange_page(window, exchange_store, favourites_store);
            };
        }
    }
    factories.notification_center = make_notification_center;
    return factories;
}

}  // namespace quillane
