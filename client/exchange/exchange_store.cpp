/*
 * Holds the exchange data the views read and fetches it on worker threads. A load takes a number
 * from begin_request, runs its body through run(), and posts the result through the mailbox to a
 * finish_ method on the store's thread, which ends the request, drops outdated answers, installs
 * the new data and emits a signal. Mutations take the same way back through mutate(), then reload
 * the list they touched and call the caller. The item index and the user's lists are immutable
 * snapshots that are replaced whole, so workers and views can keep an old one while a new one is
 * installed.
 */
#include "exchange/exchange_store.h"

#include <QMetaObject>

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_set>

#include "api/api_errors.h"
#include "api/quillane_client.h"
#include "auth/auth_events.h"
#include "core/json_parse.h"
#include "core/logging.h"
#include "core/text_format.h"
#include "core/threads.h"

namespace quillane {

namespace {

const Logger& store_log() {
    static const Logger& log = get_logger("ExchangeStore");
    return log;
}

// One immutable empty array serves all three user lists, at the start and after a sign-out. The
// list pointers are therefore never null, and the code below dereferences them without a check.
std::shared_ptr<const Json> empty_list() {
    static const auto EMPTY = std::make_shared<const Json>(Json::array());
    return EMPTY;
}

// The index is a UserList cast to int, so this order must match the enumerators, as must THREADS
// in load_user_list. The same names are the keys of the loading flags and the first argument of
// error_occurred.
const char* list_name(int list) {
    static const char* const NAMES[] = {"orders", "inventory", "trades"};
    return NAMES[list];
}

constexpr const char* NO_RESPONSE = "No response from server";

}  // namespace

// The way back from a worker to the store's thread. The store closes it first thing when it goes,
// so a result that arrives later is dropped; a result posted before is discarded with the store's
// posted events if the store is destroyed before it runs.
struct ExchangeStore::Mailbox {
    std::mutex mutex;  // guards store
    ExchangeStore* store = nullptr;

    void post(std::function<void(ExchangeStore&)> fn) {
        // The lock covers both the null check and the posting, so close() waits for a post in
        // progress and the store can't go between the two. fn itself runs later, without the lock,
        // and so may start new requests.
        std::lock_guard lock(mutex);
        if (store == nullptr) return;
        ExchangeStore* target = store;
        QMetaObject::invokeMethod(
            target, [target, fn = std::move(fn)] { fn(*target); }, Qt::QueuedConnection);
    }
    void close() {
        std::lock_guard lock(mutex);
        store = nullptr;
    }
};

ExchangeStore::ExchangeStore(QuillaneClient* quillane_client, EventBus* event_bus, QObject* parent)
    : ExchangeStore(quillane_client, event_bus, Options{}, parent) {}

ExchangeStore::ExchangeStore(QuillaneClient* quillane_client, EventBus* event_bus, Options options, QObject* parent)
    : QObject(parent),
      client_(quillane_client),
      bus_(event_bus),
      options_(options),
      index_(build_item_index(Json::array())),
      my_orders_(empty_list()),
      inventory_(empty_list()),
      trade_requests_(empty_list()),
      mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->store = this;
    // The timers only get their intervals here; they start with the first consumer in
    // start_polling.
    orders_timer_.setInterval(options_.poll_orders);
    inventory_timer_.setInterval(options_.poll_inventory);
    trades_timer_.setInterval(options_.poll_trade_requests);
    connect(&orders_timer_, &QTimer::timeout, this, [this] { load_my_orders(); });
    connect(&inventory_timer_, &QTimer::timeout, this, [this] { load_inventory(); });
    connect(&trades_timer_, &QTimer::timeout, this, [this] { load_trade_requests(); });
    if (bus_ != nullptr) {
        // Published on any thread; the change of user is applied on the store's own.
        auth_subscription_ = bus_->subscribe(EVENT_AUTH_STATE_CHANGED, [mailbox = mailbox_](const AuthState& state) {
            // The handler holds the mailbox, not the store, so an event published while the store
            // is closing is dropped in post() instead of reaching a dead object.
            mailbox->post([state](ExchangeStore& store) { store.auth_state_seen(state); });
        });
    }
}

ExchangeStore::~ExchangeStore() {
    // No callback of the bus runs once unsubscribe returns, and none of the mailbox's posts after it
    // is closed; the jobs end in jobs_' destruction.
    if (auth_subscription_) bus_->unsubscribe(EVENT_AUTH_STATE_CHANGED, *auth_subscription_);
    mailbox_->close();
}

bool ExchangeStore::signed_in() const { return client_ != nullptr && client_->is_authenticated(); }

// The pointer leads to the items inside the index but shares ownership of the whole index, so a
// caller can go on reading its list after finish_items has installed another.
std::shared_ptr<const Json> ExchangeStore::items() const { return std::shared_ptr<const Json>(index_, &index_->items); }

// Returns a copy, which stays valid when the index is replaced; an id the lookup lacks gives
// nothing.
std::optional<Json> ExchangeStore::item(std::int64_t item_id) const {
    const Json& found = lookup_item(index_->lookup, item_id);
    if (found.is_null()) return std::nullopt;
    return found;
}

SortedItems ExchangeStore::get_sorted_items(std::string_view sort_key, bool descending) const {
    return sorted_items(index_, sort_key, descending);
}

std::optional<Json> ExchangeStore::get_item_orders(std::int64_t item_id) { return order_books_.get(item_id); }

std::optional<ExchangePriceStats> ExchangeStore::get_exchange_prices(std::int64_t item_id) {
    return prices_.get(item_id);
}

bool ExchangeStore::is_loading(std::string_view name) const {
    const auto found = loading_.find(name);
    return found != loading_.end() && found->second;
}

// Price requests run without a loading flag, so their running count answers here instead of
// is_loading.
bool ExchangeStore::loading_exchange_prices(std::int64_t item_id) const {
    const auto found = price_requests_.find(item_id);
    return found != price_requests_.end() && found->second.running > 0;
}

// The flag is stored before the signal goes out, so a slot that asks is_loading gets the new
// value.
void ExchangeStore::set_loading(const std::string& name, bool loading) {
    loading_[name] = loading;
    emit loading_changed(QString::fromStdString(name), loading);
}

// running counts the requests under way and issued numbers them. The flag rises with the first and
// falls with the last: with requests 1 and 2 out it is raised once, and stays up until both have
// ended. If 2 is answered first, applied becomes 2 and the late answer 1 is dropped by the finish
// method. An empty name means no flag.
std::uint64_t ExchangeStore::begin_request(Requests& requests, const std::string& name) {
    if (requests.running++ == 0 && !name.empty()) set_loading(name, true);
    return ++requests.issued;
}

void ExchangeStore::end_request(Requests& requests, const std::string& name) {
    if (requests.running > 0 && --requests.running == 0 && !name.empty()) set_loading(name, false);
}

// The stop token is not passed on, so a body that has begun runs to its end; once the mailbox is
// closed its result goes nowhere.
void ExchangeStore::run(const char* thread_name, std::function<void()> body) {
    jobs_.post(thread_name, [body = std::move(body)](std::stop_token) { body(); });
}

// Items

void ExchangeStore::load_items() {
    // A call during a running load does nothing, as the answer on its way serves both. Items need
    // a client but no signed-in user, unlike the user's lists.
    if (client_ == nullptr || is_loading("items")) return;
    const std::uint64_t number = begin_request(item_requests_, "items");
    // The body captures copies and the mailbox but never this: the store's members belong to its
    // own thread, and the store may go while the worker runs. The other loads keep to the same
    // rule.
    run("exch-load-items", [client = client_, mailbox = mailbox_, number] {
        std::shared_ptr<const ExchangeItemIndex> index;
        std::string error;
        try {
            // The keys and the seven sorts are made here, never on the GUI thread.
            if (std::optional<Json> list = client->fetch_exchange_items()) {
                index = build_item_index(std::move(*list));
            } else {
                error = NO_RESPONSE;
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
        mailbox->post([number, index = std::move(index), error](ExchangeStore& store) {
            store.finish_items(number, index, error);
        });
    });
}

void ExchangeStore::finish_items(std::uint64_t number, std::shared_ptr<const ExchangeItemIndex> index,
                                 const std::string& error) {
    // Comes before any return, so that a failed load lowers the flag too; otherwise is_loading
    // would block every later load.
    end_request(item_requests_, "items");
    if (!error.empty() || number <= item_requests_.applied) {
        // A failed fetch keeps the list held: only an answer, an empty market included, replaces it.
        if (!error.empty()) {
            store_log().error("Failed to load exchange items: {}", error);
            emit error_occurred("items", QString::fromStdString(error));
        }
        return;
    }
    item_requests_.applied = number;
    index_ = std::move(index);
    store_log().info("Exchange items loaded: {}", index_->items.size());
    emit items_changed();
    // Has to follow the new index_, whose lookup it uses. The members added by the earlier
    // enrichment are stripped first, so the orders are enriched afresh.
    if (!my_orders_->empty()) {
        // Orders of items the old list lacked gain their item, names, values and prices.
        my_orders_ = std::make_shared<const Json>(enrich_orders(without_client_members(*my_orders_), index_->lookup));
        emit my_orders_changed();
    }
    // The inventory itself stays as it was; the signal tells its listeners that the item list has
    // changed.
    if (!inventory_->empty()) emit inventory_changed();
}

// The user's lists

ExchangeStore::Requests& ExchangeStore::requests_of(UserList list) {
    switch (list) {
        case UserList::Orders: return order_requests_;
        case UserList::Inventory: return inventory_requests_;
        case UserList::Trades: break;
    }
    return trade_requests_numbers_;
}

void ExchangeStore::load_my_orders() { load_user_list(UserList::Orders); }
void ExchangeStore::load_inventory() { load_user_list(UserList::Inventory); }
void ExchangeStore::load_trade_requests() { load_user_list(UserList::Trades); }

// Loads of the same list may overlap, for instance a poll and the reload after a mutation; the
// request numbers decide which answer stays. Signed out, nothing is sent and no signal comes.
void ExchangeStore::load_user_list(UserList list) {
    if (!signed_in()) return;
    const std::uint64_t number = begin_request(requests_of(list), list_name(static_cast<int>(list)));
    static const char* const THREADS[] = {"exch-load-orders", "exch-load-inventory", "exch-load-trades"};
    run(THREADS[static_cast<int>(list)], [client = client_, mailbox = mailbox_, index = index_, list, number] {
        std::optional<Json> answer;
        std::string error;
        try {
            switch (list) {
                case UserList::Orders: answer = client->get_my_orders(); break;
                case UserList::Inventory: answer = client->get_inventory(); break;
                case UserList::Trades: answer = client->get_trade_requests(); break;
            }
            // An answer that is not an array counts as an empty list and replaces the one held,
            // whereas no answer at all leaves it in place.
            if (answer && !answer->is_array()) answer = Json::array();
            // Own orders are enriched here, with the item list current when the load started.
            if (answer && list == UserList::Orders) answer = enrich_orders(*answer, index->lookup);
        } catch (const std::exception& e) {
            // The answer may already be set when enrich_orders throws, so it is cleared: an error
            // never travels with a list.
            answer.reset();
            error = e.what();
        }
        mailbox->post([list, number, answer = std::move(answer), error](ExchangeStore& store) mutable {
            store.finish_user_list(list, number, std::move(answer), error);
        });
    });
}

void ExchangeStore::finish_user_list(UserList list, std::uint64_t number, std::optional<Json> answer,
                                     const std::string& error) {
    Requests& requests = requests_of(list);
    const char* name = list_name(static_cast<int>(list));
    end_request(requests, name);

    if (!error.empty()) {
        switch (list) {
            case UserList::Orders: store_log().error("Failed to load my orders: {}", error); break;
            case UserList::Inventory: store_log().error("Failed to load inventory: {}", error); break;
            case UserList::Trades: store_log().error("Failed to load trade requests: {}", error); break;
        }
        emit error_occurred(name, QString::fromStdString(error));
        return;
    }
    // A newer answer was applied meanwhile, or the list belonged to the user before.
    if (number <= requests.applied) return;
    // Without an answer applied stays as it is, so an older request still under way can deliver
    // its list. The changed signal below is emitted in both cases.
    if (answer) {
        requests.applied = number;
        auto installed = std::make_shared<const Json>(std::move(*answer));
        switch (list) {
            case UserList::Orders: my_orders_ = std::move(installed); break;
            case UserList::Inventory: inventory_ = std::move(installed); break;
            case UserList::Trades:
                // Must run before the assignment below: it compares the answer with the list still
                // held, and the move empties installed.
                announce_new_trade_requests(*installed);
                trade_requests_ = std::move(installed);
                break;
        }
    }
    switch (list) {
        case UserList::Orders: emit my_orders_changed(); break;
        case UserList::Inventory: emit inventory_changed(); break;
        case UserList::Trades: emit trade_requests_changed(); break;
    }
}

void ExchangeStore::announce_new_trade_requests(const Json& answer) {
    // The first answer only sets the baseline and announces nothing. After that, ids missing from
    // the held list are news: with 4 and 7 held, an answer of 4, 7 and 9 publishes 9 alone.
    const bool first = std::exchange(first_trade_load_, false);
    if (first || bus_ == nullptr) return;
    std::unordered_set<std::int64_t> known;
    for (const Json& request : *trade_requests_) known.insert(trade_request_of(request).id);
    for (const Json& request : answer) {
        const TradeRequest record = trade_request_of(request);
        if (!known.count(record.id)) bus_->publish(EVENT_TRADE_REQUEST, record);
    }
}

// Order books and price statistics

void ExchangeStore::load_item_orders(std::int64_t item_id) {
    if (client_ == nullptr) return;
    // Every item has its own numbers and its own flag, such as "item_orders_42", so books of
    // different items load side by side without outdating each other.
    const std::uint64_t number = begin_request(book_requests_[item_id], "item_orders_" + std::to_string(item_id));
    run("exch-item-orders", [client = client_, mailbox = mailbox_, index = index_, item_id, number] {
        std::optional<Json> book;
        std::string error;
        try {
            if (std::optional<Json> reply = client->get_item_orders(item_id)) {
                const ExchangeOrderBook read(*reply);
                // Other members of the reply are kept and only the two sides are replaced. It is
                // copied, not moved, because read was built from *reply and is still used below.
                Json enriched = reply->is_object() ? *reply : Json::object();
                enriched["buy"] = enrich_orders(read.buy(), index->lookup);
                enriched["sell"] = enrich_orders(read.sell(), index->lookup);
                book = std::move(enriched);
            }
        } catch (const std::exception& e) {
            book.reset();
            error = e.what();
        }
        mailbox->post([item_id, number, book = std::move(book), error](ExchangeStore& store) mutable {
            store.finish_item_orders(item_id, number, std::move(book), error);
        });
    });
}

void ExchangeStore::finish_item_orders(std::int64_t item_id, std::uint64_t number, std::optional<Json> book,
                                       const std::string& error) {
    Requests& requests = book_requests_[item_id];
    end_request(requests, "item_orders_" + std::to_string(item_id));
    // Checked before the error, so a late failure behind a newer book is not reported.
    if (number <= requests.applied) return;
    if (!error.empty()) {
        store_log().error("Failed to load item orders {}: {}", item_id, error);
        emit error_occurred("item_orders", QString::fromStdString(error));
        return;
    }
    // No reply leaves the cached book and applied untouched, yet the signal still goes out, so a
    // waiting view learns that the request is over.
    if (book) {
        requests.applied = number;
        order_books_.put(item_id, std::move(*book));
    }
    emit item_orders_changed(item_id);
}

void ExchangeStore::load_exchange_prices(std::int64_t item_id) {
    // One request per item at a time; a second call relies on the answer to the first.
    if (client_ == nullptr || loading_exchange_prices(item_id)) return;
    // No loading flag: the views show the statistics when they come.
    const std::uint64_t number = begin_request(price_requests_[item_id], "");
    run("exch-load-prices", [client = client_, mailbox = mailbox_, item_id, number] {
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
        // Only logged: the views keep what they show.
        if (!error.empty()) store_log().warning("Failed to load exchange prices {}: {}", item_id, error);
        mailbox->post([item_id, number, stats = std::move(stats)](ExchangeStore& store) mutable {
            store.finish_prices(item_id, number, std::move(stats));
        });
    });
}

void ExchangeStore::finish_prices(std::int64_t item_id, std::uint64_t number, std::optional<ExchangePriceStats> stats) {
    Requests& requests = price_requests_[item_id];
    end_request(requests, "");
    if (number <= requests.applied) return;
    // Advances even when no statistics came, and the signal follows as well, so listeners hear the
    // end of a failed request too and read whatever the cache holds.
    requests.applied = number;
    if (stats) prices_.put(item_id, std::move(*stats));
    emit exchange_prices_changed(item_id);
}

// Mutations

std::string ExchangeStore::error_text(const std::exception& error) {
    // For an HTTP failure the text comes from the "error" member of a JSON object body. Without
    // such an object it is the status line, as in "HTTP 502: Bad Gateway"; with the member missing
    // or null it is the exception's own text.
    if (const auto* http = dynamic_cast<const HTTPError*>(&error)) {
        const Json body = parse_json(http->body);
        if (!body.is_object()) return fmt::format("HTTP {}: {}", http->status_code, http->reason);
        const auto found = body.find("error");
        if (found == body.end() || found->is_null()) return error.what();
        // The service's own words, as an excerpt: the text goes into a log line and a dialog.
        return found->is_string() ? excerpt(found->get_ref<const std::string&>()) : json_excerpt(*found);
    }
    return error.what();
}

// Runs call on a worker and finish on the store's thread. A failure comes in two forms: an
// exception fills outcome.error and is logged under failure, while a refusal has success false and
// its text in result, and is not logged. The callback gets false and a text for both. reload may
// capture the store, since finish runs only as a call posted to it; what the callback captures is
// for the caller to keep alive.
void ExchangeStore::mutate(const char* thread_name, std::function<MutationOutcome(QuillaneClient&)> call,
                           std::string failure, std::function<void()> reload, Callback callback) {
    auto finish = [failure = std::move(failure), reload = std::move(reload),
                   callback = std::move(callback)](const MutationOutcome& outcome) {
        if (!outcome.error.empty()) {
            if (!failure.empty()) store_log().error("{}: {}", failure, outcome.error);
            if (callback) callback(false, Json(outcome.error));
            return;
        }
        // The reload starts before the caller hears of the success.
        if (outcome.success && reload) reload();
        if (callback) callback(outcome.success, outcome.result);
    };
    if (client_ == nullptr) {
        // Offline nothing can be sent; the caller still hears back later, as for a reply.
        QMetaObject::invokeMethod(
            this, [finish] { finish(MutationOutcome{.success = false, .result = Json(NO_RESPONSE)}); },
            Qt::QueuedConnection);
        return;
    }
    run(thread_name, [client = client_, mailbox = mailbox_, call = std::move(call), finish = std::move(finish)] {
        MutationOutcome outcome;
        try {
            // Sent once: a failed mutation is reported, never repeated.
            outcome = call(*client);
        } catch (const std::exception& e) {
            outcome = MutationOutcome{.success = false, .result = Json(), .error = error_text(e)};
            // finish reads an empty error as no exception, so one without a text would go unlogged
            // and reach the caller with a null result.
            if (outcome.error.empty()) outcome.error = "Unknown error";
        }
        mailbox->post([outcome = std::move(outcome), finish](ExchangeStore&) { finish(outcome); });
    });
}

namespace {

// The outcome of a mutation the service answers with a record: success when the answer is not empty.
template <class Outcome>
Outcome answered(const std::optional<Json>& answer) {
    if (answer && json_truthy(*answer)) return Outcome{.success = true, .result = *answer};
    // The text goes into result, not error, so finish passes it to the caller without logging it.
    return Outcome{.success = false, .result = Json(NO_RESPONSE)};
}

}  // namespace

// The body is copied without its "_" members before the worker starts: they are the client's own,
// and the caller's object may be gone by the time the request is sent.
void ExchangeStore::create_order(const Json& body, Callback callback) {
    mutate(
        "exch-create-order",
        [body = without_client_members(body)](QuillaneClient& client) {
            return answered<MutationOutcome>(client.create_order(body));
        },
        "Failed to create order", [this] { load_my_orders(); }, std::move(callback));
}

void ExchangeStore::edit_order(std::int64_t order_id, const Json& body, Callback callback) {
    mutate(
        "exch-edit-order",
        [order_id, body = without_client_members(body)](QuillaneClient& client) {
            return answered<MutationOutcome>(client.edit_order(order_id, body));
        },
        "Failed to edit order " + std::to_string(order_id), [this] { load_my_orders(); }, std::move(callback));
}

void ExchangeStore::close_order(std::int64_t order_id, Callback callback) {
    mutate(
        "exch-close-order",
        [order_id](QuillaneClient& client) {
            if (client.close_order(order_id)) return MutationOutcome{.success = true, .result = Json("Order closed")};
            return MutationOutcome{.success = false, .result = Json("Failed to close order")};
        },
        "Failed to close order " + std::to_string(order_id), [this] { load_my_orders(); }, std::move(callback));
}

// A bump is an edit with a draft made from the order as held, so the order must be in my_orders_.
// If it is not, the callback runs at once, inside this call, whereas the other mutations answer
// later.
void ExchangeStore::bump_order(std::int64_t order_id, Callback callback) {
    for (const Json& order : *my_orders_) {
        if (ExchangeOrder(order).id() == order_id) {
            edit_order(order_id, ExchangeOrderDraft::bump_of(order).to_json(), std::move(callback));
            return;
        }
    }
    if (callback) callback(false, Json("Order not found"));
}

void ExchangeStore::bump_all_orders(Callback callback) {
    mutate(
        "exch-bump-all", [](QuillaneClient& client) { return answered<MutationOutcome>(client.bump_all_orders()); },
        "Failed to bump all orders", [this] { load_my_orders(); }, std::move(callback));
}

// Everything needed from the order is read here, on the calling thread, so the worker does not
// depend on the caller's object. The request carries one line, and an order without a user id
// gives target 0.
void ExchangeStore::create_trade_request(const Json& order, std::int64_t quantity, Callback callback) {
    const ExchangeOrder read(order);
    mutate(
        "exch-create-trade",
        [target = read.user_id().value_or(0), planet = read.planet(),
         lines = without_client_members(Json::array({trade_request_line(order, quantity)}))](QuillaneClient& client) {
            return answered<MutationOutcome>(client.create_trade_request(target, planet, lines));
        },
        "Failed to create trade request", [this] { load_trade_requests(); }, std::move(callback));
}

void ExchangeStore::cancel_trade_request(std::int64_t request_id, Callback callback) {
    mutate(
        "exch-cancel-trade",
        [request_id](QuillaneClient& client) {
            if (client.cancel_trade_request(request_id))
                return MutationOutcome{.success = true, .result = Json("Cancelled")};
            return MutationOutcome{.success = false, .result = Json("Failed")};
        },
        "", [this] { load_trade_requests(); }, std::move(callback));
}

// Polling

void ExchangeStore::start_polling() {
    // Counts the open consumers: the first starts the timers, a second only raises the count, and
    // they stop when both have left. Starting loads nothing by itself; the first poll comes one
    // interval later.
    if (++consumers_ != 1) return;
    orders_timer_.start();
    inventory_timer_.start();
    trades_timer_.start();
    store_log().debug("Exchange polling started (consumers: {})", consumers_);
}

void ExchangeStore::stop_polling() {
    // A stop without a matching start is ignored, so the count can't fall below zero and spoil the
    // next start.
    if (consumers_ == 0) return;
    if (--consumers_ != 0) return;
    orders_timer_.stop();
    inventory_timer_.stop();
    trades_timer_.stop();
    store_log().debug("Exchange polling stopped");
}

// The user

void ExchangeStore::auth_state_seen(const AuthState& state) {
    // Both comparisons need the previous state, so they come before the members are updated. User
    // 5 followed by user 8 clears the lists even with no sign-out between; a first sign-in clears
    // nothing.
    const bool signed_out = user_signed_in_ && !state.authenticated;
    const bool other_user = state.authenticated && user_id_ && state.user_id && *state.user_id != *user_id_;
    user_signed_in_ = state.authenticated;
    if (!state.authenticated) {
        user_id_.reset();
    } else if (state.user_id) {
        // A signed-in state without an id keeps the id known so far, so a different user is still
        // noticed when a later state names one.
        user_id_ = state.user_id;
    }
    if (signed_out || other_user) clear_user_lists();
}

void ExchangeStore::clear_user_lists() {
    // What is still on its way belongs to the user before: it is dropped when it arrives.
    for (UserList list : {UserList::Orders, UserList::Inventory, UserList::Trades})
        requests_of(list).applied = requests_of(list).issued;
    my_orders_ = empty_list();
    inventory_ = empty_list();
    trade_requests_ = empty_list();
    // The next user's first answer is their list as it stands, not news.
    first_trade_load_ = true;
    // The signals come after all three lists are emptied, so a slot that reads another list finds
    // nothing of the previous user there.
    emit my_orders_changed();
    emit inventory_changed();
    emit trade_requests_changed();
}

}  // namespace quillane
