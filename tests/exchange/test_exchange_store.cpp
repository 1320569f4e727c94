// The exchange store against a fake web service on 127.0.0.1 and the real web client: lists are
// fetched off the GUI thread and handed back to it before their signals, results never go back in
// time, the user's lists follow the signed-in user, and mutations report once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "api/quillane_client.h"
#include "auth/auth_events.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "exchange/exchange_store.h"
#include "exchange_data.h"
#include "support/fake_service.h"
#include "support/fake_token_provider.h"
#include "support/held_reply.h"
#include "support/log_capture.h"
#include "support/ui_wait.h"

namespace quillane {
namespace {

// Qt allows one application object per process, so the first test that needs it creates it and
// later calls return early. It keeps referring to argc and argv, which is why they are static, and
// it is never deleted. The thread that creates it becomes the main thread, the one on which the
// tests run events.
void application() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_exchange";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Covers the whole way of a load: request in the background, handover through this thread's event
// loop, then the signal.
TEST(ExchangeStore, LoadsOnceInTheBackgroundAndAnnouncesOnItsOwnThread) {
    application();
    testing::FakeService service;
    // One group is a plain array and the other nests its array one level deeper. Both have to be
    // flattened into one list, which gives the two items expected below.
    service.on("GET", "/api/market/exchange", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"Weapons": [{"Id": 1, "Name": "Opalo"}], "Armor": {"Sets": [{"Id": 2}]}})",
                             "application/json");
    });
    SharedConfig config;
    config.set(&AppConfig::quillane_base_url, service.base_url());
    EventBus bus;
    QuillaneClient client(config, nullptr, &bus);
    ExchangeStore store(&client, &bus);
    QThread* announced_on = nullptr;
    // A direct connection runs the lambda on whichever thread emits the signal, so the recorded
    // thread is that of the emission. A queued connection would report the store's thread in any
    // case and prove nothing.
    QObject::connect(
        &store, &ExchangeStore::items_changed, &store, [&] { announced_on = QThread::currentThread(); },
        Qt::DirectConnection);
    QSignalSpy changed(&store, &ExchangeStore::items_changed);

    store.load_items();
    store.load_items();  // a load is running: not started twice
    // Still empty however fast the service is, because the result is handed over through this
    // thread's event loop and no events have run yet.
    EXPECT_TRUE(store.items()->empty());
    // Waiting on the spy runs the event loop, which lets the finished load deliver its list.
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(announced_on, QCoreApplication::instance()->thread());
    EXPECT_EQ(store.items()->size(), 2u);
    EXPECT_FALSE(store.loading());
    // One request for two calls shows that the second call was dropped and not queued for later.
    EXPECT_EQ(service.requests().size(), 1u);
}

// Without a client a load ends at once: it never counts as loading, leaves the list empty and
// emits no signal a view could wait for.
TEST(ExchangeStore, OfflineLoadsNothing) {
    application();
    ExchangeStore store(nullptr, nullptr);
    QSignalSpy changed(&store, &ExchangeStore::items_changed);
    store.load_items();
    EXPECT_FALSE(store.loading());
    EXPECT_TRUE(store.items()->empty());
    EXPECT_EQ(changed.count(), 0);
}

// A store on a fake service whose price statistics answer each item with its id as the WAP.
class ExchangePricesTest : public ::testing::Test {
protected:
    // The tests of this fixture build their stores in the test body, so the application exists
    // before any of them. The address goes into the shared config that client_ was given.
    ExchangePricesTest() {
        application();
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
    }

    // Serves 101 items, one more than the cache holds. The WAP equals the id and the median is
    // half above it, so item 1 answers 1 and 1.5 and a mix-up between items would show. The null
    // sell markup stands for a side without offers.
    void serve_prices() {
        for (int id = 1; id <= 101; ++id)
            service_.reply("GET", "/api/market/prices/exchange/" + std::to_string(id), 200,
                           Json{{"period", {{"median", id + 0.5}, {"p10", 100}, {"wap", id}}},
                                {"buy", {{"best_markup", 101}}},
                                {"sell", {{"best_markup", nullptr}}}}
                               .dump());
    }

    // Loads one item's prices and waits for the store to announce it.
    void load(ExchangeStore& store, int item_id) {
        // The spy has to exist before the load starts, or a quick signal could be missed. A failed
        // ASSERT leaves only this helper, not the test that called it.
        QSignalSpy changed(&store, &ExchangeStore::exchange_prices_changed);
        store.load_exchange_prices(item_id);
        ASSERT_TRUE(changed.wait(10000)) << item_id;
        ASSERT_EQ(changed.count(), 1);
        // The first argument of the first emission is the item's id, which tells listeners whose
        // prices to read again.
        EXPECT_EQ(changed.front().front().toLongLong(), item_id);
    }

    // The order of declaration matters: client_ is built from config_ and bus_, so they come
    // before it, and as members are destroyed in reverse they also outlive it.
    testing::FakeService service_;
    SharedConfig config_;
    EventBus bus_;
    QuillaneClient client_{config_, nullptr, &bus_};
};

// The cache holds 100 items, and reading an entry counts as using it.
TEST_F(ExchangePricesTest, TheHundredAndFirstItemDropsTheLeastRecentlyUsed) {
    serve_prices();
    ExchangeStore store(&client_, &bus_);
    EXPECT_FALSE(store.get_exchange_prices(1));
    // Fills the cache exactly. Item 1 is now the oldest entry and would be the next to go.
    for (int id = 1; id <= 100; ++id) load(store, id);

    const auto first = store.get_exchange_prices(1);  // item 1 becomes the most recently used
    ASSERT_TRUE(first);
    EXPECT_EQ(first->wap, 1.0);
    EXPECT_EQ(first->median, 1.5);
    EXPECT_EQ(first->p10, 100.0);
    EXPECT_EQ(first->best_buy_markup, 101.0);
    // A null markup becomes a missing value and not 0, which would read as a real price.
    EXPECT_FALSE(first->best_sell_markup);
    EXPECT_EQ(first->raw["sell"], Json({{"best_markup", nullptr}}));

    // Reading item 1 moved it to the recent end, so item 2 is the oldest now and makes room for
    // item 101.
    load(store, 101);
    EXPECT_TRUE(store.get_exchange_prices(1));
    EXPECT_FALSE(store.get_exchange_prices(2));
    EXPECT_TRUE(store.get_exchange_prices(3));
    EXPECT_TRUE(store.get_exchange_prices(101));
}

// A listener waiting for the signal must hear of the end of a load even when it failed, and the
// prices it already had stay readable.
TEST_F(ExchangePricesTest, AFailedLoadIsLoggedKeepsTheCacheAndStillAnnounces) {
    serve_prices();
    ExchangeStore store(&client_, &bus_);
    load(store, 7);
    // Replaces the good answer for item 7. The second load() passes only if the signal comes in
    // spite of the error.
    service_.reply("GET", "/api/market/prices/exchange/7", 500, R"({"error":"down"})");
    testing::LogCapture log;
    load(store, 7);
    EXPECT_TRUE(log.contains("Failed to load exchange prices 7: ", LogLevel::Warning));
    ASSERT_TRUE(store.get_exchange_prices(7));
    // Still the WAP of the first answer, 7 for item 7.
    EXPECT_EQ(store.get_exchange_prices(7)->wap, 7.0);

    // An answer without statistics is no failure and caches nothing.
    service_.reply("GET", "/api/market/prices/exchange/8", 200, "null");
    // The failed load has ended by now, so this second capture starts without its warning.
    testing::LogCapture quiet;
    load(store, 8);
    EXPECT_FALSE(store.get_exchange_prices(8));
    EXPECT_FALSE(quiet.contains("Failed to load exchange prices"));
}

// The reply is held back until the test releases it, so the second call surely comes while the
// first load is running.
TEST_F(ExchangePricesTest, OneLoadPerItemAtATimeAnnouncedOnTheStoresThread) {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    // The handler runs on a thread of the service. Waiting with a predicate makes it return at
    // once if the release came before the request arrived.
    service_.on("GET", "/api/market/prices/exchange/5", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return released; });
        response.set_content(R"({"period": {"wap": 130}})", "application/json");
    });
    ExchangeStore store(&client_, &bus_);
    QThread* announced_on = nullptr;
    QObject::connect(
        &store, &ExchangeStore::exchange_prices_changed, &store,
        [&](qint64) { announced_on = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy changed(&store, &ExchangeStore::exchange_prices_changed);
    store.load_exchange_prices(5);
    store.load_exchange_prices(5);  // running: not started twice
    // The item is marked as loading within the call itself, before any event has run.
    EXPECT_TRUE(store.loading_exchange_prices(5));
    {
        // The flag is set under the mutex, or the handler could test it, miss the notification and
        // then sleep on.
        std::lock_guard lock(mutex);
        released = true;
    }
    released_cv.notify_all();
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(announced_on, QCoreApplication::instance()->thread());
    EXPECT_FALSE(store.loading_exchange_prices(5));
    EXPECT_EQ(store.get_exchange_prices(5)->wap, 130.0);
    // Checked after the load has ended, so a second request would have had its chance to show up.
    EXPECT_EQ(service_.count("GET", "/api/market/prices/exchange/5"), 1u);
}

// The middle item has no id. It must neither break the lookup nor be found under some default id.
TEST_F(ExchangePricesTest, ItemsAreLookedUpByTheirId) {
    service_.reply("GET", "/api/market/exchange", 200,
                   R"([{"i": 4, "n": "Animal Oil Residue", "t": "Material"}, {"n": "No id"}, {"i": 9, "n": "Opalo"}])");
    ExchangeStore store(&client_, &bus_);
    QSignalSpy changed(&store, &ExchangeStore::items_changed);
    store.load_items();
    ASSERT_TRUE(changed.wait(10000));
    ASSERT_TRUE(store.item(4));
    EXPECT_EQ((*store.item(4))["n"], "Animal Oil Residue");
    EXPECT_EQ((*store.item(9))["n"], "Opalo");
    // An unknown id gives an empty result, so callers have to test it before they dereference it.
    EXPECT_FALSE(store.item(5));
}

// Here the missing signal is the rule: unlike a failed load, a load that never started announces
// nothing.
TEST(ExchangeStoreOffline, LoadsNoPrices) {
    application();
    ExchangeStore store(nullptr, nullptr);
    QSignalSpy changed(&store, &ExchangeStore::exchange_prices_changed);
    store.load_exchange_prices(3);
    EXPECT_FALSE(store.loading_exchange_prices(3));
    EXPECT_EQ(changed.count(), 0);
}

// Replaces the transport's waiting function with one that returns at once, so a pause the client
// asks for costs the tests no time.
QuillaneClient::Options no_waits() {
    QuillaneClient::Options options;
    options.transport.wait = [](std::chrono::milliseconds) {};
    return options;
}

// The ids of a sorted list, -1 for an item without one.
std::vector<std::int64_t> ids(const SortedItems& list) {
    // The id comes from the sort keys kept beside each item. No item in the test data has the id
    // -1, so it can mark a missing one.
    std::vector<std::int64_t> out;
    for (std::size_t at = 0; at < list.size(); ++at) out.push_back(list.keys(at).id.value_or(-1));
    return out;
}

// The same for a plain list of orders. The default applies only when the member is absent; an id
// of another type would throw and fail the test.
std::vector<std::int64_t> ids(const Json& list) {
    std::vector<std::int64_t> out;
    for (const Json& entry : list) out.push_back(entry.value("id", std::int64_t{-1}));
    return out;
}

// A signed-in user's store on a fake service, with polling every few milliseconds.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() {
        application();
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
    }

    // Adds the "/api" prefix, so paths given here leave it out while direct calls on service_
    // spell it in full. Serving a path again replaces its answer, which tests use to change what
    // the next load sees.
    void serve(const std::string& method, const std::string& path, const std::string& file, int status = 200) {
        service_.reply(method, "/api" + path, status, testing::exchange_data_text(file));
    }

    // Tests that need item names call this first, as orders take their names from the loaded item
    // list.
    void load_market() {
        serve("GET", "/market/exchange", "market.json");
        QSignalSpy changed(&store_, &ExchangeStore::items_changed);
        store_.load_items();
        ASSERT_TRUE(changed.wait(10000));
    }

    // Starts a load and waits for its list's signal.
    template <class Signal>
    void load_and_wait(void (ExchangeStore::*load)(), Signal signal) {
        // The signal must belong to the list that the load fills, or the wait runs into its
        // timeout. The spy is made first so that no signal is lost.
        QSignalSpy changed(&store_, signal);
        (store_.*load)();
        ASSERT_TRUE(changed.wait(10000));
    }

    // Runs a mutation and waits for its callback.
    std::pair<bool, Json> outcome_of(const std::function<void(ExchangeStore::Callback)>& mutation) {
        // The callback writes into a local variable, so this waits for it before returning. If it
        // never comes, the result is a failure with the text "no callback", which the caller's
        // comparison then shows.
        std::optional<std::pair<bool, Json>> outcome;
        mutation([&](bool success, const Json& result) { outcome.emplace(success, result); });
        EXPECT_TRUE(testing::run_events_until([&] { return outcome.has_value(); }));
        return outcome.value_or(std::make_pair(false, Json("no callback")));
    }

    // The token provider changes before the event goes out, so whoever reacts to the event and
    // asks for the sign-in state sees the new one.
    void publish_user(bool signed_in, std::optional<std::int64_t> user_id) {
        auth_.signed_in = signed_in;
        bus_.publish(EVENT_AUTH_STATE_CHANGED, AuthState{.authenticated = signed_in, .user_id = user_id});
    }

    // store_ is declared last because it uses the client and the bus, and so it is destroyed
    // first, while both still exist. The short intervals have no effect until a test starts
    // polling.
    testing::FakeService service_;
    SharedConfig config_;
    EventBus bus_;
    testing::FakeTokenProvider auth_;
    QuillaneClient client_{config_, &auth_, &bus_, no_waits()};
    ExchangeStore store_{&client_, &bus_,
                         ExchangeStore::Options{.poll_orders = std::chrono::milliseconds(5),
                                                .poll_inventory = std::chrono::milliseconds(5),
                                                .poll_trade_requests = std::chrono::milliseconds(5)}};
};

// Display and sort keys are computed once when the list arrives and stored in the items under
// names starting with "_sk_".
TEST_F(StoreTest, TheItemLoadAddsDisplayKeysAndSortsEveryWay) {
    EXPECT_TRUE(store_.get_sorted_items(SORT_NAME).empty());
    load_market();
    // One of the 21 items has no id. It stays in the list but cannot be looked up, which leaves
    // 20. The sorted lists below show it as -1.
    EXPECT_EQ(store_.items()->size(), 21u);
    EXPECT_EQ(store_.item_lookup().size(), 20u);

    const Json oil = *store_.item(7);
    EXPECT_EQ(oil["_sk_name"], "animal oil residue");
    EXPECT_EQ(oil["_sk_sell"], 5);
    EXPECT_EQ(oil["_sk_buy"], 4);
    // The sum of both sides: 5 sell orders and 4 buy orders.
    EXPECT_EQ(oil["_sk_orders"], 9);
    EXPECT_EQ(oil["_sk_mu"], 101.25);
    EXPECT_EQ(oil["_sk_mu_text"], "101.25%");
    // The sort key is a pair. The leading 1 marks an item with orders, so it sorts behind all
    // items without any before the times are compared.
    EXPECT_EQ(oil["_sk_updated"][0], 1);
    EXPECT_EQ(oil["_sk_updated"][1], 1717239600.0);
    EXPECT_FALSE(oil["_sk_updated_text"].get<std::string>().empty());
    EXPECT_EQ(oil["_sk_category"], "Materials");
    // Cases without a market markup of their own. The number falls back to a best price or to 0,
    // and the text tells the zeros apart: negotiable, unreadable or nothing known.
    const struct {
        std::int64_t id;
        double markup;
        const char* text;
    } markups[] = {
        {2, 2.5, "+2.50"},     // m is null: the best buy
        {5, 0, "Negotiable"},  // none of the three, and negotiable
        {6, 0, "Negotiable"},  // all null, ns 1
        {9, 0, "N/A"},         // a markup that is no number
        {20, 0, ""},           // nothing at all
        {10, 1.5, "+1.50"},    // only the best sell
    };
    for (const auto& m : markups) {
        EXPECT_EQ((*store_.item(m.id))["_sk_mu"], m.markup) << m.id;
        EXPECT_EQ((*store_.item(m.id))["_sk_mu_text"], m.text) << m.id;
    }

    const struct {
        std::string_view key;
        std::vector<std::int64_t> ascending;
    } sorts[] = {
        {SORT_SELL, {3, 6, 8, -1, 11, 13, 15, 18, 20, 5, 9, 12, 19, 2, 4, 10, 14, 16, 1, 17, 7}},
        {SORT_NAME, {4, 8, 7, 6, 9, 15, 17, 19, 5, 18, 20, -1, 2, 3, 10, 11, 1, 12, 16, 13, 14}},
        {SORT_MARKUP, {3, 5, 6, 9, 11, 13, 14, 20, 10, 2, 18, 4, 19, 12, -1, 17, 7, 16, 1, 8, 15}},
        // Items without orders first, each group from the oldest update; no time counts as 0.
        {SORT_UPDATED, {6, -1, 13, 11, 20, 3, 5, 9, 10, 14, 16, 18, 4, 1, 19, 2, 12, 15, 7, 8, 17}},
    };
    for (const auto& sort : sorts) {
        // Equal keys keep the order of the service. By markup, 3, 5, 6, 9, 11, 13, 14 and 20 all
        // count as 0 and therefore come in that order, before item 10 with 1.5.
        EXPECT_EQ(ids(store_.get_sorted_items(sort.key)), sort.ascending) << sort.key;
        // Descending is the exact reverse, ties included, so item 20 comes before item 3 among
        // those with markup 0.
        std::vector<std::int64_t> reversed(sort.ascending.rbegin(), sort.ascending.rend());
        EXPECT_EQ(ids(store_.get_sorted_items(sort.key, true)), reversed) << sort.key;
    }
    // An unknown sort key leaves the list as the service sent it, and asking for descending order
    // does not reverse it either.
    const std::vector<std::int64_t> service_order{1,  2,  3,  4,  5,  6,  7,  8,  9,  -1, 10,
                                                  11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(ids(store_.get_sorted_items("colour")), service_order);
    EXPECT_EQ(ids(store_.get_sorted_items("colour", true)), service_order);
    // The type, then the name: no type sorts first.
    EXPECT_EQ(ids(store_.get_sorted_items(SORT_TYPE)).front(), 13);
    EXPECT_EQ(ids(store_.get_sorted_items(SORT_TYPE)).back(), 4);
}

// Separates a failure, which leaves list and lookup alone, from an empty answer, which clears
// both.
TEST_F(StoreTest, AFailedItemFetchKeepsTheListAndOnlyAnAnswerReplacesIt) {
    load_market();
    const auto before = store_.items();
    service_.reply("GET", "/api/market/exchange", 500, "<html>down</html>");
    QSignalSpy changed(&store_, &ExchangeStore::items_changed);
    QSignalSpy errors(&store_, &ExchangeStore::error_occurred);
    testing::LogCapture logs;
    store_.load_items();
    // The error signal marks the end of this load. Only after it does a count of 0 for the change
    // signal mean anything.
    ASSERT_TRUE(errors.wait(10000));
    // The first argument names the list that failed, so a view can ignore errors of the others;
    // the second is the message.
    EXPECT_EQ(errors.front().at(0).toString(), "items");
    EXPECT_FALSE(errors.front().at(1).toString().isEmpty());
    EXPECT_TRUE(logs.contains("Failed to load exchange items: ", LogLevel::Error));
    EXPECT_EQ(changed.count(), 0);
    // Compares the handle taken before the load with the current one: the failed fetch has not put
    // another list in its place.
    EXPECT_EQ(store_.items(), before);
    EXPECT_EQ(store_.item_lookup().size(), 20u);
    EXPECT_FALSE(store_.loading());

    // An empty market is an answer.
    service_.reply("GET", "/api/market/exchange", 200, "{}");
    store_.load_items();
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_TRUE(store_.items()->empty());
    EXPECT_TRUE(store_.item_lookup().empty());
    EXPECT_TRUE(store_.get_sorted_items(SORT_NAME).empty());
}

// Two loads of the same list overlap and end in the wrong order. The first request is held and
// would answer with order 1, while the second is answered at once with order 2.
TEST_F(StoreTest, AnOlderResultNeverReplacesANewerOne) {
    testing::HeldReply held;
    service_.on("GET", "/api/market/exchange/orders",
                held.handler(R"([{"id": 1, "item_id": 7}])", R"([{"id": 2, "item_id": 7}])"));
    QSignalSpy loading(&store_, &ExchangeStore::loading_changed);
    store_.load_my_orders();
    // The first request must have reached the service before the second load starts, or the second
    // could get the held answer.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    load_and_wait(&ExchangeStore::load_my_orders, &ExchangeStore::my_orders_changed);
    EXPECT_EQ(ids(*store_.my_orders()), std::vector<std::int64_t>{2});
    // The older load still runs: the list stays marked as loading until it has ended.
    EXPECT_TRUE(store_.is_loading("orders"));
    // Made after the newer result was announced, so it counts only what the late one causes.
    QSignalSpy changed(&store_, &ExchangeStore::my_orders_changed);
    held.release();
    // A dropped result emits no change signal, so the end of the loading state is the only thing
    // to wait for.
    ASSERT_TRUE(testing::run_events_until([&] { return !store_.is_loading("orders"); }));
    EXPECT_EQ(ids(*store_.my_orders()), std::vector<std::int64_t>{2});
    EXPECT_EQ(changed.count(), 0);
    // The state follows the list and not the single load: it turns on with the first load and off
    // when the last has ended, two signals for two overlapping loads.
    EXPECT_EQ(loading.count(), 2);  // set once, cleared once

    // The same holds for one item's order book.
    testing::HeldReply book;
    service_.on("GET", "/api/market/exchange/orders/item/7",
                book.handler(R"({"sell": [{"id": 1}]})", R"({"sell": [{"id": 2}]})"));
    // Loading state and age of a result are kept per item here, under a name with the item's id
    // such as "item_orders_7".
    store_.load_item_orders(7);
    ASSERT_TRUE(book.wait_for_arrivals(1));
    QSignalSpy books(&store_, &ExchangeStore::item_orders_changed);
    store_.load_item_orders(7);
    ASSERT_TRUE(books.wait(10000));
    book.release();
    ASSERT_TRUE(testing::run_events_until([&] { return !store_.is_loading("item_orders_7"); }));
    EXPECT_EQ(ids(store_.get_item_orders(7).value()["sell"]), std::vector<std::int64_t>{2});
}

// The lists belong to one user. Whatever was loaded, or is still being loaded, for the previous
// one must not show up for the next.
TEST_F(StoreTest, AnotherUserOrASignOutEmptiesTheUsersLists) {
    publish_user(true, 7);
    serve("GET", "/market/exchange/orders", "my_orders.json");
    // The inventory borrows the orders' data, as only the presence of entries matters here.
    serve("GET", "/users/inventory", "my_orders.json");
    serve("GET", "/market/trade-requests", "trades_ab.json");
    load_and_wait(&ExchangeStore::load_my_orders, &ExchangeStore::my_orders_changed);
    load_and_wait(&ExchangeStore::load_inventory, &ExchangeStore::inventory_changed);
    load_and_wait(&ExchangeStore::load_trade_requests, &ExchangeStore::trade_requests_changed);
    ASSERT_EQ(store_.trade_requests()->size(), 2u);
    std::vector<std::int64_t> announced;
    // Subscribed after user 7's first load, so any entry from here on would be a request wrongly
    // taken for news.
    bus_.subscribe(EVENT_TRADE_REQUEST, [&](const TradeRequest& request) { announced.push_back(request.id); });

    // The same user again (a refreshed sign-in) changes nothing.
    publish_user(true, 7);
    // Gives a reaction to the event the chance to run, or the check below would pass merely
    // because nothing had happened yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(store_.my_orders()->size(), 2u);

    // An orders load of user 7 is still on its way when user 8 signs in.
    testing::HeldReply held;
    // The held answer carries order 99, which would stand out if it reached the list of user 8.
    service_.on("GET", "/api/market/exchange/orders", held.handler(R"([{"id": 99, "item_id": 7}])", "[]"));
    store_.load_my_orders();
    ASSERT_TRUE(held.wait_for_arrivals(1));
    QSignalSpy orders(&store_, &ExchangeStore::my_orders_changed);
    QSignalSpy inventory(&store_, &ExchangeStore::inventory_changed);
    QSignalSpy trades(&store_, &ExchangeStore::trade_requests_changed);
    publish_user(true, 8);
    // The store reacts through the event loop. The lists are emptied in one go, so the other two
    // signals are there as soon as the orders' signal is.
    ASSERT_TRUE(testing::run_events_until([&] { return orders.count() == 1; }));
    EXPECT_EQ(inventory.count(), 1);
    EXPECT_EQ(trades.count(), 1);
    EXPECT_TRUE(store_.my_orders()->empty());
    EXPECT_TRUE(store_.inventory()->empty());
    EXPECT_TRUE(store_.trade_requests()->empty());
    // Only now does user 7's answer arrive. It has to be dropped although no newer load of the
    // orders was started.
    held.release();
    ASSERT_TRUE(testing::run_events_until([&] { return !store_.is_loading("orders"); }));
    EXPECT_TRUE(store_.my_orders()->empty());

    // User 8's first list is not news, though it holds a request user 7 never had.
    serve("GET", "/market/trade-requests", "trades_abc.json");
    load_and_wait(&ExchangeStore::load_trade_requests, &ExchangeStore::trade_requests_changed);
    EXPECT_EQ(store_.trade_requests()->size(), 3u);
    // Request 3 is missing from user 7's list, so comparing with that list would have announced
    // it. A change of user has to forget the known requests as well.
    EXPECT_TRUE(announced.empty());

    publish_user(false, std::nullopt);
    // The third signal since the spy was made: one for the change of user, one for user 8's load
    // and one for the sign-out.
    ASSERT_TRUE(testing::run_events_until([&] { return trades.count() == 3; }));
    EXPECT_TRUE(store_.trade_requests()->empty());
    // Signed out, the user's lists load nothing at all.
    service_.clear_requests();
    store_.load_my_orders();
    store_.load_inventory();
    store_.load_trade_requests();
    // No load has begun, so no request can still be on its way when the next line looks at the
    // service.
    EXPECT_FALSE(store_.is_loading("orders"));
    EXPECT_TRUE(service_.requests().empty());
}

// Events and list signals go into the same vector, which makes their order part of the comparison.
TEST_F(StoreTest, TheFirstTradeAnswerIsNotNewsAndLaterNewRequestsAreAnnouncedFirst) {
    std::vector<std::string> seen;
    bus_.subscribe(EVENT_TRADE_REQUEST, [&](const TradeRequest& request) {
        seen.push_back(std::to_string(request.id) + " " + request.partner_name.value_or("?") + " " +
                       std::to_string(request.item_count.value_or(-1)));
    });
    QObject::connect(&store_, &ExchangeStore::trade_requests_changed, &store_, [&] { seen.push_back("changed"); });
    // Request 3 is absent, appears, disappears and appears again. Each answer is compared only
    // with the one before it, so the second and the fourth announce it and the third announces
    // nothing.
    const char* answers[] = {"trades_ab.json", "trades_abc.json", "trades_ab.json", "trades_abc.json"};
    for (const char* answer : answers) {
        serve("GET", "/market/trade-requests", answer);
        load_and_wait(&ExchangeStore::load_trade_requests, &ExchangeStore::trade_requests_changed);
    }
    // A request that left the list and came back is announced again.
    EXPECT_EQ(seen, (std::vector<std::string>{"changed", "3 Cid 2", "changed", "changed", "3 Cid 2", "changed"}));
}

// The cache of order books holds 100 items. Reading a book renews its place, but fetching it again
// does not, so a book that is only refreshed still ages out.
TEST_F(StoreTest, OrderBooksAreEnrichedAndTheHundredAndFirstEvictsTheLeastRecentlyRead) {
    load_market();
    serve("GET", "/market/exchange/orders/item/7", "order_book.json");
    QSignalSpy loading(&store_, &ExchangeStore::loading_changed);
    QSignalSpy books(&store_, &ExchangeStore::item_orders_changed);
    store_.load_item_orders(7);
    // The state is set within the call, so a view can show it at once.
    EXPECT_TRUE(store_.is_loading("item_orders_7"));
    ASSERT_TRUE(books.wait(10000));
    EXPECT_EQ(books.front().front().toLongLong(), 7);
    ASSERT_EQ(loading.count(), 2);
    EXPECT_EQ(loading[0], (QList<QVariant>{"item_orders_7", true}));
    EXPECT_EQ(loading[1], (QList<QVariant>{"item_orders_7", false}));
    // The members with a leading underscore are added by the store. The item's name comes from the
    // list loaded above, which is why the market is loaded first.
    const Json book = store_.get_item_orders(7).value();
    EXPECT_EQ(book["sell"][0]["_state"], "terminated");
    EXPECT_EQ(book["sell"][1]["_state"], "closed");
    EXPECT_EQ(book["sell"][1]["markup"], 103.5);
    EXPECT_EQ(book["sell"][0]["_item_name"], "Animal Oil Residue");
    // Where no unit price can be given, the member is present and null, so readers need not test
    // whether it exists.
    EXPECT_TRUE(book["buy"][0]["_unit_price"].is_null());

    // No answer: announced all the same, the cache as it was.
    store_.load_item_orders(8);
    ASSERT_TRUE(books.wait(10000));
    EXPECT_FALSE(store_.get_item_orders(8));

    // The sell order in each book has the item's id as its own, so the last check can tell that
    // the right book was kept. Item 7 gets a new answer here too.
    for (int id = 1; id <= 102; ++id)
        service_.reply("GET", "/api/market/exchange/orders/item/" + std::to_string(id), 200,
                       Json{{"sell", Json::array({{{"id", id}}})}}.dump());
    const auto load_book = [&](int id) {
        QSignalSpy one(&store_, &ExchangeStore::item_orders_changed);
        store_.load_item_orders(id);
        ASSERT_TRUE(one.wait(10000)) << id;
    };
    // 7 is fetched again on the way: it keeps its place as the oldest.
    for (int id = 1; id <= 100; ++id) load_book(id);
    // The cache is full with 7 as its oldest entry, followed by 1, 2, 3 and so on. This read moves
    // 1 to the recent end.
    EXPECT_TRUE(store_.get_item_orders(1));  // read: now the most recent
    load_book(2);                            // fetched again: keeps its place
    // Evicts 7, the first one loaded. Its second fetch in the loop did not renew its place.
    load_book(101);
    EXPECT_FALSE(store_.get_item_orders(7));
    // Now 2 is the oldest, in spite of the fetch just before, and it goes. 1 was saved by its
    // read, and 3 is next in line.
    load_book(102);
    EXPECT_FALSE(store_.get_item_orders(2));
    EXPECT_TRUE(store_.get_item_orders(1));
    EXPECT_TRUE(store_.get_item_orders(3));
    EXPECT_EQ(ids(store_.get_item_orders(102).value()["sell"]), std::vector<std::int64_t>{102});
}

// Several views can ask for polling at the same time. The timers run while at least one of them
// still needs it.
TEST_F(StoreTest, PollingFollowsTheConsumerCountWhichNeverGoesBelowZero) {
    serve("GET", "/market/exchange/orders", "my_orders.json");
    serve("GET", "/users/inventory", "my_orders.json");
    serve("GET", "/market/trade-requests", "trades_ab.json");
    // A stop without a start must not count down to -1, or the next start would only reach 0 and
    // polling would stay off.
    store_.stop_polling();
    EXPECT_EQ(store_.polling_consumers(), 0);
    EXPECT_FALSE(store_.polling());
    store_.start_polling();
    store_.start_polling();
    EXPECT_EQ(store_.polling_consumers(), 2);
    QSignalSpy orders(&store_, &ExchangeStore::my_orders_changed);
    QSignalSpy inventory(&store_, &ExchangeStore::inventory_changed);
    QSignalSpy trades(&store_, &ExchangeStore::trade_requests_changed);
    // The timers do not fire at once: the views load what they show themselves.
    EXPECT_EQ(service_.requests().size(), 0u);
    // Two signals for each list show that all three timers repeat and do not fire just once.
    EXPECT_TRUE(testing::run_events_until(
        [&] { return orders.count() >= 2 && inventory.count() >= 2 && trades.count() >= 2; }));
    // One of two consumers leaves, so the other must go on being served.
    store_.stop_polling();
    EXPECT_TRUE(store_.polling());
    store_.stop_polling();
    // One stop more than there were starts. The start below has to work on its own all the same.
    store_.stop_polling();
    EXPECT_EQ(store_.polling_consumers(), 0);
    EXPECT_FALSE(store_.polling());
    store_.start_polling();
    EXPECT_TRUE(store_.polling());
    store_.stop_polling();
}

// A rate limit must reach the user as a message with a waiting time, and the orders already shown
// have to stay.
TEST_F(StoreTest, ARateLimitedOrderFetchSaysSoAndKeepsTheOrders) {
    serve("GET", "/market/exchange/orders", "my_orders.json");
    load_and_wait(&ExchangeStore::load_my_orders, &ExchangeStore::my_orders_changed);
    // The second body leads to its own waiting time of 30 seconds; the plain one gets 60, as does
    // an empty object in the test of mutations.
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"rate_limited_plain.json", "Rate limited, retry after 60s"},
        {"rate_limited.json", "Rate limited, retry after 30s"},
    };
    for (const auto& c : cases) {
        serve("GET", "/market/exchange/orders", c.body, 429);
        QSignalSpy errors(&store_, &ExchangeStore::error_occurred);
        QSignalSpy changed(&store_, &ExchangeStore::my_orders_changed);
        store_.load_my_orders();
        ASSERT_TRUE(errors.wait(10000));
        // Compares both arguments, the list's name and the full text, because the message is shown
        // as it is.
        EXPECT_EQ(errors.front(), (QList<QVariant>{"orders", c.message}));
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(store_.my_orders()->size(), 2u);
        EXPECT_FALSE(store_.is_loading("orders"));
    }
}

// Orders can arrive before the item list. They then have to be completed later, without the views
// asking for it.
TEST_F(StoreTest, OwnOrdersGainTheirItemsWhenTheItemListArrives) {
    serve("GET", "/market/exchange/orders", "my_orders.json");
    serve("GET", "/users/inventory", "my_orders.json");
    load_and_wait(&ExchangeStore::load_my_orders, &ExchangeStore::my_orders_changed);
    load_and_wait(&ExchangeStore::load_inventory, &ExchangeStore::inventory_changed);
    // Until the items are known, an order has a null "_slim" and a name made from its item id.
    EXPECT_TRUE((*store_.my_orders())[0]["_slim"].is_null());
    EXPECT_EQ((*store_.my_orders())[0]["_item_name"], "Item #7");
    QSignalSpy orders(&store_, &ExchangeStore::my_orders_changed);
    QSignalSpy inventory(&store_, &ExchangeStore::inventory_changed);
    load_market();
    // Both lists have been announced by the time the item load is over, once each, so views redraw
    // with the real names.
    EXPECT_EQ(orders.count(), 1);
    EXPECT_EQ(inventory.count(), 1);
    // This refers into the store's own list, so nothing that replaces the list may run before its
    // last use.
    const Json& order = (*store_.my_orders())[0];
    EXPECT_EQ(order["_slim"]["n"], "Animal Oil Residue");
    EXPECT_EQ(order["_item_name"], "Animal Oil Residue");
    // 100 pieces at 0.01 each with a markup of 104 percent: 100 * 0.01 * 1.04 = 1.04.
    EXPECT_NEAR(order["_total"].get<double>(), 100 * 0.01 * 1.04, 1e-9);
    EXPECT_EQ((*store_.my_orders())[1]["_item_name"], "Ghost Armor Set  [Set]");
}

// A mutation ends in one callback that carries either the service's answer or a text for the user.
// It is not repeated after an error, since the service may already have carried it out.
TEST_F(StoreTest, MutationsReportTheServicesAnswerOrWhatWentWrongAndAreSentOnce) {
    // The "_slim" member is the store's own addition to an order. It is in the draft to show that
    // it does not reach the service.
    const Json draft = Json::parse(R"({"type": "SELL", "item_id": 7, "markup": 104, "quantity": 10,
                                       "planet": null, "details": null, "_slim": {"n": "kept here"}})");
    // The service's words are quoted as an excerpt; a value nested past any real reply is no text.
    const std::string long_error = std::string(200, 'e') + "… (1,000,000 characters)";
    // 100,000 nested arrays. Such a value has to be refused without exhausting the stack, and the
    // message then falls back to the status line.
    const std::string deep_value = std::string(100'000, '[') + std::string(100'000, ']');
    // A text in "error" wins. A body that is no usable JSON, or an "error" that is no text, gives
    // "HTTP 400: Bad Request", while an object without that member gives "400 Bad Request". Status
    // 429 has its own message whatever the body says.
    const struct {
        int status;
        std::string body;
        const char* message;
    } failures[] = {
        {400, testing::exchange_data_text("error_400.json"), "Markup must be at least 100%"},
        {400, R"({"error": ")" + std::string(1'000'000, 'e') + R"("})", long_error.c_str()},
        {400, R"({"error": )" + deep_value + "}", "HTTP 400: Bad Request"},
        {400, "not json", "HTTP 400: Bad Request"},
        {502, testing::exchange_data_text("bad_gateway.html"), "HTTP 502: Bad Gateway"},
        {400, R"({"message": "no error member"})", "400 Bad Request"},
        {429, "{}", "Rate limited, retry after 60s"},
    };
    for (const auto& f : failures) {
        // Every body is sent as text/html, even the JSON ones, so the error text must be found by
        // parsing and not by trusting the content type.
        service_.script("POST", "/api/market/exchange/orders",
                        {testing::FakeService::Reply(f.status, f.body, "text/html")});
        service_.clear_requests();
        testing::LogCapture logs;
        const auto [success, result] = outcome_of([&](auto callback) { store_.create_order(draft, callback); });
        EXPECT_FALSE(success) << f.message;
        EXPECT_EQ(result, f.message);
        EXPECT_TRUE(logs.contains(std::string("Failed to create order: ") + f.message, LogLevel::Error));
        // Never sent twice, whatever the answer.
        EXPECT_EQ(service_.count("POST", "/api/market/exchange/orders"), 1u) << f.message;
    }
    // The request of the last failure case, since the log of requests was cleared before each one.
    EXPECT_EQ(Json::parse(service_.requests().front().body).contains("_slim"), false);

    // Success reloads the own orders, and the reload is on its way when the caller hears of it.
    service_.reply("POST", "/api/market/exchange/orders", 201, R"({"id": 301})");
    serve("GET", "/market/exchange/orders", "my_orders.json");
    // The inner callback notes the loading state at the moment the store calls it, then passes the
    // result on to the waiting helper. A look after outcome_of returns could come too late.
    bool reloading = false;
    const auto created = outcome_of([&](auto callback) {
        store_.create_order(draft, [&, callback](bool ok, const Json& answer) {
            reloading = store_.is_loading("orders");
            callback(ok, answer);
        });
    });
    EXPECT_EQ(created, std::make_pair(true, Json::parse(R"({"id": 301})")));
    EXPECT_TRUE(reloading);
    // Lets the reload finish before the next mutations, so its result does not fall into their
    // steps.
    ASSERT_TRUE(testing::run_events_until([&] { return store_.my_orders()->size() == 2; }));

    // Closing an order reports fixed texts for success and failure instead of passing on the
    // service's answer, which is empty for a 204.
    service_.reply("DELETE", "/api/market/exchange/orders/201", 500);
    EXPECT_EQ(outcome_of([&](auto cb) { store_.close_order(201, cb); }),
              std::make_pair(false, Json("Failed to close order")));
    service_.reply("DELETE", "/api/market/exchange/orders/201", 204, "");
    EXPECT_EQ(outcome_of([&](auto cb) { store_.close_order(201, cb); }), std::make_pair(true, Json("Order closed")));
    service_.reply("POST", "/api/market/trade-requests/5/cancel", 404);
    testing::LogCapture quiet;
    EXPECT_EQ(outcome_of([&](auto cb) { store_.cancel_trade_request(5, cb); }), std::make_pair(false, Json("Failed")));
    EXPECT_FALSE(quiet.contains("Failed to cancel", LogLevel::Error) && quiet.contains("ExchangeStore"));
    // An empty object is treated as no answer: the callback reports failure even though the status
    // was 200.
    service_.reply("POST", "/api/market/exchange/orders/bump-all", 200, "{}");
    EXPECT_EQ(outcome_of([&](auto cb) { store_.bump_all_orders(cb); }),
              std::make_pair(false, Json("No response from server")));
}

// Bumping sends the order's present values once more, so it can work only on an order that is in
// the loaded list.
TEST_F(StoreTest, BumpSavesTheOrderUnchangedAndAnUnknownOrderSendsNothing) {
    serve("GET", "/market/exchange/orders", "my_orders.json");
    load_and_wait(&ExchangeStore::load_my_orders, &ExchangeStore::my_orders_changed);
    service_.clear_requests();
    std::optional<std::pair<bool, Json>> unknown;
    // The order is looked up first. When it is missing, the callback runs inside the call, so
    // callers must be ready for it before bump_order returns.
    store_.bump_order(999, [&](bool ok, const Json& result) { unknown.emplace(ok, result); });
    ASSERT_TRUE(unknown);  // at once
    EXPECT_EQ(*unknown, std::make_pair(false, Json("Order not found")));
    EXPECT_TRUE(service_.requests().empty());

    service_.reply("PUT", "/api/market/exchange/orders/201", 200, R"({"id": 201, "bumped_at": "now"})");
    const auto bumped = outcome_of([&](auto cb) { store_.bump_order(201, cb); });
    EXPECT_TRUE(bumped.first);
    // The requests were cleared and the unknown order sent nothing, so the first entry is the PUT,
    // even if a reload has followed it.
    const auto put = service_.requests().front();
    EXPECT_EQ(put.method, "PUT");
    // The whole body is compared: only the editable values go out, with a null "details" kept, and
    // neither the order's id nor any member added by the store.
    EXPECT_EQ(Json::parse(put.body), Json::parse(R"({"markup": 104, "quantity": 100, "planet": "Calypso",
                                                    "details": null, "min_quantity": 20})"));
    // Failures of a bump are worded like those of the other mutations, here with the default
    // waiting time.
    service_.reply("PUT", "/api/market/exchange/orders/202", 429, "{}");
    EXPECT_EQ(outcome_of([&](auto cb) { store_.bump_order(202, cb); }),
              std::make_pair(false, Json("Rate limited, retry after 60s")));
}

TEST_F(StoreTest, ATradeRequestAnswersTheOrdersOwner) {
    load_market();
    serve("GET", "/market/exchange/orders/item/7", "order_book.json");
    QSignalSpy books(&store_, &ExchangeStore::item_orders_changed);
    store_.load_item_orders(7);
    ASSERT_TRUE(books.wait(10000));
    // Takes a copy, so the order stays usable whatever happens to the cached book afterwards.
    const Json order = store_.get_item_orders(7).value()["sell"][0];
    service_.reply("POST", "/api/market/trade-requests", 200, R"({"id": 9, "isNew": true})");
    // A successful request reloads the user's trade requests, so that list needs an answer too.
    serve("GET", "/market/trade-requests", "trades_ab.json");
    QSignalSpy trades(&store_, &ExchangeStore::trade_requests_changed);
    const auto answer = outcome_of([&](auto cb) { store_.create_trade_request(order, 250, cb); });
    EXPECT_EQ(answer, std::make_pair(true, Json::parse(R"({"id": 9, "isNew": true})")));
    // The reload of the trade requests may arrive before the test looks: find the request itself.
    const auto requests = service_.requests();
    // Searches from the end for the latest matching request. The list was copied into a variable
    // first because both iterators must come from the same container.
    const auto sent = std::find_if(requests.rbegin(), requests.rend(), [](const auto& request) {
        return request.method == "POST" && request.path == "/api/market/trade-requests";
    });
    ASSERT_NE(sent, requests.rend());
    // The quantity is the caller's 250, while markup, side and planet come from the order, whose
    // own id 101 becomes "offer_id". The owner's id is sent as text, "3" and not 3.
    EXPECT_EQ(Json::parse(sent->body),
              Json::parse(R"({"target_id": "3", "planet": "Calypso", "items": [{"offer_id": 101, "item_id": 7,
                              "item_name": "Animal Oil Residue", "quantity": 250, "markup": 102, "side": "SELL"}]})"));
    EXPECT_TRUE(trades.wait(10000));
    service_.reply("POST", "/api/market/trade-requests", 400, R"({"error": "You cannot trade with yourself"})");
    testing::LogCapture logs;
    // The service's own wording reaches the caller unchanged, and the log has it after the name of
    // the action.
    EXPECT_EQ(outcome_of([&](auto cb) { store_.create_trade_request(order, 1, cb); }),
              std::make_pair(false, Json("You cannot trade with yourself")));
    EXPECT_TRUE(logs.contains("Failed to create trade request: You cannot trade with yourself", LogLevel::Error));
}

// Callers rely on the callback to leave their busy state, so it has to come even when there is no
// client to send with.
TEST(ExchangeStoreOffline, MutationsCallBackWithoutSending) {
    application();
    ExchangeStore store(nullptr, nullptr);
    std::optional<std::pair<bool, Json>> outcome;
    store.create_order(Json::object(), [&](bool ok, const Json& result) { outcome.emplace(ok, result); });
    // The callback is delivered through the event loop and not inside the call, unlike that of a
    // bump for an unknown order.
    EXPECT_FALSE(outcome);  // later, as for a reply
    ASSERT_TRUE(testing::run_events_until([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, std::make_pair(false, Json("No response from server")));
}

}  // namespace
}  // namespace quillane
