#include "overlay/confirm_overlay.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

#include <fmt/format.h>

namespace quillane {

QString shrinkage_warning_text(const std::vector<ShrunkSkill>& shrunk) {
    std::string text = "The following skills have fewer points than previously recorded:\n";
    for (const ShrunkSkill& skill : shrunk) {
        auto old_points = static_cast<long long>(std::llround(skill.old_points));
        auto new_points = static_cast<long long>(std::llround(skill.new_points));
        text += fmt::format("{}: {} → {} ({:+d})\n", skill.skill_name, old_points, new_points, new_points - old_points);
    }
    text += "\nThis can happen when skills are sold in-game. Sync anyway?";
    return QString::fromStdString(text);
}

ConfirmOverlay::ConfirmOverlay(SharedConfig& config, const std::string&, OverlayManager* manager, const QString& title,
                               const QString& confirm_text)
    : OverlayWidget(config, "confirm_overlay_position", manager) {
    auto* layout = new QVBoxLayout(container());
    auto* title_label = new QLabel(title, container());
    title_label->setStyleSheet("color: white; font-weight: bold;");
    message_ = new QLabel(container());
    message_->setWordWrap(true);
    message_->setStyleSheet("color: white;");
    auto* buttons = new QHBoxLayout();
    auto* cancel_button = new QPushButton("Cancel", container());
    auto* confirm_button = new QPushButton(confirm_text, container());
    connect(cancel_button, &QPushButton::clicked, this, &ConfirmOverlay::cancel);
    connect(confirm_button, &QPushButton::clicked, this, &ConfirmOverlay::confirm);
    buttons->addStretch(1);
    buttons->addWidget(cancel_button);
    buttons->addWidget(confirm_button);
    layout->addWidget(title_label);
    layout->addWidget(message_);
    layout->addLayout(buttons);
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void ConfirmOverlay::set_shrinkage_warning(const std::vector<ShrunkSkill>& shrunk) {
    message_->setText(shrinkage_warning_text(shrunk));
    adjustSize();
}

QString ConfirmOverlay::message() const { return message_->text(); }

void ConfirmOverlay::confirm() {
    set_wants_visible(false);
    emit confirmed();
}

void ConfirmOverlay::cancel() {
    set_wants_visible(false);
    emit cancelled();
}

}  // namespace quillane
