/*
 * Lays a map canvas over the whole page and floats the other pieces above it as sibling widgets,
 * which position_overlays() places. A planet choice goes from the combo to the loader and comes
 * back in on_planet_loaded(), which refills canvas, layers and search; requests that come too
 * early wait in pending_planet_slug_ and pending_location_id_. Layer clicks change layers_ first,
 * and the buttons and canvas are then refreshed from it. Popovers and the cluster picker are
 * closed through an application-wide event filter installed only while one is open, so code that
 * shows or hides one must call update_dismiss_filter() afterwards.
 */
#include "ui/maps/maps_page.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "api/data_client.h"
#include "core/config.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "gui_base/theme.h"
#include "maps/map_catalogue.h"
#include "maps/planet_map.h"
#include "ui/maps/kit/map_canvas.h"
#include "ui/maps/kit/planet_loader.h"
#include "ui/maps/location_info_panel.h"
#include "ui/maps/location_search_controller.h"
#include "ui/maps/map_view_parts.h"
#include "ui/maps/maps_page_parts.h"
#include "ui/maps/planet_combo.h"
#include "ui/maps/search_results_list.h"
#include "ui/shell/main_window.h"
#include "ui/shell/shell_services.h"

namespace quillane {

namespace {

const char* const OVERLAY_BG = "rgba(17, 17, 23, 0.88)";

// Tests the widget's bounding rectangle in its own coordinates. Null is accepted because
// layer_button() may return it, and a hidden widget never counts as hit.
bool contains_global(const QWidget* widget, const QPoint& global) {
    return widget && widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(global));
}

}  // namespace

// The order of construction matters: the canvas comes before selection_, which holds a reference
// to it, and the top box and result list come before the search controller, which is given their
// widgets.
MapsPage::MapsPage(MapsPageServices services, QWidget* parent)
    : QWidget(parent),
      data_client_(services.data_client),
      config_(services.config),
      open_browser_(std::move(services.open_browser)),
      layers_(services.config) {
    // A host may supply its own way to open addresses; without one, the desktop's default handler
    // is used, so open_browser_ is callable from here on.
    if (!open_browser_) open_browser_ = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };
    PlanetLoaderOptions options;
    options.thread_prefix = "maps-";
    options.logger_name = "MapsPage";
    options.image_dir = services.image_dir;
    loader_ = std::make_unique<PlanetLoader>(data_client_, config_, std::move(options));
    purge_legacy_map_images(loader_->image_dir());

    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    canvas_ = new MapCanvas(this);
    selection_ = std::make_unique<MapSelection>(
        *canvas_, [this](const MapLocation& location) { show_info_panel(location); }, [this] { hide_info_panel(); });
    build_top_box();

    search_dropdown_ = new SearchResultsList(this);
    search_dropdown_->hide();
    search_input_->installEventFilter(this);

    build_layers();

    loading_label_ = make_map_message(this, 16, theme::TEXT_MUTED);

    info_panel_ = new LocationInfoPanel(this);
    info_panel_->hide();
    connect(info_panel_, &LocationInfoPanel::close_clicked, this, &MapsPage::hide_info_panel);
    connect(info_panel_, &LocationInfoPanel::teleporter_clicked, this, &MapsPage::on_teleporter_clicked);
    connect(info_panel_, &LocationInfoPanel::teleporter_hovered, this, &MapsPage::on_teleporter_hovered);
    connect(info_panel_, &LocationInfoPanel::mob_clicked, this, &MapsPage::on_mob_clicked);

    // A user's pick of a different planet fires both this signal and activated, so
    // on_planet_selected() must cope with being called twice for one pick.
    connect(planet_combo_, &QComboBox::currentIndexChanged, this, &MapsPage::on_planet_selected);
    // Choosing the planet already shown: nothing while it is loaded, a retry after a failure.
    connect(planet_combo_, &QComboBox::activated, this, &MapsPage::on_planet_selected);
    search_ = std::make_unique<LocationSearchController>(search_input_, search_clear_btn_, search_dropdown_, canvas_);
    connect(search_.get(), &LocationSearchController::result_chosen, this, [this](const MapLocation* location) {
        if (location) show_info_panel(*location);
    });
    // New results change the height the list needs, so it is fitted again to the room below the
    // top box.
    connect(search_.get(), &LocationSearchController::results_changed, this, &MapsPage::position_overlays);
    connect(loader_.get(), &PlanetLoader::planets_ready, this, &MapsPage::on_planets_ready);
    connect(loader_.get(), &PlanetLoader::planet_loaded, this, &MapsPage::on_planet_loaded);
    connect(loader_.get(), &PlanetLoader::planet_failed, this,
            [this](const QString& slug, const QString&) { on_planet_failed(slug); });
    connect(canvas_, &MapCanvas::location_clicked, this, &MapsPage::on_canvas_location_clicked);
    connect(canvas_, &MapCanvas::cluster_clicked, this, &MapsPage::on_cluster_clicked);

    cluster_picker_ = new ClusterPicker(this);
    connect(cluster_picker_, &ClusterPicker::member_clicked, this, &MapsPage::on_cluster_member_clicked);

    // Loading starts last: the handlers of the loader's signals use the canvas, search controller,
    // panel and popovers, which must all exist and be connected by then.
    loader_->load_planets();
}

MapsPage::~MapsPage() {
    // The application outlives the page, so its filter is withdrawn before the members that
    // eventFilter() uses are destroyed.
    if (dismiss_filter_installed_) qApp->removeEventFilter(this);
}

void MapsPage::build_top_box() {
    top_overlay_ = new QFrame(this);
    top_overlay_->setObjectName("MapsTopBox");
    // The object name in the selector keeps the background and border to this frame; a bare QFrame
    // rule would also reach child widgets derived from QFrame.
    top_overlay_->setStyleSheet(
        QStringLiteral("QFrame#MapsTopBox { background: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(OVERLAY_BG, theme::BORDER));
    auto* layout = new QVBoxLayout(top_overlay_);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);
    const PlanetSearchBox box = add_planet_search_box(
        layout, top_overlay_, 290,
        QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
                       " padding: 4px 8px; font-size: 12px; }"
                       "QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %4; }"
                       "QComboBox QAbstractItemView::item:disabled { color: %5; }")
            .arg(theme::MAIN_DARK, theme::TEXT, theme::BORDER, theme::HOVER, theme::TEXT_MUTED),
        28);
    planet_combo_ = box.planets;
    search_input_ = box.search;
    search_clear_btn_ = box.clear;
    top_overlay_->adjustSize();
}

void MapsPage::build_layers() {
    layer_overlay_ = new QWidget(this);
    layer_overlay_->setAttribute(Qt::WA_TranslucentBackground);
    // The column has its full width from the start, and AlignLeft below keeps each button at its
    // own width inside it.
    layer_overlay_->setFixedWidth(LAYER_BUTTON_EXPANDED_W);
    auto* column = new QVBoxLayout(layer_overlay_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (const LayerDef& def : layer_defs()) {
        auto* button = new LayerButton(def, layer_overlay_);
        const QString id = button->layer_id();
        // The id is captured by value, since the lambda outlives this turn of the loop.
        connect(button, &LayerButton::clicked, this, [this, id](bool) { on_main_layer_clicked(id); });
        column->addWidget(button, 0, Qt::AlignLeft);
        layer_buttons_[std::string(def.id)] = button;
    }
    areas_popover_ = new LayerChecklist(tr("Areas"), area_layer_kinds(), this);
    other_popover_ = new LayerChecklist(tr("Points"), other_layer_kinds(), this);
    using Group = MapLayerState::Group;
    // Both checklists get the same wiring, differing only in their group. The init-captures copy
    // popover and group because structured bindings cannot be captured directly before C++20.
    for (auto [popover, group] : {std::pair{areas_popover_, Group::Areas}, std::pair{other_popover_, Group::Other}}) {
        connect(popover, &LayerChecklist::item_toggled, this, [this, group = group](const QString& kind, bool on) {
            layers_.set_kind(group, kind.toStdString(), on);
            after_layer_change();
        });
        connect(popover, &LayerChecklist::select_all_clicked, this, [this, popover = popover, group = group] {
            layers_.select_all(group);
            // Selecting all or none changes the group in layers_, so the checklist is given the
            // new state to show. A single toggle comes from the checklist itself and needs no such
            // step.
            popover->set_state(layers_.group(group));
            after_layer_change();
        });
        connect(popover, &LayerChecklist::select_none_clicked, this, [this, popover = popover, group = group] {
            layers_.select_none(group);
            popover->set_state(layers_.group(group));
            after_layer_change();
        });
        popover->set_state(layers_.group(group));
    }
    refresh_layer_buttons();
    layer_overlay_->adjustSize();
}

// Gives null for an unknown id. position_popover() uses the result directly, so "AR" and "OTH"
// must both be ids in layer_defs().
LayerButton* MapsPage::layer_button(const std::string& id) const {
    const auto found = layer_buttons_.find(id);
    return found == layer_buttons_.end() ? nullptr : found->second;
}

// Only the id is remembered and looked up at each call, so no pointer into a planet's locations is
// held across a change of planet. Null when nothing is selected or the loaded planet lacks the id.
const MapLocation* MapsPage::selected_location() const {
    return selected_id_ ? canvas_->find_by_id(*selected_id_) : nullptr;
}

// ---- planets

void MapsPage::on_planets_ready() {
    // Copied and emptied before the combo is filled, so the request serves one filling only.
    std::string wanted = pending_planet_slug_;
    pending_planet_slug_.clear();
    fill_planet_combo(*planet_combo_, wanted);
}

void MapsPage::on_planet_selected(int index) {
    const std::string slug = planet_combo_slug(*planet_combo_, index);
    // An entry for which the combo gives no slug has nothing to load and is ignored.
    if (slug.empty()) return;
    // Turns away a repeated choice, including the second signal of one pick once the loader
    // reports the slug as current. Without it the loading text would be put up again.
    if (slug == loader_->current_slug()) return;
    show_loading_text(tr("Loading map..."));
    loader_->load_planet(slug);
}

void MapsPage::show_loading_text(const QString& text) { show_map_message(loading_label_, rect(), text); }

// The order matters. The old selection is cleared before the canvas gets the new planet; layers
// are restored under the planet's name before the checklists, buttons and canvas read them; and
// the search runs again over the new locations. The pending location goes last: its lookup needs
// the new data in the canvas, and an earlier hide_info_panel() would otherwise undo the selection.
void MapsPage::on_planet_loaded(const PlanetLoad& load) {
    loading_label_->hide();
    hide_info_panel();
    canvas_->set_planet(load.planet, load.image, load.locations, load.levels);
    layers_.restore(json_field<std::string>(load.planet, "Name").value_or(""));
    areas_popover_->set_state(layers_.areas());
    other_popover_->set_state(layers_.other());
    refresh_layer_buttons();
    apply_layers();
    search_->apply_search();
    position_overlays();
    raise_pieces();
    selection_->select_pending(pending_location_id_);
}

// Only the message changes; the canvas and panel are left as they were.
void MapsPage::on_planet_failed(const QString&) { show_loading_text(tr("Map unavailable")); }

void MapsPage::navigate_to_planet(const std::string& requested) {
    const std::string slug = planet_slug(requested);
    // Nothing to do when the planet is already loaded.
    if (slug == loader_->current_slug() && !loader_->loading()) return;
    // An empty combo means the planet list has not arrived. A slug in the catalogue is kept for
    // on_planets_ready() and replaces an earlier one; an unknown slug is dropped and leaves the
    // earlier one waiting.
    if (planet_combo_->count() == 0) {
        if (catalogue_has_slug(slug)) pending_planet_slug_ = slug;
        return;
    }
    choose_planet(*planet_combo_, slug, [this](int index) { on_planet_selected(index); });
}

// Selects at once when the planet is loaded. Otherwise the id waits for on_planet_loaded(), and a
// further request before then replaces it.
void MapsPage::navigate_to_location(const std::string& planet, std::int64_t location_id) {
    const std::string slug = planet_slug(planet);
    if (!slug.empty() && slug == loader_->current_slug() && !loader_->loading()) {
        selection_->select_id(location_id);
        return;
    }
    // Set before any load is started, so that it is in place whenever planet_loaded arrives.
    pending_location_id_ = location_id;
    if (slug == loader_->current_slug()) return;  // that planet is loading
    navigate_to_planet(slug);
}

// ---- layers

void MapsPage::on_main_layer_clicked(const QString& layer_id) {
    // These two buttons stand for groups and only open or close their checklist; the others switch
    // a layer directly. When toggle_simple() returns false, nothing is refreshed.
    if (layer_id == "AR") {
        toggle_popover(areas_popover_);
        return;
    }
    if (layer_id == "OTH") {
        toggle_popover(other_popover_);
        return;
    }
    if (layers_.toggle_simple(layer_id.toStdString())) after_layer_change();
}

void MapsPage::after_layer_change() {
    refresh_layer_buttons();
    apply_layers();
}

void MapsPage::refresh_layer_buttons() {
    for (const auto& [id, button] : layer_buttons_) button->set_active(layers_.layer_active(id));
}

void MapsPage::apply_layers() { canvas_->set_layers(layers_.visible_kinds()); }

// Hiding the other checklist first means at most one is open. The size is settled before placing,
// because position_popover() works from the popover's height.
void MapsPage::toggle_popover(LayerChecklist* popover) {
    LayerChecklist* other = popover == areas_popover_ ? other_popover_ : areas_popover_;
    other->hide();
    if (popover->isVisible()) {
        popover->hide();
        update_dismiss_filter();
        return;
    }
    popover->adjustSize();
    position_popover(popover);
    popover->show();
    popover->raise();
    update_dismiss_filter();
}

void MapsPage::position_popover(LayerChecklist* popover) {
    LayerButton* button = layer_button(popover == areas_popover_ ? "AR" : "OTH");
    const int x = layer_overlay_->x() + button->x() + button->width() + 8;
    // Lines up the popover's bottom with the button's, but no higher than 10 from the page's top.
    // With the column at 500, the button at 100 in it and 40 high, a popover 200 high goes to 440;
    // one 700 high would land at -60 and is put at 10.
    const int y = std::max(10, layer_overlay_->y() + button->y() + button->height() - popover->height());
    popover->move(x, y);
}

// ---- the cluster picker

void MapsPage::on_cluster_clicked(const ClusterClick& click) {
    // A picker makes sense only with a choice to offer, so fewer than two members are ignored.
    if (click.members.size() < 2) return;
    if (cluster_picker_->isVisible()) {
        cluster_picker_->hide();
        update_dismiss_filter();
        return;
    }
    cluster_picker_->set_members(click.members, canvas_->shared_locations());
    cluster_picker_->adjustSize();
    const int w = cluster_picker_->width(), h = cluster_picker_->height();
    // The click is in canvas coordinates and the picker is a child of the page, hence the canvas
    // offset. It opens 20 to the right of the click, centred on it vertically.
    int x = canvas_->x() + click.x_widget + 20;
    int y = canvas_->y() + click.y_widget - h / 2;
    // Keeps a gap of 8 to the page's edges. On a page 800 wide, a picker 200 wide wanted at 720 is
    // moved to 592. The outer max wins when the picker does not fit, so its left and top edges
    // stay visible.
    x = std::max(8, std::min(x, width() - w - 8));
    y = std::max(8, std::min(y, height() - h - 8));
    cluster_picker_->move(x, y);
    cluster_picker_->show();
    cluster_picker_->raise();
    canvas_->set_hovered(std::nullopt);
    update_dismiss_filter();
}

void MapsPage::on_cluster_member_clicked(const MapLocation* location) {
    cluster_picker_->hide();
    update_dismiss_filter();
    if (!location) return;
    // MapSelection::click() does not mark the location, so it is marked here first. The canvas's
    // own entry is then used if it has one, and the picker's pointer otherwise.
    canvas_->set_selected(location->id);
    on_canvas_location_clicked(canvas_->selected() ? canvas_->selected() : location);
}

// ---- canvas and panel

void MapsPage::on_canvas_location_clicked(const MapLocation* location) { selection_->click(location); }

void MapsPage::select_and_show(const MapLocation& location) { selection_->select(location); }

void MapsPage::show_info_panel(const MapLocation& location) {
    // The id is recorded even when the planet's data is not found below; the panel is then left
    // unchanged.
    selected_id_ = location.id;
    const Json* planet = loader_->find_planet(loader_->current_slug());
    if (!planet) return;
    info_panel_->setFixedWidth(top_overlay_->width());
    info_panel_->set_location(location, *planet, canvas_->shared_locations());
    position_overlays();
    info_panel_->raise();
}

// Closing the panel, clicking off every location and loading a planet all come through here, so
// the remembered id, the panel and the canvas mark are cleared together.
void MapsPage::hide_info_panel() {
    selected_id_.reset();
    info_panel_->hide();
    canvas_->set_selected(std::nullopt);
}

void MapsPage::on_teleporter_hovered(const MapLocation* teleporter) {
    selection_->hover_teleporter(teleporter, selected_location());
}

void MapsPage::on_teleporter_clicked(const MapLocation* teleporter) {
    if (teleporter) select_and_show(*teleporter);
}

void MapsPage::on_mob_clicked(const QString& name) {
    // An empty result means the address was refused and already logged, so the browser is not
    // opened.
    if (const auto address =
            mob_page_address(config_.get(&AppConfig::quillane_base_url), name.toStdString(), "MapsPage"))
        open_browser_(*address);
}

// ---- placing the floating pieces

void MapsPage::position_overlays() {
    const int m = MAPS_PAGE_MARGIN;
    canvas_->setGeometry(rect());
    // The top box is sized first because the result list and info panel take their width from it
    // and the list's top depends on its height.
    top_overlay_->adjustSize();
    top_overlay_->move(m, m);
    layer_overlay_->adjustSize();
    layer_overlay_->move(m, height() - layer_overlay_->height() - m);
    const int list_top = m + top_overlay_->height() + 4;
    search_dropdown_->move(m, list_top);
    search_dropdown_->setFixedWidth(top_overlay_->width());
    if (search_dropdown_->isVisible()) {
        // Caps the list at the space under the top box, leaving 16 at the bottom and never less
        // than 28. With the list's top at 100, a page 600 high gives 484, and one 120 high gives
        // 28, not 4. The cap is applied to the height fit_height() has just set.
        const int room = std::max(28, height() - list_top - 16);
        search_dropdown_->fit_height();
        if (search_dropdown_->height() > room) search_dropdown_->setFixedHeight(room);
    }
    info_panel_->setFixedWidth(top_overlay_->width());
    // Right-aligned by its own width, which therefore has to be fixed just before.
    info_panel_->move(width() - info_panel_->width() - m, m);
    loading_label_->setGeometry(rect());
    // Done after the layer column has moved, since an open popover is placed relative to its
    // button. Hidden ones are placed when they open.
    for (LayerChecklist* popover : {areas_popover_, other_popover_})
        if (popover->isVisible()) position_popover(popover);
}

// Each raise puts its widget on top of those before, so the info panel ends up highest. Popovers
// and the picker are not included; they raise themselves when opened.
void MapsPage::raise_pieces() {
    top_overlay_->raise();
    search_dropdown_->raise();
    layer_overlay_->raise();
    info_panel_->raise();
}

void MapsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    position_overlays();
    if (info_panel_->isVisible()) info_panel_->fit_height();
}

void MapsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    position_overlays();
    top_overlay_->raise();
    layer_overlay_->raise();
    search_dropdown_->raise();
    info_panel_->raise();
}

// ---- closing what a press outside closes

bool MapsPage::anything_open() const {
    return areas_popover_->isVisible() || other_popover_->isVisible() || cluster_picker_->isVisible();
}

// Brings the installed filter in line with what is open. An application filter sees the events of
// every widget, so it is kept only while needed, and the flag prevents installing or removing it
// twice.
void MapsPage::update_dismiss_filter() {
    const bool wanted = anything_open();
    if (wanted == dismiss_filter_installed_) return;
    if (wanted) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
    dismiss_filter_installed_ = wanted;
}

// Closes what lies outside the press and returns whether something is still open.
bool MapsPage::dismiss_for_press(const QPoint& global) {
    const std::pair<LayerChecklist*, const char*> popovers[] = {{areas_popover_, "AR"}, {other_popover_, "OTH"}};
    for (const auto& [popover, button_id] : popovers) {
        if (!popover->isVisible()) continue;
        // A press on the popover's own button is left alone: closing here would let the click that
        // follows find the popover hidden, and toggle_popover() would open it again.
        if (contains_global(popover, global) || contains_global(layer_button(button_id), global)) continue;
        popover->hide();
    }
    if (cluster_picker_->isVisible() && !contains_global(cluster_picker_, global)) cluster_picker_->hide();
    update_dismiss_filter();
    return anything_open();
}

bool MapsPage::eventFilter(QObject* watched, QEvent* event) {
    // Qt also delivers a press to the native window object, which the application filter sees too;
    // the isWidgetType() test below passes over that one. The global position is used, so it does
    // not matter which widget was pressed.
    if (event->type() == QEvent::MouseButtonPress && (watched == search_input_ || dismiss_filter_installed_)) {
        // Seen once per press: the application's filter sees it first, the field's after.
        if (watched->isWidgetType() && (dismiss_filter_installed_ || watched == search_input_))
            dismiss_for_press(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    }
    return QWidget::eventFilter(watched, event);  // a press is never consumed
}

void MapsPage::mousePressEvent(QMouseEvent* event) {
    // A press that has already gone through the filter can arrive here as well; the second pass
    // then finds nothing more to close.
    dismiss_for_press(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

QWidget* make_maps_page(MainWindow& window) {
    const MainWindowServices& services = window.services();
    // The page works with a reference to the client, so a missing one is refused before it is
    // dereferenced.
    if (services.data_client == nullptr) throw std::runtime_error("The maps page needs the data client");
    // No browser function is given, so the constructor's default applies. No parent is passed
    // either, which leaves the caller to take the page over.
    return new MapsPage(MapsPageServices{*services.data_client, services.config, {}, {}});
}

}  // namespace quillane
