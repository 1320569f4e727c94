#pragma once
// The main window's Tools page: a grid of cards, one per sub-tool, and a detail view that hosts
// the opened sub-tool's widget under a header with a back button. A sub-tool widget is made the
// first time it is opened and kept for the life of the page. The open sub-tool is remembered in
// tools_active_subtool, so the next start reopens it, and each change of view the user makes is
// reported to the window's history with navigation_changed. GUI thread only.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QFrame>
#include <QWidget>

#include "core/json.h"
#include "ui/shell/shell_page.h"
#include "ui/tools/tool_services.h"

class QGridLayout;
class QLabel;
class QStackedWidget;

namespace quillane {

class MainWindow;
class LoadoutPage;

inline constexpr int GRID_THREE_COL_BREAKPOINT = 1100;
inline constexpr int GRID_TWO_COL_BREAKPOINT = 720;
inline constexpr int PANEL_HEIGHT = 96;
inline constexpr int PANEL_ICON_SIZE = 48;

struct SubTool {
    std::string id;  // also the stored value and the navigation sub-state
    std::string title;
    std::string description;
    std::string_view icon_svg;
    // Builds the sub-tool's widget under parent; an entry without one gets no card.
    std::function<QWidget*(QWidget* parent, const ToolServices& services)> factory;
};

// The page's entries in card order: the Loadout Manager, then the Crafting Calculator.
std::vector<SubTool> default_sub_tools();

// 3 from 1100 pixels, 2 from 720, else 1.
int column_count_for_width(int width);

// One card of the grid.
class ToolPanel : public QFrame {
    Q_OBJECT

public:
    explicit ToolPanel(SubTool tool, QWidget* parent = nullptr);
    const SubTool& tool() const { return tool_; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    SubTool tool_;
};

class ToolsPage : public QWidget, public ShellPage {
    Q_OBJECT

public:
    explicit ToolsPage(ToolServices services, std::vector<SubTool> tools = default_sub_tools(),
                       QWidget* parent = nullptr);
    ~ToolsPage() override;

    bool offers_sub_state() const override { return true; }
    // A known sub-tool id opens it; null, "" and unknown ids show the grid. Persists, never reports.
    void set_sub_state(const Json& state) override;
    bool offers_cleanup() const override { return true; }
    // Cleans up every sub-tool made so far that offers it, in creation order.
    void cleanup() override;

    // The Loadout Manager's widget once it was made, else null.
    LoadoutPage* loadout_page() const;

    // For tests: the cards, their placement's column count, the views and the grid.
    const std::vector<ToolPanel*>& panels() const { return panels_; }
    int current_cols() const { return current_cols_; }
    bool showing_grid() const;
    QWidget* current_tool_widget() const;
    QGridLayout* grid_layout() const { return grid_; }
    int placements() const { return placements_; }
    const QLabel* detail_title() const { return detail_title_; }

signals:
    // The sub-tool id just opened by the user, or "" after the user went back to the grid.
    void navigation_changed(const quillane::Json& state);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* build_grid_view();
    QWidget* build_detail_view();
    void populate_grid(int columns);
    void open_tool(const std::string& id, bool persist = true);
    void show_grid();
    void persist_active(const std::string& id);
    const SubTool* find_tool(const std::string& id) const;

    ToolServices services_;
    std::vector<SubTool> tools_;
    std::vector<std::pair<std::string, QWidget*>> tool_widgets_;  // in creation order
    std::vector<ToolPanel*> panels_;
    int current_cols_ = 0;
    int placements_ = 0;
    bool applying_nav_ = false;
    QStackedWidget* stack_ = nullptr;
    QWidget* grid_view_ = nullptr;
    QWidget* detail_view_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QStackedWidget* detail_body_ = nullptr;
    QLabel* detail_title_ = nullptr;
};

// The page in the window's Tools slot, its navigation connected to the window's history; its
// Loadout Manager keeps its records in loadout_library when one is given.
QWidget* make_tools_page(MainWindow& window, loadouts::LoadoutLibrary* loadout_library = nullptr);

}  // namespace quillane
