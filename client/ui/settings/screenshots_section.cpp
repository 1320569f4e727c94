/*
 * Builds the settings group for screenshots from row descriptions, each tied to one AppConfig
 * field. A temporary SectionLayout turns the rows into controls and places them in one group box,
 * while the bindings made through the context carry the values. The two dialog buttons and the
 * folder picker have handlers of their own, which reach the services through the stored context
 * when clicked.
 */
#include "ui/settings/screenshots_section.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "core/config.h"
#include "ui/settings/setting_binding.h"
#include "ui/settings/settings_services.h"

namespace quillane {

// The context is kept by reference and used again on each click, so it must outlive this object.
ScreenshotsSection::ScreenshotsSection(SettingsContext& context, QWidget* parent) : QObject(parent), context_(context) {
    SettingsDialogs& dialogs = context.services.dialogs;
    SectionLayout section(context, "Screenshots", parent);
    box_ = section.box();
    section.add(check_row(QUILLANE_SETTING(screenshot_enabled), "Enable screenshot capture"));
    conditions_ = small_button("Conditions...", box_);
    conditions_->setToolTip("Configure which globals trigger auto-capture");
    // The click handler calls capture_conditions without testing it, so the button is disabled
    // when that dialog is absent. The test runs once, at construction.
    conditions_->setEnabled(static_cast<bool>(dialogs.capture_conditions));
    section.add_with(check_row(QUILLANE_SETTING(screenshot_auto_on_global), "Auto-capture on own global"), conditions_);
    connect(conditions_, &QPushButton::clicked, this,
            [this] { context_.services.dialogs.capture_conditions(0, context_.page); });
    section.add(check_row(QUILLANE_SETTING(screenshot_sound_enabled), "Play sound on capture"));
    section.add(check_row(QUILLANE_SETTING(screenshot_daily_subfolder), "Organize in daily subfolders"));
    // A size that is not one of the four shows as 100 % and stays stored until changed.
    section.add(int_choice_row(QUILLANE_SETTING(screenshot_size_pct),
                               "Screenshot size:", {{"100%", 100}, {"75%", 75}, {"50%", 50}, {"25%", 25}}));
    section.add(real_spin_row(QUILLANE_SETTING(screenshot_delay_s), "Delay after global (s):", 0.0, 5.0, 0.1, 4));
    QPushButton* browse = nullptr;
    // add() fills browse while it builds the row, so the connect below has to come after it.
    SettingBinding* folder = section.add(
        path_row(QUILLANE_SETTING(screenshot_directory), "Save directory:", "~/Pictures/Quillane Screenshots"),
        &browse);
    connect(browse, &QPushButton::clicked, this, [this, folder] {
        const QString chosen = context_.services.prompts.open_directory(context_.page, "Select Screenshot Directory",
                                                                        folder->value().toString());
        // An empty answer keeps the current folder. set_value marks the row as changed, which
        // show_value would not do, so the choice is saved.
        if (!chosen.isEmpty()) folder->set_value(chosen);
    });
    section.add(text_row(QUILLANE_SETTING(character_name), "Character name:", "Auto-detected when logged in",
                         "Your Entropia Universe character name.\nUsed to detect your own globals. Auto-detected from "
                         "your Quillane account."));
    blur_ = new QPushButton("Configure Blur Regions...", box_);
    blur_->setToolTip(
        "Draw rectangles on a live game preview to define areas\nthat will be blurred in both screenshots and video "
        "clips.");
    blur_->setEnabled(static_cast<bool>(dialogs.blur_regions));
    QHBoxLayout* line = section.add_line();
    line->addWidget(blur_);
    line->addStretch(1);
    connect(blur_, &QPushButton::clicked, this, [this] { context_.services.dialogs.blur_regions(context_.page); });
}

}  // namespace quillane
