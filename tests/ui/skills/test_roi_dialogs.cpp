/*
 * Drives the two ROI dialogs through their own spin boxes and buttons and checks what reaches the
 * event bus, the shared config and the config file on disk. The scan dialog publishes the complete
 * region map on an edit or a reset, while its Save stores just the regions that differ from their
 * defaults. The offset dialog holds edits back until Save, which then replaces whole dictionaries.
 * Both fixtures keep the config in a temporary directory. The tests fill the config before they
 * build a dialog, because the dialog shows the values it finds on opening.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "core/config.h"
#include "core/event_bus.h"
#include "ocr/scanner/scan_regions.h"
#include "ocr/scanner/scanner_events.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/written_config.h"
#include "ui/skills/roi_offset_dialog.h"
#include "ui/skills/scan_roi_dialog.h"

namespace quillane {
namespace {

// Compares the whole caption and returns the first match, or nullptr when no button carries it.
QPushButton* button(QWidget& dialog, const QString& text) {
    for (auto* b : dialog.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Looks for a label whose whole text is equal; part of a longer text does not count.
bool shows_text(QWidget& dialog, const QString& text) {
    for (auto* label : dialog.findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

class ScanRoiDialogTest : public ::testing::Test {
protected:
    // The subscription records each published map in order, so a test can count the publishes as
    // well as read them.
    ScanRoiDialogTest() : config_(AppConfig{}, dir_.file("config.json")) {
        bus_.subscribe(EVENT_ROI_CONFIG_CHANGED, [this](const Json& map) { published_.push_back(map); });
    }

    // Declared before config_ because members are built in this order and config_ needs dir_ to
    // name its file.
    testing::TempDir dir_;
    SharedConfig config_;
    EventBus bus_;
    std::vector<Json> published_;
};

TEST_F(ScanRoiDialogTest, OpensAtTheSavedOverridesAndPublishesNothing) {
    // The indicator entry has three numbers instead of four, so its x shows the default -399 and
    // not the stored 5.
    config_.set(&AppConfig::scan_roi_overrides, Json{{"total", {1, 2, 3, 4}}, {"indicator", {5, 6, 7}}});
    // Comes after the set call, so that the check at the end is about what the dialog wrote.
    testing::forget_config_file(config_);
    ScanRoiDialog dialog(config_, bus_);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Scan ROI Configuration");
    EXPECT_TRUE(shows_text(dialog, "Pixel offsets from SKILLS template (66×15)"));
    EXPECT_EQ(dialog.spinbox("total", "x")->value(), 1);
    EXPECT_EQ(dialog.spinbox("total", "h")->value(), 4);
    EXPECT_EQ(dialog.spinbox("indicator", "x")->value(), -399) << "three values show the default";
    EXPECT_EQ(dialog.spinbox("indicator", "h")->value(), 16);
    EXPECT_EQ(dialog.spinbox("total", "x")->minimum(), -2000);
    EXPECT_EQ(dialog.spinbox("total", "w")->maximum(), 2000);

    button(dialog, "Close")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(published_.empty());
    EXPECT_FALSE(testing::config_file_written(config_));
}

TEST_F(ScanRoiDialogTest, OneChangePublishesAllRegionsAndSaveStoresOnlyThatRegion) {
    config_.set(&AppConfig::scan_roi_version, std::int64_t{5});
    ScanRoiDialog dialog(config_, bus_);
    dialog.show();
    dialog.spinbox("row_offset", "y")->setValue(30);

    ASSERT_EQ(published_.size(), 1u);
    const Json& map = published_[0];
    ASSERT_EQ(map.size(), ROI_NAMES.size());
    std::size_t i = 0;
    // Walks both lists in step, which checks the order of the regions and not just their names;
    // the size assertion above keeps i in range.
    for (const auto& [name, values] : map.items()) EXPECT_EQ(name, ROI_NAMES[i++]);
    EXPECT_EQ(map["row_offset"], Json({0, 30, 0, 22}));
    // A region that was not edited goes out with its default values.
    EXPECT_EQ(map["first_row"], Json({-174, 71, 0, 0}));
    // What the scanner reads of it.
    const ScanRoiMap read = roi_overrides_from_json(map);
    EXPECT_EQ(read.size(), ROI_NAMES.size());
    EXPECT_EQ(read.at("row_offset"), (PixelRect{0, 30, 0, 22}));

    button(dialog, "Save")->click();
    EXPECT_EQ(published_.size(), 1u) << "Save publishes nothing";
    EXPECT_TRUE(dialog.isVisible());
    // The published map held every region, but the stored one holds just the edited region.
    const Json expected{{"row_offset", {0, 30, 0, 22}}};
    EXPECT_EQ(config_.get(&AppConfig::scan_roi_overrides), expected);
    EXPECT_EQ(config_.get(&AppConfig::scan_roi_version), 5);
    EXPECT_EQ(testing::written_config(config_).scan_roi_overrides, expected);
}

TEST_F(ScanRoiDialogTest, ResetsPublishOnceAndAnAllDefaultSaveStoresNothing) {
    config_.set(&AppConfig::scan_roi_overrides, Json{{"total", {1, 2, 3, 4}}, {"rank_bar", {9, 0, 9, 0}}});
    ScanRoiDialog dialog(config_, bus_);
    dialog.show();

    // The index relies on the groups being created in region order. The reset changes four boxes,
    // from 1, 2, 3, 4 to 365, 384, 100, 12, yet sends one map.
    dialog.findChildren<QPushButton*>("roiReset").at(1)->click();  // the second group: total
    ASSERT_EQ(published_.size(), 1u);
    EXPECT_EQ(published_[0].size(), ROI_NAMES.size());
    EXPECT_EQ(published_[0]["total"], Json({365, 384, 100, 12}));
    EXPECT_EQ(published_[0]["rank_bar"], Json({9, 0, 9, 0}));

    button(dialog, "Reset All to Defaults")->click();
    ASSERT_EQ(published_.size(), 2u);
    EXPECT_EQ(published_[1]["rank_bar"], Json({313, 0, 195, 0}));

    // Has to exist before save() runs in order to catch its log line.
    testing::LogCapture logs;
    dialog.save();
    // Both regions are back at their defaults, so the overrides set at the start give way to an
    // empty object.
    EXPECT_EQ(config_.get(&AppConfig::scan_roi_overrides), Json::object());
    EXPECT_TRUE(logs.contains("Saved ROI overrides: (all defaults)"));
}

class RoiOffsetDialogTest : public ::testing::Test {
protected:
    RoiOffsetDialogTest() : config_(AppConfig{}, dir_.file("config.json")) {}

    testing::TempDir dir_;
    SharedConfig config_;
};

TEST_F(RoiOffsetDialogTest, ShowsStoredValuesWithinRangeAndSaveReplacesTheDictionaries) {
    // dx 600 and w 0 lie outside their ranges and show as 500 and 1. The "extra" entry is no field
    // of the group and is gone after Save.
    config_.set(&AppConfig::target_lock_roi_hp, Json{{"dx", 600}, {"dy", -3}, {"w", 0}, {"h", 6}, {"extra", 1}});
    // A missing dy shows 0, and a w that holds text instead of a number shows 1.
    config_.set(&AppConfig::target_lock_roi_name, Json{{"dx", 2}, {"w", "wide"}});
    const auto& def = target_lock_roi_dialog();
    RoiOffsetDialog dialog(def.title, def.groups, config_);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Target Lock ROI Configuration");

    struct Shown {
        const char* key;
        const char* field;
        int value;
    };
    const Shown shown[] = {{"target_lock_roi_hp", "dx", 500},     {"target_lock_roi_hp", "dy", -3},
                           {"target_lock_roi_hp", "w", 1},        {"target_lock_roi_hp", "h", 6},
                           {"target_lock_roi_name", "dy", 0},     {"target_lock_roi_name", "w", 1},
                           {"target_lock_roi_shared", "dx", -125}};
    for (const auto& s : shown) EXPECT_EQ(dialog.spinbox(s.key, s.field)->value(), s.value) << s.key << " " << s.field;

    dialog.spinbox("target_lock_roi_shared", "h")->setValue(20);
    EXPECT_EQ(config_.get(&AppConfig::target_lock_roi_shared)["h"], 16) << "nothing changes before Save";

    button(dialog, "Save")->click();
    EXPECT_FALSE(dialog.isVisible());
    // Save writes what the boxes show, so the limited values replace the stored 600 and 0.
    const Json hp{{"dx", 500}, {"dy", -3}, {"w", 1}, {"h", 6}};
    EXPECT_EQ(config_.get(&AppConfig::target_lock_roi_hp), hp);
    // This group was not set beforehand: h is the edit, and the other three come from the
    // defaults.
    EXPECT_EQ(config_.get(&AppConfig::target_lock_roi_shared), Json({{"dx", -125}, {"dy", -22}, {"w", 16}, {"h", 20}}));
    EXPECT_EQ(testing::written_config(config_).target_lock_roi_hp, hp);
}

TEST_F(RoiOffsetDialogTest, ResetsGoBackToTheDefaultsAndCloseSavesNothing) {
    config_.set(&AppConfig::market_price_cell_offset, Json{{"x", 5}, {"y", 6}});
    config_.set(&AppConfig::market_price_roi_tier, Json{{"dx", 1}, {"dy", 1}, {"w", 1}, {"h", 1}});
    testing::forget_config_file(config_);
    const auto& def = market_price_roi_dialog();
    RoiOffsetDialog dialog(def.title, def.groups, config_);
    dialog.show();
    EXPECT_EQ(dialog.spinbox("market_price_cell_offset", "x")->value(), 5);
    // Each group has its own field names; this one is edited as x and y, so asking for dx finds no
    // box.
    EXPECT_EQ(dialog.spinbox("market_price_cell_offset", "dx"), nullptr);

    // Resets a single group, which is why the tier group still shows its stored 1 afterwards.
    dialog.reset_group("market_price_cell_offset");
    EXPECT_EQ(dialog.spinbox("market_price_cell_offset", "x")->value(), 107);
    EXPECT_EQ(dialog.spinbox("market_price_roi_tier", "dx")->value(), 1);
    button(dialog, "Reset All")->click();
    EXPECT_EQ(dialog.spinbox("market_price_roi_tier", "dx")->value(), 79);
    EXPECT_EQ(dialog.spinbox("market_price_roi_tier", "h")->value(), 14);

    button(dialog, "Close")->click();
    EXPECT_FALSE(dialog.isVisible());
    // The resets changed the boxes alone, so the config still holds 5 and 6 after Close.
    EXPECT_EQ(config_.get(&AppConfig::market_price_cell_offset), Json({{"x", 5}, {"y", 6}}));
    EXPECT_FALSE(testing::config_file_written(config_));
}

// The equal sizes together with the contains checks show that neither side has a field the other
// lacks.
TEST(RoiOffsetDialogDefs, EveryGroupEditsAKeyWhoseDefaultHasExactlyItsFields) {
    for (const auto* def : {&target_lock_roi_dialog(), &player_status_roi_dialog(), &market_price_roi_dialog()}) {
        for (const auto& group : def->groups) {
            SCOPED_TRACE(group.key);
            const Json& defaults = config_defaults().at(group.key);
            ASSERT_EQ(defaults.size(), group.fields.size());
            for (const auto& field : group.fields) {
                EXPECT_TRUE(defaults.contains(field)) << field;
                // The range has to include the default, because a spin box would otherwise limit
                // it and show another number.
                const auto [low, high] = RoiOffsetDialog::field_range(field);
                EXPECT_LE(low, defaults.at(field).get<int>());
                EXPECT_GE(high, defaults.at(field).get<int>());
            }
        }
    }
}

}  // namespace
}  // namespace quillane
