#include "exchange/exchange_store.h"

#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <string>

#include "api/quillane_client.h"
#include "core/json_field.h"
#include "core/logging.h"
#include "core/threads.h"

namespace quillane {

ExchangeStore::ExchangeStore(QuillaneClient* quillane_client, EventBus* event_bus, QObject* parent)
    : QObject(parent),
      quillane_client_(quillane_client),
      bus_(event_bus),
      items_(std::make_shared<const Json>(Json::array())),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

ExchangeStore::~ExchangeStore() { alive_->store(false); }

void ExchangeStore::load_items() {
    if (!quillane_client_ || loading_.exchange(true)) return;
    QPointer<ExchangeStore> self(this);
    auto alive = alive_;
    QuillaneClient* client = quillane_client_;
    start_daemon_thread("exchange-items", [self, alive, client] {
        Json list = client->get_exchange_items();
        auto items = std::make_shared<const Json>(list.is_array() ? std::move(list) : Json::array());
        if (!alive->load()) return;
        // Delivered on the store's own thread, where the widgets that read it live.
        QMetaObject::invokeMethod(
            self.data(),
            [self, items] {
                if (self) self->finish_load(items);
            },
            Qt::QueuedConnection);
    });
}

std::shared_ptr<const Json> ExchangeStore::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::optional<Json> ExchangeStore::item(std::int64_t item_id) const {
    std::lock_guard lock(mutex_);
    const auto found = item_index_.find(item_id);
    if (found == item_index_.end()) return std::nullopt;
    return (*items_)[found->second];
}

void ExchangeStore::finish_load(std::shared_ptr<const Json> items) {
    std::unordered_map<std::int64_t, std::size_t> index;
    for (std::size_t at = 0; at < items->size(); ++at) {
        // An item without an id stays in the list but cannot be looked up.
        if (auto id = json_field<std::int64_t>((*items)[at], "i")) index.emplace(*id, at);
    }
    {
        std::lock_guard lock(mutex_);
        items_ = std::move(items);
        item_index_ = std::move(index);
    }
    loading_ = false;
    get_logger("Exchange").info("Exchange items loaded: {}", items_->size());
    emit items_changed();
}

std::optional<ExchangePriceStats> ExchangeStore::get_exchange_prices(std::int64_t item_id) {
    std::lock_guard lock(mutex_);
    const auto found = price_index_.find(item_id);
    if (found == price_index_.end()) return std::nullopt;
    prices_.splice(prices_.end(), prices_, found->second);
    return found->second->second;
}

bool ExchangeStore::loading_exchange_prices(std::int64_t item_id) const {
    std::lock_guard lock(mutex_);
    return prices_loading_.count(item_id) > 0;
}

void ExchangeStore::load_exchange_prices(std::int64_t item_id) {
    if (!quillane_client_) return;
    {
        std::lock_guard lock(mutex_);
        if (!prices_loading_.insert(item_id).second) return;
    }
    QPointer<ExchangeStore> self(this);
    auto alive = alive_;
    QuillaneClient* client = quillane_client_;
    start_daemon_thread("exch-load-prices", [self, alive, client, item_id] {
        std::optional<ExchangePriceStats> stats;
        std::string error;
        try {
            if (std::optional<Json> reply = client->get_exchange_prices(item_id)) {
                // An answer that holds no statistics leaves the cache as it is.
                if (reply->is_object()) stats = ExchangePriceStats::from_reply(*reply);
            } else {
                error = "no answer from the service";
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty()) get_logger("Exchange").warning("Failed to load exchange prices {}: {}", item_id, error);
        if (!alive->load()) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, item_id, stats = std::move(stats)]() mutable {
                if (self) self->finish_prices_load(item_id, std::move(stats));
            },
            Qt::QueuedConnection);
    });
}

void ExchangeStore::finish_prices_load(std::int64_t item_id, std::optional<ExchangePriceStats> stats) {
    {
        std::lock_guard lock(mutex_);
        prices_loading_.erase(item_id);
        if (stats) {
            if (auto found = price_index_.find(item_id); found != price_index_.end()) {
                prices_.erase(found->second);
                price_index_.erase(found);
            }
            prices_.emplace_back(item_id, std::move(*stats));
            price_index_[item_id] = std::prev(prices_.end());
            while (prices_.size() > MAX_DETAIL_CACHE) {
                price_index_.erase(prices_.front().first);
                prices_.pop_front();
            }
        }
    }
    emit exchange_prices_changed(static_cast<int>(item_id));
}

}  // namespace quillane
