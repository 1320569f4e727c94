#include "ui/tools/crafting/crafting_style.h"

#include "ui/widgets/theme.h"

namespace quillane {

namespace {

const char* badge_object_name(BadgeRole role) {
    switch (role) {
        case BadgeRole::Muted: return "badgeMuted";
        case BadgeRole::Warning: return "badgeWarning";
        case BadgeRole::Accent: return "badgeAccent";
        case BadgeRole::Target: return "badgeTarget";
        case BadgeRole::Success: return "badgeSuccess";
        case BadgeRole::Error: return "badgeError";
    }
    return "badgeMuted";
}

}  // namespace

QString crafting_badge_css() {
    auto badge = [](const char* name, const char* text, const char* fill) {
        return QString::asprintf(
            "QLabel#%s { color: %s; background: %s; border: 1px solid %s; border-radius: 3px; font-size: 10px;"
            " font-weight: bold; padding: 0 6px; }",
            name, text, fill, theme::BORDER);
    };
    return badge("badgeMuted", theme::TEXT_MUTED, theme::PRIMARY) +
           badge("badgeWarning", theme::WARNING, theme::PRIMARY) + badge("badgeAccent", theme::ACCENT, theme::PRIMARY) +
           badge("badgeTarget", theme::TEXT, theme::ACCENT) + badge("badgeSuccess", theme::SUCCESS, theme::PRIMARY) +
           badge("badgeError", theme::ERROR, theme::PRIMARY);
}

QLabel* crafting_badge(const QString& text, BadgeRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(badge_object_name(role));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(28);
    return label;
}

}  // namespace quillane
