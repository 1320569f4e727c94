#include "ui/page_registry.h"

#include <stdexcept>

#include "ui/main_window.h"
#include "ui/placeholder_page.h"

namespace quillane {

namespace {

PageFactory placeholder(const char* title) {
    return [title](MainWindow&) -> QWidget* { return new PlaceholderPage(title); };
}

}  // namespace

PageFactories default_page_factories(bool dev_build, PageServices services) {
    PageFactories factories;
    factories.dashboard = placeholder("Dashboard");
    factories.pages = {
        {PAGE_WIKI, placeholder("Wiki")},
        {PAGE_MAPS, placeholder("Maps")},
        {PAGE_SKILLS, placeholder("Skills")},
        {PAGE_TOOLS, placeholder("Tools")},
        {PAGE_INVENTORY, placeholder("Inventory")},
        {PAGE_EXCHANGE,
         [services](MainWindow&) -> QWidget* {
             if (services.exchange_store == nullptr || services.favourites_store == nullptr)
                 throw std::runtime_error("Exchange stores not ready yet");
             return new PlaceholderPage("Exchange");
         }},
        {PAGE_TRACKER, placeholder("Tracker")},
        {PAGE_GALLERY, placeholder("Gallery")},
        {PAGE_SETTINGS, placeholder("Settings")},
        {PAGE_PROFILE, placeholder("Profile")},
        {PAGE_SOCIETY, placeholder("Society")},
    };
    if (dev_build) factories.pages.emplace_back(PAGE_HUNT, placeholder("Hunt"));
    return factories;
}

}  // namespace quillane
