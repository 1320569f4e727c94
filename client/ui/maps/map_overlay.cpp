/*
 * Builds the map overlay window and runs its state: the chosen planet, the selected location and
 * the info window that goes with it. A planet request goes through the combo box or a navigate
 * call to the loader, whose answer reaches on_planet_loaded, which refills the canvas, repeats the
 * search and picks up a waiting location. Canvas clicks and teleporter links go through
 * MapSelection, which calls back into show_info_panel or hide_info_panel, while a chosen search
 * hit opens the panel directly. The info panel lives in a separate top-level window, so hiding,
 * moving, resizing and minifying the overlay must each be carried over to it by hand.
 * info_showing_ remembers that the panel is wanted while its window is hidden.
 */
#include "ui/maps/map_overlay.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/config.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "gui_base/icons.h"
#include "maps/map_catalogue.h"
#include "maps/planet_map.h"
#include "overlay/overlay_manager.h"
#include "ui/maps/kit/map_canvas.h"
#include "ui/maps/kit/planet_loader.h"
#include "ui/maps/location_info_panel.h"
#include "ui/maps/location_search_controller.h"
#include "ui/maps/map_view_parts.h"
#include "ui/maps/planet_combo.h"
#include "ui/maps/search_results_list.h"

namespace quillane {

namespace {

// The overlay's palette.
const char* const TITLE_BG = "rgba(30, 30, 45, 200)";
const char* const TAB_BG = "rgba(25, 25, 40, 180)";
const char* const TAB_ACTIVE_BG = "rgba(60, 60, 90, 180)";
const char* const TAB_HOVER_BG = "rgba(50, 50, 70, 160)";
const char* const CONTENT_BG = "rgba(30, 30, 45, 160)";
const char* const FOOTER_BG = "rgba(25, 25, 40, 160)";
const char* const TEXT_COLOR = "#e0e0e0";
const char* const TEXT_DIM = "#999999";
const char* const ACCENT = "#00ccff";
const char* const PANEL_BG = "rgba(17, 17, 23, 224)";
const char* const PANEL_BORDER = "#555555";

// Labels, tooltips and MAP_OVERLAY_SIZES share one index, 0 to 2. The tooltips repeat the pixel
// sizes as text, so a changed preset has to be changed in both places.
const char* const SIZE_LABELS[] = {"S", "M", "L"};
const char* const SIZE_TOOLTIPS[] = {"Small (480×360)", "Medium (680×480)", "Large (920×620)"};

// A string_view need not end in a zero byte, so the length is passed along with the pointer.
QString view_text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Clamps while the value is still 64 bits wide, so a huge stored number can't wrap when narrowed:
// -1 gives 0 and 7 gives 2. The result indexes MAP_OVERLAY_SIZES without a further check.
int held_size_index(std::int64_t stored) { return static_cast<int>(std::clamp<std::int64_t>(stored, 0, 2)); }

}  // namespace

// The window has no parent, which makes it top-level, and it takes the panel over as its child, so
// deleting the window deletes the panel too.
InfoPanelWindow::InfoPanelWindow(LocationInfoPanel* panel, double opacity) : QWidget(nullptr), panel_(panel) {
    setWindowFlags(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the keyboard focus where it was when the panel appears, for instance in the game.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(opacity);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    panel_->setParent(this);
    layout->addWidget(panel_);
}

// A wheel turn that the panel leaves unhandled ends here.
void InfoPanelWindow::wheelEvent(QWheelEvent* event) { event->accept(); }

// Builds the widgets first, then the connections, and asks for the planet list last, so its answer
// finds everything in place. With a null data_client, loader_ stays null, and the methods that use
// it test for that.
MapOverlay::MapOverlay(SharedConfig& config, const std::string&, DataClient* data_client, OverlayManager* manager)
    : OverlayWidget(config, "map_overlay_position", manager), data_client_(data_client) {
    size_index_ = held_size_index(config_.get(&AppConfig::map_overlay_size));
    // The default way to open a page; set_open_browser replaces it.
    open_browser_ = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    if (data_client_) {
        PlanetLoaderOptions options;
        options.thread_prefix = "mapoverlay-";
        options.logger_name = "MapOverlay";
        loader_ = std::make_unique<PlanetLoader>(*data_client_, config_, std::move(options));
        ensure_map_image_dir(loader_->image_dir());  // only the page removes files there
    }

    // The card itself is clear: the bar, the sidebar, the map and the footer paint their grounds.
    ToolFrameLook look;
    look.card_name = "mapOverlayCard";
    look.card_ground = "transparent";
    look.card_extra = "padding: 0;";
    look.title_name = "mapTitleBar";
    look.title_ground = TITLE_BG;
    look.title_height = MAP_OVERLAY_TITLE_H;
    look.title_colour = TEXT_COLOR;
    look.button_hover = TAB_HOVER_BG;
    look.preset_colour = TEXT_DIM;
    look.preset_active = ACCENT;
    look.preset_active_ground = TAB_ACTIVE_BG;
    frame_ = new ToolFrame(*this, look);
    // The map sizes itself by its presets and puts its info window away: a title click goes
    // through set_minified.
    frame_->on_title_click([this] { set_minified(!frame_->minified()); });
    // The order matters: build_body makes map_area_ and canvas_, and build_floating parents its
    // pieces to map_area_. The search controller further down needs widgets from both.
    build_title_bar();
    build_body();
    build_floating();

    // Made without a parent because InfoPanelWindow adopts it on the next line.
    info_panel_ = new LocationInfoPanel(nullptr);
    info_window_ = new InfoPanelWindow(info_panel_, config_.get(&AppConfig::overlay_opacity));
    connect(info_panel_, &LocationInfoPanel::close_clicked, this, &MapOverlay::hide_info_panel);
    connect(info_panel_, &LocationInfoPanel::teleporter_clicked, this, [this](const MapLocation* teleporter) {
        if (teleporter) select_and_show(*teleporter);
    });
    connect(info_panel_, &LocationInfoPanel::teleporter_hovered, this, &MapOverlay::on_teleporter_hovered);
    connect(info_panel_, &LocationInfoPanel::mob_clicked, this,
            [this](const QString& name) { open_mob(name.toStdString()); });

    // currentIndexChanged also reports changes made by code, while activated also fires when the
    // user picks the current row again. A newly picked row fires both; on_planet_selected compares
    // slugs with the loader before it starts a load.
    connect(planet_combo_, &QComboBox::currentIndexChanged, this, &MapOverlay::on_planet_selected);
    connect(planet_combo_, &QComboBox::activated, this, &MapOverlay::on_planet_selected);
    LocationSearchOptions search_options;
    search_options.kind = SearchKind::TypeOnly;
    search_options.remember_arrow_location = false;
    search_options.pan_back_on_leave = false;
    search_options.compact = true;
    search_ = std::make_unique<LocationSearchController>(search_input_, search_clear_btn_, search_dropdown_, canvas_,
                                                         search_options);
    // The controller has already selected and centred the hit on the canvas, so what remains is to
    // show its facts.
    connect(search_.get(), &LocationSearchController::result_chosen, this, [this](const MapLocation* location) {
        if (location) show_info_panel(*location);
    });
    connect(search_.get(), &LocationSearchController::results_changed, this, &MapOverlay::layout_floating);
    connect(canvas_, &MapCanvas::location_clicked, this, &MapOverlay::on_canvas_location_clicked);
    // A cluster marker's click has no receiver here: zooming in splits it.
    if (manager_)
        connect(manager_, &OverlayManager::opacity_changed, info_window_,
                [this](double opacity) { info_window_->setWindowOpacity(opacity); });
    // Connected before load_planets is called below, so no answer can be missed.
    if (loader_) {
        connect(loader_.get(), &PlanetLoader::planets_ready, this, &MapOverlay::on_planets_ready);
        connect(loader_.get(), &PlanetLoader::planet_loaded, this, &MapOverlay::on_planet_loaded);
        connect(loader_.get(), &PlanetLoader::planet_failed, this,
                [this](const QString&, const QString&) { show_loading_text(tr("Map unavailable")); });
    }

    // Needs size_index_ from the settings and the finished widgets, since a resize leads to
    // layout_floating.
    apply_size();
    apply_layers();
    if (loader_) {
        loader_->load_planets();
    } else {
        // Without a loader the combo box is still filled, but on_planet_selected returns early for
        // whatever is picked in it.
        fill_planet_combo(*planet_combo_, DEFAULT_PLANET_SLUG);
        show_loading_text(tr("Map unavailable"));
    }
}

// The info window has no parent to delete it, so it is deleted here, and info_panel_ goes with it
// as its child. The opacity connection has that window as its context and ends with it.
MapOverlay::~MapOverlay() { delete info_window_; }

void MapOverlay::build_title_bar() {
    title_label_ = frame_->add_title(svg_pixmap(icons::MAPS, ACCENT, ToolFrame::ICON_SIDE), tr("Map"));
    std::vector<std::pair<QString, QString>> presets;
    for (int i = 0; i < 3; ++i)
        presets.emplace_back(QString::fromUtf8(SIZE_LABELS[i]), QString::fromUtf8(SIZE_TOOLTIPS[i]));
    // The button's number is the size index itself, so the presets must be added in the order S,
    // M, L.
    size_buttons_ = frame_->add_size_presets(presets, [this](int i) { pick_size(i); });
    QPushButton* close =
        frame_->add_close(svg_icon(icons::CLOSE_X, TEXT_DIM, ToolFrame::ICON_SIDE), tr("Close (Ctrl+M)"));
    // The button can be clicked only while the overlay is on screen, so toggle_visibility normally
    // takes its hiding branch here.
    connect(close, &QPushButton::clicked, this, &MapOverlay::toggle_visibility);
    restyle_size_buttons();
}

void MapOverlay::build_body() {
    QWidget* body = frame_->body();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new QFrame(body);
    sidebar->setObjectName("mapSidebar");
    sidebar->setFixedWidth(MAP_OVERLAY_SIDEBAR_W);
    sidebar->setStyleSheet(QStringLiteral("QFrame#mapSidebar { background: %1; }").arg(TAB_BG));
    auto* toggles = new QVBoxLayout(sidebar);
    toggles->setContentsMargins(3, 4, 3, 4);
    toggles->setSpacing(3);
    // The toggles are created in layer_defs() order, and apply_layers pairs toggle and layer by
    // index. Adding or skipping a button here would shift the layers.
    for (const LayerDef& def : layer_defs()) {
        auto* toggle = new QPushButton(view_text(def.id), sidebar);
        toggle->setCheckable(true);
        // Set before toggled is connected: the handler calls apply_layers, which uses canvas_, and
        // that is still null at this point.
        toggle->setChecked(def.on_by_default);
        toggle->setToolTip(view_text(def.id));
        toggle->setFixedSize(MAP_OVERLAY_LAYER_BUTTON, MAP_OVERLAY_LAYER_BUTTON);
        toggle->setCursor(Qt::PointingHandCursor);
        // Kept on the button so that restyle_toggle can rebuild the style sheet without looking up
        // the layer.
        toggle->setProperty("layerColor", view_text(def.color));
        connect(toggle, &QPushButton::toggled, this, [this, toggle] {
            restyle_toggle(toggle);
            apply_layers();
        });
        // The first styling is done by hand, as setChecked above ran before the connection
        // existed.
        restyle_toggle(toggle);
        toggles->addWidget(toggle);
        layer_toggles_.push_back(toggle);
    }
    toggles->addStretch(1);

    map_area_ = new QWidget(body);
    map_area_->setObjectName("mapArea");
    // Makes this plain widget paint the background given in its style sheet.
    map_area_->setAttribute(Qt::WA_StyledBackground);
    map_area_->setStyleSheet(QStringLiteral("QWidget#mapArea { background: %1; }").arg(CONTENT_BG));
    auto* area_layout = new QVBoxLayout(map_area_);
    area_layout->setContentsMargins(0, 0, 0, 0);
    canvas_ = new MapCanvas(map_area_);
    // The selection reports back through these two callbacks: one shows a location's facts, the
    // other clears them. It holds a reference to the canvas, so the canvas must be made first.
    selection_ = std::make_unique<MapSelection>(
        *canvas_, [this](const MapLocation& location) { show_info_panel(location); }, [this] { hide_info_panel(); });
    area_layout->addWidget(canvas_);
    row->addWidget(sidebar);
    row->addWidget(map_area_, 1);
    column->addLayout(row, 1);

    auto* footer = new QFrame(body);
    footer->setObjectName("mapFooter");
    footer->setFixedHeight(MAP_OVERLAY_FOOTER_H);
    footer->setStyleSheet(QStringLiteral("QFrame#mapFooter { background: %1; border-bottom-left-radius: 8px;"
                                         " border-bottom-right-radius: 8px; }")
                              .arg(FOOTER_BG));
    auto* footer_row = new QHBoxLayout(footer);
    // The left margin of 32 starts the button 4 px to the right of the 28 px sidebar's edge.
    footer_row->setContentsMargins(32, 2, 4, 3);
    maps_tab_button_ = new QPushButton(tr("Open in Maps tab"), footer);
    maps_tab_button_->setIcon(svg_icon(icons::MAPS, ACCENT, 12));
    maps_tab_button_->setIconSize(QSize(12, 12));
    maps_tab_button_->setCursor(Qt::PointingHandCursor);
    maps_tab_button_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; font-size: 11px; }"
                       "QPushButton:hover { text-decoration: underline; }")
            .arg(ACCENT));
    connect(maps_tab_button_, &QPushButton::clicked, this, &MapOverlay::open_in_maps_tab);
    planet_label_ = new QLabel(footer);
    // The planet's name comes from loaded data; as plain text, any markup in it is shown
    // literally.
    planet_label_->setTextFormat(Qt::PlainText);
    planet_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(TEXT_DIM));
    footer_row->addWidget(maps_tab_button_);
    footer_row->addStretch(1);
    footer_row->addWidget(planet_label_);
    column->addWidget(footer);
}

// These pieces lie over the canvas as children of map_area_ and are in no layout, so
// layout_floating has to place them whenever sizes change.
void MapOverlay::build_floating() {
    search_panel_ = new QFrame(map_area_);
    search_panel_->setObjectName("mapSearchPanel");
    search_panel_->setStyleSheet(
        QStringLiteral("QFrame#mapSearchPanel { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(PANEL_BG, PANEL_BORDER));
    auto* layout = new QVBoxLayout(search_panel_);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    const PlanetSearchBox box = add_planet_search_box(
        layout, search_panel_, 220,
        QStringLiteral("QComboBox { background: rgba(15, 15, 20, 200); color: %1; font-size: 11px;"
                       " border: 1px solid %2; border-radius: 4px; padding: 3px 6px; }"
                       "QComboBox QAbstractItemView { background: rgba(15, 15, 20, 240); color: %1;"
                       " selection-background-color: %3; }"
                       "QComboBox QAbstractItemView::item:disabled { color: %4; }")
            .arg(TEXT_COLOR, PANEL_BORDER, TAB_HOVER_BG, TEXT_DIM),
        24);
    planet_combo_ = box.planets;
    search_input_ = box.search;
    search_clear_btn_ = box.clear;

    // A sibling of the search panel, not its child, so the list can reach below the panel without
    // being cut off.
    search_dropdown_ = new SearchResultsList(map_area_);
    // Without an explicit hide, the list would appear together with its parent.
    search_dropdown_->hide();
    loading_label_ = make_map_message(map_area_, 14, TEXT_DIM);
}

// ---- sizes and minify

void MapOverlay::restyle_size_buttons() { frame_->set_size_preset(size_index_); }

// Replaces the button's whole style sheet. The border alone shows the checked state; when off it
// is transparent rather than absent, so the letters don't shift by a pixel.
void MapOverlay::restyle_toggle(QPushButton* toggle) {
    toggle->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-size: 8px; font-weight: 700; background: rgba(0, 0, 0, 128);"
                       " border: 1px solid %2; border-radius: 3px; padding: 0; }"
                       "QPushButton:hover { background: rgba(0, 0, 0, 190); }")
            .arg(toggle->property("layerColor").toString(),
                 toggle->isChecked() ? QString(ACCENT) : QStringLiteral("transparent")));
}

// The preset is the size of sidebar and map together, and the bars are added to its height: M is
// 680 wide and 480 + 24 + 24 = 528 high.
void MapOverlay::apply_size() {
    const MapOverlaySize& size = MAP_OVERLAY_SIZES[static_cast<std::size_t>(size_index_)];
    setFixedSize(size.width, size.height + MAP_OVERLAY_TITLE_H + MAP_OVERLAY_FOOTER_H);
}

// Picking the present size does nothing and writes no setting. While minified, a new size is saved
// and marked but not applied; set_minified(false) applies it later.
void MapOverlay::pick_size(int index) {
    index = held_size_index(index);
    if (index == size_index_) return;
    size_index_ = index;
    config_.set(&AppConfig::map_overlay_size, static_cast<std::int64_t>(index));
    restyle_size_buttons();
    if (!frame_->minified()) apply_size();
    layout_floating();
    if (info_window_->isVisible()) position_info_window();
}

// Minifying hides the info window but leaves info_showing_ set, so expanding brings it back. M,
// for example, goes from 680×528 to 680×24 and back.
void MapOverlay::set_minified(bool minified) {
    frame_->set_minified(minified);
    if (minified) {
        setFixedSize(width(), MAP_OVERLAY_TITLE_H);
        info_window_->hide();
        return;
    }
    // The fixed height of the title bar still holds at this point, so the full size must be set
    // before the floating pieces are placed.
    apply_size();
    layout_floating();
    if (info_showing_) show_info_window_later();
}

void MapOverlay::expand() {
    if (frame_->minified()) set_minified(false);
}

// ---- visibility

void MapOverlay::toggle_visibility() {
    // Both tests are needed: an overlay that is wanted but not on screen goes on to the showing
    // branch instead of being switched off.
    if (isVisible() && wants_visible()) {
        set_wants_visible(false);
        info_window_->hide();
        return;
    }
    // Expanded before it is shown, so it doesn't appear as a bare title bar first.
    expand();
    set_wants_visible(true);
    raise();
    if (info_showing_) show_info_window_later();
}

// The info window is top-level and doesn't follow the overlay's visibility, so it is hidden here
// and asked for again when the overlay returns.
void MapOverlay::set_wants_visible(bool visible) {
    OverlayWidget::set_wants_visible(visible);
    if (!visible) {
        info_window_->hide();
    } else if (info_showing_ && !frame_->minified()) {
        show_info_window_later();
    }
}

// Waits for the next pass of the event loop, so that a show or resize in progress can finish
// before the window is placed. As the timer's context is this overlay, the call is dropped if the
// overlay is deleted first.
void MapOverlay::show_info_window_later() {
    QTimer::singleShot(0, this, [this] {
        // Tested again because the overlay may have been hidden, minified or deselected since the
        // call. Several queued calls merely repeat the same placing.
        if (!info_showing_ || frame_->minified() || !isVisible()) return;
        // Must come before position_info_window, which returns at once for a hidden window.
        info_window_->set_wants_visible(true);
        info_window_->raise();
        position_info_window();
    });
}

void MapOverlay::open_at_location(const std::string& planet_name, std::int64_t location_id) {
    expand();
    set_wants_visible(true);
    raise();
    navigate_to_location(planet_name, location_id);
}

// ---- planets

void MapOverlay::on_planets_ready() {
    // A planet asked for before the list arrived loads instead of the default.
    const std::string wanted = catalogue_has_slug(requested_slug_) ? requested_slug_ : std::string();
    fill_planet_combo(*planet_combo_, wanted);
}

// A row that gives no slug is ignored. The slug is recorded before the comparison with the loader,
// so planet() reports the latest request even when no load is needed.
void MapOverlay::on_planet_selected(int index) {
    const std::string slug = planet_combo_slug(*planet_combo_, index);
    if (slug.empty() || !loader_) return;
    requested_slug_ = slug;
    if (slug == loader_->current_slug()) return;
    // Shown before the load starts, so whatever the loader reports afterwards replaces or hides
    // this text.
    show_loading_text(tr("Loading map..."));
    loader_->load_planet(slug);
}

void MapOverlay::show_loading_text(const QString& text) { show_map_message(loading_label_, map_area_->rect(), text); }

// The order matters. The old selection is cleared first, as it belongs to the previous planet;
// layers and search then work on the new locations. The waiting location is selected last, because
// it has to be among those locations and an earlier panel would be closed by hide_info_panel.
void MapOverlay::on_planet_loaded(const PlanetLoad& load) {
    loading_label_->hide();
    hide_info_panel();
    canvas_->set_planet(load.planet, load.image, load.locations, load.levels);
    apply_layers();
    search_->apply_search();
    layout_floating();
    // The search pieces overlap the canvas and the loading label, so they are put back on top,
    // with the list above the panel.
    search_panel_->raise();
    search_dropdown_->raise();
    planet_label_->setText(QString::fromStdString(json_field<std::string>(load.planet, "Name").value_or("")));
    selection_->select_pending(pending_location_id_);
}

// Records the slug before any early return, so a request made before the planet list arrives is
// found by on_planets_ready. A planet already shown is not loaded again.
void MapOverlay::navigate_to_planet(const std::string& requested) {
    const std::string slug = planet_slug(requested);
    requested_slug_ = slug;
    if (!loader_) return;
    if (slug == loader_->current_slug() && !loader_->loading()) return;
    if (planet_combo_->count() == 0) return;  // kept in requested_slug_ for the list's arrival
    choose_planet(*planet_combo_, slug, [this](int index) { on_planet_selected(index); });
}

// There are three cases. If the planet is shown and idle, the location is selected now; if it is
// still loading, the id waits for on_planet_loaded; otherwise the id waits and the planet is
// requested.
void MapOverlay::navigate_to_location(const std::string& planet_name, std::int64_t location_id) {
    const std::string slug = planet_slug(planet_name);
    if (loader_ && !slug.empty() && slug == loader_->current_slug() && !loader_->loading()) {
        requested_slug_ = slug;
        selection_->select_id(location_id);
        return;
    }
    // Stored before navigate_to_planet is called, so the id is in place however soon the load
    // ends.
    pending_location_id_ = location_id;
    if (loader_ && slug == loader_->current_slug()) {
        requested_slug_ = slug;
        return;  // that planet is loading
    }
    navigate_to_planet(slug);
}

// The waiting location comes first: during a change of planet, selected_id_ can still hold the old
// planet's selection until on_planet_loaded clears it.
std::optional<std::int64_t> MapOverlay::location_id() const {
    return pending_location_id_ ? pending_location_id_ : selected_id_;
}

// ---- layers

void MapOverlay::apply_layers() {
    // Collects the kinds of all checked layers into one set, so a kind listed by two layers counts
    // once. With every toggle off, the canvas gets an empty set.
    std::unordered_set<std::string> kinds;
    for (std::size_t i = 0; i < layer_toggles_.size() && i < layer_defs().size(); ++i)
        if (layer_toggles_[i]->isChecked())
            for (std::string_view kind : layer_defs()[i].kinds) kinds.emplace(kind);
    canvas_->set_layers(std::move(kinds));
}

// ---- canvas and info panel

const MapLocation* MapOverlay::selected_location() const {
    // The selection is held as an id and looked up each time, so no pointer to a location is kept
    // here across a planet change. The result can be null.
    return selected_id_ ? canvas_->find_by_id(*selected_id_) : nullptr;
}

// MapSelection decides what the click means and answers through the callbacks given in build_body.
void MapOverlay::on_canvas_location_clicked(const MapLocation* location) { selection_->click(location); }

void MapOverlay::select_and_show(const MapLocation& location) { selection_->select(location); }

void MapOverlay::on_teleporter_hovered(const MapLocation* teleporter) {
    selection_->hover_teleporter(teleporter, selected_location());
}

// Takes over the selected id first; if the loader has no record of the current planet, it stops
// there, leaving title and panel unchanged.
void MapOverlay::show_info_panel(const MapLocation& location) {
    selected_id_ = location.id;
    const Json* planet = loader_ ? loader_->find_planet(loader_->current_slug()) : nullptr;
    if (!planet) return;
    const std::string& name = location.display_name();
    title_label_->setText(name.empty() ? tr("Map") : tr("Map - ") + QString::fromStdString(name));
    // The info window is given the search panel's width, so the two floating columns match.
    const int width = search_panel_->width();
    info_panel_->setFixedWidth(width);
    info_window_->setFixedWidth(width);
    info_panel_->set_location(location, *planet, canvas_->shared_locations());
    if (QLayout* layout = info_panel_->content()->layout()) layout->setContentsMargins(10, 4, 10, 8);
    info_showing_ = true;
    // While the overlay is minified or hidden, info_showing_ alone is set; expanding or showEvent
    // opens the window later.
    if (!frame_->minified() && isVisible()) show_info_window_later();
}

// Ends the selection altogether: id, flag, canvas mark and title. Where the facts should return
// later, as when minifying, info_window_ alone is hidden instead.
void MapOverlay::hide_info_panel() {
    selected_id_.reset();
    info_showing_ = false;
    info_window_->hide();
    info_panel_->hide();
    canvas_->set_selected(std::nullopt);
    title_label_->setText(tr("Map"));
}

// The signal is emitted only if something is connected to it; otherwise the mob's page opens in
// the browser, or nothing happens if no address can be made.
void MapOverlay::open_mob(const std::string& mob_name) {
    if (isSignalConnected(QMetaMethod::fromSignal(&MapOverlay::open_entity))) {
        emit open_entity(Json{{"Name", mob_name}, {"Type", "Mob"}});
        return;
    }
    if (const auto address = mob_page_address(config_.get(&AppConfig::quillane_base_url), mob_name, "MapOverlay"))
        open_browser_(*address);
}

// Does nothing without a hook. Unless the planet, the selection and its id are all there, the hook
// gets an empty name and no id.
void MapOverlay::open_in_maps_tab() {
    if (!open_in_maps_tab_) return;
    const Json* planet = loader_ ? loader_->find_planet(loader_->current_slug()) : nullptr;
    const MapLocation* selected = selected_location();
    if (planet && selected && selected->id) {
        open_in_maps_tab_(json_field<std::string>(*planet, "Name").value_or(""), selected->id);
    } else {
        open_in_maps_tab_("", std::nullopt);
    }
}

// ---- placing the floating pieces and the info window

void MapOverlay::layout_floating() {
    // Brings the panel to its present content size first, as its height and width are read just
    // below.
    search_panel_->adjustSize();
    search_panel_->move(8, 8);
    // The list starts 2 px under the panel: a panel 60 px high at y 8 puts it at y 70.
    search_dropdown_->move(8, search_panel_->y() + search_panel_->height() + 2);
    search_dropdown_->setFixedWidth(search_panel_->width());
    if (search_dropdown_->isVisible()) search_dropdown_->fit_height();
    loading_label_->setGeometry(map_area_->rect());
    if (info_window_ && info_window_->isVisible()) position_info_window();
}

// Gives the window the height its facts need, within a limit set by the size preset. Coordinates
// are the screen's, since the window is top-level.
void MapOverlay::position_info_window() {
    if (!info_window_->isVisible()) return;
    const int width = search_panel_->width();
    info_panel_->setFixedWidth(width);
    // Measures the text as if the scroll bar took its share of the width: with a 240 px panel and
    // a 16 px bar, lines wrap at 224. Measured at full width, the height could come out too small
    // once a bar appears.
    const int bar = info_panel_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int wanted = info_panel_->preferred_height(std::max(1, width - bar)) + 2;
    int height = 0;
    QPoint at;
    // At S the window stands beside the overlay, at most as high as it. QRect's right edge is the
    // last pixel inside, so 1 steps out and 4 is the gap: an overlay at x 100 and 480 wide ends at
    // 579, and the window starts at 584.
    if (size_index_ == 0) {
        height = std::max(1, std::min(wanted, this->height()));
        at = frameGeometry().topRight() + QPoint(1 + 4, 0);
    } else {
        // At M and L it lies inside the map's top-right corner with 8 px kept free on each side,
        // so at M the height is at most 480 - 16 = 464.
        height = std::max(1, std::min(wanted, map_area_->height() - 16));
        at = map_area_->mapToGlobal(QPoint(map_area_->width() - 8 - width, 8));
    }
    info_panel_->setFixedHeight(height);
    info_window_->setFixedSize(width, height);
    info_window_->move(at);
    // Overlay and info window both stay on top of other windows, so raising decides which of the
    // two covers the other.
    info_window_->raise();
}

// ---- window events

void MapOverlay::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        OverlayWidget::mousePressEvent(event);
        return;
    }
    // A left press that reaches the overlay from over the map ends here; presses on the bars, the
    // sidebar or a minified overlay go on to the base class. At M, 528 high, the footer zone
    // starts at y 504.
    const QPoint at = event->position().toPoint();
    const bool outside_map = frame_->minified() || at.y() <= MAP_OVERLAY_TITLE_H || at.x() <= MAP_OVERLAY_SIDEBAR_W ||
                             at.y() >= height() - MAP_OVERLAY_FOOTER_H;
    if (outside_map) OverlayWidget::mousePressEvent(event);
}

void MapOverlay::wheelEvent(QWheelEvent* event) {
    // Keeps a wheel turn over the overlay from being passed on.
    event->accept();
    if (info_window_->isVisible()) info_window_->raise();
}

// Places and raises the floating pieces again, and brings the info window back if a location's
// facts were showing when the overlay was hidden.
void MapOverlay::showEvent(QShowEvent* event) {
    OverlayWidget::showEvent(event);
    layout_floating();
    search_panel_->raise();
    search_dropdown_->raise();
    if (info_showing_ && !frame_->minified()) show_info_window_later();
}

void MapOverlay::hideEvent(QHideEvent* event) {
    // Covers every way of hiding the overlay, including those that bypass set_wants_visible.
    // info_showing_ stays as it is for showEvent.
    info_window_->hide();
    OverlayWidget::hideEvent(event);
}

void MapOverlay::moveEvent(QMoveEvent* event) {
    OverlayWidget::moveEvent(event);
    // The info window is placed in screen coordinates and doesn't move along by itself. The
    // pointer is null until the constructor has made the window.
    if (info_window_ && info_window_->isVisible()) position_info_window();
}

void MapOverlay::resizeEvent(QResizeEvent* event) {
    OverlayWidget::resizeEvent(event);
    // The info window is created after the floating pieces, so a non-null pointer also means that
    // everything layout_floating touches exists.
    if (info_window_) layout_floating();
}

void MapOverlay::closeEvent(QCloseEvent* event) {
    // Closing counts as no longer wanting the overlay. The info window has no parent, so it has to
    // be closed separately.
    set_wants_visible(false);
    info_window_->hide();
    info_window_->close();
    OverlayWidget::closeEvent(event);
}

}  // namespace quillane
