#pragma once
// The planets of the maps fixture (tests/maps/data/planet_service.json: Calypso, ROCKtropia, Hunt
// the THING, and Secret Island without a map Width) served by a FakeService as the data API serves
// them, with map images as WebP made here: "/planets", "/locations?Planet=<name>" and
// "/<slug>.webp". An image reply can be held until the test lets it go. Header-only; the images
// need a Qt GUI application.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

#include "core/json.h"
#include "support/fake_service.h"
#include "support/map_fixtures.h"

namespace quillane::testing {

// A small map image: land in a colour of its own over sea, with a grid of tiles, as WebP bytes.
inline std::string webp_map_image(QColor land, int side = 512) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(18, 42, 66));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(land);
        painter.drawEllipse(QRectF(side * 0.12, side * 0.1, side * 0.7, side * 0.78));
        painter.setBrush(land.darker(130));
        painter.drawEllipse(QRectF(side * 0.55, side * 0.5, side * 0.35, side * 0.3));
        painter.setPen(QPen(QColor(255, 255, 255, 30), 1));
        for (int i = 1; i < 8; ++i) {
            painter.drawLine(i * side / 8, 0, i * side / 8, side);
            painter.drawLine(0, i * side / 8, side, i * side / 8);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "WEBP", 90);
    return bytes.toStdString();
}

class PlanetService {
public:
    explicit PlanetService(FakeService& service) : service_(service), data_(load_map_fixture("planet_service.json")) {
        service_.reply("GET", "/planets", 200, data_["planets"].dump());
        service_.on("GET", "/locations", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string planet = request.get_param_value("Planet");
            const auto found = data_["locations"].find(planet);
            response.set_content(found == data_["locations"].end() ? "[]" : found->dump(), "application/json");
        });
        for (const auto& [slug, land] : std::map<std::string, QColor>{{"calypso", QColor(70, 120, 60)},
                                                                      {"rocktropia", QColor(140, 110, 70)},
                                                                      {"huntthething", QColor(120, 60, 60)},
                                                                      {"secretisland", QColor(60, 120, 120)}})
            serve_image(slug, webp_map_image(land));
    }

    const Json& planets() const { return data_["planets"]; }
    const Json& locations(const std::string& planet) const { return data_["locations"][planet]; }

    // "/<slug>.webp" answers with this body (status 200), or with status alone.
    void serve_image(const std::string& slug, std::string body, int status = 200) {
        service_.on("GET", "/" + slug + ".webp",
                    [this, slug, body = std::move(body), status](const httplib::Request&, httplib::Response& response) {
                        wait_while_held(slug);
                        response.status = status;
                        if (status == 200) response.set_content(body, "image/webp");
                    });
    }
    // Holds the image replies of a slug until released.
    void hold(const std::string& slug) {
        std::lock_guard lock(mutex_);
        held_.insert(slug);
    }
    void release(const std::string& slug) {
        {
            std::lock_guard lock(mutex_);
            held_.erase(slug);
        }
        released_.notify_all();
    }
    void release_all() {
        {
            std::lock_guard lock(mutex_);
            held_.clear();
        }
        released_.notify_all();
    }
    // Blocks until that many image requests of a slug are held (at most a minute: a broken test
    // fails rather than hangs); whether they came.
    bool wait_for_waiting(const std::string& slug, int count) {
        std::unique_lock lock(mutex_);
        return waiting_changed_.wait_for(lock, std::chrono::minutes(1), [&] { return waiting_[slug] == count; });
    }

    ~PlanetService() { release_all(); }

private:
    void wait_while_held(const std::string& slug) {
        std::unique_lock lock(mutex_);
        ++waiting_[slug];
        waiting_changed_.notify_all();
        released_.wait(lock, [&] { return !held_.count(slug); });
        --waiting_[slug];
        waiting_changed_.notify_all();
    }

    FakeService& service_;
    Json data_;
    mutable std::mutex mutex_;  // guards held_ and waiting_
    std::condition_variable released_;
    std::condition_variable waiting_changed_;
    std::set<std::string> held_;
    std::map<std::string, int> waiting_;
};

}  // namespace quillane::testing
