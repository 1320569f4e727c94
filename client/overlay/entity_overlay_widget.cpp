/*
 * Gives entity overlays their pinned state and, unless the subclass brings its own title bar, a
 * header with title, pin and close buttons above an empty body. pinned_ is the one state behind
 * two possible controls: the checkable text button of the header and the icon button that
 * add_pin_button puts into a ToolFrame. set_pinned keeps whichever exists in step with it.
 */
#include "overlay/entity_overlay_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui_base/icons.h"
#include "overlay/overlay_colours.h"
#include "overlay/tool_frame.h"

namespace quillane {

EntityOverlayWidget::EntityOverlayWidget(SharedConfig& config, std::string position_key, OverlayManager* manager)
    : OverlayWidget(config, std::move(position_key), manager) {
    // Entity overlays are made per request; one the router closes is gone for good.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(container());
    auto* header = new QHBoxLayout();
    title_ = new QLabel(container());
    title_->setStyleSheet("color: white; font-weight: bold;");
    pin_button_ = new QPushButton("Pin", container());
    pin_button_->setCheckable(true);
    connect(pin_button_, &QPushButton::toggled, this, [this](bool on) { pinned_ = on; });
    auto* close_button = new QPushButton("×", container());
    // Closing goes through the visibility intent and does not call close() directly.
    connect(close_button, &QPushButton::clicked, this, [this] { set_wants_visible(false); });
    header->addWidget(title_, 1);
    header->addWidget(pin_button_);
    header->addWidget(close_button);
    layout->addLayout(header);
    body_ = new QVBoxLayout();
    layout->addLayout(body_);
}

// title_, pin_button_ and body_ stay null here, so set_title does nothing and body() returns null.
EntityOverlayWidget::EntityOverlayWidget(SharedConfig& config, std::string position_key, OverlayManager* manager,
                                         OwnTitleBar)
    : OverlayWidget(config, std::move(position_key), manager) {
    setAttribute(Qt::WA_DeleteOnClose);
}

void EntityOverlayWidget::set_pinned(bool pinned) {
    pinned_ = pinned;
    // setChecked emits toggled only on a change, and its handler writes the same value again, so
    // this cannot loop.
    if (pin_button_) pin_button_->setChecked(pinned);
    show_pin_state();
}

QPushButton* EntityOverlayWidget::add_pin_button(ToolFrame& frame) {
    pin_icon_button_ = frame.add_button(QIcon(), QString());
    pin_icon_button_->setObjectName(QStringLiteral("pinButton"));
    connect(pin_icon_button_, &QPushButton::clicked, this, [this] { set_pinned(!pinned_); });
    // Gives the new button its icon and tooltip, which also covers a pin set before the button
    // existed.
    show_pin_state();
    return pin_icon_button_;
}

void EntityOverlayWidget::show_pin_state() {
    if (!pin_icon_button_) return;
    pin_icon_button_->setIcon(svg_icon(icons::PIN, pinned_ ? overlay_colours::ACCENT : overlay_colours::DIM, 14));
    pin_icon_button_->setToolTip(pinned_ ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
}

void EntityOverlayWidget::set_title(const QString& title) {
    if (title_) title_->setText(title);
}

}  // namespace quillane
