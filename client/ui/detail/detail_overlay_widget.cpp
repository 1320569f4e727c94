#include "ui/detail/detail_overlay_widget.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quillane {

DetailOverlayWidget::DetailOverlayWidget(EntityRef item, SharedConfig& config, const std::string&,
                                         DataClient* data_client, QuillaneClient* quillane_client,
                                         OverlayManager* manager)
    : EntityOverlayWidget(config, "detail_overlay_position", manager),
      data_client_(data_client),
      quillane_client_(quillane_client),
      item_(std::move(item)) {
    auto* wiki = new QPushButton("Open in Wiki", container());
    connect(wiki, &QPushButton::clicked, this, [this] { emit open_in_wiki(item_); });
    auto* back = new QPushButton("Back", container());
    connect(back, &QPushButton::clicked, this, [this] { go_back(); });
    body()->addWidget(wiki);
    body()->addWidget(back);
    show_item();
    // Opened on request, so shown at once (while the game has the focus).
    set_wants_visible(true);
}

void DetailOverlayWidget::navigate_to(const EntityRef& item) {
    history_.push_back(item_);
    item_ = item;
    show_item();
}

bool DetailOverlayWidget::go_back() {
    if (history_.empty()) return false;
    item_ = std::move(history_.back());
    history_.pop_back();
    show_item();
    return true;
}

void DetailOverlayWidget::show_item() {
    set_title(QString::fromStdString(entity_text(item_, "Name") + "  ·  " + entity_text(item_, "Type")));
}

}  // namespace quillane
