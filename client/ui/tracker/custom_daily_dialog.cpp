/*
 * Edits one custom daily: the constructor builds the fields, fills them from an existing mission
 * if there is one, and only then connects them. While the user types, the name decides whether
 * Save is enabled and a waypoint can fill in the planet. save() gathers the fields into result_
 * and accepts; cancelling leaves result_ untouched.
 */
#include "ui/tracker/custom_daily_dialog.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui_base/theme.h"

namespace quillane {
namespace {

QString dialog_text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// existing may be null, which means a new entry. It is read only during construction and not kept.
CustomDailyDialog::CustomDailyDialog(QWidget* parent, const TrackedMission* existing) : QDialog(parent) {
    setWindowTitle(existing ? QStringLiteral("Edit Custom Daily") : QStringLiteral("New Custom Daily"));
    setFixedWidth(CUSTOM_DAILY_DIALOG_WIDTH);
    // The theme's accent buttons look the same disabled; here a greyed Save says why nothing happens.
    setStyleSheet(QStringLiteral("QDialog { background-color: %1; color: %2; }"
                                 "QPushButton#accentButton:disabled { background-color: %3; color: %4; }")
                      .arg(theme::PRIMARY, theme::TEXT, theme::DISABLED, theme::TEXT_MUTED));

    auto* layout = new QVBoxLayout(this);
    auto caption = [&](const char* text) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::TEXT_MUTED));
        layout->addWidget(label);
    };

    caption("Name");
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("e.g., Daily Token Collection"));
    layout->addWidget(name_);

    caption("Cooldown");
    auto* cooldown = new QHBoxLayout();
    amount_ = new QSpinBox(this);
    // Set before the value is filled in below, because a spin box clamps values to the range it
    // has at that moment.
    amount_->setRange(COOLDOWN_AMOUNT_MIN, COOLDOWN_AMOUNT_MAX);
    unit_ = new QComboBox(this);
    // Items are added in the order of COOLDOWN_UNITS, so the combo box index serves as the index
    // into that table here and in save().
    for (const auto& unit : COOLDOWN_UNITS) unit_->addItem(QString::fromUtf8(unit.caption));
    cooldown->addWidget(amount_, 1);
    cooldown->addWidget(unit_, 1);
    layout->addLayout(cooldown);

    caption("Cooldown starts on");
    starts_on_ = new QComboBox(this);
    starts_on_->addItems({STARTS_ON_COMPLETION, STARTS_ON_ACCEPT});
    layout->addWidget(starts_on_);

    caption("Planet");
    planet_ = new QLineEdit(this);
    planet_->setPlaceholderText(QStringLiteral("e.g., Calypso (auto-filled from waypoint)"));
    layout->addWidget(planet_);

    caption("Waypoint (optional)");
    waypoint_ = new QLineEdit(this);
    waypoint_->setPlaceholderText(QStringLiteral("/wp [Planet, Long, Lat, Alt, Name]"));
    layout->addWidget(waypoint_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setObjectName(QStringLiteral("accentButton"));
    save_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(save_);
    buttons->addWidget(cancel);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // For a new entry the default values of CooldownAmount are what the dialog shows.
    CooldownAmount shown;
    if (existing) {
        name_->setText(dialog_text(existing->name));
        shown = cooldown_amount(existing->cooldown_ms);
        // findText gives -1 for a text that is not in the list; the first item,
        // STARTS_ON_COMPLETION, is then chosen.
        const int starts = starts_on_->findText(dialog_text(existing->cooldown_starts_on));
        starts_on_->setCurrentIndex(starts < 0 ? 0 : starts);
        planet_->setText(dialog_text(existing->planet));
        waypoint_->setText(dialog_text(existing->waypoint));
    }
    amount_->setValue(shown.amount);
    unit_->setCurrentIndex(shown.unit);

    // Connected after filling: what an edited entry brings is no change.
    auto update_save = [this] { save_->setEnabled(!name_->text().trimmed().isEmpty()); };
    // Called once by hand because filling the name came before the connection; a new entry thus
    // starts with Save disabled.
    update_save();
    connect(name_, &QLineEdit::textChanged, this, update_save);
    connect(waypoint_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const ParsedWaypoint parsed = parse_waypoint(text.trimmed().toStdString());
        // A planet found in the waypoint replaces what the field holds, even if typed by hand; a
        // text that yields none leaves it alone.
        if (!parsed.planet.empty()) planet_->setText(dialog_text(parsed.planet));
    });
    connect(save_, &QPushButton::clicked, this, &CustomDailyDialog::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CustomDailyDialog::save() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) return;
    const int amount = amount_->value();
    // currentIndex() is -1 when nothing is selected; the clamp keeps the table lookup within 0 to
    // UNIT_DAYS.
    const int unit = std::clamp(unit_->currentIndex(), 0, UNIT_DAYS);
    CustomDailyResult result;
    result.name = name.toStdString();
    // An amount of 20 in a unit of 3,600,000 ms gives 72,000,000 ms.
    result.cooldown_ms = amount * COOLDOWN_UNITS[unit].ms;
    result.cooldown_duration = cooldown_duration_text(amount, unit);
    result.cooldown_starts_on = starts_on_->currentText().toStdString();
    result.waypoint = normalize_waypoint_input(waypoint_->text().toStdString());
    result.planet = planet_->text().trimmed().toStdString();
    // Stored before accept(), which ends the dialog and lets the caller go on to read the result.
    result_ = std::move(result);
    accept();
}

}  // namespace quillane
