/*
 * Draws a column of icon buttons and keeps a page stack in step with it. set_tabs() rebuilds the
 * buttons, set_active() restyles them all, and a click only emits tab_clicked(), so the owner must
 * answer it, for example with OverlayTabPages::select(), before the marking changes.
 */
#include "overlay/overlay_tab_strip.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

#include "gui_base/icons.h"

namespace quillane {

OverlayTabStrip::OverlayTabStrip(std::vector<Tab> tabs, QWidget* parent)
    : OverlayTabStrip(Look{}, std::move(tabs), parent) {}

OverlayTabStrip::OverlayTabStrip(Look look, std::vector<Tab> tabs, QWidget* parent)
    : QWidget(parent), look_(std::move(look)) {
    // The style sheet selects by this name, so the ground and rounded corner apply to the strip
    // and not to its buttons.
    setObjectName(look_.name);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-bottom-left-radius: 8px; }").arg(look_.name, look_.ground));
    setFixedWidth(STRIP_W);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(3, 4, 3, 4);
    column_->setSpacing(2);
    set_tabs(std::move(tabs));
}

void OverlayTabStrip::set_tabs(std::vector<Tab> tabs) {
    // Deleting a button also takes it out of the layout; the loop after this removes what remains,
    // such as the stretch, which would otherwise pile up with each rebuild.
    for (QPushButton* button : buttons_) delete button;
    buttons_.clear();
    while (QLayoutItem* item = column_->takeAt(0)) delete item;
    tabs_ = std::move(tabs);
    for (std::size_t index = 0; index < tabs_.size(); ++index) {
        auto* button = new QPushButton(this);
        button->setFixedSize(BUTTON_SIZE, BUTTON_SIZE);
        button->setIconSize(QSize(16, 16));
        button->setToolTip(tabs_[index].tooltip);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, index] { emit tab_clicked(static_cast<int>(index)); });
        column_->addWidget(button);
        buttons_.push_back(button);
    }
    column_->addStretch(1);
    // No button has index -1, so this gives every new button its icon and inactive style.
    set_active(-1);
}

void OverlayTabStrip::set_active(int index) {
    active_ = index;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const bool active = static_cast<int>(i) == index;
        buttons_[i]->setIcon(svg_icon(tabs_[i].icon, active ? look_.accent : look_.dim, 16));
        buttons_[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: none; border-radius: %3px;%4 }"
                           " QPushButton:hover { background: %2; }")
                .arg(active ? look_.active : "transparent", look_.hover)
                .arg(look_.button_radius)
                .arg(look_.button_extra.isEmpty() ? QString() : QStringLiteral(" ") + look_.button_extra));
        buttons_[i]->setProperty("active", active);
    }
}

void OverlayTabPages::clear() {
    while (pages_->count() > 0) {
        QWidget* page = pages_->widget(0);
        // deleteLater() alone would leave the page in the stack until the event loop runs, and
        // count() would never reach 0 here.
        pages_->removeWidget(page);
        page->deleteLater();
    }
}

bool OverlayTabPages::select(int index) {
    // The check comes before both changes, so stack and strip move together or not at all.
    if (index < 0 || index >= pages_->count()) return false;
    pages_->setCurrentIndex(index);
    strip_->set_active(index);
    return true;
}

}  // namespace quillane
