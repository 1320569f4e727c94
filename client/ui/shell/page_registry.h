#pragma once
// The main window's pages: the PAGE_* indices (equal to the page stack's index) and the factory
// table that builds each page on first use. The shell knows only placeholder pages; start-up's
// table (app/windowed/page_factories.h) puts each feature's real page in its slot.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

namespace quillane {

namespace loadouts {
class LoadoutLibrary;
}

class CredentialStore;
class ExchangeStore;
class FavouritesStore;
class FrameDistributor;
class HuntTracker;
class TierMarkupSources;
class MarkupRecordStore;
class MainWindow;
class NotificationManager;
class NotificationPanel;

inline constexpr int PAGE_DASHBOARD = 0;
inline constexpr int PAGE_WIKI = 1;
inline constexpr int PAGE_MAPS = 2;
inline constexpr int PAGE_SKILLS = 3;
inline constexpr int PAGE_TOOLS = 4;
inline constexpr int PAGE_INVENTORY = 5;
inline constexpr int PAGE_EXCHANGE = 6;
inline constexpr int PAGE_TRACKER = 7;
inline constexpr int PAGE_HUNT = 8;  // development builds only
inline constexpr int PAGE_GALLERY = 9;
inline constexpr int PAGE_SETTINGS = 10;
inline constexpr int PAGE_PROFILE = 11;  // built by its factory only; the shell never shows it
inline constexpr int PAGE_SOCIETY = 12;  // likewise
inline constexpr int PAGE_COUNT = 13;

// Builds one page with the window's services and connects the page's signals to the window.
// May throw: the window then leaves the page blank for the rest of the run.
using PageFactory = std::function<QWidget*(MainWindow& window)>;

// What the window's features bring: their pages and the notification centre. An empty entry
// leaves that part out.
struct PageFactories {
    PageFactory dashboard;  // built by the window's constructor
    // Lazily built pages in table order (the order prewarm builds them in).
    std::vector<std::pair<int, PageFactory>> pages;
    // The notification centre beside the bell, over the window's manager, made by the constructor.
    std::function<NotificationPanel*(MainWindow& window, NotificationManager& manager)> notification_center;
};

// What the factories hand to the pages besides the window's own services; kept, never owned. The
// stores exist before the window. The workers start after the pages are built, so what they make
// is reached through a getter that answers null until start-up has it (and may be empty).
struct PageServices {
    ExchangeStore* exchange_store = nullptr;
    FavouritesStore* favourites_store = nullptr;
    std::function<HuntTracker*()> hunt_tracker;            // development builds only
    std::function<FrameDistributor*()> frame_distributor;  // live game frames for the capture settings
    // The wiki calculators' shared markups ("wiki.tierMarkups", "wiki.bpMarkups") and sources.
    MarkupRecordStore* tier_markups = nullptr;
    MarkupRecordStore* bp_markups = nullptr;
    TierMarkupSources* markup_sources = nullptr;
    std::shared_ptr<CredentialStore> credentials;  // the settings page's OBS password
    // The program's one loadout library (the Loadout Manager's records and the active loadout's figures).
    loadouts::LoadoutLibrary* loadout_library = nullptr;
};

// The placeholder table of this build: dashboard, then wiki, maps, skills, tools, inventory,
// exchange, tracker, gallery, settings, profile, society, and in a development build hunt last.
// Each is a placeholder page showing its title (the wiki, maps, settings, tools, profile and
// society ones list what was asked of them); the exchange page fails without its stores.
PageFactories placeholder_page_factories(bool dev_build, PageServices services = {});

}  // namespace quillane
