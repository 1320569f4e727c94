#pragma once
// The main window's pages: the PAGE_* indices (equal to the page stack's index) and the factory
// table that builds each page on first use. Later subsystems replace the placeholder factories
// of default_page_factories with factories of their real pages.
#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace quillane {

class ExchangeStore;
class FavouritesStore;
class FrameDistributor;
class HuntTracker;
class MainWindow;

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

struct PageFactories {
    PageFactory dashboard;  // built by the window's constructor
    // Lazily built pages in table order (the order prewarm builds them in).
    std::vector<std::pair<int, PageFactory>> pages;
};

// What the factories hand to the pages besides the window's own services; kept, never owned. The
// stores exist before the window. The workers start after the pages are built, so what they make
// is reached through a getter that answers null until start-up has it (and may be empty).
struct PageServices {
    ExchangeStore* exchange_store = nullptr;
    FavouritesStore* favourites_store = nullptr;
    std::function<HuntTracker*()> hunt_tracker;            // development builds only
    std::function<FrameDistributor*()> frame_distributor;  // live game frames for the capture settings
};

// The table of this build: wiki, maps, skills, tools, inventory, exchange, tracker, gallery,
// settings, profile, society, and in a development build hunt last. Pages that are not built yet
// are placeholder pages showing their title; the exchange page fails without its stores and the
// skills page without the window's data client.
PageFactories default_page_factories(bool dev_build, PageServices services = {});

}  // namespace quillane
