#include "exchange/favourites_store.h"

namespace quillane {

FavouritesStore::FavouritesStore(QuillaneClient* quillane_client, QObject* parent)
    : QObject(parent), quillane_client_(quillane_client) {}

bool FavouritesStore::is_favourite(std::int64_t item_id) const {
    std::lock_guard lock(mutex_);
    return favourites_.count(item_id) > 0;
}

void FavouritesStore::set_favourite(std::int64_t item_id, bool favourite) {
    {
        std::lock_guard lock(mutex_);
        if (favourite ? !favourites_.insert(item_id).second : favourites_.erase(item_id) == 0) return;
    }
    emit favourites_changed();
}

std::set<std::int64_t> FavouritesStore::favourites() const {
    std::lock_guard lock(mutex_);
    return favourites_;
}

void FavouritesStore::load_from_server() {}

}  // namespace quillane
