/*
 * Asks whether the user will contribute skill data and publishes the answer. The constructor
 * builds the dialog and wires two buttons, each of which stores both answer flags before it closes
 * the window. connect_skill_data_optin runs the dialog on every prompt signal, reads the flags
 * once exec has returned and sends them as one event. Esc or the window's close button leaves the
 * flags at their initial false, so it counts as a decline.
 */
#include "ui/skills/skill_data_optin_dialog.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/event_bus.h"
#include "core/json.h"
#include "gui_base/theme.h"
#include "skills/skill_events.h"
#include "ui/shell/app_signals.h"

namespace quillane {

namespace {

// Plain text with a bullet and a dash outside ASCII, so it is read as UTF-8; html_paragraphs turns
// its line breaks into markup.
constexpr const char* INTRO_TEXT =
    "Your recent skill scan was successful. Would you like to contribute your anonymized skill data to help "
    "build community tools like a Time-to-Train calculator and skill gain analysis?\n\n"
    "What is shared:\n"
    "\u2022 Your current skill point values from the scan\n"
    "\u2022 Skill gain events from your chat.log (amounts and timestamps)\n\n"
    "Your identity is not stored \u2014 only a one-way hash is used to link submissions from the same "
    "contributor, so bad data can be filtered.";

// The text is escaped before the tags go in; the other way round the label would show "<br>" as
// text. "a\n\nb" becomes "a<br><br>b" inside the div, which is there to carry the line height.
QString html_paragraphs(const QString& text) {
    QString html = text.toHtmlEscaped();
    html.replace("\n", "<br>");
    return QStringLiteral("<div style=\"line-height: 1.5;\">%1</div>").arg(html);
}

}  // namespace

SkillDataOptinDialog::SkillDataOptinDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Contribute Skill Data");
    setMinimumWidth(480);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);

    auto* heading = new QLabel("Contribute Skill Data", this);
    heading->setObjectName("skill_data_heading");
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(theme::TEXT));
    layout->addWidget(heading);

    auto* intro = new QLabel(html_paragraphs(QString::fromUtf8(INTRO_TEXT)), this);
    intro->setObjectName("skill_data_intro");
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(theme::TEXT));
    layout->addWidget(intro);

    auto* note = new QLabel("You can opt out at any time in Settings.", this);
    note->setObjectName("skill_data_note");
    note->setStyleSheet(QStringLiteral("color: %1; font-style: italic;").arg(theme::TEXT_MUTED));
    layout->addWidget(note);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1; background-color: %1;").arg(theme::BORDER));
    line->setFixedHeight(1);
    layout->addWidget(line);

    auto* question =
        new QLabel("Have your skills changed since you opened the skill window and started scanning?", this);
    question->setObjectName("skill_data_question");
    question->setWordWrap(true);
    question->setStyleSheet("font-weight: bold;");
    layout->addWidget(question);

    current_choice_ = new QRadioButton("No, the scan data is current", this);
    changed_choice_ = new QRadioButton("Yes, I may have gained skills during the scan", this);
    auto* choices = new QButtonGroup(this);
    choices->setExclusive(true);
    choices->addButton(current_choice_);
    choices->addButton(changed_choice_);
    // One choice is checked from the start and the group is exclusive, so reading changed_choice_
    // alone settles the question.
    current_choice_->setChecked(true);
    layout->addWidget(current_choice_);
    layout->addWidget(changed_choice_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    decline_button_ = new QPushButton("No Thanks", this);
    // Push buttons in a QDialog take Enter when focused unless this is off; Enter now goes to the
    // default button, "Contribute".
    decline_button_->setAutoDefault(false);
    decline_button_->setStyleSheet(
        QStringLiteral("QPushButton { padding: 8px 20px; background-color: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 4px; }")
            .arg(theme::SECONDARY, theme::TEXT, theme::BORDER));
    contribute_button_ = new QPushButton("Contribute", this);
    contribute_button_->setDefault(true);
    contribute_button_->setStyleSheet(
        QStringLiteral("QPushButton { padding: 8px 20px; background-color: %1; color: white; border: none; "
                       "border-radius: 4px; }")
            .arg(theme::ACCENT));
    buttons->addWidget(decline_button_);
    buttons->addWidget(contribute_button_);
    layout->addLayout(buttons);

    // The flags are set first because accept() ends exec(), and the caller reads them straight
    // after.
    connect(contribute_button_, &QPushButton::clicked, this, [this] {
        accepted_result_ = true;
        skills_changed_ = changed_choice_->isChecked();
        accept();
    });
    // Both flags are cleared, so a decline reports skills_changed as false whichever radio button
    // was checked.
    connect(decline_button_, &QPushButton::clicked, this, [this] {
        accepted_result_ = false;
        skills_changed_ = false;
        reject();
    });
}

// page is the connection's context, so the connection ends with it. bus is captured as a bare
// pointer and must outlive the connection; when it is null the dialog still runs and its answer is
// dropped.
void connect_skill_data_optin(QWidget& page, AppSignals& bridge, EventBus* bus) {
    QObject::connect(&bridge, &AppSignals::skill_data_optin_prompt, &page, [page = &page, bus] {
        // On the heap: the page may go while the dialog runs, and takes its children with it.
        QPointer<SkillDataOptinDialog> dialog = new SkillDataOptinDialog(page);
        dialog->exec();
        // exec() runs its own event loop, in which page may be destroyed; the QPointer is null
        // then, and nothing is published.
        if (!dialog) return;
        const Json answer{{"accepted", dialog->accepted_result()}, {"skills_changed", dialog->skills_changed()}};
        dialog->deleteLater();
        if (bus != nullptr) bus->publish(EVENT_SKILL_DATA_OPTIN_RESULT, answer);
    });
}

}  // namespace quillane
