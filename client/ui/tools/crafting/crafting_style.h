#pragma once
// What the crafting views draw alike: their badges, through one style sheet on each view's
// content (a sheet per widget would be parsed once for each of hundreds of rows).
#include <QLabel>
#include <QString>

namespace quillane {

// The roles of a badge: its text and fill colours.
enum class BadgeRole { Muted, Warning, Accent, Target, Success, Error };

// The style sheet of the badges, for the content widget that holds them.
QString crafting_badge_css();
// A badge: 10 px bold text on its fill with a frame, 28 px high.
QLabel* crafting_badge(const QString& text, BadgeRole role, QWidget* parent);

}  // namespace quillane
