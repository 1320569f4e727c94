// The auto-capture conditions dialog offscreen: what a stored list opens with, the two quick
// buttons, the spin boxes' limits, and Save writing both tabs to the file and the bus.
#include "ui/capture/capture_conditions_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTabWidget>

#include "core/config.h"
#include "core/event_bus.h"
#include "core/events.h"
#include "support/modal_driver.h"
#include "support/temp_dir.h"
#include "support/written_config.h"

namespace quillane {
namespace {

using testing::TempDir;
using Types = std::vector<std::string>;

// Gives each test a config backed by a file in its own temporary directory and counts the change
// events on the bus. The members depend on each other in order: path needs dir, and config needs
// path.
class CaptureConditionsDialogTest : public ::testing::Test {
protected:
    CaptureConditionsDialogTest() : path(dir.file("config.json")), config(AppConfig{}, path) {
        bus.subscribe(EVENT_CONFIG_CHANGED, [this] { ++announced; });
    }

    // The result follows the order of the boxes, not of the stored list, so expected lists must be
    // written in box order.
    static std::vector<std::string> ticked(const CaptureConditionsTab& tab) {
        std::vector<std::string> types;
        for (const auto& [type, box] : tab.type_boxes)
            if (box->isChecked()) types.push_back(type);
        return types;
    }
    // Searches one tab's page only, because both tabs have buttons with the same texts. Returns
    // null if no text matches; callers click the result directly, so the text must match exactly.
    static QPushButton* button(const CaptureConditionsTab& tab, const char* text) {
        for (auto* b : tab.page->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    TempDir dir;
    std::string path;
    SharedConfig config;
    EventBus bus;
    int announced = 0;
};

TEST_F(CaptureConditionsDialogTest, StoredListOpensTickedAndSavesUnchangedWithTheOtherTab) {
    // The two tabs get different values, so a save that mixed them up or dropped the hidden tab
    // would show in the file.
    config.update([](AppConfig& c) {
        c.clip_global_types = {"kill", "craft"};
        c.clip_min_ped = 12.5;
        c.clip_hof_only = true;
        c.screenshot_min_ped = 50.0;
        c.screenshot_cooldown_s = 7.5;
        c.screenshot_global_types = {"fish"};
    });
    // The last argument picks the tab shown first; 1 is "Video Clips", as the checks below
    // confirm.
    CaptureConditionsDialog dialog(config, path, bus, 1);
    EXPECT_EQ(dialog.windowTitle(), "Auto-Capture Conditions");
    ASSERT_EQ(dialog.tabs()->count(), 2);
    EXPECT_EQ(dialog.tabs()->tabText(0), "Screenshots");
    EXPECT_EQ(dialog.tabs()->tabText(1), "Video Clips");
    EXPECT_EQ(dialog.tabs()->currentIndex(), 1);
    EXPECT_EQ(ticked(dialog.clip_tab()), (Types{"kill", "craft"}));
    EXPECT_TRUE(dialog.clip_tab().hof_only->isChecked());
    // Spot checks at fixed positions, which tie the labels to the order of the boxes; reordering
    // the types breaks them.
    EXPECT_EQ(dialog.clip_tab().type_boxes[5].second->text(), "Rare Item");
    EXPECT_EQ(dialog.clip_tab().type_boxes[9].second->text(), "PvP");

    dialog.save();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // One save covers both tabs and sends a single event.
    EXPECT_EQ(announced, 1);
    // The file holds both tabs: the shown one unchanged and the other as it was.
    const AppConfig saved = testing::written_config(config);
    EXPECT_EQ(saved.clip_global_types, (Types{"kill", "craft"}));
    EXPECT_DOUBLE_EQ(saved.clip_min_ped, 12.5);
    EXPECT_TRUE(saved.clip_hof_only);
    EXPECT_EQ(saved.screenshot_global_types, (Types{"fish"}));
    EXPECT_DOUBLE_EQ(saved.screenshot_min_ped, 50.0);
    EXPECT_DOUBLE_EQ(saved.screenshot_cooldown_s, 7.5);
}

TEST_F(CaptureConditionsDialogTest, SelectAllAndSelectNoneBothStoreEveryType) {
    for (const char* which : {"Select All", "Select None"}) {
        // Both lists are filled again for each button, so an empty list in the file must come from
        // this save and not from the round before.
        config.update([](AppConfig& c) {
            c.screenshot_global_types = {"deposit"};
            c.clip_global_types = {"tier", "pvp"};
        });
        CaptureConditionsDialog dialog(config, path, bus, 0);
        button(dialog.screenshot_tab(), which)->click();
        button(dialog.clip_tab(), which)->click();
        // The buttons do differ in the boxes, all ticked against none, and this is checked before
        // saving. After the save both end as an empty list, which stands for every type.
        const std::size_t expected = std::string(which) == "Select All" ? CAPTURE_TYPE_LABELS.size() : 0;
        EXPECT_EQ(ticked(dialog.clip_tab()).size(), expected) << which;
        dialog.save();
        const AppConfig saved = testing::written_config(config);
        EXPECT_TRUE(saved.screenshot_global_types.empty()) << which;
        EXPECT_TRUE(saved.clip_global_types.empty()) << which;
    }
    // An empty stored list opens with every box ticked.
    CaptureConditionsDialog dialog(config, path, bus, 0);
    EXPECT_EQ(ticked(dialog.screenshot_tab()).size(), CAPTURE_TYPE_LABELS.size());
}

TEST_F(CaptureConditionsDialogTest, SpinBoxesCapAndKeepTheirDecimals) {
    // Three values lie outside what the boxes can hold, by size or by decimals, and none is
    // refused: 250000 opens as 100000, 999 as 300 and 1.234 as 1.23.
    config.update([](AppConfig& c) {
        c.screenshot_min_ped = 250000.0;
        c.screenshot_cooldown_s = 999.0;
        c.clip_min_ped = 1.234;
        c.clip_cooldown_s = 2.26;
    });
    CaptureConditionsDialog dialog(config, path, bus, 0);
    EXPECT_DOUBLE_EQ(dialog.screenshot_tab().min_ped->value(), 100000.0);
    EXPECT_DOUBLE_EQ(dialog.screenshot_tab().cooldown->value(), 300.0);
    dialog.clip_tab().cooldown->setValue(301.0);
    EXPECT_DOUBLE_EQ(dialog.clip_tab().cooldown->value(), 300.0);
    dialog.screenshot_tab().min_ped->setValue(1e6);
    EXPECT_DOUBLE_EQ(dialog.screenshot_tab().min_ped->value(), 100000.0);
    // Replaces the capped 300 from above, so the save shows the rounding to one decimal: 2.26
    // becomes 2.3.
    dialog.clip_tab().cooldown->setValue(2.26);
    dialog.save();
    const AppConfig saved = testing::written_config(config);
    // This box was not touched after opening. Saving writes what the box shows, so a stored 1.234
    // turns into 1.23 just by opening and saving; the screenshot cooldown goes from 999 to 300 the
    // same way.
    EXPECT_DOUBLE_EQ(saved.clip_min_ped, 1.23);
    EXPECT_DOUBLE_EQ(saved.clip_cooldown_s, 2.3);
    EXPECT_DOUBLE_EQ(saved.screenshot_cooldown_s, 300.0);
}

TEST_F(CaptureConditionsDialogTest, CancelFromTheOpeningFunctionWritesNothing) {
    config.set(&AppConfig::clip_global_types, Types{"kill"});
    testing::when_modal<CaptureConditionsDialog>([](CaptureConditionsDialog* dialog) {
        EXPECT_EQ(dialog->tabs()->currentIndex(), 1);
        // Unticks the boxes first, so that there is a change for Cancel to throw away.
        button(dialog->clip_tab(), "Select None")->click();
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Cancel") b->click();
    });
    EXPECT_EQ(open_capture_conditions_dialog(config, path, bus, 1, nullptr), QDialog::Rejected);
    // Had the change been saved, the list would be empty now, since "Select None" stores an empty
    // list.
    EXPECT_EQ(config.get(&AppConfig::clip_global_types), Types{"kill"});
    EXPECT_EQ(announced, 0);
}

}  // namespace
}  // namespace quillane
