// The exchange store against a fake web service on 127.0.0.1: the list is fetched off the GUI
// thread and handed back to it before items_changed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <condition_variable>
#include <mutex>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "exchange/exchange_store.h"
#include "exchange/favourites_store.h"
#include "support/fake_service.h"
#include "support/log_capture.h"

namespace quillane {
namespace {

void application() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_exchange";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

TEST(ExchangeStore, LoadsOnceInTheBackgroundAndAnnouncesOnItsOwnThread) {
    application();
    testing::FakeService service;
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
    QObject::connect(
        &store, &ExchangeStore::items_changed, &store, [&] { announced_on = QThread::currentThread(); },
        Qt::DirectConnection);
    QSignalSpy changed(&store, &ExchangeStore::items_changed);

    store.load_items();
    store.load_items();  // a load is running: not started twice
    EXPECT_TRUE(store.items()->empty());
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(announced_on, QCoreApplication::instance()->thread());
    EXPECT_EQ(store.items()->size(), 2u);
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(service.requests().size(), 1u);
}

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
    ExchangePricesTest() {
        application();
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
    }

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
        QSignalSpy changed(&store, &ExchangeStore::exchange_prices_changed);
        store.load_exchange_prices(item_id);
        ASSERT_TRUE(changed.wait(10000)) << item_id;
        ASSERT_EQ(changed.count(), 1);
        EXPECT_EQ(changed.front().front().toInt(), item_id);
    }

    testing::FakeService service_;
    SharedConfig config_;
    EventBus bus_;
    QuillaneClient client_{config_, nullptr, &bus_};
};

TEST_F(ExchangePricesTest, TheHundredAndFirstItemDropsTheLeastRecentlyUsed) {
    serve_prices();
    ExchangeStore store(&client_, &bus_);
    EXPECT_FALSE(store.get_exchange_prices(1));
    for (int id = 1; id <= 100; ++id) load(store, id);

    const auto first = store.get_exchange_prices(1);  // item 1 becomes the most recently used
    ASSERT_TRUE(first);
    EXPECT_EQ(first->wap, 1.0);
    EXPECT_EQ(first->median, 1.5);
    EXPECT_EQ(first->p10, 100.0);
    EXPECT_EQ(first->best_buy_markup, 101.0);
    EXPECT_FALSE(first->best_sell_markup);
    EXPECT_EQ(first->raw["sell"], Json({{"best_markup", nullptr}}));

    load(store, 101);
    EXPECT_TRUE(store.get_exchange_prices(1));
    EXPECT_FALSE(store.get_exchange_prices(2));
    EXPECT_TRUE(store.get_exchange_prices(3));
    EXPECT_TRUE(store.get_exchange_prices(101));
}

TEST_F(ExchangePricesTest, AFailedLoadIsLoggedKeepsTheCacheAndStillAnnounces) {
    serve_prices();
    ExchangeStore store(&client_, &bus_);
    load(store, 7);
    service_.reply("GET", "/api/market/prices/exchange/7", 500, R"({"error":"down"})");
    testing::LogCapture log;
    load(store, 7);
    EXPECT_TRUE(log.contains("Failed to load exchange prices 7: ", LogLevel::Warning));
    ASSERT_TRUE(store.get_exchange_prices(7));
    EXPECT_EQ(store.get_exchange_prices(7)->wap, 7.0);

    // An answer without statistics is no failure and caches nothing.
    service_.reply("GET", "/api/market/prices/exchange/8", 200, "null");
    testing::LogCapture quiet;
    load(store, 8);
    EXPECT_FALSE(store.get_exchange_prices(8));
    EXPECT_FALSE(quiet.contains("Failed to load exchange prices"));
}

TEST_F(ExchangePricesTest, OneLoadPerItemAtATimeAnnouncedOnTheStoresThread) {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    service_.on("GET", "/api/market/prices/exchange/5", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(mutex);
        released_cv.wait(lock, [&] { return released; });
        response.set_content(R"({"period": {"wap": 130}})", "application/json");
    });
    ExchangeStore store(&client_, &bus_);
    QThread* announced_on = nullptr;
    QObject::connect(
        &store, &ExchangeStore::exchange_prices_changed, &store, [&](int) { announced_on = QThread::currentThread(); },
        Qt::DirectConnection);
    QSignalSpy changed(&store, &ExchangeStore::exchange_prices_changed);
    store.load_exchange_prices(5);
    store.load_exchange_prices(5);  // running: not started twice
    EXPECT_TRUE(store.loading_exchange_prices(5));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    released_cv.notify_all();
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(announced_on, QCoreApplication::instance()->thread());
    EXPECT_FALSE(store.loading_exchange_prices(5));
    EXPECT_EQ(store.get_exchange_prices(5)->wap, 130.0);
    EXPECT_EQ(service_.count("GET", "/api/market/prices/exchange/5"), 1u);
}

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
    EXPECT_FALSE(store.item(5));
}

TEST(ExchangeStoreOffline, LoadsNoPrices) {
    application();
    ExchangeStore store(nullptr, nullptr);
    QSignalSpy changed(&store, &ExchangeStore::exchange_prices_changed);
    store.load_exchange_prices(3);
    EXPECT_FALSE(store.loading_exchange_prices(3));
    EXPECT_EQ(changed.count(), 0);
}

TEST(FavouritesStore, AnnouncesOnlyRealChanges) {
    application();
    FavouritesStore favourites(nullptr);
    QSignalSpy changed(&favourites, &FavouritesStore::favourites_changed);
    favourites.set_favourite(7, true);
    favourites.set_favourite(7, true);
    favourites.set_favourite(8, false);
    EXPECT_TRUE(favourites.is_favourite(7));
    favourites.set_favourite(7, false);
    EXPECT_FALSE(favourites.is_favourite(7));
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace quillane
