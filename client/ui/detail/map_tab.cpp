/*
 * Shows a location on its planet's map, with a header built straight from the record and a canvas
 * that is filled later. Loading is a chain of signals: the planet list arrives, the planet is
 * looked up in it, and its load result goes to the canvas. The canvas and the status label share
 * the space below the header, and one is hidden while the other is shown. The failure flag links a
 * broken load to the show event, which starts the chain again.
 */
#include "ui/detail/map_tab.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/wiki_values.h"
#include "maps/map_location.h"
#include "maps/planet_map.h"
#include "ui/detail/card_blocks.h"
#include "ui/maps/kit/map_canvas.h"

namespace quillane::card {

namespace {

QString map_q(const std::string& text) { return QString::fromStdString(text); }

// A missing path and a value that is not a string both give an empty string, so callers need only
// one test for "no text".
std::string map_text(const Json& record, std::initializer_list<std::string_view> path) {
    const Json value = wiki::deep_get(record, path);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Only an integer counts as an id; a number stored as text or with a fraction gives no value, and
// the map then works without a lookup by id.
std::optional<std::int64_t> map_id(const Json& record) {
    const Json id = wiki::deep_get(record, {"Id"});
    if (id.is_number_integer()) return id.get<std::int64_t>();
    return std::nullopt;
}

}  // namespace

MapTab::MapTab(const CardContext& context, MapTabOptions options, QWidget* parent)
    : QWidget(parent),
      record_(context.full_item()),
      planet_(map_text(context.full_item(), {"Planet", "Name"})),
      data_(context.services != nullptr ? context.services->data_client : nullptr),
      config_(context.services != nullptr ? context.services->config : nullptr),
      options_(std::move(options)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const Json coordinates = wiki::deep_get(record_, {"Properties", "Coordinates"});
    const Json lon = wiki::deep_get(coordinates, {"Longitude"});
    const Json lat = wiki::deep_get(coordinates, {"Latitude"});
    // Both coordinates must be numbers, otherwise the whole header is left out, buttons included.
    // The label shows them rounded to the nearest integer, halves away from zero: 100.5 becomes
    // 101.
    if (lon.is_number() && lat.is_number()) {
        auto* header = new QWidget;
        header->setObjectName("mapHeader");
        header->setAttribute(Qt::WA_TranslucentBackground);
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(6, 2, 6, 2);
        row->setSpacing(4);
        auto* place = new QLabel(QString("%1  %2, %3")
                                     .arg(map_q(planet_))
                                     .arg(std::llround(lon.get<double>()))
                                     .arg(std::llround(lat.get<double>())));
        place->setObjectName("mapPlace");
        place->setTextFormat(Qt::PlainText);
        place->setStyleSheet(QString("color: %1; font-size: 10px; background: transparent;").arg(TEXT_DIM));
        row->addWidget(place);
        row->addWidget(overlay_waypoint_btn(wp_planet(record_), coordinates, wiki::deep_get(record_, {"Name"})));
        row->addWidget(overlay_map_btn(planet_, map_id(record_), context.open_map));
        row->addStretch(1);
        layout->addWidget(header);
    }

    canvas_ = new MapCanvas;
    canvas_->setMinimumHeight(200);
    canvas_->hide();
    EntityClick open = context.on_entity;
    // The callback is copied into the handler because the context is only borrowed for the
    // constructor. A location without a name cannot be opened, and one without a textual Type is
    // opened as "Location".
    connect(canvas_, &MapCanvas::location_clicked, this, [open](const MapLocation* location) {
        if (location == nullptr || location->name.empty() || !open) return;
        const std::string top_type = map_text(location->record, {"Type"});
        open(EntityRef{{"Name", location->name}, {"Type", top_type.empty() ? "Location" : top_type}});
    });
    layout->addWidget(canvas_, 1);

    status_ = new QLabel(planet_.empty() ? "No planet data" : "Loading map...");
    status_->setObjectName("mapStatus");
    status_->setAlignment(Qt::AlignCenter);
    status_->setStyleSheet(QString("color: %1; font-size: 11px; background: transparent;").arg(TEXT_DIM));
    layout->addWidget(status_, 1);

    // With no planet name the status text stays at "No planet data" and no load is ever started,
    // here or from the show event.
    if (!planet_.empty()) start_load();
}

MapTab::~MapTab() = default;

void MapTab::start_load() {
    // Without both services there is nothing to load with, so the tab fails before the load
    // counter is raised.
    if (data_ == nullptr || config_ == nullptr) {
        fail();
        return;
    }
    failed_ = false;
    ++loads_;
    status_->setText("Loading map...");
    // The options are copied so that the thread prefix and logger name can be set here while the
    // caller's cache, time-out and transport settings carry over to each retry.
    PlanetLoaderOptions loader_options = options_.loader;
    loader_options.thread_prefix = "detail-overlay-map-";
    loader_options.logger_name = "DetailOverlay";
    // The assignment destroys the loader of an earlier attempt. The handlers below therefore
    // compare their captured pointer with the current one before using it, which drops a signal
    // from a replaced loader.
    loader_ = std::make_unique<PlanetLoader>(*data_, *config_, loader_options);
    PlanetLoader* loader = loader_.get();
    ensure_map_image_dir(loader->image_dir());
    // The second stage starts only when the list holds the planet's slug; a planet the list does
    // not know ends as a failure instead of a wait without end.
    connect(loader, &PlanetLoader::planets_ready, this, [this, loader] {
        if (loader != loader_.get()) return;
        if (loader->find_planet(planet_slug(planet_)) == nullptr) {
            fail();
            return;
        }
        loader->load_planet(planet_);
    });
    connect(loader, &PlanetLoader::planet_loaded, this, [this, loader](const PlanetLoad& load) {
        if (loader == loader_.get()) show_load(load);
    });
    connect(loader, &PlanetLoader::planet_failed, this, [this, loader] {
        if (loader == loader_.get()) fail();
    });
    // Started last, after the three connections, so that no signal from the load can be missed.
    loader->load_planets();
}

void MapTab::fail() {
    failed_ = true;
    status_->setText("Map unavailable");
    status_->show();
    canvas_->hide();
}

void MapTab::show_load(const PlanetLoad& load) {
    // A result for another planet is ignored and leaves the status, the canvas and the failure
    // flag as they were.
    if (map_text(load.planet, {"Name"}) != planet_) return;
    // The canvas must hold the new planet before the lookup by id below, which searches the
    // canvas's locations.
    canvas_->set_planet(load.planet, load.image, load.locations, load.levels);
    const std::optional<std::int64_t> id = map_id(record_);
    const MapLocation* place = id ? canvas_->find_by_id(*id) : nullptr;
    if (place != nullptr) {
        canvas_->center_on(*place, 1.5);
    } else {
        // The record itself, placed on this planet's image, when the list does not hold it.
        const MapLocations own = prepare_map_locations(Json::array({record_}), load.planet, load.image.width());
        if (!own.empty()) canvas_->center_on(own.front(), 1.5);
    }
    // The id is selected even when the record was placed by the fallback above; without an id the
    // map is only centred.
    if (id) canvas_->set_selected(id);
    failed_ = false;
    canvas_->show();
    status_->hide();
}

void MapTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first show is the tab's first selection; each later one is a selection again.
    if (shown_ && failed_ && !planet_.empty()) start_load();
    shown_ = true;
}

QWidget* build_map_content(const CardContext& context) { return new MapTab(context); }

}  // namespace quillane::card
