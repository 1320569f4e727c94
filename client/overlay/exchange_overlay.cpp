/*
 * Builds an overlay with a single label and remembers the item last navigated to.
 */
#include "overlay/exchange_overlay.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quillane {

ExchangeOverlay::ExchangeOverlay(SharedConfig& config, const std::string&, ExchangeStore* store,
                                 FavouritesStore* favourites, OverlayManager* manager)
    : OverlayWidget(config, "exchange_overlay_position", manager), store_(store), favourites_(favourites) {
    auto* layout = new QVBoxLayout(container());
    label_ = new QLabel("Exchange", container());
    label_->setStyleSheet("color: white; font-weight: bold;");
    layout->addWidget(label_);
}

// The id is taken without a lookup in the store: 42 shows "Exchange: order book of item 42", and
// each call replaces the item before.
void ExchangeOverlay::navigate_to_order_book(std::int64_t item_id) {
    order_book_item_ = item_id;
    label_->setText(QString("Exchange: order book of item %1").arg(item_id));
}

}  // namespace quillane
