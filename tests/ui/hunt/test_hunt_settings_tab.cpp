// The hunt page's Settings tab: the number fields with their units, written to the file at once,
// and the loot blacklist editors.
#include <fstream>
#include <sstream>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "hunt_page_fixture.h"
#include "support/modal_driver.h"
#include "ui/hunt/hunt_config_dialog.h"
#include "ui/hunt/hunt_settings_tab.h"

namespace quillane {
namespace {

using namespace testing;

Json file_json(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

class SettingsTest : public HuntPageTest {
protected:
    HuntSettingsTab* tab() { return page->settings_tab(); }
    // The file once the record has written every change so far.
    Json written_json() {
        EXPECT_TRUE(config.flush());
        return file_json(config.path());
    }
    void rebuild_with(const AppConfig& values) {
        page.reset();
        config.update([&](AppConfig& c) { c = values; });
        page = make_page(&resolver);
    }
};

TEST_F(SettingsTest, FieldsShowTheirUnitsAndWriteTheFileAtOnce) {
    AppConfig values;
    values.hunt_split_mob_threshold = 99;  // above the range: shown as 50, kept until changed
    rebuild_with(values);
    EXPECT_EQ(config.snapshot(), values);  // building changes nothing
    EXPECT_EQ(tab()->timeout_field()->value(), 60);
    EXPECT_EQ(tab()->timeout_field()->suffix(), " min");
    EXPECT_EQ(tab()->close_timeout_field()->value(), 180);  // 180,000 ms shows as it is
    EXPECT_EQ(tab()->close_timeout_field()->maximum(), 600);
    EXPECT_EQ(tab()->attribution_field()->value(), 3);
    EXPECT_EQ(tab()->mob_threshold_field()->value(), 50);
    EXPECT_EQ(config.get(&AppConfig::hunt_split_mob_threshold), 99);

    tab()->timeout_field()->setValue(90);
    EXPECT_EQ(config.get(&AppConfig::session_auto_timeout_ms), 5'400'000);
    EXPECT_EQ(written_json()["session_auto_timeout_ms"], 5'400'000);
    tab()->close_timeout_field()->setValue(45);
    EXPECT_EQ(written_json()["encounter_close_timeout_ms"], 45'000);
    tab()->location_kills_field()->setValue(7);
    EXPECT_EQ(written_json()["hunt_split_min_remote_kills"], 7);
    EXPECT_EQ(written_json()["hunt_split_mob_threshold"], 99);
    EXPECT_EQ(tab()->mob_threshold_field()->toolTip(),
              "Number of consecutive kills of a new mob type before a hunt split.\n"
              "Mixed spawns (multiple mobs interleaving) never trigger splits.");
}

TEST_F(SettingsTest, TheBlacklistEditorsSaveTrimmedLinesPerMob) {
    AppConfig values;
    values.loot_blacklist = {"Shrapnel"};
    values.loot_blacklist_per_mob = {{"atrox", {"Animal Hide", "Oil"}}, {"merp", {"Bone"}}};
    rebuild_with(values);
    EXPECT_EQ(tab()->global_editor()->toPlainText(), "Shrapnel");
    EXPECT_EQ(tab()->mob_box()->count(), 2);
    EXPECT_EQ(tab()->mob_box()->currentText(), "");
    EXPECT_EQ(tab()->mob_editor()->toPlainText(), "");

    tab()->mob_box()->setEditText("Atrox");
    EXPECT_EQ(tab()->mob_editor()->toPlainText(), "Animal Hide\nOil");
    int published = 0;
    bool null_payload = false;
    bus.subscribe(EVENT_LOOT_BLACKLIST_CHANGED.name, [&](const Payload& payload) {
        ++published;
        null_payload = !payload.has_value();
    });
    tab()->global_editor()->setPlainText("  Shrapnel \n\n   \nUniversal Ammo");
    tab()->mob_editor()->setPlainText("Animal Hide\n  Tooth  ");
    tab()->save_button()->click();
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(null_payload);
    const Json saved = written_json();
    EXPECT_EQ(saved["loot_blacklist"], Json::array({"Shrapnel", "Universal Ammo"}));
    EXPECT_EQ(saved["loot_blacklist_per_mob"]["atrox"], Json::array({"Animal Hide", "Tooth"}));

    // An empty per-mob editor removes the mob's list; the box keeps the entry.
    tab()->mob_box()->setEditText("merp");
    tab()->mob_editor()->setPlainText("  ");
    tab()->save_button()->click();
    EXPECT_FALSE(config.get(&AppConfig::loot_blacklist_per_mob).contains("merp"));
    EXPECT_EQ(tab()->mob_box()->findText("merp"), 1);

    // A mob without a list clears the editor, also of lines typed before the name.
    tab()->mob_box()->setEditText("feff");
    tab()->mob_editor()->setPlainText("typed");
    tab()->mob_box()->setEditText("feffoid");
    EXPECT_EQ(tab()->mob_editor()->toPlainText(), "");
    // A new mob saved here joins the box.
    tab()->mob_editor()->setPlainText("Wool");
    tab()->save_button()->click();
    EXPECT_GE(tab()->mob_box()->findText("feffoid"), 0);
}

TEST_F(SettingsTest, EntriesAddedFromTheDashboardSurviveASave) {
    // The dashboard appends and announces while the tab is built.
    config.update([](AppConfig& c) { c.loot_blacklist.push_back("Dung"); });
    bus.publish(EVENT_LOOT_BLACKLIST_CHANGED, LootBlacklistChange{});
    EXPECT_EQ(tab()->global_editor()->toPlainText(), "Dung");

    // While the user edits, an addition elsewhere is kept at the save.
    tab()->global_editor()->setPlainText("Dung\nHide");
    tab()->global_editor()->document()->setModified(true);
    config.update([](AppConfig& c) {
        c.loot_blacklist.push_back("Wool");
        c.loot_blacklist_per_mob["atrox"] = {"Tooth"};
    });
    bus.publish(EVENT_LOOT_BLACKLIST_CHANGED, LootBlacklistChange{"Atrox"});
    EXPECT_EQ(tab()->global_editor()->toPlainText(), "Dung\nHide");
    tab()->save_button()->click();
    EXPECT_EQ(config.get(&AppConfig::loot_blacklist), (std::vector<std::string>{"Dung", "Hide", "Wool"}));
    EXPECT_EQ(config.get(&AppConfig::loot_blacklist_per_mob).at("atrox"), std::vector<std::string>{"Tooth"});
    // What the user removed stays removed.
    tab()->global_editor()->setPlainText("Hide");
    tab()->save_button()->click();
    EXPECT_EQ(config.get(&AppConfig::loot_blacklist), std::vector<std::string>{"Hide"});
}

TEST_F(SettingsTest, TheConfigurationButtonOpensTheDialog) {
    ASSERT_TRUE(tab()->configuration_button());
    bool opened = false;
    when_modal<HuntConfigDialog>([&](HuntConfigDialog* dialog) {
        opened = dialog->windowTitle() == "Hunt Configuration";
        dialog->close_button()->click();
    });
    tab()->configuration_button()->click();
    EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace quillane
