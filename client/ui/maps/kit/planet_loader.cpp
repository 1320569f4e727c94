/*
 * Turns a planet name into everything a map needs by doing the slow work on worker threads and
 * handing back closures that run on the GUI thread. A load copies the state it needs before its
 * thread starts, finds the planet in the list, fetches its locations, and takes the image from
 * disk or the network. Members such as the current slug and the planet list change only on the GUI
 * thread, so they need no lock; workers just pass results to it. The planet list has to arrive
 * before a planet is requested, because each load searches the list as it stood at the request.
 */
#include "ui/maps/kit/planet_loader.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <QByteArray>
#include <QImageReader>
#include <QMetaObject>
#include <QSaveFile>

#include "api/data_client.h"
#include "api/user_agent.h"
#include "core/config.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/threads.h"
#include "maps/planet_map.h"
#include "pictures/outside_picture.h"
#include "ui/maps/kit/map_canvas.h"

namespace quillane {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

// Whether this Qt reads WebP (the image formats plugin); said once when it does not.
bool webp_readable(const Logger& log) {
    // Function-local statics are initialised once even when several loads get here together, so
    // the plugin list is queried a single time.
    static const bool readable = QImageReader::supportedImageFormats().contains("webp");
    static std::once_flag told;
    if (!readable)
        std::call_once(told, [&] {
            log.error(
                "Map images cannot be read: Qt has no WebP image format plugin (install qt6-image-formats-plugins)");
        });
    return readable;
}

// Gives nothing both for a missing file and for one that does not decode. The caller then
// downloads in either case, and a good download replaces the broken file.
std::optional<QImage> read_cached(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    QImage image = read_outside_picture_file(QString::fromStdString(file.string()), MAP_PICTURE_BOUNDS);
    if (image.isNull()) return std::nullopt;
    return image;
}

// The outcome of getting a planet's image: the image, or why there is none.
struct ImageResult {
    QImage image;
    // Read only when image is null.
    std::string failure;
};

}  // namespace

// The list starts as an empty array rather than a null pointer, so planets() and the searches can
// dereference it before anything has arrived.
PlanetLoader::PlanetLoader(DataClient& data, const SharedConfig& config, PlanetLoaderOptions options, QObject* parent)
    : QObject(parent),
      data_(data),
      config_(config),
      options_(std::move(options)),
      planets_(std::make_shared<const Json>(Json::array())) {
    image_dir_ = options_.image_dir.empty() ? data_.cache_folder() / "maps" : options_.image_dir;
    TransportOptions transport = options_.transport;
    if (transport.user_agent.empty()) transport.user_agent = user_agent();
    transport_ = std::make_shared<HttpTransport>(std::move(transport));
}

PlanetLoader::~PlanetLoader() {
    // Closing comes before the join; otherwise the join could wait for a running download to
    // finish or time out.
    transport_->close();
    workers_.clear();  // joins
}

// The pointer leads into the current list and dangles once planets_ is replaced, unless the caller
// holds that list some other way.
const Json* PlanetLoader::find_planet(const std::string& slug) const {
    for (const Json& planet : *planets_)
        if (planet.is_object() && planet_slug(json_field<std::string>(planet, "Name").value_or("")) == slug)
            return &planet;
    return nullptr;
}

int PlanetLoader::loads_running() const {
    int running = 0;
    for (const Worker& w : workers_) running += w.done->load() ? 0 : 1;
    return running;
}

// Erasing a worker joins its thread. The flag is set by the call the thread posts as its last
// step, so the join has almost nothing left to wait for.
void PlanetLoader::reap() {
    workers_.remove_if([](const Worker& w) { return w.done->load(); });
}

void PlanetLoader::start(std::string name, std::function<std::function<void()>()> body) {
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    Worker& worker = workers_.emplace_back();
    worker.done = done;
    worker.thread = start_jthread(std::move(name), [this, body = std::move(body), done](std::stop_token) {
        std::function<void()> deliver = body();
        // The load ends when its result has run on the GUI thread, not when this thread posts it:
        // whoever sees no load running has seen every result, and whoever sees a result also sees
        // its load ended. The destructor joins this thread, so the loader is still here.
        QMetaObject::invokeMethod(
            this,
            [deliver = std::move(deliver), done] {
                // Set before the delivery so that a slot reacting to the signal may start another
                // load, which reaps this worker. The closure and the flag belong to the queued
                // call, not to the worker, so they outlive that.
                done->store(true);
                if (deliver) deliver();
            },
            Qt::QueuedConnection);
    });
}

void PlanetLoader::load_planets() {
    // Never reset, so a failed fetch is not repeated by a later call.
    if (planets_requested_) return;
    planets_requested_ = true;
    DataClient& data = data_;
    const std::string logger_name = options_.logger_name;
    start(options_.thread_prefix + "planets", [this, &data, logger_name] {
        const Logger& log = get_logger(logger_name);
        Json list = Json::array();
        try {
            if (JsonPtr fetched = data.get_planets(); fetched && fetched->is_array()) list = *fetched;
        } catch (const std::exception& error) {
            log.error("Failed to fetch planets: {}", error.what());
        }
        auto shared = std::make_shared<const Json>(std::move(list));
        return std::function<void()>([this, shared] {
            // The pointer is swapped and the old list left untouched, since loads in flight may
            // still be reading it.
            planets_ = shared;
            planets_arrived_ = true;
            emit planets_ready();
        });
    });
}

void PlanetLoader::load_planet(const std::string& requested) {
    const std::string slug = planet_slug(requested);
    current_ = slug;
    loading_ = true;
    // Numbers requests so that two for the same slug can be told apart: if requests 1 and 2 both
    // want one planet and 1 fails, finish_failed sees 1 against 2 and stays silent.
    const std::uint64_t request = ++requests_;
    if (slug.empty()) {
        // Never a file name nor a thread: reported after the caller's own step.
        QMetaObject::invokeMethod(
            this, [this, request] { finish_failed("", request, "no planet has that name"); }, Qt::QueuedConnection);
        return;
    }
    // Shares ownership of the list, keeping the planet pointer found in it valid for the whole
    // load.
    const std::shared_ptr<const Json> planets = planets_;
    const std::string url = config_.get(&AppConfig::quillane_base_url) + "/" + slug + ".webp";
    const std::filesystem::path file = image_dir_ / (slug + ".webp");
    std::shared_ptr<HttpTransport> transport = transport_;
    DataClient& data = data_;
    const PlanetLoaderOptions options = options_;
    start(options_.thread_prefix + slug, [this, &data, slug, request, planets, url, file, transport, options] {
        const Logger& log = get_logger(options.logger_name);
        const auto fail = [&](const std::string& reason) {
            return std::function<void()>([this, slug, request, reason] { finish_failed(slug, request, reason); });
        };
        const Json* planet = nullptr;
        for (const Json& p : *planets)
            if (p.is_object() && planet_slug(json_field<std::string>(p, "Name").value_or("")) == slug) {
                planet = &p;
                break;
            }
        if (!planet) {
            log.error("Planet not found for slug: {}", slug);
            return fail("the planet list has no planet " + slug);
        }
        const std::string name = json_field<std::string>(*planet, "Name").value_or("");
        Json locations = Json::array();
        // Failing here does not fail the load: the map is still delivered, with no locations.
        try {
            if (JsonPtr fetched = data.get_locations_for_planet(name); fetched && fetched->is_array())
                locations = *fetched;
        } catch (const std::exception& error) {
            log.warning("Failed to fetch locations of {}: {}", name, error.what());
        }

        ImageResult got;
        if (!webp_readable(log)) {
            got.failure = "WebP images cannot be read";
        } else if (std::optional<QImage> cached = read_cached(file)) {
            got.image = std::move(*cached);
        } else {
            // Downloaded into memory (refused past the bound), decoded there, and stored only
            // when it is an image.
            QByteArray body;
            HttpRequest get;
            get.url = url;
            get.timeout = options.download_timeout;
            get.retry = false;
            bool too_large = false;
            get.on_body = [&](std::string_view piece) {
                // Tested before appending, so the body never exceeds the bound; a body of exactly
                // the bound is accepted. The flag lets the handler below tell this refusal from
                // other transport errors.
                if (static_cast<std::size_t>(body.size()) + piece.size() > options.max_image_bytes) {
                    too_large = true;
                    return false;
                }
                body.append(piece.data(), static_cast<qsizetype>(piece.size()));
                return true;
            };
            std::string error;
            try {
                const HttpResponse reply = transport->send(get);
                if (!reply.ok()) error = "HTTP " + std::to_string(reply.status);
            } catch (const std::exception& e) {
                error = too_large ? "the image is larger than " + std::to_string(options.max_image_bytes >> 20) + " MiB"
                                  : std::string(e.what());
            }
            if (!error.empty()) {
                log.error("Failed to download map image {}: {}", url, error);
                got.failure = "the map image could not be downloaded";
            } else if (got.image = decode_outside_picture(body, MAP_PICTURE_BOUNDS); got.image.isNull()) {
                log.warning("Map image {} is not a readable image", url);
                got.image = QImage();
                got.failure = "the map image could not be read";
            } else {
                // The image is already decoded in memory, so a failed store costs only another
                // download next time.
                QSaveFile out(QString::fromStdString(file.string()));
                if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.commit())
                    log.warning("Failed to store map image {}: {}", file.string(), out.errorString().toStdString());
            }
        }
        if (got.image.isNull()) return fail(got.failure);

        auto load = std::make_shared<PlanetLoad>();
        load->slug = slug;
        load->planet = *planet;
        // The width and the levels are taken from the image before it is moved into the load
        // below.
        load->locations = std::make_shared<MapLocations>(prepare_map_locations(locations, *planet, got.image.width()));
        load->levels = MapCanvas::image_levels(got.image);
        load->image = std::move(got.image);
        return std::function<void()>([this, load] {
            // Compares only the slug, so an earlier request for the same planet may deliver too.
            if (load->slug != current_) return;
            loading_ = false;
            emit planet_loaded(*load);
        });
    });
}

// A failure arriving after another request for the same slug has succeeded is dropped, because
// loading_ is already false.
void PlanetLoader::finish_failed(const std::string& slug, std::uint64_t request, const std::string& reason) {
    // Only the last request fails the planet: an earlier one's retry may still succeed.
    if (slug != current_ || request != requests_ || !loading_) return;
    // State is settled before the signal, so a slot may call load_planet at once without its new
    // slug being wiped.
    current_.clear();
    loading_ = false;
    emit planet_failed(qtext(slug), qtext(reason));
}

void ensure_map_image_dir(const std::filesystem::path& image_dir) {
    std::error_code ec;
    std::filesystem::create_directories(image_dir, ec);
}

void purge_legacy_map_images(const std::filesystem::path& image_dir) {
    ensure_map_image_dir(image_dir);
    std::error_code ec;
    // With the error code, a folder that cannot be read ends the loop instead of throwing.
    for (std::filesystem::directory_iterator it(image_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        if (path.extension() != ".jpg") continue;
        // Kept apart from the loop's code so that one file that cannot be removed does not stop
        // the rest.
        std::error_code remove_ec;
        std::filesystem::remove(path, remove_ec);
    }
}

}  // namespace quillane
