// The planet loader against a fake data API and image host on 127.0.0.1: the planet list, one
// result per planet for the planet last asked for only, the image cache (hits, unreadable files,
// legacy ".jpg"), failed and oversized downloads, and the planet chooser filled from the
// catalogue.
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QStandardItemModel>

#include "api/data_client.h"
#include "core/config.h"
#include "maps/planet_map.h"
#include "support/fake_service.h"
#include "support/log_capture.h"
#include "support/planet_service.h"
#include "support/temp_dir.h"
#include "support/ui_wait.h"
#include "ui/maps/kit/planet_loader.h"
#include "ui/maps/planet_combo.h"

namespace quillane {
namespace {

using testing::FakeService;
using testing::PlanetService;

class PlanetLoaderTest : public ::testing::Test {
protected:
    PlanetLoaderTest() : config(AppConfig{}, dir.file("config.json")) {
        config.set(&AppConfig::api_base_url, service.base_url());
        config.set(&AppConfig::quillane_base_url, service.base_url());
        DataClient::Options options;
        options.cache_dir = dir.path() / "cache";
        options.transport.wait = [](std::chrono::milliseconds) {};
        data = std::make_unique<DataClient>(config, options);
    }

    // A loader whose results are recorded.
    std::unique_ptr<PlanetLoader> make_loader() {
        auto made = std::make_unique<PlanetLoader>(*data, config);
        QObject::connect(made.get(), &PlanetLoader::planet_loaded, made.get(),
                         [this](const PlanetLoad& load) { loaded.push_back(load); });
        QObject::connect(made.get(), &PlanetLoader::planet_failed, made.get(),
                         [this](const QString& slug, const QString&) { failed.push_back(slug.toStdString()); });
        return made;
    }

    bool load_planets(PlanetLoader& loader) {
        loader.load_planets();
        return testing::run_events_until([&] { return loader.planets_arrived(); });
    }
    // The deadline only guards against a hang: moving a body of tens of MiB through the fake service
    // takes a few seconds of CPU, many more on a busy machine.
    bool wait_idle(PlanetLoader& loader, int deadline_ms = 10000) {
        return testing::run_events_until([&] { return !loader.loading() && loader.loads_running() == 0; }, deadline_ms);
    }
    std::filesystem::path image_file(const std::string& slug) const {
        return dir.path() / "cache" / "maps" / (slug + ".webp");
    }

    testing::TempDir dir;
    FakeService service;
    PlanetService planets{service};
    SharedConfig config;
    std::unique_ptr<DataClient> data;
    std::vector<PlanetLoad> loaded;
    std::vector<std::string> failed;
};

TEST_F(PlanetLoaderTest, LoadsAPlanetAndKeepsItsImage) {
    auto loader = make_loader();
    EXPECT_EQ(loader->image_dir(), dir.path() / "cache" / "maps");
    ensure_map_image_dir(loader->image_dir());
    ASSERT_TRUE(load_planets(*loader));
    EXPECT_EQ(loader->planets().size(), 4u);
    ASSERT_NE(loader->find_planet("huntthething"), nullptr);

    loader->load_planet("Calypso");  // the slug rule applies
    EXPECT_TRUE(loader->loading());
    ASSERT_TRUE(wait_idle(*loader));
    ASSERT_EQ(loaded.size(), 1u);
    const PlanetLoad& load = loaded[0];
    EXPECT_EQ(load.slug, "calypso");
    EXPECT_EQ(load.planet["Name"], "Calypso");
    EXPECT_EQ(load.image.size(), QSize(512, 512));
    EXPECT_FALSE(load.levels.empty());
    ASSERT_EQ(load.locations->size(), make_map_locations(planets.locations("Calypso")).size());
    // The map's own copies, with their geometry and mob facts already derived.
    EXPECT_TRUE(load.locations->front().image.computed);
    EXPECT_TRUE(std::filesystem::exists(image_file("calypso")));

    // Again: the image comes from the cache, without a request.
    service.clear_requests();
    loader->load_planet("calypso");
    ASSERT_TRUE(wait_idle(*loader));
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(service.count("GET", "/calypso.webp"), 0u);

    // A cached file that does not decode is fetched again and replaced.
    testing::write_file(image_file("calypso"), "not an image");
    loader->load_planet("calypso");
    ASSERT_TRUE(wait_idle(*loader));
    EXPECT_EQ(service.count("GET", "/calypso.webp"), 1u);
    EXPECT_EQ(loaded.size(), 3u);
    EXPECT_FALSE(QImage(QString::fromStdString(image_file("calypso").string())).isNull());
    EXPECT_TRUE(failed.empty());
}

TEST_F(PlanetLoaderTest, OnlyThePlanetAskedForLastIsReported) {
    auto loader = make_loader();
    ensure_map_image_dir(loader->image_dir());
    ASSERT_TRUE(load_planets(*loader));
    planets.hold("calypso");
    planets.hold("rocktropia");
    loader->load_planet("calypso");
    ASSERT_TRUE(planets.wait_for_waiting("calypso", 1));
    loader->load_planet("rocktropia");
    ASSERT_TRUE(planets.wait_for_waiting("rocktropia", 1));
    loader->load_planet("calypso");
    ASSERT_TRUE(planets.wait_for_waiting("calypso", 2));

    planets.release("rocktropia");
    ASSERT_TRUE(testing::run_events_until([&] { return loader->loads_running() == 2; }));
    planets.release("calypso");
    ASSERT_TRUE(wait_idle(*loader));
    ASSERT_EQ(loaded.size(), 2u);  // both loads of A, none of B
    for (const PlanetLoad& load : loaded) EXPECT_EQ(load.slug, "calypso");
    EXPECT_EQ(loader->current_slug(), "calypso");
}

TEST_F(PlanetLoaderTest, FailuresAreReportedAndLogged) {
    testing::LogCapture logs;
    struct Case {
        const char* label;
        std::string slug;
        std::string body;
        int status;
        std::string logged;
    };
    const std::string url = service.base_url();
    const std::vector<Case> cases{
        {"missing image", "calypso", "", 404, "Failed to download map image " + url + "/calypso.webp: HTTP 404"},
        {"garbage", "rocktropia", "GIF89a but not really", 200, "Map image " + url + "/rocktropia.webp is not"},
        {"over 64 MiB", "huntthething", std::string((std::size_t{65} << 20), 'x'), 200,
         "Failed to download map image " + url + "/huntthething.webp: the image is larger than 64 MiB"},
        {"not in the planet list", "arkadia", "", 200, "Planet not found for slug: arkadia"},
    };
    auto loader = make_loader();
    ensure_map_image_dir(loader->image_dir());
    ASSERT_TRUE(load_planets(*loader));
    for (const Case& c : cases) {
        planets.serve_image(c.slug, c.body, c.status);
        loader->load_planet(c.slug);
        ASSERT_TRUE(wait_idle(*loader, 120000)) << c.label;
        ASSERT_FALSE(failed.empty()) << c.label;
        EXPECT_EQ(failed.back(), c.slug) << c.label;
        EXPECT_TRUE(logs.contains(c.logged)) << c.label;
        EXPECT_FALSE(std::filesystem::exists(image_file(c.slug))) << c.label;  // nothing written
        EXPECT_EQ(loader->current_slug(), "") << c.label;                      // the same planet can be asked for again
    }
    EXPECT_TRUE(loaded.empty());

    // Once the image is there, the same planet loads.
    planets.serve_image("calypso", testing::webp_map_image(Qt::darkGreen));
    loader->load_planet("calypso");
    ASSERT_TRUE(wait_idle(*loader));
    EXPECT_EQ(loaded.size(), 1u);

    // A name of punctuation only never becomes a file or a request.
    loader->load_planet("?!");
    ASSERT_TRUE(wait_idle(*loader));
    EXPECT_EQ(failed.back(), "");
}

TEST_F(PlanetLoaderTest, AnEmptyPlanetListFindsNoPlanet) {
    testing::LogCapture logs;
    service.reply("GET", "/planets", 200, "[]");
    auto loader = make_loader();
    ASSERT_TRUE(load_planets(*loader));
    EXPECT_TRUE(loader->planets().empty());
    loader->load_planet("calypso");
    ASSERT_TRUE(wait_idle(*loader));
    EXPECT_EQ(failed, std::vector<std::string>{"calypso"});
    EXPECT_TRUE(logs.contains("Planet not found for slug: calypso"));
}

TEST_F(PlanetLoaderTest, APlanetWithoutWidthIsOneTileWide) {
    auto loader = make_loader();
    ensure_map_image_dir(loader->image_dir());
    ASSERT_TRUE(load_planets(*loader));
    loader->load_planet("secretisland");
    ASSERT_TRUE(wait_idle(*loader));
    ASSERT_EQ(loaded.size(), 1u);
    // One tile of 8192 units over 512 pixels: 16 units a pixel; (4096, 2048) of a one-tile-high map.
    const MapLocation& tp = loaded[0].locations->at(0);
    ASSERT_TRUE(tp.image.point);
    EXPECT_DOUBLE_EQ(tp.image.point->x, 256);
    EXPECT_DOUBLE_EQ(tp.image.point->y, 384);
}

TEST(MapImageFolder, LegacyJpegsArePurgedAndWebpKept) {
    testing::TempDir dir;
    const auto folder = dir.path() / "cache" / "maps";
    purge_legacy_map_images(folder);  // made with its parents
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    testing::write_file(folder / "calypso.jpg", "old");
    testing::write_file(folder / "calypso.webp", "new");
    testing::write_file(folder / "notes.txt", "keep");
    purge_legacy_map_images(folder);
    EXPECT_FALSE(std::filesystem::exists(folder / "calypso.jpg"));
    EXPECT_TRUE(std::filesystem::exists(folder / "calypso.webp"));
    EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
}

TEST(PlanetCombo, TheWholeCatalogueWithDisabledGroupHeaders) {
    QComboBox combo;
    int changes = 0;
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [&] { ++changes; });
    fill_planet_combo(combo, "nosuchplanet");
    EXPECT_EQ(combo.count(), 8 + 19);
    EXPECT_EQ(combo.itemText(0), QString("── Calypso ──"));
    EXPECT_FALSE(qobject_cast<QStandardItemModel*>(combo.model())->item(0)->isEnabled());
    EXPECT_EQ(planet_combo_slug(combo, 0), "");
    EXPECT_EQ(planet_combo_slug(combo, combo.currentIndex()), "calypso");
    EXPECT_EQ(changes, 1);  // the selection of the default planet, once
    EXPECT_EQ(combo.itemText(planet_combo_index(combo, "asteroidfoma")), QString("Asteroid F.O.M.A"));
    fill_planet_combo(combo, "rocktropia");
    EXPECT_EQ(planet_combo_slug(combo, combo.currentIndex()), "rocktropia");
    EXPECT_EQ(combo.itemText(combo.count() - 2), QString("── Space ──"));
}

}  // namespace
}  // namespace quillane
