#include "ui/tools/crafting/crafting_style.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>

#include "gui_base/theme.h"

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
    // A new text is laid out once, unwrapped, as the document takes it (emptied first, so the
    // old text is not laid out again at the new width): a width it fits needs no other layout.
    if (laid_width_ != -1) {
        document_.clear();
        document_.setTextWidth(-1);
        laid_width_ = -1;
    }
    document_.setHtml(html);
    measure_unwrapped();
    updateGeometry();
    update();
}

void RichTextLine::measure_unwrapped() {
    if (laid_width_ != -1) {
        document_.setTextWidth(-1);
        laid_width_ = -1;
    }
    const QSizeF size = document_.size();
    natural_width_ = static_cast<int>(std::ceil(size.width()));
    unwrapped_height_ = static_cast<int>(std::ceil(size.height()));
    heights_.clear();
}

void RichTextLine::lay_out(int width) const {
    last_width_ = width;
    // The text is left-aligned: at a width it fits, the unwrapped layout is the one it would get.
    const int wanted = width >= natural_width_ ? -1 : width;
    if (wanted == laid_width_) return;
    document_.setTextWidth(wanted);
    laid_width_ = wanted;
}

int RichTextLine::heightForWidth(int width) const {
    width = std::max(width, 1);
    if (width >= natural_width_) {
        last_width_ = width;
        return unwrapped_height_;
    }
    // Wrapped, the layouts ask at a few widths (the line's own, its card's with and without the
    // scroll bar) in turn: each text is laid out once per width, not once per question.
    const auto known =
        std::find_if(heights_.begin(), heights_.end(), [&](const auto& seen) { return seen.first == width; });
    if (known != heights_.end()) {
        last_width_ = width;
        return known->second;
    }
    lay_out(width);
    const int height = static_cast<int>(std::ceil(document_.size().height()));
    if (heights_.size() >= 8) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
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
        measure_unwrapped();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

}  // namespace quillane
