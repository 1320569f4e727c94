#pragma once
// The exchange over the game: items of the exchange store, favourites first, and one item's order
// book.
// A placeholder for now: it moves to ui/exchange/ with its feature, which builds its content.
#include <cstdint>
#include <optional>
#include <string>

#include "overlay/overlay_widget.h"
#include "ui/shell/entity_ref.h"

class QLabel;

namespace quillane {

class ExchangeStore;
class FavouritesStore;

class ExchangeOverlay : public OverlayWidget {
    Q_OBJECT

public:
    ExchangeOverlay(SharedConfig& config, const std::string& config_path, ExchangeStore* store,
                    FavouritesStore* favourites, OverlayManager* manager);

    // Shows that item's order book.
    void navigate_to_order_book(std::int64_t item_id);
    std::optional<std::int64_t> order_book_item() const { return order_book_item_; }

signals:
    void open_entity(const quillane::Json& item);

private:
    ExchangeStore* store_;
    FavouritesStore* favourites_;
    std::optional<std::int64_t> order_book_item_;
    QLabel* label_ = nullptr;
};

}  // namespace quillane
