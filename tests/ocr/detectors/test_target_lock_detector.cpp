// The target lock detector over generated frames: the HSV HP bar, the shared-loot icon, the
// heart exclusion, the lost rules, the name re-read rules and the debounced mob change.
#include "ocr/detectors/target_lock_detector.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "core/event_bus.h"
#include "ocr/detectors/detector_events.h"
#include "support/fake_backend.h"
#include "support/fake_capturer.h"
#include "support/scripted_recogniser.h"
#include "support/temp_dir.h"

namespace quillane {
namespace {

using testing::LoadedRecogniser;

// Colours are in OpenCV's BGR order, so the last component is red.
const cv::Scalar RED(0, 0, 220);
const cv::Scalar GREEN(0, 200, 0);

// A white chevron, 20 x 12, on a transparent ground.
cv::Mat marker_bgra() {
    // The size is given as rows, then columns. White fills the whole image and alpha alone marks
    // the chevron, which reaches all four edges.
    cv::Mat image(12, 20, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    const std::vector<cv::Point> chevron{{0, 0}, {10, 8}, {19, 0}, {19, 3}, {10, 11}, {0, 3}};
    cv::fillPoly(image, std::vector<std::vector<cv::Point>>{chevron}, cv::Scalar(255, 255, 255, 255));
    return image;
}

// A 193-wide region holding `count` pixels of the colour from its left, row by row.
cv::Mat hp_region(int red, int green, int rightmost_red = -1) {
    // Pixels are placed down each column of 6 before moving right, green ones first. So 24 pixels
    // fill exactly 4 columns, while 23 leave the fourth one short. The grey ground has no hue to
    // be taken for a bar.
    cv::Mat region(6, 193, CV_8UC3, cv::Scalar::all(20));
    int placed = 0;
    for (int x = 0; x < region.cols && placed < red + green; ++x)
        for (int y = 0; y < region.rows && placed < red + green; ++y, ++placed)
            region.at<cv::Vec3b>(y, x) = placed < green ? cv::Vec3b(0, 200, 0) : cv::Vec3b(0, 0, 220);
    // Paints full columns 0 to rightmost_red over whatever was placed, so 95 gives 96 red columns.
    if (rightmost_red >= 0) cv::rectangle(region, cv::Rect(0, 0, rightmost_red + 1, 6), RED, cv::FILLED);
    return region;
}

TEST(TargetLockRegions, HpBarKindsAndFillsAndTheSharedIcon) {
    struct Case {
        const char* name;
        cv::Mat region;
        const char* kind;
        double fraction;
    };
    // A red bar needs 24 pixels, and its fraction is the rightmost red column plus one over the
    // width: 24 pixels end in column 3, giving 4 / 193. A green bar reads as full however few
    // columns it covers, and 10 red pixels beside it do not change the kind.
    const std::vector<Case> cases{
        {"23 red pixels", hp_region(23, 0), "none", 0.0},
        {"24 red pixels", hp_region(24, 0), "red", 4.0 / 193},
        {"30 green with 10 red", hp_region(10, 30), "green", 1.0},
        {"rightmost red column 95", hp_region(0, 0, 95), "red", 96.0 / 193},
        {"empty", cv::Mat(), "none", 0.0},
    };
    for (const auto& c : cases) {
        const HpReading hp = read_hp_bar(c.region);
        EXPECT_EQ(hp.kind, c.kind) << c.name;
        EXPECT_DOUBLE_EQ(hp.fraction, c.fraction) << c.name;
    }
    // Of the 256 pixels, 10 are 3.9 % and 15 are 5.9 %, so the two checks enclose the limit from
    // both sides.
    auto icon = [](int green_pixels) {
        cv::Mat region(16, 16, CV_8UC3, cv::Scalar::all(40));
        for (int i = 0; i < green_pixels; ++i) region.at<cv::Vec3b>(i / 16, i % 16) = cv::Vec3b(0, 200, 0);
        return region;
    };
    EXPECT_FALSE(read_shared_icon(icon(10))) << "4 % green";
    EXPECT_TRUE(read_shared_icon(icon(15))) << "6 % green";
    EXPECT_FALSE(read_shared_icon(cv::Mat()));
    // The suffix includes its leading space: the bare word stays as it is, and a text that is
    // nothing but the suffix becomes empty.
    EXPECT_EQ(strip_corpse("Gokibusagi Corpse"), "Gokibusagi");
    EXPECT_EQ(strip_corpse("Corpse"), "Corpse");
    EXPECT_EQ(strip_corpse(" Corpse"), "");
}

// A started detector over a scripted recogniser, fed frames by hand, with what it publishes.
class TargetLockTest : public ::testing::Test {
protected:
    // The template is written here, before make(), because the detector loads it at construction.
    TargetLockTest() {
        cv::imwrite((assets.path() / "target_lock.png").string(), marker_bgra());
        config.set(&AppConfig::target_lock_enabled, true);
        tokens.emplace_back(
            EVENT_TARGET_LOCK_UPDATE.name,
            bus.subscribe(EVENT_TARGET_LOCK_UPDATE, [this](const TargetLockUpdate& u) { updates.push_back(u); }));
        // Stores the number of the frame in delivery, counted from 1, so tests can check at which
        // miss the event came.
        tokens.emplace_back(EVENT_TARGET_LOCK_LOST.name,
                            bus.subscribe(EVENT_TARGET_LOCK_LOST, [this] { lost_at.push_back(frames_delivered); }));
        tokens.emplace_back(
            EVENT_MOB_TARGET_CHANGED.name,
            bus.subscribe(EVENT_MOB_TARGET_CHANGED, [this](const MobTargetChange& c) { changes.push_back(c); }));
    }
    // The detector is destroyed first on purpose. The vectors its events write to are declared
    // after it and would otherwise be gone before it, while its thread might still publish.
    ~TargetLockTest() override {
        detector.reset();
        for (const auto& [event, id] : tokens) bus.unsubscribe(event, id);
    }
    // Kept apart from the constructor so that a test can set the config and the recogniser's
    // script first. The detector gets a plain pointer to the recogniser, which therefore has to
    // outlive it.
    void make(std::shared_ptr<NameplateMatcher> matcher = nullptr) {
        detector = std::make_unique<TargetLockDetector>(
            config, bus, frames, nullptr, assets.path(),
            TargetLockDetectorOptions{.recogniser = &ocr.recogniser, .matcher = std::move(matcher)});
        ASSERT_TRUE(detector->loaded());
        detector->start();
    }
    // The marker at (300, 100), a red bar of the given columns, a lit nameplate.
    static cv::Mat frame(int red_columns = 120, bool marker = true) {
        // The bar starts 89 pixels left of the marker and 17 above it, and the nameplate text lies
        // 20 rows higher still. The detector looks for both relative to the marker, so these
        // positions must move together.
        cv::Mat f(200, 700, CV_8UC3, cv::Scalar::all(30));
        if (marker) {
            const cv::Mat m = marker_bgra();
            // Copies just the opaque pixels, so the frame's own ground shows around the chevron as
            // it would on screen.
            for (int y = 0; y < m.rows; ++y)
                for (int x = 0; x < m.cols; ++x)
                    if (m.at<cv::Vec4b>(y, x)[3] > 0) f.at<cv::Vec3b>(100 + y, 300 + x) = cv::Vec3b(250, 250, 250);
        }
        if (red_columns > 0) cv::rectangle(f, cv::Rect(211, 83, red_columns, 6), RED, cv::FILLED);
        cv::rectangle(f, cv::Rect(200, 63, 60, 8), cv::Scalar::all(240), cv::FILLED);  // the nameplate's text
        return f;
    }
    void deliver(const cv::Mat& f, int count = 1) {
        // The clone gives the shared frame its own pixels, and repeated deliveries reuse that one
        // frame.
        const BgrFrame shared = share_frame(f.clone());
        for (int i = 0; i < count; ++i) {
            // Counted before the callback, because the lost handler reads this number during the
            // delivery.
            ++frames_delivered;
            detector->subscription()->callback(shared, 0.0);
            detector->wait_until_idle();  // read on the detector's own thread
        }
    }

    // The folder, config, bus, distributor and recogniser are declared before the detector that
    // uses them; keep that order.
    testing::TempDir assets;
    SharedConfig config;
    EventBus bus;
    std::shared_ptr<FrameDistributor> frames = std::make_shared<FrameDistributor>(
        std::nullopt, FrameDistributorOptions{.capturer = std::make_shared<testing::FakeCapturer>(),
                                              .platform = std::make_shared<testing::FakeBackend>()});
    LoadedRecogniser ocr{{}};
    std::unique_ptr<TargetLockDetector> detector;
    std::vector<TargetLockUpdate> updates;
    std::vector<int> lost_at;
    std::vector<MobTargetChange> changes;
    int frames_delivered = 0;
    std::vector<std::pair<std::string_view, SubscriptionId>> tokens;
};

TEST_F(TargetLockTest, ReadingsAtTheMarkerAndTheLostRules) {
    // Without this flag an update need not carry the nameplate crop checked below.
    config.set(&AppConfig::scan_overlay_debug, true);
    ocr.backend->script({{"Atrox"}, {"Atrox"}});
    make();
    deliver(frame(95 + 1));
    ASSERT_EQ(updates.size(), 1u);
    const TargetLockUpdate& u = updates[0];
    EXPECT_EQ(u.hp_kind, "red");
    // A fraction from 0 to 1 in spite of the field's name: 96 red columns of 193 read as about
    // 0.497.
    EXPECT_DOUBLE_EQ(*u.hp_pct, 96.0 / 193);
    EXPECT_EQ(std::pair(u.x, u.y), std::pair(300, 100));
    EXPECT_EQ(std::pair(u.w, u.h), std::pair(20, 12));
    EXPECT_EQ(u.is_shared, false);
    EXPECT_EQ(u.raw_name, "Atrox");
    // Without a matcher the text is passed on as raw_name and no mob is identified.
    EXPECT_FALSE(u.mob_name);
    ASSERT_TRUE(u.name_crop) << "the nameplate while the debug view is on";
    EXPECT_EQ(std::pair(u.name_crop->width, u.name_crop->height), std::pair(394, 14));
    const Json crop = Json(u)["_name_crop"];
    EXPECT_EQ(crop["width"], 394);
    // Three bytes per pixel: 394 * 14 * 3 = 16548.
    EXPECT_EQ(crop["data"].get<std::string>().size(), 394u * 14 * 3);

    // Found without a bar three times: one lost event, at the third; a frame without the marker
    // is a miss too.
    deliver(frame(0), 2);
    EXPECT_TRUE(lost_at.empty());
    // Frame 1 was the hit and frames 2 and 3 were misses, so this third miss in a row is frame 4.
    deliver(frame(0));
    EXPECT_EQ(lost_at, std::vector<int>{4});
    // Frames 5 to 7 make three more misses, enough for a second event if the count started over
    // after a loss.
    deliver(frame(0, false), 3);
    EXPECT_EQ(lost_at, std::vector<int>{4}) << "once until the target is seen again";
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(TargetLockTest, MarkersOnThePlayersHeartAreIgnored) {
    make();
    // The heart's box ends at x = 290 and the marker starts at x = 300, so the ignored area has to
    // reach beyond the box itself.
    bus.publish(EVENT_PLAYER_STATUS_UPDATE, PlayerStatusUpdate{.x = 260, .y = 95, .w = 30, .h = 24});
    deliver(frame(), 3);
    EXPECT_TRUE(updates.empty());
    // Ignored markers count as misses, and the event comes at the third even though no target has
    // been reported yet.
    EXPECT_EQ(lost_at, std::vector<int>{3});
    // Once the heart is lost the exclusion ends, and the same frame gives an update.
    bus.publish(EVENT_PLAYER_STATUS_LOST);
    deliver(frame());
    EXPECT_EQ(updates.size(), 1u);
}

TEST_F(TargetLockTest, NameChangesAreDebouncedAndSilentForTheSameMob) {
    // One entry is used per frame. Frames 1 and 2 settle Atrox; frame 3 gives Daikiba after the
    // suffix is stripped, frame 4 sets the count back, and frames 5 and 6 settle Daikiba.
    ocr.backend->script({{"Atrox"}, {"Atrox"}, {"Daikiba Corpse"}, {"Atrox"}, {"Daikiba"}, {"Daikiba"}});
    make();
    deliver(frame());
    EXPECT_TRUE(changes.empty()) << "debounce 2: one frame is not enough";
    deliver(frame(121));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].mob_name, "Atrox");
    // Comparing the whole object also proves that no match fields, such as the level, are present.
    EXPECT_EQ(Json(changes[0]), (Json{{"mob_name", "Atrox"}, {"confidence", 0.8}, {"source", "ocr"}}))
        << "without a match: only the name, 0.8 and the source";
    deliver(frame(122));  // Daikiba once
    deliver(frame(123));  // the old name restarts the count
    deliver(frame(124));
    EXPECT_EQ(changes.size(), 1u);
    deliver(frame(125));
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].mob_name, "Daikiba");
    EXPECT_EQ(ocr.backend->runs(), 6u) << "without a matcher the name is read on every frame";
}

TEST_F(TargetLockTest, DebounceOneAndTheSameMobAfterALoss) {
    config.set(&AppConfig::target_lock_name_debounce, 1);
    ocr.backend->script({{"Atrox"}, {"Atrox"}, {"Daikiba"}});
    make();
    deliver(frame());
    ASSERT_EQ(changes.size(), 1u) << "debounce 1 publishes at once";
    // Frames without the marker take nothing from the script, so the second Atrox is still there
    // for the frame after the loss.
    deliver(frame(0, false), 3);
    ASSERT_EQ(lost_at.size(), 1u);
    deliver(frame());
    // The last published mob survives the loss; clearing it there would announce the same mob
    // twice.
    EXPECT_EQ(changes.size(), 1u) << "the same mob after a loss is silent";
    deliver(frame());
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].mob_name, "Daikiba");
}

TEST_F(TargetLockTest, WithAMatcherTheNameIsReadAgainOnlyWhenARuleSaysSo) {
    // The suffix mode makes the full nameplate "Atrox Young". The level stored here is 3, so that
    // a 5 in the results can only come from the text that was read.
    Json mobs = Json::array(
        {Json{{"Name", "Atrox"},
              {"Planet", {{"Name", "Calypso"}}},
              {"Maturities",
               Json::array({Json{{"Name", "Young"}, {"NameMode", "Suffix"}, {"Properties", {{"Level", 3}}}}})}}});
    auto matcher = std::make_shared<NameplateMatcher>([mobs] { return std::make_shared<const Json>(mobs); });
    // The index has to be loaded before the first frame, or that frame would be read without a
    // match.
    matcher->refresh_if_needed();
    matcher->wait_for_load_attempts(1);
    ocr.backend->script({{"L5 Atrox Young"}, {"Atrox Young"}, {"Atrox Young"}, {"Atrox Young"}});
    make(matcher);
    deliver(frame(120));  // initial
    deliver(frame(110));  // HP falls: skip
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(ocr.backend->runs(), 1u);
    EXPECT_EQ(updates[1].raw_name, "Atrox Young") << "without a read: the last match's nameplate";
    EXPECT_EQ(updates[1].mob_name, "Atrox");
    EXPECT_EQ(updates[1].maturity_name, "Young");
    // The 5 comes from "L5" in the first reading and takes precedence over the stored 3. It is
    // carried along with the remembered match, since this frame was not read.
    EXPECT_EQ(updates[1].level, 5);
    // Two frames but one reading: the remembered match is enough to announce the mob, with no
    // second read.
    ASSERT_EQ(changes.size(), 1u) << "the stable name is the match's mob";
    EXPECT_EQ(changes[0].mob_name, "Atrox");
    EXPECT_DOUBLE_EQ(changes[0].confidence, 1.0);
    EXPECT_EQ(Json(changes[0])["nameplate"], "Atrox Young");
    EXPECT_EQ(Json(changes[0])["level"], 5);

    // A rise of 20 / 193, about 0.104, over the previous frame and of 10 / 193, about 0.052, over
    // the last one read, so the limit is passed either way.
    deliver(frame(130));  // HP up by more than 0.05
    EXPECT_EQ(ocr.backend->runs(), 2u);
    deliver(frame(130), 8);  // eight frames without a read
    EXPECT_EQ(ocr.backend->runs(), 2u);
    // The bar has not changed, so this ninth frame after the last read is due to the frame count
    // alone.
    deliver(frame(130));  // periodic
    EXPECT_EQ(ocr.backend->runs(), 3u);
}

}  // namespace
}  // namespace quillane
