/*
 * Shows the path to a wiki page as a row of clickable labels, with a button at the end that copies
 * a short link. Each update discards the widgets and builds them again from the path; parts_ holds
 * them in display order, and links_ pairs each clickable label with its target. A click arrives in
 * eventFilter, which looks the label up in links_ and emits navigate; the bar itself changes only
 * when update_breadcrumbs is called.
 */
#include "ui/wiki/wiki_breadcrumb_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "data/wiki_categories.h"
#include "gui_base/theme.h"
#include "ui/widgets/plain_tool_tip.h"

namespace quillane {

namespace {

QString breadcrumb_text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

WikiBreadcrumbBar::WikiBreadcrumbBar(std::string short_link_origin, QWidget* parent)
    : QWidget(parent), origin_(std::move(short_link_origin)) {
    setObjectName(QStringLiteral("wikiBreadcrumbs"));
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(BAR_HEIGHT);
    setStyleSheet(QStringLiteral("#wikiBreadcrumbs { background: %1; border-bottom: 1px solid %2; }")
                      .arg(theme::MAIN_DARK, theme::BORDER));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(16, 0, 16, 0);
    layout_->setSpacing(0);
}

void WikiBreadcrumbBar::clear_parts() {
    // A link may be the widget whose click asked for the rebuild: it goes once its handler ends.
    for (QWidget* part : parts_) {
        // Hidden at once, since deletion waits for the event loop and the old part would stay
        // visible among the new ones.
        part->hide();
        part->deleteLater();
    }
    // Emptied along with the widgets, so eventFilter cannot match a label that is on its way out.
    // The loop below deletes only the layout items; takeAt leaves their widgets alone.
    parts_.clear();
    links_.clear();
    copy_button_ = nullptr;
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
}

// For a path of A, B and C the bar reads Wiki, section, A, B, C. A leads to {A}, B to {A, B}, and
// C is the current page and no link. The section is left out when the first entry has none.
void WikiBreadcrumbBar::update_breadcrumbs(const std::vector<std::string>& path) {
    clear_parts();
    if (path.empty()) {
        hide();
        return;
    }
    show();
    add_breadcrumb_link(QStringLiteral("Wiki"), {});
    add_breadcrumb_separator();
    const std::string_view section = wiki::section_for_category(path.front());
    if (!section.empty()) {
        // The size is passed along because a string_view need not end in a null. The empty target
        // is the same as that of Wiki, so both links emit an empty list.
        add_breadcrumb_link(QString::fromUtf8(section.data(), static_cast<qsizetype>(section.size())), {});
        add_breadcrumb_separator();
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i + 1 < path.size()) {
            add_breadcrumb_link(breadcrumb_text(path[i]), std::vector<std::string>(path.begin(), path.begin() + i + 1));
            add_breadcrumb_separator();
            continue;
        }
        auto* last = new QLabel(breadcrumb_text(path[i]), this);
        last->setTextFormat(Qt::PlainText);
        last->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px; font-weight: bold; padding: 0px 2px;").arg(theme::TEXT));
        layout_->addWidget(last);
        parts_.push_back(last);
    }
    // Takes up the free space, so the path stays at the left and the button sits at the right
    // edge.
    layout_->addStretch(1);
    // A path without a short link gets no button, and copy_button_ stays null from clear_parts.
    const auto link = wiki::get_short_url(path, origin_);
    if (!link) return;
    auto* button = new QPushButton(QStringLiteral("Copy Link"), this);
    button->setFixedHeight(22);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(plain_tool_tip(QString::fromStdString(*link)));
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; font-size: 11px; "
                                         "border: 1px solid %2; border-radius: 4px; padding: 0px 8px; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(theme::ACCENT, theme::BORDER, theme::HOVER));
    const QString url = QString::fromStdString(*link);
    connect(button, &QPushButton::clicked, this, [this, url] { copy_short_url(url); });
    layout_->addWidget(button);
    parts_.push_back(button);
    copy_button_ = button;
}

void WikiBreadcrumbBar::add_breadcrumb_link(const QString& text, const std::vector<std::string>& path) {
    auto* link = new QLabel(text, this);
    link->setTextFormat(Qt::PlainText);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding: 0px 2px;").arg(theme::ACCENT));
    // QLabel has no click signal, so the bar watches the label's mouse events itself.
    link->installEventFilter(this);
    layout_->addWidget(link);
    parts_.push_back(link);
    links_.emplace_back(link, path);
}

void WikiBreadcrumbBar::add_breadcrumb_separator() {
    auto* separator = new QLabel(QStringLiteral("\u203a"), this);
    separator->setTextFormat(Qt::PlainText);
    separator->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; padding: 0px 4px;").arg(theme::TEXT_MUTED));
    layout_->addWidget(separator);
    parts_.push_back(separator);
}

// The clipboard is set first and does not depend on the button. Each click starts its own timer,
// so after two quick clicks the first one to run out restores the caption.
void WikiBreadcrumbBar::copy_short_url(const QString& url) {
    QApplication::clipboard()->setText(url);
    if (!copy_button_) return;
    copy_button_->setText(QStringLiteral("Copied!"));
    // The bar may be rebuilt meanwhile: the restore reaches this button only while it exists.
    QTimer::singleShot(COPY_RESTORE_MS, this, [button = QPointer<QPushButton>(copy_button_)] {
        if (button) button->setText(QStringLiteral("Copy Link"));
    });
}

// Includes the separators and the button's current caption, in display order.
QStringList WikiBreadcrumbBar::part_texts() const {
    QStringList texts;
    for (QWidget* part : parts_) {
        if (auto* label = qobject_cast<QLabel*>(part)) texts << label->text();
        if (auto* button = qobject_cast<QPushButton*>(part)) texts << button->text();
    }
    return texts;
}

bool WikiBreadcrumbBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        for (const auto& [label, path] : links_) {
            if (label != watched) continue;
            QStringList target;
            for (const std::string& part : path) target << QString::fromStdString(part);
            // A receiver may rebuild the bar and so empty links_ during this loop. target is a
            // copy and the return follows at once, so nothing from links_ is read afterwards.
            emit navigate(target);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quillane
