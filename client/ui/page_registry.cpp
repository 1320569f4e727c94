/*
 * Provides the table that maps page indices to functions building the pages. Making the table
 * builds no page; a factory does its work when it is called with the window. Factories for pages
 * with navigation also connect the page to the window's history under that page's index. Some
 * factories check what they need first and throw if it is absent.
 */
#include "ui/page_registry.h"

#include <stdexcept>

#include "ui/dashboard_page.h"
#include "ui/dialogs/skill_data_optin_dialog.h"
#include "ui/main_window.h"
#include "ui/placeholder_page.h"
#include "ui/skills_page.h"

namespace quillane {

namespace {

PageFactory placeholder(const char* title) {
    // The lambda keeps the pointer and not a copy of the text, so the title has to outlive the
    // factory. The string literals passed in this table do.
    return [title](MainWindow&) -> QWidget* { return new PlaceholderPage(title); };
}

// A page whose navigation_changed goes to the window's history as a point of that page.
template <class Page>
QWidget* connected(MainWindow& window, int index, Page* page) {
    QObject::connect(page, &PlaceholderPage::navigation_changed, &window,
                     [&window, index](const Json& state) { window.record_navigation(index, state); });
    return page;
}

// The dashboard, built with the window's services; its header buttons reach the window's settings
// jump and the notification centre's rules.
QWidget* dashboard_page(MainWindow& window) {
    const MainWindowServices& services = window.services();
    const auto utc_now = services.utc_now;
    auto* page =
        new DashboardPage(services.app_signals, services.config, services.quillane_client, services.data_client,
                          utc_now ? DashboardPage::Clock(utc_now) : DashboardPage::Clock());
    QObject::connect(page, &DashboardPage::navigation_changed, &window,
                     [&window](const Json& state) { window.record_navigation(PAGE_DASHBOARD, state); });
    QObject::connect(page, &DashboardPage::open_settings, &window, [&window] { window.open_dashboard_settings(); });
    QObject::connect(page, &DashboardPage::open_notifications, &window,
                     [&window] { window.show_notification_rules(); });
    return page;
}

PageFactory with_sub_states(int index, const char* title, bool scrolls) {
    return [index, title, scrolls](MainWindow& window) -> QWidget* {
        return connected(window, index, new SubStatePlaceholderPage(title, scrolls));
    };
}

// The skills page over the window's data client, web client, store and sign-in state.
QWidget* make_skills_page(MainWindow& window) {
    const MainWindowServices& services = window.services();
    // The check has to come before the services are assembled, because data_client is dereferenced
    // there. The other pointers taken from the services are passed on as they are.
    if (services.data_client == nullptr) throw std::runtime_error("The skills page needs the data client");
    ShellAuth* auth = services.auth;
    auto* page = new SkillsPage(SkillsPageServices{
        .data_client = *services.data_client,
        .quillane_client = services.quillane_client,
        .database = services.database,
        .signed_in = [auth] { return auth != nullptr && auth->signed_in(); },
        .config = &services.config,
        .event_bus = &services.event_bus,
        .app_signals = &services.app_signals,
    });
    QObject::connect(page, &SkillsPage::navigation_changed, &window,
                     [&window](const Json& state) { window.record_navigation(PAGE_SKILLS, state); });
    connect_skill_data_optin(*page, services.app_signals, &services.event_bus);
    return page;
}

}  // namespace

PageFactories default_page_factories(bool dev_build, PageServices services) {
    PageFactories factories;
    factories.dashboard = dashboard_page;
    factories.pages = {
        {PAGE_WIKI,
         [](MainWindow& window) -> QWidget* { return connected(window, PAGE_WIKI, new WikiPlaceholderPage()); }},
        {PAGE_MAPS, [](MainWindow&) -> QWidget* { return new MapsPlaceholderPage(); }},
        {PAGE_SKILLS, make_skills_page},
        {PAGE_TOOLS, with_sub_states(PAGE_TOOLS, "Tools", false)},
        {PAGE_INVENTORY, placeholder("Inventory")},
        {PAGE_EXCHANGE,
         [services](MainWindow&) -> QWidget* {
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
    // Hunt goes to the end although its index, 8, is lower than that of gallery. Position in the
    // table is build order, so a page has to be looked up by the index in its pair: a development
    // build has 12 entries here, other builds 11.
    if (dev_build) factories.pages.emplace_back(PAGE_HUNT, placeholder("Hunt"));
    return factories;
}

}  // namespace quillane
