#include "overlay/entity_overlay_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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
    connect(close_button, &QPushButton::clicked, this, [this] { set_wants_visible(false); });
    header->addWidget(title_, 1);
    header->addWidget(pin_button_);
    header->addWidget(close_button);
    layout->addLayout(header);
    body_ = new QVBoxLayout();
    layout->addLayout(body_);
}

void EntityOverlayWidget::set_pinned(bool pinned) {
    pinned_ = pinned;
    pin_button_->setChecked(pinned);
}

void EntityOverlayWidget::set_title(const QString& title) { title_->setText(title); }

}  // namespace quillane
