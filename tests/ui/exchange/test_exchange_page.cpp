// The exchange page as a host: its polling consumer while shown, the loads on show, tabs built on
// first use, and the factory's refusal without the stores.
#include <QPushButton>
#include <QStackedWidget>

#include "exchange/favourites_store.h"
#include "exchange_fixture.h"
#include "ui/exchange/exchange_page.h"
#include "ui/shell/app_signals.h"
#include "ui/widgets/background_populate.h"

namespace quillane {
namespace {

// Runs the exchange page against the shared store fixture and judges it by the store's consumer
// count, the requests that reach the fake service and the widgets in its tab stack. Showing the
// page takes a polling consumer and starts the loads; hiding it or cleaning up gives the consumer
// back. Tests start signed out, so those about the user's own lists sign in before they build the
// page.
class ExchangePageTest : public testing::ExchangeViewTest {
protected:
    ExchangePageTest() { auth_.signed_in = false; }

    AppSignals signals_;
    QWidget window_;
};

TEST_F(ExchangePageTest, ShownItHoldsOneConsumerThatHideAndCleanupRelease) {
    ExchangePage page(signals_, store_, favourites_, &window_);
    EXPECT_EQ(store_.polling_consumers(), 0);
    page.show();
    page.hide();
    // Showing again after a hide must take one consumer, not add to an old one, so the count is 1
    // and not 2.
    page.show();
    EXPECT_EQ(store_.polling_consumers(), 1);
    EXPECT_TRUE(page.holds_consumer());
    // An exchange overlay still open holds its own.
    store_.start_polling();
    // The count goes from 2 to 1: the page gives back its own consumer and leaves the other.
    page.hide();
    EXPECT_EQ(store_.polling_consumers(), 1);
    // The hide has already released the page's consumer, so cleanup must find nothing left to
    // release; a second release would stop the polling of the other host.
    page.cleanup();
    EXPECT_EQ(store_.polling_consumers(), 1);
    EXPECT_TRUE(store_.polling());
    store_.stop_polling();

    page.show();
    // Cleanup while the page is still shown has to release the consumer by itself, as no hide came
    // before it.
    page.cleanup();
    EXPECT_EQ(store_.polling_consumers(), 0);
    EXPECT_FALSE(page.holds_consumer());
}

TEST_F(ExchangePageTest, AFirstShowLoadsTheItemsAndALaterOneOnlyRefills) {
    ExchangePage page(signals_, store_, favourites_, &window_);
    page.resize(1000, 700);
    page.show();
    ExchangeBrowseView& browse = *page.browse_view();
    ASSERT_TRUE(testing::run_events_until([&] { return browse.model()->rowCount() == 21; }));
    EXPECT_EQ(service_.count("GET", "/api/market/exchange"), 1u);
    // Signed out: the user's lists are not asked for.
    EXPECT_EQ(service_.count("GET", "/api/market/exchange/orders"), 0u);

    page.hide();
    // The counter is read before the show because a fill is counted as soon as it starts, while
    // its rows arrive later; hence the wait after the check.
    const int fills = populate_version(&browse, ExchangeBrowseView::FILL_COUNTER);
    page.show();
    EXPECT_EQ(populate_version(&browse, ExchangeBrowseView::FILL_COUNTER), fills + 1);
    ASSERT_TRUE(wait_filled(browse));
    EXPECT_EQ(service_.count("GET", "/api/market/exchange"), 1u);
    EXPECT_EQ(browse.model()->rowCount(), 21);
}

TEST_F(ExchangePageTest, ShownSignedInItLoadsTheOwnOrders) {
    auth_.signed_in = true;
    service_.reply("GET", "/api/market/exchange/orders", 200, "[]");
    ExchangePage page(signals_, store_, favourites_, &window_);
    page.show();
    ASSERT_TRUE(testing::run_events_until([&] { return service_.count("GET", "/api/market/exchange/orders") == 1; }));
    EXPECT_TRUE(favourites_.loaded()) << "a show asks the favourites for the service's record";
    // A show loads the own orders but not the lists behind tabs that were not opened.
    EXPECT_EQ(service_.count("GET", "/api/users/inventory"), 0u);
    EXPECT_EQ(service_.count("GET", "/api/market/trade-requests"), 0u);
    page.cleanup();
}

TEST_F(ExchangePageTest, ATabIsBuiltOnItsFirstOpening) {
    auth_.signed_in = true;
    service_.reply("GET", "/api/market/trade-requests", 200, "[]");
    ExchangePage page(signals_, store_, favourites_, &window_);
    EXPECT_TRUE(page.tab_built(ExchangePage::TAB_BROWSE));
    for (int tab = 1; tab < ExchangePage::TAB_COUNT; ++tab) EXPECT_FALSE(page.tab_built(tab)) << tab;
    // Kept to compare addresses after the click; it is not dereferenced again, since the built
    // view takes its place in the stack.
    QWidget* placeholder = page.content()->widget(ExchangePage::TAB_TRADES);

    page.tab_button(ExchangePage::TAB_TRADES)->click();
    EXPECT_TRUE(page.tab_built(ExchangePage::TAB_TRADES));
    EXPECT_EQ(page.active_tab(), ExchangePage::TAB_TRADES);
    QWidget* built = page.content()->widget(ExchangePage::TAB_TRADES);
    EXPECT_NE(built, placeholder);
    EXPECT_EQ(page.content()->currentWidget(), built);
    // The view replaces the placeholder at the same index. An extra page would shift the indexes
    // that the tab constants stand for.
    EXPECT_EQ(page.content()->count(), ExchangePage::TAB_COUNT);
    // Opening Trades asks for the trade requests.
    ASSERT_TRUE(testing::run_events_until([&] { return service_.count("GET", "/api/market/trade-requests") == 1; }));
    for (int tab = 0; tab < ExchangePage::TAB_COUNT; ++tab)
        EXPECT_EQ(page.tab_button(tab)->isChecked(), tab == ExchangePage::TAB_TRADES) << tab;

    // A second opening keeps the view; a click on the checked button leaves it checked.
    page.set_tab(ExchangePage::TAB_BROWSE);
    page.tab_button(ExchangePage::TAB_TRADES)->click();
    // A checkable button switches itself off on a second click, so the page has to keep the active
    // one checked.
    page.tab_button(ExchangePage::TAB_TRADES)->click();
    EXPECT_EQ(page.content()->widget(ExchangePage::TAB_TRADES), built);
    EXPECT_TRUE(page.tab_button(ExchangePage::TAB_TRADES)->isChecked());
    EXPECT_FALSE(page.tab_built(ExchangePage::TAB_FAVOURITES));
}

TEST_F(ExchangePageTest, AnItemsDoubleClickAsksForItsOrderBookAndTheDetailGoesToTheOverlays) {
    ExchangePage page(signals_, store_, favourites_, &window_);
    page.show_order_book(7);
    EXPECT_EQ(page.current_item_id(), 7);
    std::optional<Json> opened;
    QObject::connect(&signals_, &AppSignals::open_entity_overlay, &page, [&](const Payload& payload) {
        // The payload gives a null pointer when it holds something other than Json, so opened
        // stays empty and the assert below fails.
        if (const Json* ref = payload.get<Json>()) opened = *ref;
    });
    page.open_entity(Json{{"Name", "Shotgun"}, {"Type", "Weapon"}});
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)["Name"], "Shotgun");
    EXPECT_EQ(page.parent_window(), &window_);
    EXPECT_FALSE(page.signed_in());
}

}  // namespace
}  // namespace quillane
