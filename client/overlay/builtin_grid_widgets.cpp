/*
 * Builds the class list for the grid's built-in tiles from one fixed table. For each row it takes
 * the first class found under the row's id: from the game-state lookup, then from the implemented
 * classes gathered here, and otherwise a placeholder class filled in from the row. Every row thus
 * yields exactly one class, and the result keeps the table's order. A placeholder's factory makes
 * a tile that shows the display name and a fixed note.
 */
#include "overlay/builtin_grid_widgets.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "overlay/builtin_widget_class.h"
#include "overlay/game_state_widgets.h"
#include "overlay/grid_widget.h"
#include "overlay/grid_widgets_feed.h"
#include "overlay/grid_widgets_simple.h"
#include "overlay/label_widget.h"

namespace quillane {
namespace {

// Shows the widget's name and that it is not available yet.
class PlaceholderTileWidget : public GridWidget {
public:
    PlaceholderTileWidget(const Json& settings, std::string name) : GridWidget(settings), name_(std::move(name)) {}

    // The labels are children of box and go with it; title_ and note_ only point at them for later
    // restyling.
    QWidget* create_widget(QWidget* parent) override {
        auto* box = new QWidget(parent);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(4, 4, 4, 4);
        title_ = new QLabel(QString::fromStdString(name_), box);
        note_ = new QLabel(QStringLiteral("Not available yet"), box);
        for (QLabel* label : {title_, note_}) {
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            layout->addWidget(label);
        }
        // Gives the labels their first fonts, as for a tile 40 high. It has to follow the creation
        // of both labels, since on_resize does nothing while title_ is null.
        on_resize(0, 40);
        return box;
    }

    void on_resize(int, int height) override {
        // A resize may come before create_widget. Both labels are set together, so one test covers
        // them.
        if (!title_) return;
        title_->setStyleSheet(
            QString("color: %1; font-size: %2px; font-weight: bold;").arg(C_ACCENT).arg(font_title(height)));
        note_->setStyleSheet(QString("color: %1; font-size: %2px;").arg(C_IDLE).arg(font_label(height)));
    }

private:
    std::string name_;
    QLabel* title_ = nullptr;
    QLabel* note_ = nullptr;
};

struct BuiltinRow {
    const char* short_name;
    const char* display_name;
    int colspan;
    int rowspan;
};

// Row order is the order of the returned list. The spans here are used for placeholders only; a
// class from elsewhere brings its own.
constexpr BuiltinRow BUILTIN_ROWS[] = {
    {"button", "Button", 3, 2},
    {"clock", "Clock", 4, 3},
    {"event_log", "Event Log", 6, 5},
    {"exchange_price", "Exchange Price", 4, 3},
    {"graph", "Graph", 6, 4},
    {"hunt_stats", "Hunt Stats", 5, 5},
    {"label", "Label", 3, 2},
    {"loot_list", "Loot List", 5, 5},
    {"mob_info", "Mob Info", 4, 3},
    {"player_status", "Player Status", 4, 3},
    {"skill_gain", "Skill Gains", 5, 5},
    {"stat_label", "Stat Label", 3, 2},
    {"timer", "Timer", 4, 3},
};

// The widgets built so far; the other rows stay placeholders.
std::vector<GridWidgetClassPtr> implemented_classes() {
    // The order here has no effect, as classes are looked up by widget_id.
    return {
        QUILLANE_BUILTIN_WIDGET_CLASS(ButtonWidget),    QUILLANE_BUILTIN_WIDGET_CLASS(ClockWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(StatLabelWidget), QUILLANE_BUILTIN_WIDGET_CLASS(TimerWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(EventLogWidget),  QUILLANE_BUILTIN_WIDGET_CLASS(LootListWidget),
        QUILLANE_BUILTIN_WIDGET_CLASS(SkillGainWidget), QUILLANE_BUILTIN_WIDGET_CLASS(LabelWidget),
    };
}

}  // namespace

std::vector<GridWidgetClassPtr> builtin_grid_widget_classes() {
    const std::vector<GridWidgetClassPtr> implemented = implemented_classes();
    std::vector<GridWidgetClassPtr> classes;
    for (const BuiltinRow& row : BUILTIN_ROWS) {
        const std::string id = std::string("com.quillane.") + row.short_name;
        // The game-state lookup comes first, so its class wins over one of the same id in the
        // implemented list.
        if (GridWidgetClassPtr game_state = game_state_widget_class(id)) {
            classes.push_back(std::move(game_state));
            continue;
        }
        const auto real = std::find_if(implemented.begin(), implemented.end(),
                                       [&](const GridWidgetClassPtr& c) { return c->widget_id == id; });
        if (real != implemented.end()) {
            classes.push_back(*real);
            continue;
        }
        auto cls = std::make_shared<GridWidgetClass>();
        cls->class_name = std::string(row.display_name) + "Widget";
        // "Event Log" first becomes "Event LogWidget", then "EventLogWidget".
        std::erase(cls->class_name, ' ');
        cls->widget_id = std::string("com.quillane.") + row.short_name;
        cls->display_name = row.display_name;
        cls->default_colspan = row.colspan;
        cls->default_rowspan = row.rowspan;
        // Captures a copy of the name rather than cls, which would make the class hold itself
        // alive.
        cls->factory = [name = cls->display_name](const Json& settings) -> GridWidget* {
            return new PlaceholderTileWidget(settings, name);
        };
        classes.push_back(std::move(cls));
    }
    return classes;
}

}  // namespace quillane
