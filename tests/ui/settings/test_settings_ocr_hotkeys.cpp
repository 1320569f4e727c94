/*
 * Drives the OCR, dashboard, overlay and hotkey sections of the settings page through their real
 * widgets and checks what reaches the stored configuration. A test seeds config or the fixture's
 * answers, builds the page with make_page(), finds a control through binding(key), changes it and
 * reads the result with saved(). Seeding comes before make_page() where the control's starting
 * state matters. save_now() stores at once, while wait_for_save() lets the page's own save timer
 * do it.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include "settings_fixture.h"
#include "ui/settings/dashboard_ocr_sections.h"
#include "ui/settings/overlay_hotkeys_sections.h"
#include "ui/settings/setting_binding.h"
#include "ui/widgets/hotkey_input.h"

namespace quillane::testing {
namespace {

// Uses isHidden() because isVisible() is false for every box while the page itself has not been
// shown, as in most of these tests.
QStringList visible_sections(const SettingsPage& page) {
    QStringList titles;
    for (QGroupBox* box : page.sections())
        if (!box->isHidden()) titles << box->title();
    return titles;
}

// The caption must match exactly. Callers use the result without a null check, so a box renamed in
// the grid needs its caption changed here too.
QCheckBox* grid_box(SettingBinding* binding, const QString& text) {
    for (QCheckBox* box : binding->control()->findChildren<QCheckBox*>())
        if (box->text() == text) return box;
    return nullptr;
}

// Build 19045 asks, build 22621 and an unknown build do not. Answering yes to the question turns
// the choice into "bitblt", both in the file and in the combo box; answering no keeps "wgc".
TEST_F(SettingsTest, ChoosingWgcWarnsOnlyOnOlderWindows) {
    const struct {
        std::optional<int> build;
        bool switch_answer;
        bool warned;
        const char* saved;
    } cases[] = {
        {19045, true, true, "bitblt"},
        {19045, false, true, "wgc"},
        {22621, true, false, "wgc"},
        {std::nullopt, true, false, "wgc"},
    };
    for (const auto& c : cases) {
        windows_build = c.build;
        switch_to_bitblt = c.switch_answer;
        questions.clear();
        SettingsPage& settings = make_page();
        auto* combo = qobject_cast<QComboBox*>(settings.binding("ocr_capture_backend")->control());
        // The entry is picked by its stored value, not its caption. The question is asked and
        // answered inside this call, so the count can be checked right after it.
        combo->setCurrentIndex(combo->findData("wgc"));
        EXPECT_EQ(questions.size(), c.warned ? 1u : 0u) << c.saved;
        settings.save_now();
        EXPECT_EQ(saved().ocr_capture_backend, c.saved);
        EXPECT_EQ(combo->currentData().toString(), c.saved);
    }
}

TEST_F(SettingsTest, DashboardFiltersSaveInTableOrderAndTrimmedLines) {
    // Seeded out of table order on purpose of the check below: adding "tier" and removing "craft"
    // must give kill, tier, pvp, which is neither the seeded order nor the order of the clicks.
    config.set(&AppConfig::dashboard_globals_blocked_types, std::vector<std::string>{"pvp", "craft", "kill"});
    SettingsPage& settings = make_page();
    SettingBinding* types = settings.binding("dashboard_globals_blocked_types");
    EXPECT_TRUE(grid_box(types, "PvP")->isChecked());
    EXPECT_TRUE(grid_box(types, "Hunt")->isChecked());
    EXPECT_FALSE(grid_box(types, "Mining")->isChecked());
    grid_box(types, "Tier Record")->setChecked(true);
    grid_box(types, "Crafting")->setChecked(false);
    // Five lines become two entries: the ends are trimmed, lines of nothing but white space are
    // dropped, and the space inside "Alice Smith" stays.
    qobject_cast<QPlainTextEdit*>(settings.binding("dashboard_trade_blocklist")->control())
        ->setPlainText("  Bob \n\n\t\n Alice Smith\n");
    auto* minimum = qobject_cast<QDoubleSpinBox*>(settings.binding("dashboard_globals_min_value")->control());
    // Going through 25.0 makes the step to 0.0 a real change whatever the box started with.
    minimum->setValue(25.0);
    minimum->setValue(0.0);
    EXPECT_EQ(minimum->text(), "Show all");
    settings.save_now();
    const AppConfig stored = saved();
    EXPECT_EQ(stored.dashboard_globals_blocked_types, (std::vector<std::string>{"kill", "tier", "pvp"}));
    EXPECT_EQ(stored.dashboard_trade_blocklist, (std::vector<std::string>{"Bob", "Alice Smith"}));
    EXPECT_DOUBLE_EQ(stored.dashboard_globals_min_value, 0.0);
}

TEST_F(SettingsTest, ValuesOutsideTheControlsStayUntilChangedAndTheResetIsOneSave) {
    // 0.3 and 1.2 lie outside the range of the controls, which show 0.5 and 1.0, and "dx" has no
    // entry, so the combo box falls back to Auto.
    config.update([](AppConfig& c) {
        c.target_lock_match_threshold = 0.3;
        c.player_status_match_threshold = 1.2;
        c.ocr_capture_backend = "dx";
    });
    SettingsPage& settings = make_page();
    EXPECT_DOUBLE_EQ(settings.binding("target_lock_match_threshold")->value().toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(settings.binding("player_status_match_threshold")->value().toDouble(), 1.0);
    EXPECT_EQ(qobject_cast<QComboBox*>(settings.binding("ocr_capture_backend")->control())->currentText(),
              "Auto (recommended)");
    // Changes an unrelated row so that there is something to save. The three rows above were never
    // touched, so their stored values must not be replaced by what the controls show.
    qobject_cast<QCheckBox*>(settings.binding("hdr_compatibility_mode")->control())->setChecked(true);
    settings.save_now();
    EXPECT_DOUBLE_EQ(saved().target_lock_match_threshold, 0.3);
    EXPECT_DOUBLE_EQ(saved().player_status_match_threshold, 1.2);
    EXPECT_EQ(saved().ocr_capture_backend, "dx");

    int writes = 0;
    QObject::connect(&settings, &SettingsPage::saved, [&writes] { ++writes; });
    // The reset changes several rows, yet the save timer must merge them into one write.
    settings.ocr()->reset_button()->click();
    wait_for_save();
    EXPECT_EQ(writes, 1);
    EXPECT_DOUBLE_EQ(saved().target_lock_match_threshold, 0.9);
    EXPECT_DOUBLE_EQ(saved().player_status_match_threshold, 0.9);
    EXPECT_EQ(saved().market_price_text_threshold, 80);
    // With every threshold at its default already, the reset still schedules its one save.
    settings.ocr()->reset_button()->click();
    EXPECT_TRUE(settings.save_timer()->isActive());
}

TEST_F(SettingsTest, TheScannerBoxIsTheScanLoopsSwitchAndTheOptInFollowsTheSkillsPage) {
    SettingsPage& settings = make_page();
    qobject_cast<QCheckBox*>(settings.binding("ocr_auto_scan_enabled")->control())->setChecked(false);
    settings.save_now();
    EXPECT_FALSE(saved().ocr_auto_scan_enabled);
    EXPECT_TRUE(saved().overlay_enabled);  // the overlay manager's focus polling is not this box's

    // The skills page's opt-in sets the key meanwhile; showing the page shows it, and a later save
    // of another row keeps it.
    config.set(&AppConfig::skill_data_opted_in, true);
    settings.show();
    EXPECT_TRUE(qobject_cast<QCheckBox*>(settings.binding("skill_data_opted_in")->control())->isChecked());
    // Taking over a value from the configuration must not count as an edit.
    EXPECT_FALSE(settings.binding("skill_data_opted_in")->changed());
    qobject_cast<QCheckBox*>(settings.binding("hdr_compatibility_mode")->control())->setChecked(true);
    settings.save_now();
    EXPECT_TRUE(saved().skill_data_opted_in);
    settings.ocr()->scan_roi_button()->click();
    settings.ocr()->roi_button(2)->click();
    EXPECT_EQ(opened, (std::vector<std::string>{"scan_roi", "roi_2"}));
}

TEST_F(SettingsTest, OpacityShowsItsPercentAndStopsAtTwenty) {
    // In floating point 0.29 * 100 is slightly below 29, so cutting off the fraction instead of
    // rounding would show 28%.
    config.set(&AppConfig::overlay_opacity, 0.29);
    SettingsPage& settings = make_page();
    auto* slider = qobject_cast<QSlider*>(settings.binding("overlay_opacity")->control());
    EXPECT_EQ(slider->value(), 29);
    EXPECT_EQ(settings.overlay()->opacity_label()->text(), "29%");
    qobject_cast<QCheckBox*>(settings.binding("auto_pin_detail_overlay")->control())->setChecked(true);
    settings.save_now();
    EXPECT_DOUBLE_EQ(saved().overlay_opacity, 0.29);
    // The slider clamps 0 to its minimum of 20, and that is what gets stored, as 0.2.
    slider->setValue(0);  // below the range
    EXPECT_EQ(slider->value(), 20);
    EXPECT_EQ(settings.overlay()->opacity_label()->text(), "20%");
    settings.save_now();
    EXPECT_DOUBLE_EQ(saved().overlay_opacity, 0.2);
}

TEST_F(SettingsTest, HotkeyRowsResetClearAndFollowTheMasterSwitch) {
    for (bool dev : {false, true}) {
        dev_build = dev;
        config.update([](AppConfig& c) {
            c.hotkey_search = "alt+s";
            c.hotkey_radar_recalibrate = "end";
        });
        SettingsPage& settings = make_page();
        HotkeysSection* hotkeys = settings.hotkeys();
        ASSERT_EQ(hotkeys->recorders().size(), dev ? 10u : 9u);
        // The recalibrate row exists only in a dev build. Without a row the reset leaves its key
        // alone, so "end" survives there, while the dev build gets "home".
        EXPECT_EQ(settings.binding("hotkey_radar_recalibrate") != nullptr, dev);
        int writes = 0;
        QObject::connect(&settings, &SettingsPage::saved, [&writes] { ++writes; });
        hotkeys->reset_button()->click();
        wait_for_save();
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(saved().hotkey_search, "ctrl+f");
        EXPECT_EQ(saved().hotkey_radar_recalibrate, dev ? "home" : "end");
        // Destroys the page while writes, which the connected lambda refers to, still exists. The
        // next pass then builds a page for its own dev_build.
        page.reset();
    }

    SettingsPage& settings = make_page();
    HotkeysSection* hotkeys = settings.hotkeys();
    qobject_cast<QCheckBox*>(settings.binding("hotkeys_enabled")->control())->setChecked(false);
    for (HotkeyInput* recorder : hotkeys->recorders()) EXPECT_FALSE(recorder->isEnabled());
    for (QPushButton* clear : hotkeys->clear_buttons()) EXPECT_TRUE(clear->isEnabled());
    EXPECT_TRUE(hotkeys->reset_button()->isEnabled());
    auto* screenshot = qobject_cast<HotkeyInput*>(settings.binding("hotkey_screenshot")->control());
    // Clear buttons stand in the same order as the recorders, so the recorder's position finds its
    // button.
    const auto index =
        std::find(hotkeys->recorders().begin(), hotkeys->recorders().end(), screenshot) - hotkeys->recorders().begin();
    hotkeys->clear_buttons()[static_cast<std::size_t>(index)]->click();
    EXPECT_EQ(screenshot->text(), "(not set)");
    settings.save_now();
    EXPECT_EQ(saved().hotkey_screenshot, "");
    EXPECT_FALSE(saved().hotkeys_enabled);

    // Built with the switch off, the recorders start greyed out.
    page.reset();
    SettingsPage& rebuilt = make_page();
    EXPECT_FALSE(rebuilt.hotkeys()->recorders().front()->isEnabled());
}

TEST_F(SettingsTest, TheMainWindowsJumpsFindTheirSections) {
    SettingsPage& settings = make_page();
    settings.set_search("Dashboard");
    // Called directly so that the test need not wait for the search timer.
    settings.apply_search_filter();
    EXPECT_EQ(visible_sections(settings), QStringList{"Dashboard"});
    settings.set_search("Video");
    settings.apply_search_filter();
    EXPECT_TRUE(visible_sections(settings).contains("Hotkeys"));  // the save-clip recorder's tooltip
    EXPECT_FALSE(visible_sections(settings).contains("Dashboard"));
}

}  // namespace
}  // namespace quillane::testing
