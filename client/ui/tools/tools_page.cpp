/*
 * Shows either a grid of tool cards or one opened tool, swapping the two views in stack_. A card
 * click leads to open_tool, which builds the tool's widget on first use, caches it in
 * tool_widgets_ and makes it current in detail_body_; show_grid is the way back, and the fallback
 * when a factory fails. Both normally store the view through persist_active and emit
 * navigation_changed, but stay silent while applying_nav_ is set, as it is during construction and
 * set_sub_state. Both work on the views' widgets, so the views must be built first.
 */
#include "ui/tools/tools_page.h"

#include <algorithm>
#include <exception>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "core/logging.h"
#include "gui_base/icons.h"
#include "gui_base/theme.h"
#include "ui/shell/main_window.h"
#include "ui/shell/page_registry.h"
#include "ui/shell/shell_services.h"
#include "ui/tools/crafting/construction_page.h"
#include "ui/tools/loadout/loadout_page.h"

namespace quillane {

namespace {

const Logger& tools_log() { return get_logger("Tools"); }

// The arguments pass through C varargs, so each %s needs a plain const char*, and a literal
// percent sign in the CSS has to be written as %%.
QString tools_css(const char* format, auto... args) { return QString::asprintf(format, args...); }

}  // namespace

// The ids are stored in the config, and loadout_page() looks for "loadout". After a rename the
// remembered id is no longer found, and the page starts on the grid.
std::vector<SubTool> default_sub_tools() {
    return {
        {"loadout", "Loadout Manager", "Plan and save loadouts for weapons, armor, tools, and utilities",
         icons::LOADOUT,
         [](QWidget* parent, const ToolServices& services) -> QWidget* {
             auto* page = new LoadoutPage(services);
             // The page is built without a parent, so this call gives it its owner: open_tool
             // passes detail_body_, which deletes the page along with itself.
             page->setParent(parent);
             return page;
         }},
        {"construction", "Crafting Calculator", "Plan recipes, compute material costs, and track owned blueprints",
         icons::CONSTRUCTION,
         [](QWidget* parent, const ToolServices& services) -> QWidget* {
             auto* page = new ConstructionPage(services);
             page->setParent(parent);
             return page;
         }},
    };
}

int column_count_for_width(int width) {
    // The widest breakpoint has to be tested first. A width of 1099 falls through to 2 columns,
    // and 719 to 1.
    if (width >= GRID_THREE_COL_BREAKPOINT) return 3;
    if (width >= GRID_TWO_COL_BREAKPOINT) return 2;
    return 1;
}

ToolPanel::ToolPanel(SubTool tool, QWidget* parent) : QFrame(parent), tool_(std::move(tool)) {
    setObjectName("toolPanel");
    setFixedHeight(PANEL_HEIGHT);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // The object name in the selector matters: a QLabel is a QFrame too, so a bare QFrame rule
    // would also reach the labels inside the card.
    setStyleSheet(
        tools_css("QFrame#toolPanel { background: %s; border: 1px solid %s; border-radius: 6px; }"
                  "QFrame#toolPanel:hover { border: 1px solid %s; background: %s; }",
                  theme::SECONDARY, theme::BORDER, theme::ACCENT, theme::HOVER));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);

    auto* icon = new QLabel(this);
    icon->setFixedSize(PANEL_ICON_SIZE, PANEL_ICON_SIZE);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(tools_css("background: %s; border: none; border-radius: 6px;", theme::PRIMARY));
    icon->setPixmap(svg_pixmap(tool_.icon_svg, theme::ACCENT, 28));
    layout->addWidget(icon);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* title = new QLabel(QString::fromStdString(tool_.title), this);
    title->setStyleSheet(tools_css(
        "color: %s; font-size: 14px; font-weight: bold; background: transparent; border: none;", theme::TEXT));
    auto* description = new QLabel(QString::fromStdString(tool_.description), this);
    description->setWordWrap(true);
    description->setStyleSheet(
        tools_css("color: %s; font-size: 12px; background: transparent; border: none;", theme::TEXT_MUTED));
    texts->addWidget(title);
    texts->addWidget(description);
    layout->addLayout(texts, 1);

    auto* arrow = new QLabel(this);
    arrow->setFixedWidth(20);
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setStyleSheet("background: transparent; border: none;");
    arrow->setPixmap(svg_pixmap(icons::ARROW_RIGHT, theme::TEXT_MUTED, 18));
    layout->addWidget(arrow);
}

// Reports on the press, not the release, and accepts the event so that it goes no further; other
// buttons get the default handling.
void ToolPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    QFrame::mousePressEvent(event);
}

ToolsPage::ToolsPage(ToolServices services, std::vector<SubTool> tools, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), tools_(std::move(tools)) {
    setObjectName("toolsPage");
    // A QWidget subclass needs this attribute to paint the background its stylesheet gives it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(tools_css("QWidget#toolsPage { background: %s; }", theme::MAIN_DARK));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    grid_view_ = build_grid_view();
    detail_view_ = build_detail_view();
    stack_->addWidget(grid_view_);
    stack_->addWidget(detail_view_);

    // Restoring the last view is no move by the user, so nothing is reported. A remembered id
    // without a usable tool ends in show_grid, which also clears the stored value.
    applying_nav_ = true;
    const std::string remembered = services_.config.get(&AppConfig::tools_active_subtool);
    const SubTool* tool = remembered.empty() ? nullptr : find_tool(remembered);
    if (tool != nullptr && tool->factory) {
        // Not persisted, as the id was just read from the config; if the factory fails, show_grid
        // still resets the stored value to empty.
        open_tool(remembered, false);
    } else {
        show_grid();
    }
    applying_nav_ = false;
}

ToolsPage::~ToolsPage() = default;

QWidget* ToolsPage::build_grid_view() {
    auto* view = new QWidget(this);
    view->setObjectName("toolsGrid");
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(tools_css("QWidget#toolsGrid { background: %s; }", theme::MAIN_DARK));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 32, 24, 20);
    layout->setSpacing(8);
    auto* title = new QLabel("Tools", view);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(tools_css("color: %s; font-size: 28px; font-weight: bold;", theme::TEXT));
    auto* subtitle = new QLabel("Utilities and calculators for Entropia Universe players", view);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(tools_css("color: %s; font-size: 14px;", theme::TEXT_MUTED));
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addSpacing(16);

    auto* scroll = new QScrollArea(view);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet("QScrollArea { background: transparent; border: none; }");
    auto* content = new QWidget(scroll);
    content->setStyleSheet("background: transparent;");
    // Stays empty here: populate_grid makes the cards later, as children of content, once a column
    // count is known.
    grid_ = new QGridLayout(content);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(16);
    grid_->setVerticalSpacing(16);
    grid_->setAlignment(Qt::AlignTop);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    return view;
}

QWidget* ToolsPage::build_detail_view() {
    auto* view = new QWidget(this);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(view);
    header->setObjectName("toolsHeader");
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(48);
    header->setStyleSheet(tools_css("QWidget#toolsHeader { background: %s; border-bottom: 1px solid %s; }",
                                    theme::PRIMARY, theme::BORDER));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(8, 0, 16, 0);
    bar->setSpacing(8);
    auto* back = new QToolButton(header);
    back->setObjectName("toolsBack");
    back->setFixedSize(32, 32);
    back->setIcon(svg_icon(icons::ARROW_LEFT, theme::TEXT, 20));
    back->setIconSize(QSize(20, 20));
    back->setToolTip("Back to Tools");
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(
        tools_css("QToolButton { background: transparent; border: none; }"
                  "QToolButton:hover { background: %s; border-radius: 4px; }",
                  theme::HOVER));
    connect(back, &QToolButton::clicked, this, [this] { show_grid(); });
    detail_title_ = new QLabel(header);
    detail_title_->setStyleSheet(tools_css("color: %s; font-size: 14px; font-weight: bold;", theme::TEXT));
    bar->addWidget(back);
    bar->addWidget(detail_title_);
    bar->addStretch(1);
    layout->addWidget(header);

    // The header lies outside this stack, so the back button and title stay in place whichever
    // tool is current.
    detail_body_ = new QStackedWidget(view);
    layout->addWidget(detail_body_, 1);
    return view;
}

// Deleting the items taken from the layout leaves their cards alive, so the cards are made once
// and afterwards only placed anew.
void ToolsPage::populate_grid(int columns) {
    // A resize that keeps the column count ends here. While no cards exist the check lets the call
    // through, so that the first one builds them.
    if (columns == current_cols_ && !panels_.empty()) return;
    while (grid_->count() > 0) delete grid_->takeAt(0);
    if (panels_.empty()) {
        for (const SubTool& tool : tools_) {
            if (!tool.factory) continue;
            auto* panel = new ToolPanel(tool, grid_->parentWidget());
            const std::string id = tool.id;
            connect(panel, &ToolPanel::clicked, this, [this, id] { open_tool(id); });
            panels_.push_back(panel);
        }
    }
    // Fills row by row: with 2 columns, the card at index 2 goes to row 1, column 0.
    for (std::size_t i = 0; i < panels_.size(); ++i)
        grid_->addWidget(panels_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    // Columns left from a wider placement need their stretch put back to 0. Going from 3 columns
    // to 1, columns 1 and 2 would otherwise still claim a share of the width.
    for (int column = 0; column < 4; ++column) grid_->setColumnStretch(column, column < columns ? 1 : 0);
    current_cols_ = columns;
    ++placements_;
}

// The pointer leads into tools_, which does not change after construction, so it stays valid
// throughout open_tool.
const SubTool* ToolsPage::find_tool(const std::string& id) const {
    auto it = std::find_if(tools_.begin(), tools_.end(), [&](const SubTool& tool) { return tool.id == id; });
    return it == tools_.end() ? nullptr : &*it;
}

// An unknown id or a tool without a factory leaves the view as it is.
void ToolsPage::open_tool(const std::string& id, bool persist) {
    const SubTool* tool = find_tool(id);
    if (tool == nullptr || !tool->factory) return;
    auto existing =
        std::find_if(tool_widgets_.begin(), tool_widgets_.end(), [&](const auto& entry) { return entry.first == id; });
    QWidget* widget = existing == tool_widgets_.end() ? nullptr : existing->second;
    if (widget == nullptr) {
        try {
            widget = tool->factory(detail_body_, services_);
        } catch (const std::exception& error) {
            // A broken sub-tool must not leave the whole page blank: the grid stays usable.
            tools_log().error("Failed to create tool {}: {}", id, error.what());
        }
        if (widget == nullptr) {
            // Nothing was cached for this id, so the next attempt to open it runs the factory
            // again.
            show_grid();
            return;
        }
        tool_widgets_.emplace_back(id, widget);
        detail_body_->addWidget(widget);
    }
    detail_body_->setCurrentWidget(widget);
    detail_title_->setText(QString::fromStdString(tool->title));
    stack_->setCurrentWidget(detail_view_);
    if (persist) persist_active(id);
    if (!applying_nav_) emit navigation_changed(Json(id));
}

void ToolsPage::show_grid() {
    stack_->setCurrentWidget(grid_view_);
    // Resizes do not touch the grid while a tool is open, so the columns are worked out again from
    // the present width.
    populate_grid(column_count_for_width(width()));
    persist_active("");
    if (!applying_nav_) emit navigation_changed(Json(""));
}

void ToolsPage::persist_active(const std::string& id) {
    // An unchanged value causes neither a write nor a config-changed event, for example when the
    // grid is shown and nothing was stored.
    if (services_.config.get(&AppConfig::tools_active_subtool) == id) return;
    services_.config.set(&AppConfig::tools_active_subtool, id);
    if (services_.event_bus != nullptr)
        services_.event_bus->publish_shared(EVENT_CONFIG_CHANGED, config_changed_record(services_.config));
}

void ToolsPage::set_sub_state(const Json& state) {
    applying_nav_ = true;
    // A state that is not a string reads as an empty id and so leads to the grid.
    const std::string id = state.is_string() ? state.get<std::string>() : std::string();
    const SubTool* tool = id.empty() ? nullptr : find_tool(id);
    if (tool != nullptr && tool->factory) {
        open_tool(id);
    } else {
        show_grid();
    }
    applying_nav_ = false;
}

void ToolsPage::cleanup() {
    for (auto& [id, widget] : tool_widgets_) {
        // A tool's widget need not be a ShellPage; where shell_page gives null it is passed over.
        if (ShellPage* page = shell_page(widget); page != nullptr && page->offers_cleanup()) page->cleanup();
    }
}

LoadoutPage* ToolsPage::loadout_page() const {
    // The cast gives null when the widget under this id has another type, which a tool list passed
    // to the constructor may bring about.
    for (const auto& [id, widget] : tool_widgets_)
        if (id == "loadout") return qobject_cast<LoadoutPage*>(widget);
    return nullptr;
}

bool ToolsPage::showing_grid() const { return stack_->currentWidget() == grid_view_; }

// detail_body_ keeps its current widget while the grid shows, so its answer counts only in the
// detail view.
QWidget* ToolsPage::current_tool_widget() const { return showing_grid() ? nullptr : detail_body_->currentWidget(); }

void ToolsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (showing_grid()) populate_grid(column_count_for_width(width()));
}

QWidget* make_tools_page(MainWindow& window, loadouts::LoadoutLibrary* loadout_library) {
    const MainWindowServices& services = window.services();
    // Designated initialisers must follow the member order of ToolServices. The page keeps the
    // reference and pointers given here, so the objects behind them must outlive it.
    auto* page = new ToolsPage(ToolServices{
        .app_signals = &services.app_signals,
        .config = services.config,
        .config_path = services.config_path,
        .oauth = services.auth,
        .quillane_client = services.quillane_client,
        .data_client = services.data_client,
        .event_bus = &services.event_bus,
        .loadout_library = loadout_library,
    });
    // With the window as context, the connection ends when either object is destroyed, so the
    // lambda cannot run on a dead window.
    QObject::connect(page, &ToolsPage::navigation_changed, &window,
                     [&window](const Json& state) { window.record_navigation(PAGE_TOOLS, state); });
    // The page has no parent at this point, so the caller has to take ownership.
    return page;
}

}  // namespace quillane
