/*
 * Pairs the built-in widgets' short names with functions that look up the class record when
 * called, so building the list makes no records. Such a function asks the game-state classes
 * first, then a table built once, and throws if neither knows the id. A second route wraps records
 * that already exist in the same form.
 */
#include "overlay/grids/builtin_grid_widgets.h"

#include <algorithm>
#include <stdexcept>

#include "overlay/grids/builtin_widget_class.h"
#include "overlay/grids/game_state_widgets.h"
#include "overlay/grids/graph_widget.h"
#include "overlay/grids/grid_widget.h"
#include "overlay/grids/grid_widgets_feed.h"
#include "overlay/grids/grid_widgets_simple.h"
#include "overlay/grids/label_widget.h"

namespace quillane {
namespace {

// The built-in widgets' short names, in the order the registry offers them.
constexpr const char* BUILTIN_SHORT_NAMES[] = {
    "button",    "clock",    "event_log",     "exchange_price", "graph",      "hunt_stats", "label",
    "loot_list", "mob_info", "player_status", "skill_gain",     "stat_label", "timer",
};

GridWidgetClassPtr builtin_class(const std::string& id) {
    if (GridWidgetClassPtr game_state = game_state_widget_class(id)) return game_state;
    // Built on the first call that gets this far and then kept, so repeated lookups of an id
    // return the same shared record. Registration order comes from BUILTIN_SHORT_NAMES, not from
    // here.
    static const std::vector<GridWidgetClassPtr> implemented = {
        QUILLANE_BUILTIN_WIDGET_CLASS(ButtonWidget),    QUILLANE_BUILTIN_WIDGET_CLASS(ClockWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(StatLabelWidget), QUILLANE_BUILTIN_WIDGET_CLASS(TimerWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(EventLogWidget),  QUILLANE_BUILTIN_WIDGET_CLASS(LootListWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(SkillGainWidget), QUILLANE_BUILTIN_WIDGET_CLASS(LabelWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(GraphWidget),
    };
    const auto real = std::find_if(implemented.begin(), implemented.end(),
                                   [&](const GridWidgetClassPtr& c) { return c->widget_id == id; });
    if (real == implemented.end()) throw std::logic_error("no class with the id " + id);
    return *real;
}

}  // namespace

std::vector<BuiltinGridWidget> builtin_grid_widgets() {
    std::vector<BuiltinGridWidget> widgets;
    for (const char* short_name : BUILTIN_SHORT_NAMES) {
        const std::string id = std::string("com.quillane.") + short_name;
        // The lambda needs its own copy of id because it can run after this loop's string is gone.
        widgets.push_back({short_name, [id] { return builtin_class(id); }});
    }
    return widgets;
}

std::vector<GridWidgetClassPtr> builtin_grid_widget_classes() {
    std::vector<GridWidgetClassPtr> classes;
    for (const BuiltinGridWidget& builtin : builtin_grid_widgets()) {
        try {
            // A null record is skipped like a throwing one, and the built-ins after it are still
            // tried.
            if (GridWidgetClassPtr cls = builtin.make()) classes.push_back(std::move(cls));
        } catch (...) {
            // Left out here as the registry leaves it out (which says why).
        }
    }
    return classes;
}

std::vector<BuiltinGridWidget> builtin_grid_widgets_of(std::vector<GridWidgetClassPtr> classes) {
    std::vector<BuiltinGridWidget> widgets;
    for (GridWidgetClassPtr& cls : classes) {
        if (!cls) continue;
        const std::string& id = cls->widget_id;
        const auto dot = id.rfind('.');
        // Capturing cls by value shares ownership, so the record outlives the vector passed in.
        // "com.quillane.clock" gives "clock".
        widgets.push_back({dot == std::string::npos ? id : id.substr(dot + 1), [cls] { return cls; }});
    }
    return widgets;
}

}  // namespace quillane
