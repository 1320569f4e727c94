#pragma once
// The one store of exchange data for the run, shared by every exchange view: the market's item
// list (with its lookup and its lists pre-sorted by every key), the signed-in user's own orders,
// exchange inventory and trade requests, and the order books and price statistics of the items
// last asked for. Every service call runs on a worker thread of the store; its result is applied
// on the store's own thread (the GUI thread), where the store's state lives, its signals are
// emitted and its mutations call back. Qt Core only.
//
// Results never go back in time: every load carries a request number, and a result older than the
// last one applied to its list (or its item's book or statistics) is dropped. A change of user
// empties the user's lists and drops what was still on its way for the user before.
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/event_bus.h"
#include "core/job_group.h"
#include "core/json.h"
#include "exchange/constants.h"
#include "exchange/exchange_item_index.h"
#include "exchange/exchange_price_stats.h"

namespace quillane {

class QuillaneClient;
struct AuthState;

// A cache of the most recently used entries by item id: a read makes an entry the newest, a fresh
// value for a cached id keeps the entry's place, and the oldest goes when it holds too many.
template <class Value>
class RecentCache {
public:
    explicit RecentCache(std::size_t capacity) : capacity_(capacity) {}

    std::optional<Value> get(std::int64_t id) {
        const auto found = index_.find(id);
        if (found == index_.end()) return std::nullopt;
        entries_.splice(entries_.end(), entries_, found->second);
        return found->second->second;
    }
    void put(std::int64_t id, Value value) {
        if (const auto found = index_.find(id); found != index_.end()) {
            found->second->second = std::move(value);
            return;
        }
        entries_.emplace_back(id, std::move(value));
        index_[id] = std::prev(entries_.end());
        while (entries_.size() > capacity_) {
            index_.erase(entries_.front().first);
            entries_.pop_front();
        }
    }
    bool contains(std::int64_t id) const { return index_.count(id) > 0; }
    std::size_t size() const { return entries_.size(); }

private:
    using Entries = std::list<std::pair<std::int64_t, Value>>;
    std::size_t capacity_;
    Entries entries_;  // oldest first
    std::unordered_map<std::int64_t, typename Entries::iterator> index_;
};

class ExchangeStore : public QObject {
    Q_OBJECT

public:
    // The most entries each of the order-book and price caches holds.
    static constexpr std::size_t MAX_DETAIL_CACHE = 100;

    struct Options {
        std::chrono::milliseconds poll_orders{POLL_ORDERS_MS};
        std::chrono::milliseconds poll_inventory{POLL_INVENTORY_MS};
        std::chrono::milliseconds poll_trade_requests{POLL_TRADE_REQUESTS_MS};
    };

    // A mutation's report: success, and the service's answer or a message text.
    using Callback = std::function<void(bool success, const Json& result)>;

    // quillane_client and event_bus may be null: offline nothing loads; without a bus no trade
    // request is announced and no change of user is seen.
    ExchangeStore(QuillaneClient* quillane_client, EventBus* event_bus, QObject* parent = nullptr);
    ExchangeStore(QuillaneClient* quillane_client, EventBus* event_bus, Options options, QObject* parent = nullptr);
    // Waits for the store's workers (at the end of the process the store is never destroyed).
    ~ExchangeStore() override;

    // The service client the store was built with, which the views ask whether someone is signed in.
    const QuillaneClient* quillane_client() const { return client_; }
    bool signed_in() const;

    // What the store holds; the lists are shared and never changed in place.
    std::shared_ptr<const Json> items() const;
    std::shared_ptr<const ExchangeItemIndex> item_index() const { return index_; }
    const ItemLookup& item_lookup() const { return index_->lookup; }
    std::optional<Json> item(std::int64_t item_id) const;
    // The item list sorted by a sort key (SORT_NAME ...) in a direction; the list as loaded for an
    // unknown key and before the first load.
    SortedItems get_sorted_items(std::string_view sort_key, bool descending = false) const;
    std::shared_ptr<const Json> my_orders() const { return my_orders_; }
    std::shared_ptr<const Json> inventory() const { return inventory_; }
    std::shared_ptr<const Json> trade_requests() const { return trade_requests_; }
    // The cached order book or price statistics of an item; a hit makes it the most recently used.
    std::optional<Json> get_item_orders(std::int64_t item_id);
    std::optional<ExchangePriceStats> get_exchange_prices(std::int64_t item_id);
    // The loading flag of a load name ("items", "orders", "inventory", "trades", "item_orders_<id>"):
    // set while a load of it runs.
    bool is_loading(std::string_view name) const;
    bool loading() const { return is_loading("items"); }
    bool loading_exchange_prices(std::int64_t item_id) const;
    int polling_consumers() const { return consumers_; }
    bool polling() const { return orders_timer_.isActive(); }

    // Loads; each returns at once. An item load already running is not started twice, nor a price
    // load of the same item. The user's lists load only while someone is signed in.
    void load_items();
    void load_my_orders();
    void load_inventory();
    void load_trade_requests();
    void load_item_orders(std::int64_t item_id);
    void load_exchange_prices(std::int64_t item_id);

    // Mutations; each returns at once and calls back on the store's thread. A mutation is sent
    // once: the store never sends it again, whatever the answer.
    void create_order(const Json& body, Callback callback = {});
    void edit_order(std::int64_t order_id, const Json& body, Callback callback = {});
    void close_order(std::int64_t order_id, Callback callback = {});
    void bump_order(std::int64_t order_id, Callback callback = {});
    void bump_all_orders(Callback callback = {});
    void create_trade_request(const Json& order, std::int64_t quantity, Callback callback = {});
    void cancel_trade_request(std::int64_t request_id, Callback callback = {});

    // Polling of the user's lists while at least one view wants it; the count never goes below 0.
    void start_polling();
    void stop_polling();

    // The message of a failed mutation: the service's "error" text of an HTTP error whose body is
    // a JSON object ("HTTP <status>: <reason>" when the body is none), else the error's own text.
    static std::string error_text(const std::exception& error);

signals:
    void items_changed();
    void my_orders_changed();
    void inventory_changed();
    void trade_requests_changed();
    void item_orders_changed(qint64 item_id);
    void exchange_prices_changed(qint64 item_id);
    void loading_changed(const QString& name, bool loading);
    void error_occurred(const QString& name, const QString& message);

private:
    enum class UserList { Orders, Inventory, Trades };
    // The request numbers of one list: the last one handed out, the last one applied, and how
    // many are on their way (the list's loading flag is set while any is).
    struct Requests {
        std::uint64_t issued = 0;
        std::uint64_t applied = 0;
        int running = 0;
    };
    struct Mailbox;
    struct MutationOutcome {
        bool success = false;
        Json result;
        std::string error;  // the message of an error the call raised
    };

    void run(const char* thread_name, std::function<void()> body);
    void set_loading(const std::string& name, bool loading);
    std::uint64_t begin_request(Requests& requests, const std::string& name);
    void end_request(Requests& requests, const std::string& name);
    void finish_items(std::uint64_t number, std::shared_ptr<const ExchangeItemIndex> index, const std::string& error);
    void load_user_list(UserList list);
    void finish_user_list(UserList list, std::uint64_t number, std::optional<Json> answer, const std::string& error);
    void announce_new_trade_requests(const Json& answer);
    void finish_item_orders(std::int64_t item_id, std::uint64_t number, std::optional<Json> book,
                            const std::string& error);
    void finish_prices(std::int64_t item_id, std::uint64_t number, std::optional<ExchangePriceStats> stats);
    void mutate(const char* thread_name, std::function<MutationOutcome(QuillaneClient&)> call, std::string failure,
                std::function<void()> reload, Callback callback);
    void auth_state_seen(const AuthState& state);
    void clear_user_lists();
    Requests& requests_of(UserList list);

    QuillaneClient* client_;
    EventBus* bus_;
    Options options_;
    std::shared_ptr<const ExchangeItemIndex> index_;  // never null; empty before the first load
    std::shared_ptr<const Json> my_orders_;
    std::shared_ptr<const Json> inventory_;
    std::shared_ptr<const Json> trade_requests_;
    RecentCache<Json> order_books_{MAX_DETAIL_CACHE};
    RecentCache<ExchangePriceStats> prices_{MAX_DETAIL_CACHE};
    std::map<std::string, bool, std::less<>> loading_;
    bool first_trade_load_ = true;
    int consumers_ = 0;
    QTimer orders_timer_;
    QTimer inventory_timer_;
    QTimer trades_timer_;
    Requests item_requests_;
    Requests order_requests_;
    Requests inventory_requests_;
    Requests trade_requests_numbers_;
    std::unordered_map<std::int64_t, Requests> book_requests_;
    std::unordered_map<std::int64_t, Requests> price_requests_;
    // The user the lists belong to: whether someone was signed in at the last state seen, and who.
    bool user_signed_in_ = false;
    std::optional<std::int64_t> user_id_;
    std::optional<SubscriptionId> auth_subscription_;
    std::shared_ptr<Mailbox> mailbox_;
    // The service calls; the last member, so they end before anything they reach goes.
    JobGroup jobs_{WorkKind::Service};
};

}  // namespace quillane
