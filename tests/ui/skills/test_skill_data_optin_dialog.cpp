// The skill-data opt-in dialog offscreen: its texts and choices, the three ways it closes, and the
// page's exchange from the bridged prompt to the published answer.
#include "ui/skills/skill_data_optin_dialog.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "core/event_bus.h"
#include "core/json.h"
#include "ocr/scanner/skill_records.h"
#include "skills/skill_events.h"
#include "ui/shell/app_signals.h"

namespace quillane {
namespace {

// Finds a label by its object name. A missing label gives an empty string, so the comparison fails
// with a readable message instead of a crash.
QString label_text(const SkillDataOptinDialog& dialog, const char* name) {
    auto* label = dialog.findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

TEST(SkillDataOptinDialog, ShowsTheQuestionWithTheScanDataCurrentChosen) {
    SkillDataOptinDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Contribute Skill Data");
    EXPECT_EQ(dialog.minimumWidth(), 480);
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(label_text(dialog, "skill_data_heading"), "Contribute Skill Data");
    const QString intro = label_text(dialog, "skill_data_intro");
    // Checks passages and not the whole text, so the wording between them may change. fromUtf8 is
    // needed for the bullets and the dash, which lie outside ASCII.
    for (const char* part : {"Your recent skill scan was successful.",
                             "What is shared:", "\u2022 Your current skill point values from the scan",
                             "\u2022 Skill gain events from your chat.log (amounts and timestamps)",
                             "Your identity is not stored \u2014 only a one-way hash"})
        EXPECT_TRUE(intro.contains(QString::fromUtf8(part))) << part;
    EXPECT_EQ(label_text(dialog, "skill_data_note"), "You can opt out at any time in Settings.");
    EXPECT_EQ(label_text(dialog, "skill_data_question"),
              "Have your skills changed since you opened the skill window and started scanning?");
    EXPECT_EQ(dialog.current_choice()->text(), "No, the scan data is current");
    EXPECT_EQ(dialog.changed_choice()->text(), "Yes, I may have gained skills during the scan");
    EXPECT_TRUE(dialog.current_choice()->isChecked());
    // The two choices exclude each other, so picking one clears the other.
    dialog.changed_choice()->click();
    EXPECT_FALSE(dialog.current_choice()->isChecked());
    EXPECT_EQ(dialog.decline_button()->text(), "No Thanks");
    EXPECT_EQ(dialog.contribute_button()->text(), "Contribute");
    // As the default button it is the one that Enter presses.
    EXPECT_TRUE(dialog.contribute_button()->isDefault());
}

TEST(SkillDataOptinDialog, EachWayOfClosingGivesItsAnswer) {
    struct Case {
        const char* name;
        bool choose_changed;
        // The closing step is a function of the dialog, so one loop can run every case on a dialog
        // of its own.
        std::function<void(SkillDataOptinDialog&)> close;
        int result;
        bool accepted;
        bool skills_changed;
    };
    // The declining cases pick "changed" first on purpose: skills_changed() has to be false
    // without consent, whatever was picked.
    const std::vector<Case> cases{
        {"Contribute, scan current", false, [](auto& d) { d.contribute_button()->click(); }, QDialog::Accepted, true,
         false},
        {"Contribute, skills changed", true, [](auto& d) { d.contribute_button()->click(); }, QDialog::Accepted, true,
         true},
        {"No Thanks", true, [](auto& d) { d.decline_button()->click(); }, QDialog::Rejected, false, false},
        {"window closed", true, [](auto& d) { d.close(); }, QDialog::Rejected, false, false},
    };
    for (const Case& c : cases) {
        SkillDataOptinDialog dialog;
        dialog.show();
        // The choice has to come before the closing step, because either button ends the dialog.
        if (c.choose_changed) dialog.changed_choice()->click();
        c.close(dialog);
        EXPECT_EQ(dialog.result(), c.result) << c.name;
        EXPECT_EQ(dialog.accepted_result(), c.accepted) << c.name;
        EXPECT_EQ(dialog.skills_changed(), c.skills_changed) << c.name;
    }
}

// The prompt reaches the page through the bridge; the dialog runs modally over it and its answer
// is published on the GUI thread.
TEST(SkillDataOptinDialog, PagePublishesTheAnswerToTheBridgedPrompt) {
    EventBus bus;
    AppSignals bridge;
    QWidget page;
    connect_skill_data_optin(page, bridge, &bus);
    std::vector<Json> answers;
    bus.subscribe(EVENT_SKILL_DATA_OPTIN_RESULT, [&](const Json& a) { answers.push_back(a); });

    QWidget* parent_seen = nullptr;
    // The emit below does not return until the dialog is closed, so the clicks have to be queued
    // beforehand. The timer fires inside the dialog's own event loop; without it the test would
    // wait there forever.
    QTimer::singleShot(0, [&] {
        auto* dialog = page.findChild<SkillDataOptinDialog*>();
        // A failed assertion leaves this lambda alone, not the test, and the dialog would then
        // stay open.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(QApplication::activeModalWidget(), dialog);
        // The parent is noted while the dialog is open, so the check after the emit does not have
        // to touch the dialog.
        parent_seen = dialog->parentWidget();
        dialog->changed_choice()->click();
        dialog->contribute_button()->click();
    });
    emit bridge.skill_data_optin_prompt(Payload::of(SkillScanResult{}));

    EXPECT_EQ(parent_seen, &page);
    // No events are processed between the emit and this check, so the answer has to be published
    // before the emit returns.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (Json{{"accepted", true}, {"skills_changed", true}}));
}

}  // namespace
}  // namespace quillane
