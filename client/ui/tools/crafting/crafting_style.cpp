#include "ui/tools/crafting/crafting_style.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>

#include "ui/base/theme.h"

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

RichTextLine::RichTextLine(QWidget* parent) : QWidget(parent) {
    document_.setDocumentMargin(0);
    document_.setDefaultFont(font());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void RichTextLine::set_text(const QString& html) {
    if (html == html_) return;
    html_ = html;
    document_.setHtml(html);
    laid_width_ = -1;
    updateGeometry();
    update();
}

void RichTextLine::lay_out(int width) const {
    last_width_ = width;
    if (width == laid_width_) return;
    document_.setTextWidth(width);
    laid_width_ = width;
}

int RichTextLine::heightForWidth(int width) const {
    lay_out(std::max(width, 1));
    return static_cast<int>(std::ceil(document_.size().height()));
}

QSize RichTextLine::sizeHint() const {
    // Asked at the width it last had, so a new text costs one layout, not one per question.
    return {last_width_, heightForWidth(last_width_)};
}

QSize RichTextLine::minimumSizeHint() const { return {40, fontMetrics().height()}; }

void RichTextLine::paintEvent(QPaintEvent*) {
    lay_out(std::max(width(), 1));
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, QColor(theme::TEXT));
    document_.documentLayout()->draw(&painter, context);
}

void RichTextLine::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        document_.setDefaultFont(font());
        laid_width_ = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace quillane
