#pragma once
// The Map tab of a location's or area's card: a header with its planet, coordinates, waypoint and
// map buttons over the planet map with the place centred and selected. The planet, its locations
// and its image (from the shared image cache, else downloaded into it) load with the maps'
// PlanetLoader on "detail-overlay-map-" threads; the image is decoded there, so the GUI thread
// only hands it to the canvas. A failed load says "Map unavailable" and loads again the next time
// the tab is shown. The loader goes with the tab, so a late result never reaches another entity's
// tab. GUI thread only.
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "core/json.h"
#include "ui/detail/card_builders.h"
#include "ui/maps/kit/planet_loader.h"

class QLabel;

namespace quillane {
class MapCanvas;
}

namespace quillane::card {

struct MapTabOptions {
    PlanetLoaderOptions loader;  // the image cache, time-outs and transport (tests)
};

class MapTab : public QWidget {
    Q_OBJECT

public:
    MapTab(const CardContext& context, MapTabOptions options = {}, QWidget* parent = nullptr);
    ~MapTab() override;

    MapCanvas* canvas() const { return canvas_; }
    QLabel* status_label() const { return status_; }
    bool failed() const { return failed_; }
    int loads_started() const { return loads_; }

    // Shows a loaded planet: the canvas gets it, centred on the place at zoom 1.5 with the place
    // selected.
    void show_load(const PlanetLoad& load);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start_load();
    void fail();

    Json record_;
    std::string planet_;
    DataClient* data_;
    SharedConfig* config_;
    MapTabOptions options_;
    std::unique_ptr<PlanetLoader> loader_;
    MapCanvas* canvas_ = nullptr;
    QLabel* status_ = nullptr;
    bool failed_ = false;
    bool shown_ = false;
    int loads_ = 0;
};

QWidget* build_map_content(const CardContext& context);

}  // namespace quillane::card
