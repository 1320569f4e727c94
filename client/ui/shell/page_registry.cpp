/*
 * Builds the main window's page table out of placeholders, as functions that create a page only
 * when called. Pages with sub-states, wiki included, pass through one helper that routes their
 * navigation_changed to the window's record_navigation under their own index; the others are
 * returned unconnected. The notification-centre entry stays empty.
 */
#include "ui/shell/page_registry.h"

#include <stdexcept>

#include "ui/shell/main_window.h"
#include "ui/shell/placeholder_page.h"

namespace quillane {

namespace {

PageFactory placeholder(const char* title) {
    return [title](MainWindow&) -> QWidget* { return new PlaceholderPage(title); };
}

// A page whose navigation_changed goes to the window's history as a point of that page.
template <class Page>
QWidget* connected(MainWindow& window, int index, Page* page) {
    // The window is the connection's context object, so the connection ends with either side and
    // the captured reference does not outlive the window.
    QObject::connect(page, &PlaceholderPage::navigation_changed, &window,
                     [&window, index](const Json& state) { window.record_navigation(index, state); });
    return page;
}

PageFactory with_sub_states(int index, const char* title, bool scrolls) {
    return [index, title, scrolls](MainWindow& window) -> QWidget* {
        return connected(window, index, new SubStatePlaceholderPage(title, scrolls));
    };
}

}  // namespace

PageFactories placeholder_page_factories(bool dev_build, PageServices services) {
    PageFactories factories;
    factories.dashboard = placeholder("Dashboard");
    factories.pages = {
        {PAGE_WIKI,
         [](MainWindow& window) -> QWidget* { return connected(window, PAGE_WIKI, new WikiPlaceholderPage()); }},
        {PAGE_MAPS, [](MainWindow&) -> QWidget* { return new MapsPlaceholderPage(); }},
        {PAGE_SKILLS, placeholder("Skills")},
        {PAGE_TOOLS, with_sub_states(PAGE_TOOLS, "Tools", false)},
        {PAGE_INVENTORY, placeholder("Inventory")},
        {PAGE_EXCHANGE,
         [services](MainWindow&) -> QWidget* {
             // Tested when the page is built, not when the table is made. The lambda holds its own
             // copy of services, so a pointer the caller sets afterwards is not seen here.
             if (services.exchange_store == nullptr || services.favourites_store == nullptr)
                 throw std::runtime_error("Exchange stores not ready yet");
             return new PlaceholderPage("Exchange");
         }},
        {PAGE_TRACKER, placeholder("Tracker")},
        {PAGE_GALLERY, placeholder("Gallery")},
        {PAGE_SETTINGS, [](MainWindow&) -> QWidget* { return new SettingsPlaceholderPage(); }},
        {PAGE_PROFILE, with_sub_states(PAGE_PROFILE, "Profile", true)},
        {PAGE_SOCIETY, with_sub_states(PAGE_SOCIETY, "Society", true)},
    };
    // Index 8 lands behind 12 here, so the number in the pair identifies a page, not its position.
    if (dev_build) factories.pages.emplace_back(PAGE_HUNT, placeholder("Hunt"));
    return factories;
}

}  // namespace quillane
