// The exchange store against a fake web service on 127.0.0.1: the list is fetched off the GUI
// thread and handed back to it before items_changed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include "api/quillane_client.h"
#include "core/config.h"
#include "core/event_bus.h"
#include "exchange/exchange_store.h"
#include "exchange/favourites_store.h"
#include "support/fake_service.h"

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
