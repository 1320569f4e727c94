#pragma once
// Loads what a map shows, off the GUI thread: the planet list once, then one planet per request
// (its record, the map's own copies of its locations with their derived values, and its map image
// from the image cache or downloaded into it). Each request runs on a thread of its own, named by
// the host's prefix ("maps-" or "mapoverlay-") and the slug, and ends with exactly one signal on
// the GUI thread, planet_loaded or planet_failed, for the planet last asked for only. The maps
// page and the map overlay each own one.
//
// The image cache is the folder "maps" beside the data client's response cache, one "<slug>.webp"
// per planet. A download goes to "<quillane_base_url>/<slug>.webp" (TLS verified, no redirects,
// not repeated, 30 s); a reply over MAX_MAP_IMAGE_BYTES is refused, and only a body that decodes
// as an image is stored, through a temporary file of its own, so a reader never sees half a file.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>

#include "api/http_transport.h"
#include "core/json.h"
#include "maps/map_location.h"

namespace quillane {

class DataClient;
class SharedConfig;

inline constexpr std::size_t MAX_MAP_IMAGE_BYTES = std::size_t{64} << 20;

// One planet, ready for MapCanvas::set_planet.
struct PlanetLoad {
    std::string slug;
    Json planet;
    QImage image;
    std::vector<QImage> levels;  // the image's halved levels (MapCanvas::image_levels)
    std::shared_ptr<MapLocations> locations;
};

struct PlanetLoaderOptions {
    // The start of every thread name: "<prefix>planets", "<prefix><slug>".
    std::string thread_prefix = "maps-";
    // The component logger: "MapsPage" or "MapOverlay".
    std::string logger_name = "MapsPage";
    // The map image cache; by default "maps" in the data client's cache folder.
    std::filesystem::path image_dir;
    std::chrono::milliseconds download_timeout{30000};
    std::size_t max_image_bytes = MAX_MAP_IMAGE_BYTES;
    // How downloads reach the network (a user agent is filled in when empty).
    TransportOptions transport;
};

class PlanetLoader : public QObject {
    Q_OBJECT

public:
    PlanetLoader(DataClient& data, const SharedConfig& config, PlanetLoaderOptions options = {},
                 QObject* parent = nullptr);
    // Aborts downloads in flight and waits for every load to end.
    ~PlanetLoader() override;

    // Fetches the planet list, once; planets_ready follows (with an empty list on failure).
    void load_planets();
    bool planets_requested() const { return planets_requested_; }
    bool planets_arrived() const { return planets_arrived_; }
    // The planet list (an array), empty until it has arrived.
    const Json& planets() const { return *planets_; }
    // The first planet whose Name gives that slug, or nullptr.
    const Json* find_planet(const std::string& slug) const;

    // Loads one planet by its slug (only ASCII letters and digits are kept), which becomes the
    // current slug: only its results are reported, so a late result of an earlier choice is
    // dropped, and every result of the current one is. A failure clears the current slug, so
    // that choosing the same planet again loads it again.
    void load_planet(const std::string& slug);
    const std::string& current_slug() const { return current_; }
    // From load_planet until its result arrives.
    bool loading() const { return loading_; }
    // Loads whose result has not yet run on the GUI thread, the superseded ones included.
    int loads_running() const;

    const std::filesystem::path& image_dir() const { return image_dir_; }

signals:
    void planets_ready();
    void planet_loaded(const quillane::PlanetLoad& load);
    void planet_failed(const QString& slug, const QString& reason);

private:
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    // Runs body on a thread of that name; what it returns runs on the GUI thread after.
    void start(std::string name, std::function<std::function<void()>()> body);
    void finish_failed(const std::string& slug, std::uint64_t request, const std::string& reason);
    void reap();

    DataClient& data_;
    const SharedConfig& config_;
    PlanetLoaderOptions options_;
    std::filesystem::path image_dir_;
    std::shared_ptr<HttpTransport> transport_;
    std::shared_ptr<const Json> planets_;
    std::string current_;
    std::uint64_t requests_ = 0;  // load_planet calls so far
    bool loading_ = false;
    bool planets_requested_ = false;
    bool planets_arrived_ = false;
    // Last: every load is joined before the members it reads go.
    std::list<Worker> workers_;
};

// Creates the map image folder (and its parents) where it is missing, then removes every ".jpg"
// in it, the images of older versions; anything else stays. Failures are ignored.
void purge_legacy_map_images(const std::filesystem::path& image_dir);
// Creates the folder where it is missing; failures are ignored.
void ensure_map_image_dir(const std::filesystem::path& image_dir);

}  // namespace quillane

Q_DECLARE_METATYPE(quillane::PlanetLoad)
