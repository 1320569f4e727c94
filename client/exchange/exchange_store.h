#pragma once
// The one store of exchange data for the run: the item list of the exchange and the price
// statistics of the items asked for, loaded from the web service on background threads. Widgets
// read it on the GUI thread and follow items_changed and exchange_prices_changed, which are always
// emitted on the thread the store lives on (the GUI thread).
#include <QObject>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/json.h"
#include "exchange/exchange_price_stats.h"

namespace quillane {

class EventBus;
class QuillaneClient;

class ExchangeStore : public QObject {
    Q_OBJECT

public:
    // quillane_client may be null (offline): load_items then loads nothing.
    ExchangeStore(QuillaneClient* quillane_client, EventBus* event_bus, QObject* parent = nullptr);
    ~ExchangeStore() override;

    // Starts loading the item list on the thread "exchange-items" and returns at once; a load
    // already running is not started twice.
    void load_items();
    // The item list (a JSON array), empty until the first load has finished.
    std::shared_ptr<const Json> items() const;
    // The SlimItem whose `i` is item_id, or absent.
    std::optional<Json> item(std::int64_t item_id) const;
    bool loading() const { return loading_.load(); }

    // The most items whose price statistics are kept; the least recently used goes first.
    static constexpr std::size_t MAX_DETAIL_CACHE = 100;
    // The cached price statistics of the item, or absent; a hit makes it the most recently used.
    std::optional<ExchangePriceStats> get_exchange_prices(std::int64_t item_id);
    // Starts fetching the item's price statistics on the thread "exch-load-prices" and returns at
    // once; a load of the same item already running is not started twice. When it ends, with
    // statistics or without, exchange_prices_changed(item_id) follows. Offline it does nothing.
    void load_exchange_prices(std::int64_t item_id);
    // Whether a load of the item's price statistics is running.
    bool loading_exchange_prices(std::int64_t item_id) const;

signals:
    void items_changed();
    void exchange_prices_changed(int item_id);

private:
    void finish_load(std::shared_ptr<const Json> items);
    void finish_prices_load(std::int64_t item_id, std::optional<ExchangePriceStats> stats);

    QuillaneClient* quillane_client_;
    EventBus* bus_;
    mutable std::mutex mutex_;  // guards items_, item_index_, prices_, price_index_ and prices_loading_
    std::shared_ptr<const Json> items_;
    std::unordered_map<std::int64_t, std::size_t> item_index_;  // `i` -> position in items_
    // Price statistics, least recently used first, with each item's place in the list.
    std::list<std::pair<std::int64_t, ExchangePriceStats>> prices_;
    std::unordered_map<std::int64_t, std::list<std::pair<std::int64_t, ExchangePriceStats>>::iterator> price_index_;
    std::set<std::int64_t> prices_loading_;
    std::atomic<bool> loading_{false};
    // Shared with running loads, so a load that ends after the store is gone delivers nothing.
    std::shared_ptr<std::atomic<bool>> alive_;
};

}  // namespace quillane
