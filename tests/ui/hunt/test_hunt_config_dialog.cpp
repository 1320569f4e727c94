// The hunt configuration dialog: loadouts from the loadout cache and the tool cost filter.
#include <fstream>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "hunt_page_fixture.h"
#include "support/log_capture.h"
#include "support/store_fixture.h"
#include "support/written_config.h"
#include "ui/hunt/hunt_config_dialog.h"

namespace quillane {
namespace {

using namespace testing;

// Drives HuntConfigDialog through its widgets and checks what reaches the screen, the config and
// the event bus. open() writes the loadout file, builds the dialog on the fixture's config and
// bus, and then counts announced filter changes in filter_events. The dialog reads the file while
// it is built, so config and file have to be set up before. Picking a loadout stays inside the
// dialog, whereas an edit of the tool list is stored and announced at once.
class ConfigDialogTest : public HuntPageTest {
protected:
    std::unique_ptr<HuntConfigDialog> open(const std::string& loadouts_text = "") {
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the dialog reads it. With empty text the file is left as it is.
        if (!loadouts_text.empty()) std::ofstream(loadouts) << loadouts_text;
        auto dialog = std::make_unique<HuntConfigDialog>(config, config.path(), &db, bus, loadouts);
        // Each open() subscribes once more, so in a test that opens two dialogs one event would
        // count twice.
        bus.subscribe(EVENT_TOOL_COST_FILTER_CHANGED, [this] { ++filter_events; });
        return dialog;
    }
    std::string loadouts = dir.file("loadouts.json");
    int filter_events = 0;
};

// Covers the gaps a loadout can have: an empty weapon name, enhancers at 0, an armor with Name but
// no SetName, and an entry without a name of its own.
const char* LOADOUTS = R"([
  {"Id": "a", "Name": "Plain", "Gear": {"Weapon": {"Name": "", "Enhancers": {"Damage": 0}}}},
  {"Id": "b", "Name": "Hunter", "Gear": {"Weapon": {"Name": "Opalo", "Enhancers": {"Damage": 3, "Economy": 0, "Range": 1}},
                                         "Healing": {"Name": "Vivo T1"}, "Armor": {"Name": "Ghost"}}},
  {"Id": "c", "Gear": {"Weapon": {"Name": "Sollomate"}, "Armor": {"SetName": "Ghost Set"}}}
])";

TEST_F(ConfigDialogTest, LoadoutsAreListedWithTheirGear) {
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>("b"));
    // Clears the trace of the set() above, so that the check at the end concerns the dialog alone.
    testing::forget_config_file(config);
    auto dialog = open(LOADOUTS);
    QStringList tabs;
    for (int i = 0; i < dialog->tabs()->count(); ++i) tabs << dialog->tabs()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Loadout", "Enhancers", "Tools", "Exclusions"}));
    ASSERT_EQ(dialog->loadout_box()->count(), 3);
    EXPECT_EQ(dialog->loadout_box()->itemText(0), "Plain");  // no weapon name: the name alone
    EXPECT_EQ(dialog->loadout_box()->itemText(1), QString::fromUtf8("Hunter — Opalo"));
    EXPECT_EQ(dialog->loadout_box()->itemText(2), QString::fromUtf8("Loadout 3 — Sollomate"));
    EXPECT_EQ(dialog->loadout_box()->currentIndex(), 1);
    // The armor reads None because the summary takes SetName and b has Name instead; Economy is
    // left out as its count is 0.
    EXPECT_EQ(dialog->loadout_summary()->text(),
              "Weapon: Opalo\nHealing: Vivo T1\nArmor: None\nWeapon Enhancers: Damage: 3, Range: 1");
    dialog->loadout_box()->setCurrentIndex(0);
    EXPECT_EQ(dialog->loadout_summary()->text(), "Weapon: None\nHealing: None\nArmor: None\nWeapon Enhancers: None");
    dialog->loadout_box()->setCurrentIndex(2);
    EXPECT_EQ(dialog->loadout_summary()->text(),
              "Weapon: Sollomate\nHealing: None\nArmor: Ghost Set\nWeapon Enhancers: None");
    // Choosing changes nothing outside the dialog.
    EXPECT_EQ(config.get(&AppConfig::active_loadout_id), std::optional<std::string>("b"));
    EXPECT_FALSE(testing::config_file_written(config));
}

TEST_F(ConfigDialogTest, AMalformedEntryKeepsTheEarlierOnes) {
    config.set(&AppConfig::active_loadout_id, std::optional<std::string>("z"));
    LogCapture logs;
    // Reading stops at 42, which is no object: First is already listed and stays, while After is
    // not reached, although it is the active loadout.
    auto dialog = open(R"([{"Id": "x", "Name": "First"}, 42, {"Id": "z", "Name": "After"}])");
    ASSERT_EQ(dialog->loadout_box()->count(), 1);
    EXPECT_EQ(dialog->loadout_box()->itemText(0), "First");
    EXPECT_TRUE(logs.contains("Failed to load loadouts:"));

    auto missing = std::make_unique<HuntConfigDialog>(config, config.path(), &db, bus, dir.file("none.json"));
    EXPECT_EQ(missing->loadout_box()->count(), 0);
    EXPECT_EQ(missing->loadout_summary()->text(), "Select a loadout to see details.");
    auto broken = open("{not json");
    EXPECT_EQ(broken->loadout_box()->count(), 0);
}

TEST_F(ConfigDialogTest, TheExclusionListIsStoredAndAnnouncedAtEveryChange) {
    config.set(&AppConfig::tool_cost_filter_list, std::vector<std::string>{"Vivo T1"});
    testing::forget_config_file(config);
    auto dialog = open();
    EXPECT_EQ(dialog->mode_box()->currentText(), "Blacklist (exclude listed)");
    EXPECT_EQ(dialog->tool_list()->count(), 1);

    // Blanks are trimmed first, and a name with nothing left is neither stored nor announced.
    dialog->tool_field()->setText("   ");
    dialog->add_button()->click();
    EXPECT_EQ(filter_events, 0);
    EXPECT_FALSE(testing::config_file_written(config));

    // Trimmed to Opalo, then added a second time: duplicates are kept, so both clicks count and
    // the list grows to three.
    dialog->tool_field()->setText(" Opalo ");
    dialog->add_button()->click();
    dialog->tool_field()->setText("Opalo");
    dialog->add_button()->click();
    EXPECT_EQ(filter_events, 2);
    EXPECT_EQ(config.get(&AppConfig::tool_cost_filter_list), (std::vector<std::string>{"Vivo T1", "Opalo", "Opalo"}));
    EXPECT_TRUE(dialog->tool_field()->text().isEmpty());

    // A change of mode alone is stored and announced.
    dialog->mode_box()->setCurrentIndex(1);
    EXPECT_EQ(filter_events, 3);
    EXPECT_EQ(config.get(&AppConfig::tool_cost_filter_mode), "whitelist");

    dialog->remove_button()->click();  // no current entry
    EXPECT_EQ(filter_events, 3);
    dialog->tool_list()->setCurrentRow(0);
    dialog->remove_button()->click();
    EXPECT_EQ(filter_events, 4);
    EXPECT_EQ(config.get(&AppConfig::tool_cost_filter_list), (std::vector<std::string>{"Opalo", "Opalo"}));
}

TEST_F(ConfigDialogTest, AStoredModeOtherThanWhitelistShowsBlacklist) {
    // Of these texts just whitelist selects index 1; an unknown or empty one falls back to index
    // 0.
    for (const auto& [stored, shown] :
         std::vector<std::pair<std::string, int>>{{"whitelist", 1}, {"blacklist", 0}, {"allowlist", 0}, {"", 0}}) {
        config.set(&AppConfig::tool_cost_filter_mode, stored);
        EXPECT_EQ(open()->mode_box()->currentIndex(), shown) << stored;
    }
    // Showing the fallback must not pass for a choice of the user, which would be announced.
    EXPECT_EQ(filter_events, 0);
}

TEST_F(ConfigDialogTest, TheTabsThatStoreNothingShowTheirControlsDisabled) {
    auto dialog = open();
    // Enhancers and Tools, by the tab order checked in the first test.
    for (int tab : {1, 2}) {
        QWidget* page_widget = dialog->tabs()->widget(tab);
        // findChildren() searches the whole tree below the page, so nested controls are covered;
        // isEnabled() is also false when a parent is disabled.
        for (QWidget* control : page_widget->findChildren<QWidget*>())
            if (qobject_cast<QSpinBox*>(control) || qobject_cast<QPushButton*>(control) ||
                qobject_cast<QListWidget*>(control)) {
                EXPECT_FALSE(control->isEnabled()) << tab;
            }
        bool noted = false;
        for (QLabel* label : page_widget->findChildren<QLabel*>()) noted |= label->text().startsWith("Not stored yet");
        EXPECT_TRUE(noted) << tab;
    }
    EXPECT_GE(dialog->minimumWidth(), 500);
    EXPECT_GE(dialog->minimumHeight(), 450);
}

}  // namespace
}  // namespace quillane
