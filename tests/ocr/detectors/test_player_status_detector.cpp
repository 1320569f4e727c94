// The player status detector over generated HUD frames: bar fills and colours, the shift without
// a tool, the tool strip and its events, the loadout early-out, and the heart's tracking states.
#include "ocr/detectors/player_status_detector.h"

#include <gtest/gtest.h>

#include <future>

#include "core/event_bus.h"
#include "ocr/detectors/detector_events.h"
#include "ocr/detectors/tool_name_matcher.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/hud_frames.h"
#include "support/scripted_recogniser.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::draw_hud;
using testing::HudFrame;
using testing::LoadedRecogniser;

// A started detector over a scripted recogniser, fed frames by hand, with every event it publishes.
class PlayerStatusTest : public ::testing::Test {
protected:
    // Subscribing before a detector exists catches the events of its very first frame; the
    // callbacks dereference detector, which is set by the time it publishes. They note the tick
    // count at the moment of the event, so a test can name the frame, the first one being tick 0.
    // The heart template has to be on disk before make, which expects the detector to have loaded
    // it.
    PlayerStatusTest() {
        testing::write_heart_template(assets.path());
        config.set(&AppConfig::player_status_enabled, true);
        updates_token = bus.subscribe(EVENT_PLAYER_STATUS_UPDATE, [this](const PlayerStatusUpdate& u) {
            updates.push_back(u);
            update_ticks.push_back(detector->tick_count());
        });
        lost_token = bus.subscribe(EVENT_PLAYER_STATUS_LOST, [this] { lost_ticks.push_back(detector->tick_count()); });
        tool_token =
            bus.subscribe(EVENT_ACTIVE_TOOL_CHANGED, [this](const ActiveToolChange& t) { tools.push_back(t); });
    }
    ~PlayerStatusTest() override {
        // The detector goes first, while the subscriptions and the vectors they fill still exist,
        // since it publishes from its own thread.
        detector.reset();
        bus.unsubscribe(EVENT_PLAYER_STATUS_UPDATE, updates_token);
        bus.unsubscribe(EVENT_PLAYER_STATUS_LOST, lost_token);
        bus.unsubscribe(EVENT_ACTIVE_TOOL_CHANGED, tool_token);
    }

    // With a null matcher and no fitting loadout item, the raw text becomes the tool name. Calling
    // this again after detector.reset() starts over at tick 0 with the same bus, configuration and
    // collected events.
    void make(std::shared_ptr<const ToolNameMatcher> matcher = nullptr) {
        detector = std::make_unique<PlayerStatusDetector>(
            config, bus, frames, nullptr, assets.path(),
            PlayerStatusDetectorOptions{.recogniser = &ocr.recogniser, .tool_matcher = std::move(matcher)});
        ASSERT_TRUE(detector->loaded());
        detector->start();
    }
    void deliver(const cv::Mat& frame, int count = 1) {
        // The clone keeps the delivered pixels apart from the caller's frame. Within one call the
        // same pixels arrive count times, which the tests of unchanged tool pixels rely on.
        const BgrFrame shared = share_frame(frame.clone());
        for (int i = 0; i < count; ++i) {
            detector->subscription()->callback(shared, 0.0);
            // Waiting after each callback gives one tick per delivered frame and lets the test
            // read the event vectors without a lock.
            detector->wait_until_idle();  // read on the detector's own thread
        }
    }
    const PlayerStatusUpdate& last() const { return updates.back(); }

    testing::TempDir assets;
    SharedConfig config;
    EventBus bus;
    std::shared_ptr<FrameDistributor> frames = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = std::make_shared<testing::FakeCapturer>(),
                                              .platform = std::make_shared<testing::FakeBackend>()});
    LoadedRecogniser ocr{{}};
    // Declared after the bus, frames and recogniser it uses, so that it is destroyed before them.
    std::unique_ptr<PlayerStatusDetector> detector;
    std::vector<PlayerStatusUpdate> updates;
    std::vector<std::uint64_t> update_ticks;
    std::vector<std::uint64_t> lost_ticks;
    std::vector<ActiveToolChange> tools;
    SubscriptionId updates_token{}, lost_token{}, tool_token{};
};

TEST(PlayerStatusBars, FillFromTheRightmostColumnInRangeWithTheHealthEndMarker) {
    const std::vector<BgrRange> health{colour_range(HEALTH_HEALTHY_BGR), colour_range(HEALTH_LOW_BGR),
                                       colour_range(HEALTH_CRITICAL_BGR)};
    const std::vector<BgrRange> reload{colour_range(RELOAD_BGR)};
    // The bounds lie 25 either side of the colour in each channel: 151 + 25 = 176, while 230 + 25
    // and 237 + 25 stop at 255.
    EXPECT_EQ(health[1].upper, (std::array<int, 3>{176, 255, 255})) << "bounds are clipped to 255";
    EXPECT_EQ(health[2].lower, (std::array<int, 3>{62, 58, 208}));
    auto bar = [](int width, int rightmost, cv::Scalar colour) {
        cv::Mat region(3, width, CV_8UC3, cv::Scalar::all(20));
        // One pixel in the middle row is enough to count as filled, and the grey of 20 around it
        // lies in none of the ranges.
        if (rightmost >= 0) region(cv::Rect(rightmost, 1, 1, 1)).setTo(colour);
        return region;
    };
    struct Case {
        const char* name;
        cv::Mat region;
        bool health;
        double fill;
    };
    // With its pixel in column 99 the reload bar is filled to (99 + 1) / 315. The health bar adds
    // one more column for its end marker, (99 + 2) / 315, and so is full with its pixel in column
    // 313. A region without width gives 0 instead of a division by zero.
    const std::vector<Case> cases{
        {"reload, last column", bar(315, 314, {151, 230, 237}), false, 1.0},
        {"health, second-to-last column", bar(315, 313, {158, 177, 80}), true, 1.0},
        {"health, column 99", bar(315, 99, {87, 83, 233}), true, 101.0 / 315},
        {"reload, column 99", bar(315, 99, {151, 230, 237}), false, 100.0 / 315},
        {"healthy + 25 on each channel", bar(315, 99, {183, 202, 105}), true, 101.0 / 315},
        {"low - 25 on each channel", bar(315, 99, {126, 205, 212}), true, 101.0 / 315},
        {"critical, red 26 below", bar(315, 99, {87, 83, 207}), true, 0.0},
        {"nothing in range reads 0", bar(315, -1, {}), true, 0.0},
        {"the health colour is no reload", bar(315, 99, {158, 177, 80}), false, 0.0},
        {"no width", cv::Mat(3, 0, CV_8UC3), true, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(measure_bar_fill(c.region, c.health ? health : reload, c.health), c.fill) << c.name;
}

TEST(PlayerStatusLoadout, ItemsAreTheNamedGearRecordsAndTheWeaponName) {
    const Json event{
        {"loadout",
         {{"Gear",
           {{"Weapon", {{"Name", " ArMatrix LR-10 "}, {"Amplifier", {{"Name", "A101"}}}}},
            {"Healing", {{"Name", "Vivo T1"}}},
            {"Pet", {{"Name", ""}}},
            {"Armor", {{"SetName", "Ghost"}}},
            {"Clothing", Json::array({{{"Name", "Shirt"}}})},
            {"Consumables", Json::array({"Pill"})}}}}},
        {"weapon_name", "Sollomate Opalo "},
    };
    // Names are trimmed and taken from gear slots whose value is an object with a Name of its own.
    // The amplifier nested in the weapon, the empty pet name, the armour's SetName and the two
    // arrays contribute nothing.
    EXPECT_EQ(loadout_item_names(event), (std::set<std::string>{"ArMatrix LR-10", "Sollomate Opalo", "Vivo T1"}));
    // A null or blank weapon name, and a loadout that is a text rather than an object, give an
    // empty set and no error.
    EXPECT_TRUE(loadout_item_names(Json{{"weapon_name", nullptr}}).empty());
    EXPECT_TRUE(loadout_item_names(Json{{"loadout", "none"}, {"weapon_name", "  "}}).empty());
}

TEST_F(PlayerStatusTest, BarsAtTheHeartAndEightPixelsLowerWithoutATool) {
    make();
    deliver(draw_hud({.health_columns = 99, .reload_columns = 315, .tool_first = "Opalo"}));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(std::pair(last().x, last().y), std::pair(20, 16));
    EXPECT_EQ(std::pair(last().w, last().h), std::pair(testing::HEART_SIZE, testing::HEART_SIZE));
    EXPECT_GE(last().confidence, 0.9);
    EXPECT_TRUE(last().tool_equipped);
    EXPECT_NEAR(*last().health_pct, 100.0 / 315, 1e-12) << "99 columns: the rightmost is 98, (98 + 2) / 315";
    EXPECT_DOUBLE_EQ(*last().reload_pct, 1.0);

    detector.reset();
    updates.clear();
    make();
    // With the tool line blank the bar regions are read 8 pixels lower, where bar_shift draws the
    // bars; 150 health columns end at column 149, hence (149 + 2) / 315.
    deliver(draw_hud({.health_columns = 150, .reload_columns = 30, .bar_shift = 8}));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_FALSE(last().tool_equipped);
    EXPECT_NEAR(*last().health_pct, 151.0 / 315, 1e-12);
    EXPECT_NEAR(*last().reload_pct, 30.0 / 315, 1e-12);
    EXPECT_TRUE(tools.empty()) << "a blank line without a tool before announces nothing";

    // A region past the frame's edge reads none; the update still goes out.
    config.set(&AppConfig::player_status_roi_health, Json{{"dx", 30}, {"dy", -9}, {"w", 500}, {"h", 12}});
    deliver(draw_hud({.health_columns = 150, .bar_shift = 8}));
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_FALSE(last().health_pct);
    EXPECT_TRUE(last().reload_pct);
    EXPECT_EQ(Json(last())["health_pct"], nullptr) << "absent, never zero";
}

TEST_F(PlayerStatusTest, AToolAreaOfOneOrTwoRowsReadsAsNoTool) {
    for (int rows : {1, 2}) {
        // The region is relative to the heart at (20, 16), so dx 30 and dy 13 put it at (50, 29),
        // the corner of the rectangle painted white below. Its height alone must rule it out, not
        // a lack of bright pixels.
        config.set(&AppConfig::player_status_roi_tool_name, Json{{"dx", 30}, {"dy", 13}, {"w", 315}, {"h", rows}});
        make();
        HudFrame hud{.tool_first = "Opalo"};
        cv::Mat frame = draw_hud(hud);
        frame(cv::Rect(50, 29, 315, 2)).setTo(cv::Scalar::all(255));  // the whole small area bright
        deliver(frame);
        ASSERT_FALSE(updates.empty());
        EXPECT_FALSE(last().tool_equipped) << rows;
        EXPECT_EQ(ocr.backend->runs(), 0u);
        detector.reset();
    }
}

TEST_F(PlayerStatusTest, ToolEventsOnChangeOnlyAndOneBlankEvent) {
    // Each inner list answers one inference, in order. Two are enough for the whole test: one for
    // the first sighting and one for the changed pixels.
    ocr.backend->script({{"Opalo"}, {"Opalo"}});
    make();
    const cv::Mat tool = draw_hud({.tool_first = "Opalo"});
    deliver(tool, 4);  // one search, then three frames between searches
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].tool_name, "Opalo");
    EXPECT_TRUE(tools[0].candidates.empty()) << "without a matcher: the raw text";
    EXPECT_EQ(tools[0].ocr_raw, "Opalo");
    EXPECT_EQ(tools[0].source, "onnx");

    deliver(tool, 4);
    EXPECT_EQ(ocr.backend->runs(), 1u) << "unchanged tool pixels skip recognition";
    // Another ink brightness changes the pixels but not the word, so the search at tick 8 reads
    // again and the equal name is then dropped.
    deliver(draw_hud({.tool_first = "Opalo", .tool_ink = 200}), 4);
    EXPECT_EQ(ocr.backend->runs(), 2u);
    EXPECT_EQ(tools.size(), 1u) << "the same tool again publishes nothing";

    // Twelve frames cover the searches at ticks 12, 16 and 20, so a repeated blank event would
    // show.
    deliver(draw_hud({.bar_shift = 8}), 12);
    ASSERT_EQ(tools.size(), 2u) << "a blank line: one event, then silence";
    EXPECT_FALSE(tools[1].tool_name);
    EXPECT_TRUE(tools[1].candidates.empty());
    EXPECT_EQ(tools[1].confidence, 0.0);
    EXPECT_EQ(tools[1].ocr_raw, "");
    EXPECT_EQ(Json(tools[1])["tool_name"], nullptr);
}

TEST_F(PlayerStatusTest, AFirstWordNamingOneLoadoutItemEndsRecognitionEarly) {
    // Reading at 0.8 leaves room to see the loadout factor: 0.8 × 1.05 = 0.84.
    ocr.backend->margin = testing::margin_for(0.8);
    ocr.backend->script({{"ArMatrix"}, {"LR-10"}});
    make();
    bus.publish(ACTIVE_LOADOUT_CHANGED_NAME,
                Json{{"loadout", {{"Gear", {{"Weapon", {{"Name", "ArMatrix LR-10"}}}}}}}, {"weapon_name", nullptr}});
    EXPECT_EQ(detector->loadout_prefix_matches("armatrix"), std::vector<std::string>{"ArMatrix LR-10"});
    // A blank text is a prefix of any name, so matching it would let a one-item loadout win
    // without a word having been read.
    EXPECT_TRUE(detector->loadout_prefix_matches(" ").empty());

    deliver(draw_hud({.tool_first = "ArMatrix", .tool_second = "LR-10"}));
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].tool_name, "ArMatrix LR-10");
    EXPECT_EQ(tools[0].candidates, std::vector<std::string>{"ArMatrix LR-10"});
    EXPECT_NEAR(tools[0].confidence, 0.84, 1e-5);
    EXPECT_EQ(tools[0].ocr_raw, "ArMatrix");
    EXPECT_EQ(ocr.backend->item_counts, std::vector<int>{1}) << "the second inference never ran";
}

TEST_F(PlayerStatusTest, FullReadsGoThroughTheMatcherAndPreferLoadoutItems) {
    auto matcher = std::make_shared<ToolNameMatcher>(std::vector<EquippableList>{
        {"get_weapons", [] {
             return std::make_shared<const Json>(Json::array({{{"Name", "Sollomate Opalo"}},
                                                              {{"Name", "ArMatrix LR-10 (L) Improved"}},
                                                              {{"Name", "ArMatrix LR-10 (L) Modified"}}}));
         }}});
    matcher->refresh_if_needed();
    matcher->wait_for_load_attempts(1);
    // Four inferences, two per tool: the line is read word by word, and 0palo with its zero has to
    // reach Opalo through the matcher.
    ocr.backend->script({{"Sollomate"}, {"0palo"}, {"ArMatrix"}, {"LR-10 (L)"}});
    make(matcher);
    // Two items start with the first word, so only the whole line decides.
    bus.publish(ACTIVE_LOADOUT_CHANGED_NAME, Json{{"loadout", {{"Gear", {{"Pet", {{"Name", "ArMatrix Pup"}}}}}}},
                                                  {"weapon_name", "ArMatrix LR-10 (L) Modified"}});

    deliver(draw_hud({.tool_first = "Sollomate", .tool_second = "0palo"}), 4);
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].tool_name, "Sollomate Opalo");
    EXPECT_EQ(tools[0].ocr_raw, "Sollomate 0palo");
    EXPECT_EQ(tools[0].candidates, std::vector<std::string>{"Sollomate Opalo"});

    deliver(draw_hud({.tool_first = "ArMatrix", .tool_second = "LR-10 (L)"}), 4);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[1].tool_name, "ArMatrix LR-10 (L) Modified") << "the loadout's candidate wins";
    EXPECT_EQ(tools[1].candidates.size(), 2u);
    // ArMatrix LR-10 (L) starts two weapon names, so both stay candidates and the confidence is
    // cut. Dividing the factors out again leaves the base: 0.9594 × 0.7 × 1.05 is about 0.705.
    const double base = tools[1].confidence / 1.05 / 0.7;
    EXPECT_NEAR(base, 0.9594, 1e-3) << "ambiguous prefix × 0.7, then × 1.05 for the loadout";
}

// Lets a blocked loader go when the test ends, whatever happened in it.
struct Release {
    std::promise<void> gate;
    // Initialised from gate, so it must stay declared after it. Loaders block on their own copy of
    // the shared future, which stays valid once this object is gone.
    std::shared_future<void> opened = gate.get_future().share();
    // The promise is fulfilled here and nowhere else, so release.reset() in a test is the moment
    // the loader goes on.
    ~Release() { gate.set_value(); }
};

TEST_F(PlayerStatusTest, AToolShownWhileTheModelLoadsIsReadOnceItIsReady) {
    auto backend = std::make_shared<testing::ScriptedBackend>(std::vector<std::vector<std::string>>{{"Opalo"}});
    testing::TempDir models;
    auto release = std::make_shared<Release>();
    TextRecogniser loading(testing::cached_settings(
        models, "model", [backend, opened = release->opened](const std::filesystem::path& path, std::string& error) {
            opened.wait();
            return testing::returning(backend)(path, error);
        }));
    // Built by hand because make passes the fixture's recogniser, and this test needs the one that
    // is still loading.
    detector = std::make_unique<PlayerStatusDetector>(config, bus, frames, nullptr, assets.path(),
                                                      PlayerStatusDetectorOptions{.recogniser = &loading});
    detector->start();
    const cv::Mat tool = draw_hud({.tool_first = "Opalo"});
    // The searches fall on ticks 0 and 4. Neither may mark the tool pixels as read, or the
    // unchanged tool would be skipped once the model is there.
    deliver(tool, 8);  // two searches while the model loads
    EXPECT_TRUE(tools.empty());
    release.reset();
    ASSERT_TRUE(loading.wait_until_loaded());
    deliver(tool, 4);
    ASSERT_EQ(tools.size(), 1u) << "the tool that never changed is read once the model is there";
    EXPECT_EQ(tools[0].tool_name, "Opalo");
    deliver(tool, 4);
    EXPECT_EQ(backend->runs(), 1u) << "after a read against the loaded model unchanged pixels are not read again";
    // The detector holds a pointer to loading, a local that ends before the fixture's destructor
    // runs, so it has to go here.
    detector.reset();
}

TEST_F(PlayerStatusTest, AToolShownWhileTheToolIndexLoadsIsMatchedOnceItIsReady) {
    auto release = std::make_shared<Release>();
    auto matcher = std::make_shared<ToolNameMatcher>(std::vector<EquippableList>{
        {"get_weapons", [opened = release->opened] {
             opened.wait();
             return std::make_shared<const Json>(Json::array({{{"Name", "Sollomate Opalo"}}}));
         }}});
    // The words are scripted twice because what is read while the index loads is not kept, and the
    // same pixels are read again afterwards.
    ocr.backend->script({{"Sollomate"}, {"0palo"}, {"Sollomate"}, {"0palo"}});
    make(matcher);
    const cv::Mat tool = draw_hud({.tool_first = "Sollomate", .tool_second = "0palo"});
    deliver(tool, 4);
    EXPECT_TRUE(tools.empty()) << "no raw misread is published while the index loads";
    release.reset();
    matcher->wait_for_load_attempts(1);
    deliver(tool, 4);
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].tool_name, "Sollomate Opalo");
    EXPECT_EQ(tools[0].ocr_raw, "Sollomate 0palo");
    deliver(tool, 4);
    EXPECT_EQ(ocr.backend->runs(), 4u) << "read against the ready index, the pixels are kept";
}

TEST_F(PlayerStatusTest, SearchesEveryFourthTickAndTheLostEventAtTheThirdFailure) {
    make();
    const cv::Mat seen = draw_hud({});
    const cv::Mat gone = draw_hud({.heart = false});
    deliver(seen);
    EXPECT_EQ(update_ticks, std::vector<std::uint64_t>{0}) << "the first search is at tick 0";
    deliver(gone, 15);  // ticks 1 to 15: searches fail at 4, 8 and 12
    EXPECT_EQ(lost_ticks, std::vector<std::uint64_t>{12}) << "8 ticks (2 s at 4 Hz) after the first failure";
    // The failed searches at 4 and 8 publish nothing themselves, and after the loss at 12 no
    // update follows until the heart is found again.
    EXPECT_EQ(update_ticks, (std::vector<std::uint64_t>{0, 1, 2, 3, 5, 6, 7, 9, 10, 11}))
        << "fading: updates at the old place between searches";

    deliver(seen);
    ASSERT_EQ(update_ticks.back(), 16u) << "lost: a search on every frame";
    // Finding the heart at tick 16 clears the earlier failures, so three fresh ones are needed for
    // the second loss.
    deliver(gone, 12);  // searches at 20, 24, 28
    EXPECT_EQ(lost_ticks, (std::vector<std::uint64_t>{12, 28})) << "a new loss after the heart came back";
}

TEST_F(PlayerStatusTest, WhileThrottledSearchesHappenOnMultiplesOfTwenty) {
    make();
    const cv::Mat seen = draw_hud({});
    deliver(seen, 60);  // idle after 50 unchanged readings
    update_ticks.clear();
    // Throttled, the detector works on every fifth tick while searches keep to multiples of four,
    // so the two coincide at 60, 80 and 100. Three failures are still needed, so the loss comes 40
    // ticks after the first one instead of 8.
    deliver(draw_hud({.heart = false}), 45);  // ticks 60 to 104
    for (auto tick : update_ticks) EXPECT_EQ(tick % 5, 0u) << tick;
    EXPECT_EQ(lost_ticks, std::vector<std::uint64_t>{100}) << "failed searches at 60, 80 and 100";
}

}  // namespace
}  // namespace quillane
