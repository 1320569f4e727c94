#pragma once
// The user's exchange favourites: item ids kept locally for the run and, when signed in, the
// service's favourites that the exchange views show first.
#include <QObject>

#include <cstdint>
#include <mutex>
#include <set>

namespace quillane {

class QuillaneClient;

class FavouritesStore : public QObject {
    Q_OBJECT

public:
    explicit FavouritesStore(QuillaneClient* quillane_client, QObject* parent = nullptr);

    bool is_favourite(std::int64_t item_id) const;
    void set_favourite(std::int64_t item_id, bool favourite);
    std::set<std::int64_t> favourites() const;
    // Takes the service's favourites for the signed-in user. This form keeps the ids of the run
    // only and reads none, so it changes nothing.
    void load_from_server();

signals:
    void favourites_changed();

private:
    QuillaneClient* quillane_client_;
    mutable std::mutex mutex_;  // guards favourites_
    std::set<std::int64_t> favourites_;
};

}  // namespace quillane
