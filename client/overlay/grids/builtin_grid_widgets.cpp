#include "overlay/grids/builtin_grid_widgets.h"

#include <algorithm>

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

std::vector<GridWidgetClassPtr> implemented_classes() {
    return {
        QUILLANE_BUILTIN_WIDGET_CLASS(ButtonWidget),    QUILLANE_BUILTIN_WIDGET_CLASS(ClockWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(StatLabelWidget), QUILLANE_BUILTIN_WIDGET_CLASS(TimerWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(EventLogWidget),  QUILLANE_BUILTIN_WIDGET_CLASS(LootListWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(SkillGainWidget), QUILLANE_BUILTIN_WIDGET_CLASS(LabelWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(GraphWidget),
    };
}

}  // namespace

std::vector<GridWidgetClassPtr> builtin_grid_widget_classes() {
    const std::vector<GridWidgetClassPtr> implemented = implemented_classes();
    std::vector<GridWidgetClassPtr> classes;
    for (const char* short_name : BUILTIN_SHORT_NAMES) {
        const std::string id = std::string("com.quillane.") + short_name;
        if (GridWidgetClassPtr game_state = game_state_widget_class(id)) {
            classes.push_back(std::move(game_state));
            continue;
        }
        const auto real = std::find_if(implemented.begin(), implemented.end(),
                                       [&](const GridWidgetClassPtr& c) { return c->widget_id == id; });
        if (real != implemented.end()) classes.push_back(*real);
    }
    return classes;
}

}  // namespace quillane
