#include "overlay/search_overlay_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace quillane {

SearchOverlayWidget::SearchOverlayWidget(SharedConfig& config, const std::string&, DataClient* data_client,
                                         OverlayManager* manager, bool dev_build)
    : OverlayWidget(config, "search_overlay_position", manager), data_client_(data_client) {
    auto* layout = new QHBoxLayout(container());
    auto* logo = new QPushButton("Q", container());
    connect(logo, &QPushButton::clicked, this, &SearchOverlayWidget::logo_clicked);
    auto* field = new QLineEdit(container());
    field->setPlaceholderText("Search...");
    unread_label_ = new QLabel(container());
    unread_label_->setStyleSheet("color: #ff6b6b;");
    auto* menu_button = new QToolButton(container());
    menu_button->setText("☰");
    menu_button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(menu_button);
    std::vector<std::pair<const char*, const char*>> entries = {{"Map", "map"},
                                                                {"Exchange", "exchange"},
                                                                {"Notifications", "notifications"},
                                                                {"Recording", "recording"},
                                                                {"Gallery", "gallery"},
                                                                {"Streams", "streams"}};
    if (dev_build) entries.emplace_back("Custom Grids", "custom_grid");
    for (const auto& [label, action] : entries) {
        QString name = action;
        connect(menu->addAction(label), &QAction::triggered, this, [this, name] { emit menu_action(name); });
    }
    menu_button->setMenu(menu);
    layout->addWidget(logo);
    layout->addWidget(field, 1);
    layout->addWidget(unread_label_);
    layout->addWidget(menu_button);
}

void SearchOverlayWidget::set_unread_count(int count) {
    unread_count_ = count;
    unread_label_->setText(count > 0 ? QString::number(count) : QString());
}

}  // namespace quillane
