#pragma once
// What the shell may ask of a page widget. Every member is optional: a page derives from
// ShellPage only to offer some of them, overriding those it has, and the shell skips the members
// a page lacks (a page that does not derive from ShellPage offers none, and is still a page).
//
// A page that reports moving to a new sub-state does so with its own Qt signal
// navigation_changed, which its factory connects.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/json.h"

namespace quillane {

class ShellPage {
public:
    virtual ~ShellPage() = default;

    // Whether set_sub_state restores recorded sub-states.
    virtual bool offers_sub_state() const { return false; }
    // Shows a recorded sub-state without reporting it; receives null where none was recorded.
    virtual void set_sub_state(const Json& state) { static_cast<void>(state); }

    // Whether the page has a vertical scroll offset worth restoring.
    virtual bool offers_scroll_position() const { return false; }
    // The vertical scroll offset of the page's content, when the page has one to restore.
    virtual std::optional<int> get_scroll_position() const { return std::nullopt; }
    virtual void set_scroll_position(int offset) { static_cast<void>(offset); }

    // Whether cleanup stops timers or threads of the page.
    virtual bool offers_cleanup() const { return false; }
    // Stops the page's timers and threads at shutdown.
    virtual void cleanup() {}
};

// The page-specific operations the shell calls where a page offers them: each is an interface
// of its own, which the page derives from beside ShellPage; page_operations finds it.

// The wiki page. Paths are lists of names from the top of the wiki, such as {"Mobs", "Atrox"}.
class WikiOperations {
public:
    virtual ~WikiOperations() = default;
    // Shows a path and reports it with navigation_changed, unless it is the one shown.
    virtual void navigate_to(const std::vector<std::string>& path) = 0;
    // Shows the full results (a list) of a title-bar search under the path {"Search"} and reports
    // that path. Null results: the search could not reach the service.
    virtual void show_search_results(const QString& query, const Json& results) = 0;
};

// The maps page.
class MapsOperations {
public:
    virtual ~MapsOperations() = default;
    // Selects the planet whose slug matches; nothing for an unknown slug or the planet shown.
    virtual void navigate_to_planet(const std::string& slug) = 0;
    virtual void navigate_to_location(const std::string& planet, std::int64_t location_id) = 0;
};

// The settings page.
class SettingsOperations {
public:
    virtual ~SettingsOperations() = default;
    // Puts the text into the search box, which filters the sections; "" shows them all.
    virtual void set_search(const QString& text) = 0;
};

// The profile and society pages: they show one user or society by its name or identifier.
class EntityPageOperations {
public:
    virtual ~EntityPageOperations() = default;
    // Shows the entity and reports it with navigation_changed, unless it is the one shown.
    virtual void navigate_to(const std::string& identifier) = 0;
};

// The page's protocol, or nullptr for a page that offers none of it.
inline ShellPage* shell_page(QWidget* page) { return dynamic_cast<ShellPage*>(page); }

// One page-specific interface of the page, or nullptr when the page does not offer it.
template <class Operations>
Operations* page_operations(QWidget* page) {
    return dynamic_cast<Operations*>(page);
}

}  // namespace quillane
