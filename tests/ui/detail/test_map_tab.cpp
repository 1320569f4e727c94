// The Map tab against the real data client and image download of a fake service on 127.0.0.1
// (planets, locations and WebP images made here), in a temporary image cache: a cached image
// without a request, a corrupt one downloaded again, a 404 retried at the next showing, and a
// planet left behind whose late answer is dropped.
#include <fstream>
#include <string>

#include <QLabel>
#include <QPointer>

#include "maps/planet_map.h"
#include "support/planet_service.h"
#include "tab_fixture.h"
#include "ui/detail/map_tab.h"
#include "ui/maps/kit/map_canvas.h"

namespace quillane::card {
namespace {

using testing::run_events_until;

// The tests find this planet's image under the slug "calypso". The altitude is there to show that
// the place label leaves it out.
const Json CAMP = Json::parse(R"json({"Id": 1, "Name": "Camp Icarus TP", "Planet": {"Name": "Calypso",
    "Properties": {"TechnicalName": "Planet Calypso"}},
    "Properties": {"Type": "Teleporter", "Coordinates": {"Longitude": 32768, "Latitude": 32768, "Altitude": 120}}})json");
// This planet has a Name but no TechnicalName, and the place has no Type and fractional
// coordinates.
const Json NOVA = Json::parse(R"json({"Id": 101, "Name": "Nova Bay TP", "Planet": {"Name": "ROCKtropia"},
    "Properties": {"Coordinates": {"Longitude": 10649.6, "Latitude": 21299.2}}})json");

class MapTabTest : public testing_tabs::TabFixture {
protected:
    // The record needs a Name: operator[] on a const Json has no defined result for a missing key.
    // The item's type is "Location" whatever type the record's own Properties give.
    std::unique_ptr<MapTab> tab(const Json& record) {
        auto made = std::make_unique<MapTab>(
            context(Json{{"Name", record["Name"]}, {"Type", "Location"}}, shared(record), "locations"));
        made->resize(330, 280);
        made->show();
        return made;
    }
    // isVisibleTo() asks whether the canvas would show if the tab did, so the answer does not hang
    // on the state of the window above it.
    static bool map_shown(const MapTab& t) { return t.canvas()->isVisibleTo(&t) && t.canvas()->has_image(); }
    std::filesystem::path cached(const std::string& slug) const {
        return data->cache_folder() / "maps" / (slug + ".webp");
    }
    // The stream is a temporary, closed at the end of its statement, so the whole file is on disk
    // before a tab looks for it. Binary mode keeps the image bytes unchanged on platforms that
    // translate line ends.
    void write_cache(const std::string& slug, const std::string& bytes) const {
        std::filesystem::create_directories(cached(slug).parent_path());
        std::ofstream(cached(slug), std::ios::binary) << bytes;
    }

    // Built on the service of the base class, which is constructed earlier and destroyed later
    // than this member.
    testing::PlanetService planets{service};
};

TEST_F(MapTabTest, ACachedImageShowsWithoutADownloadCentredOnThePlaceAndSelected) {
    write_cache("calypso", testing::webp_map_image(QColor(10, 200, 10)));
    auto shown = tab(CAMP);
    // Read before any events are run: a cached image also passes through the loading state and
    // appears only later.
    EXPECT_EQ(shown->status_label()->text(), "Loading map...");
    ASSERT_TRUE(run_events_until([&] { return map_shown(*shown); }));
    EXPECT_EQ(service.count("GET", "/calypso.webp"), 0u);
    ASSERT_NE(shown->canvas()->selected(), nullptr);
    EXPECT_EQ(shown->canvas()->selected()->id, 1);
    // The wanted zoom is 1.5 unless the canvas cannot go that low: a minimum of 0.4 leaves 1.5, a
    // minimum of 2 gives 2. The 1e9 merely stands for no upper limit.
    EXPECT_DOUBLE_EQ(shown->canvas()->zoom(), std::clamp(1.5, shown->canvas()->min_zoom(), 1e9));
    EXPECT_TRUE(shown->status_label()->isHidden());
    EXPECT_EQ(testing_tabs::label_texts(shown.get(), "mapPlace"), (std::vector<std::string>{"Calypso  32768, 32768"}));
}

TEST_F(MapTabTest, ACorruptCachedImageIsDownloadedAgainAndStoredReadable) {
    write_cache("calypso", "not an image");
    auto shown = tab(CAMP);
    ASSERT_TRUE(run_events_until([&] { return map_shown(*shown); }));
    // One request shows that the unreadable file was not accepted; reading the cache file back as
    // an image shows that the download replaced it.
    EXPECT_EQ(service.count("GET", "/calypso.webp"), 1u);
    EXPECT_FALSE(QImage(QString::fromStdString(cached("calypso").string())).isNull());
    // Opened again, the card reads the cache.
    auto again = tab(CAMP);
    ASSERT_TRUE(run_events_until([&] { return map_shown(*again); }));
    // Still 1: the second tab was served from the file that the first one stored.
    EXPECT_EQ(service.count("GET", "/calypso.webp"), 1u);
}

TEST_F(MapTabTest, AFailedDownloadSaysMapUnavailableAndTheNextShowingTriesAgain) {
    planets.serve_image("calypso", "", 404);
    auto shown = tab(CAMP);
    ASSERT_TRUE(run_events_until([&] { return shown->failed(); }));
    EXPECT_EQ(shown->status_label()->text(), "Map unavailable");
    EXPECT_FALSE(shown->canvas()->isVisibleTo(shown.get()));
    // The failed reply leaves no file behind, so the next showing finds no cache entry and has to
    // ask the service again.
    EXPECT_FALSE(std::filesystem::exists(cached("calypso")));

    planets.serve_image("calypso", testing::webp_map_image(QColor(10, 200, 10)));
    shown->hide();  // another tab is selected, then this one again
    shown->show();
    ASSERT_TRUE(run_events_until([&] { return map_shown(*shown); }));
    // One load for the first showing and one for the second. The service counts the same two
    // requests, so the failure was not repeated in between.
    EXPECT_EQ(shown->loads_started(), 2);
    EXPECT_EQ(service.count("GET", "/calypso.webp"), 2u);
}

TEST_F(MapTabTest, APlaceOnAnotherPlanetShowsOnlyItsOwnPlanet) {
    // Holding the first planet's image keeps its load under way while the tab is deleted.
    planets.hold("calypso");
    QPointer<MapTab> first = tab(CAMP).release();
    // Without this wait the tab could go before its request was sent, and no late answer would
    // exist.
    ASSERT_TRUE(testing::poll_events_until([&] { return service.count("GET", "/calypso.webp") == 1; }));
    delete first.data();  // the card loads the next place: the tab is replaced, its loads end
    planets.release("calypso");
    auto second = tab(NOVA);
    ASSERT_TRUE(run_events_until([&] { return map_shown(*second); }));
    EXPECT_EQ(second->canvas()->planet()["Name"], "ROCKtropia");
    EXPECT_EQ(second->canvas()->selected()->id, 101);
    EXPECT_TRUE(first.isNull());
}

TEST_F(MapTabTest, APlaceWithoutPlanetSaysSoAndAClickedLocationOpensInPlace) {
    // A record without a Planet settles at once, with no events run; the header is not even
    // created, hence the check for nullptr instead of a hidden widget.
    auto bare = tab(Json{{"Id", 9}, {"Name", "Nowhere"}});
    EXPECT_EQ(bare->status_label()->text(), "No planet data");
    EXPECT_EQ(bare->findChild<QWidget*>("mapHeader"), nullptr);

    auto shown = tab(CAMP);
    ASSERT_TRUE(run_events_until([&] { return map_shown(*shown); }));
    emit shown->canvas()->location_clicked(shown->canvas()->find_by_id(1));
    // A click that hits no location carries a null pointer and must open nothing, so opened keeps
    // its single entry from the click before.
    emit shown->canvas()->location_clicked(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (Json{{"Name", "Camp Icarus TP"}, {"Type", "Location"}}));
}

}  // namespace
}  // namespace quillane::card
