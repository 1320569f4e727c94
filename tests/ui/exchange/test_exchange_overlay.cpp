// The exchange overlay as the host over the game: its size from the configuration and the screen,
// the grip, minify and drag by mouse, the tab strip, the store's polling consumer, the sign-in
// check and the order dialog that goes and comes with it; a real store against the fake service
// and a real overlay manager over a fake desktop with the game in front.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <memory>
#include <optional>

#include "core/config.h"
#include "exchange/favourites_store.h"
#include "exchange_fixture.h"
#include "overlay/overlay_manager.h"
#include "overlay/overlay_resize_grip.h"
#include "platform/game_window.h"
#include "support/app_theme.h"
#include "support/fake_backend.h"
#include "support/overlay_poll.h"
#include "support/temp_dir.h"
#include "support/title_bar_geometry.h"
#include "support/written_config.h"
#include "ui/exchange/browse_view.h"
#include "ui/exchange/exchange_overlay.h"
#include "ui/exchange/order_book_view.h"

namespace quillane {
namespace {

// Drives a real exchange overlay the way a user and the game window would, and reads the outcome
// from its geometry, the written configuration, the store's consumer count and the signals it
// emits. The fixture puts a fake game window in front, then each test builds its overlay through
// make() or shown(). Mouse gestures are sent as synchronous events in screen coordinates, while
// replies from the fake service arrive through the event loop and have to be waited for. The
// overlay borrows the config, stores and manager of the fixture, so it is destroyed before them.
constexpr WindowId EXCHANGE_GAME = 41;
constexpr WindowId EDITOR = 42;
const QRect SCREEN(0, 0, 1920, 1080);

// A mouse event at a point of the screen sent to a widget, as a real one would arrive: propagated
// to the parents while nobody takes it.
void mouse(QWidget* widget, QEvent::Type type, QPoint global, Qt::MouseButtons held) {
    // The local point is worked out for each event, since a drag may have moved the widget since
    // the last one.
    const QPoint local = widget->mapFromGlobal(global);
    QMouseEvent event(type, QPointF(local), QPointF(global), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Press at a point of the widget, move the mouse by the distance to another, release there; the
// mouse travels over the screen while the window may move under it.
void press_move_release(QWidget* widget, QPoint from, QPoint to) {
    const QPoint start = widget->mapToGlobal(from);
    // The end is fixed on the screen before the press. From (8, 8) to (-592, -592) the mouse
    // travels 600 px up and left, however far the widget itself moves or shrinks meanwhile.
    const QPoint end = start + (to - from);
    mouse(widget, QEvent::MouseButtonPress, start, Qt::LeftButton);
    mouse(widget, QEvent::MouseMove, end, Qt::LeftButton);
    // On a release the held buttons no longer include the one let go, so none are passed.
    mouse(widget, QEvent::MouseButtonRelease, end, Qt::NoButton);
}

class ExchangeOverlayTest : public ::testing::Test {
protected:
    // The position and the window state are set before an overlay exists, because the overlay is
    // built from them later. The poll lets the manager notice the game in front; without it a wish
    // to be visible would not show the overlay. The checks are EXPECT because ASSERT returns from
    // the function, which a constructor does not allow.
    ExchangeOverlayTest() {
        config_.set(&AppConfig::quillane_base_url, service_.base_url());
        config_.set(&AppConfig::exchange_overlay_position, IntPair{100, 100});
        service_.reply("GET", "/api/market/exchange", 200, testing::exchange_market_text());
        backend_.set_window(EXCHANGE_GAME, {std::string(GAME_TITLE_PREFIX) + " (64-bit)", {0, 0, 1280, 720}});
        backend_.set_foreground(EXCHANGE_GAME);
        EXPECT_TRUE(testing::poll_overlays(manager_));
        EXPECT_TRUE(manager_.game_focused());
    }
    // The overlay goes first because it was given a pointer to the manager, which is stopped after
    // it.
    ~ExchangeOverlayTest() override {
        overlay_.reset();
        manager_.stop();
    }

    // Builds the overlay from a stored size, or from the default of AppConfig when none is given.
    // The configuration is written first, since the size is read from it. The returned reference
    // is valid until the next call, which destroys that overlay.
    ExchangeOverlay& make(std::optional<IntPair> size, QRect area = SCREEN) {
        config_.set(&AppConfig::exchange_overlay_size, size.value_or(AppConfig{}.exchange_overlay_size));
        // Assigning alone would build the new overlay while the old one still lived; the reset
        // keeps two from sharing the manager and the store at once.
        overlay_.reset();
        overlay_ = std::make_unique<ExchangeOverlay>(config_, config_.path(), store_, favourites_, &manager_,
                                                     [area](QPoint) { return area; });
        return *overlay_;
    }

    ExchangeOverlay& shown() {
        ExchangeOverlay& overlay = make(IntPair{700, 500});
        overlay.set_wants_visible(true);
        EXPECT_TRUE(overlay.isVisible());
        return overlay;
    }

    // Members are built in this order and destroyed in reverse, and each takes those above it: the
    // config needs the directory, the client needs the config, the token provider and the bus, the
    // store needs the client. Keep that order when adding one.
    testing::FakeService service_;
    testing::TempDir dir_;
    SharedConfig config_{AppConfig{}, dir_.file("config.json")};
    EventBus bus_;
    testing::FakeTokenProvider auth_;
    QuillaneClient client_{config_, &auth_, &bus_};
    ExchangeStore store_{&client_, &bus_};
    FavouritesStore favourites_{&client_, dir_.path() / "exchange_favourites.json"};
    testing::FakeBackend backend_;
    OverlayManager manager_{config_, &bus_, nullptr, &backend_};
    std::unique_ptr<ExchangeOverlay> overlay_;
};

TEST_F(ExchangeOverlayTest, TheSizeIsRaisedToTheMinimumAndCutToTheScreen) {
    struct Case {
        std::optional<IntPair> stored;
        QRect area;
        QSize expected;
    };
    // The smallest size is 500 by 400, so 300 by 200 grows in both directions, while 900 by 650
    // passes unchanged. With nothing stored the default of 700 by 500 applies.
    const Case cases[] = {
        {IntPair{300, 200}, SCREEN, {500, 400}},
        {IntPair{900, 650}, SCREEN, {900, 650}},
        {std::nullopt, SCREEN, {700, 500}},
        // Saved on a bigger monitor: cut to this one, and moved onto it, grip and title in reach.
        {IntPair{5000, 4000}, QRect(0, 0, 1280, 720), {1280, 720}},
    };
    for (const Case& c : cases) {
        ExchangeOverlay& overlay = make(c.stored, c.area);
        EXPECT_EQ(overlay.size(), c.expected) << c.expected.width();
        EXPECT_EQ(overlay.expanded_size(), c.expected);
        // The stored position is (100, 100). A window of 1280 by 720 left there would reach past
        // the right and bottom edges of its screen, so this holds only if it was moved to the
        // corner.
        EXPECT_TRUE(c.area.contains(overlay.frameGeometry())) << c.expected.width();
        EXPECT_EQ(overlay.position_key(), "exchange_overlay_position");
    }
}

TEST_F(ExchangeOverlayTest, TheGripStopsAtTheMinimumAndTheScreenAndItsReleaseSavesTheSize) {
    ExchangeOverlay& overlay = make(IntPair{700, 500}, QRect(0, 0, 1280, 720));
    overlay.show();
    OverlayResizeGrip* grip = overlay.grip();
    ASSERT_TRUE(grip->isVisible());
    // The grip is 16 px square and starts 18 px from the corner, at (682, 482), which leaves 2 px
    // free at the right and the bottom.
    EXPECT_EQ(grip->geometry(), QRect(700 - 18, 500 - 18, 16, 16));

    // Following the mouse, 700 by 500 less 600 each way would be 100 by -100; the minimum holds it
    // at 500 by 400.
    press_move_release(grip, {8, 8}, {8 - 600, 8 - 600});
    EXPECT_EQ(overlay.size(), QSize(500, 400));
    EXPECT_EQ(grip->geometry().topLeft(), QPoint(500 - 18, 400 - 18)) << "placed again on every resize";
    EXPECT_EQ(testing::written_config(config_).exchange_overlay_size, (IntPair{500, 400}));

    press_move_release(grip, {8, 8}, {8 + 3000, 8 + 3000});
    // The limit depends on where the window stands: at (100, 100) on a screen of 1280 by 720 it is
    // 1180 by 620.
    EXPECT_EQ(overlay.size(), QSize(1280 - overlay.x(), 720 - overlay.y())) << "the corner stays on the screen";

    // The new drag counts from the size the window was held at, so the overshoot of the last one
    // is not carried over. From 1180 by 620 it gives 1100 by 600.
    press_move_release(grip, {8, 8}, {8 - 80, 8 - 20});
    const QSize reached(1280 - overlay.x() - 80, 720 - overlay.y() - 20);
    EXPECT_EQ(overlay.size(), reached);
    EXPECT_EQ(testing::written_config(config_).exchange_overlay_size, (IntPair{reached.width(), reached.height()}));
}

TEST_F(ExchangeOverlayTest, ATitleClickMinifiesAndRestoresWhileAMoveDrags) {
    ExchangeOverlay& overlay = shown();
    const QPoint title_point(200, 14);
    // A move of 2 px each way still counts as a click, so a slightly shaky hand can minify.
    press_move_release(overlay.title_bar(), title_point, title_point + QPoint(2, 2));
    EXPECT_TRUE(overlay.minified());
    EXPECT_EQ(overlay.size(), QSize(700, ExchangeOverlay::TITLE_H));
    EXPECT_FALSE(overlay.grip()->isVisible());
    EXPECT_EQ(testing::written_config(config_).exchange_overlay_size, (IntPair{700, 500})) << "minify saves no size";

    press_move_release(overlay.title_bar(), title_point, title_point);
    EXPECT_FALSE(overlay.minified());
    // The full size comes back although the window was only as high as its title in between.
    EXPECT_EQ(overlay.size(), QSize(700, 500));
    EXPECT_TRUE(overlay.grip()->isVisible());

    const QPoint before = overlay.pos();
    press_move_release(overlay.title_bar(), title_point, title_point + QPoint(30, 20));
    EXPECT_FALSE(overlay.minified()) << "5 px or more is a drag";
    EXPECT_EQ(overlay.pos(), before + QPoint(30, 20));
    // The release writes the position reached, so the next start can open the overlay there.
    EXPECT_EQ(testing::written_config(config_).exchange_overlay_position,
              (IntPair{overlay.pos().x(), overlay.pos().y()}));
}

TEST_F(ExchangeOverlayTest, APressInAViewNeitherDragsNorMinifiesAndTheStripDragsOnly) {
    ExchangeOverlay& overlay = shown();
    QWidget* view = overlay.browse_view()->empty_notice();
    // A press on a hidden widget would prove nothing, so the notice has to be on show.
    ASSERT_TRUE(view->isVisible());
    const QPoint before = overlay.pos();
    // No distance is the gesture that minifies on the title bar, and 40 px each way is one that
    // drags there; neither may act from inside a view.
    for (const QPoint delta : {QPoint(0, 0), QPoint(40, 40)}) {
        press_move_release(view, {5, 5}, QPoint(5, 5) + delta);
        EXPECT_EQ(overlay.pos(), before);
        EXPECT_FALSE(overlay.minified());
    }

    QWidget* strip = overlay.tab_strip();
    // Ten pixels above the lower edge is meant to hit the strip itself and not one of its buttons.
    const QPoint below_buttons(strip->width() / 2, strip->height() - 10);
    press_move_release(strip, below_buttons, below_buttons + QPoint(1, 1));
    EXPECT_FALSE(overlay.minified()) << "a click on the strip never minifies";
    // The position is read again after the click, so the next check measures the drag alone.
    const QPoint after_click = overlay.pos();
    press_move_release(strip, below_buttons, below_buttons + QPoint(25, 15));
    EXPECT_EQ(overlay.pos(), after_click + QPoint(25, 15));
    EXPECT_FALSE(overlay.minified());
}

TEST_F(ExchangeOverlayTest, TheTabStripSwitchesPagesAndRestylesEveryButton) {
    ExchangeOverlay& overlay = shown();
    const char* tooltips[] = {"Browse", "Favourites", "My Orders", "Inventory", "Trade Requests"};
    for (int index = 0; index < ExchangeOverlay::TAB_COUNT; ++index)
        EXPECT_EQ(overlay.tab_button(index)->toolTip(), tooltips[index]);
    for (const int index :
         {ExchangeOverlay::TAB_INVENTORY, ExchangeOverlay::TAB_FAVOURITES, ExchangeOverlay::TAB_BROWSE}) {
        overlay.tab_button(index)->click();
        EXPECT_EQ(overlay.active_tab(), index);
        EXPECT_EQ(overlay.content()->currentIndex(), index);
        // Every button is checked after each switch, so one that kept the active colour from an
        // earlier tab is caught too.
        for (int other = 0; other < ExchangeOverlay::TAB_COUNT; ++other) {
            const QString style = overlay.tab_button(other)->styleSheet();
            EXPECT_EQ(style.contains(exchange_overlay_palette::TAB_ACTIVE_BG), other == index) << index << other;
        }
    }
    // Starting from another tab shows that opening a book switches to Browse by itself.
    overlay.set_tab(ExchangeOverlay::TAB_TRADES);
    overlay.navigate_to_order_book(42);
    EXPECT_EQ(overlay.active_tab(), ExchangeOverlay::TAB_BROWSE);
    EXPECT_EQ(overlay.order_book_item(), 42);
}

TEST_F(ExchangeOverlayTest, OneConsumerWhileItWishesToBeVisibleAndEveryShowReloads) {
    auth_.signed_in = false;
    backend_.remove_window(EXCHANGE_GAME);
    backend_.set_window(EDITOR, {"Editor", {0, 0, 800, 600}});
    backend_.set_foreground(EDITOR);
    // The manager learns of the changed front window by polling, so this has to come before the
    // overlay asks to be shown.
    ASSERT_TRUE(testing::poll_overlays(manager_));
    ASSERT_FALSE(manager_.game_focused());
    ExchangeOverlay& overlay = make(IntPair{700, 500});
    overlay.set_wants_visible(true);
    EXPECT_FALSE(overlay.isVisible()) << "the game is not in front";
    EXPECT_EQ(store_.polling_consumers(), 1) << "the wish alone keeps the store polling";
    ASSERT_TRUE(testing::run_events_until([&] { return !store_.items()->empty(); }));
    // The first load has to be over before the second ask, so that the request count below tells a
    // refill from a load still running.
    ASSERT_TRUE(testing::run_events_until([&] { return !store_.loading(); }));

    // A second ask (an order book from a profile overlay) reloads the list but takes no second
    // consumer; with items held it refills the list instead of loading it.
    overlay.set_wants_visible(true);
    EXPECT_EQ(store_.polling_consumers(), 1);
    EXPECT_EQ(service_.count("GET", "/api/market/exchange"), 1u);
    EXPECT_TRUE(testing::run_events_until([&] { return overlay.browse_view()->model()->rowCount() > 0; }));

    overlay.set_wants_visible(false);
    EXPECT_EQ(store_.polling_consumers(), 0);
    EXPECT_FALSE(store_.polling());
    // Hiding twice must not release twice: with another host polling, the extra release would take
    // away that host's consumer.
    overlay.set_wants_visible(false);
    EXPECT_EQ(store_.polling_consumers(), 0) << "released once";
}

TEST_F(ExchangeOverlayTest, TheSignInCheckRunsOnShowAndTheCloseButtonHides) {
    // Set before the show, because the sign-in state is looked up at that moment.
    auth_.signed_in = false;
    ExchangeOverlay& overlay = shown();
    for (const int index :
         {ExchangeOverlay::TAB_MY_ORDERS, ExchangeOverlay::TAB_INVENTORY, ExchangeOverlay::TAB_TRADES}) {
        overlay.set_tab(index);
        EXPECT_TRUE(overlay.sign_in_notice(index)->isVisible()) << index;
        EXPECT_FALSE(overlay.signed_in_view(index)->isVisible()) << index;
    }
    EXPECT_EQ(overlay.sign_in_notice(ExchangeOverlay::TAB_MY_ORDERS)->text(), "Log in to view your orders");
    EXPECT_EQ(overlay.sign_in_notice(ExchangeOverlay::TAB_INVENTORY)->text(), "Log in to view your inventory");
    EXPECT_EQ(overlay.sign_in_notice(ExchangeOverlay::TAB_TRADES)->text(), "Log in to view trade requests");

    // Changing the flag announces nothing, so the notice stays until the overlay looks again.
    auth_.signed_in = true;
    EXPECT_TRUE(overlay.sign_in_notice(ExchangeOverlay::TAB_TRADES)->isVisible()) << "no check between the moments";
    // The overlay is visible already; asking again still repeats the sign-in check.
    overlay.set_wants_visible(true);
    EXPECT_FALSE(overlay.sign_in_notice(ExchangeOverlay::TAB_TRADES)->isVisible());
    EXPECT_TRUE(overlay.signed_in_view(ExchangeOverlay::TAB_TRADES)->isVisible());

    overlay.close_button()->click();
    // The button withdraws the wish as well as hiding the window, so the overlay does not return
    // by itself.
    EXPECT_FALSE(overlay.wants_visible());
    EXPECT_FALSE(overlay.isVisible());
}

TEST_F(ExchangeOverlayTest, AnOpenOrderDialogGoesAndComesWithTheOverlayAClosedOneStaysClosed) {
    ExchangeOverlay& overlay = shown();
    QWidget dialog;
    // A plain widget is enough here, as just its visibility is followed.
    overlay.hold_order_dialog(&dialog);
    dialog.show();
    overlay.set_wants_visible(false);
    EXPECT_FALSE(dialog.isVisible());
    overlay.set_wants_visible(true);
    EXPECT_TRUE(dialog.isVisible());

    dialog.hide();  // closed by the user, or after a submit
    overlay.set_wants_visible(false);
    overlay.set_wants_visible(true);
    // What counts is whether the dialog was visible when the overlay went; this one was not, so it
    // is not brought back.
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ExchangeOverlayTest, AnOrderBookOpensInBrowseAndItsUsersGoOutAsEntities) {
    service_.reply("GET", "/api/market/exchange/orders/item/7", 200, R"({"sell": [
        {"id": 1, "item_id": 7, "type": "SELL", "markup": 102, "user_id": 3, "seller_name": "Seller A"}], "buy": []})");
    ExchangeOverlay& overlay = shown();
    // The item's name comes from the loaded list, and the info button below hands that name out.
    ASSERT_TRUE(testing::run_events_until([&] { return !store_.items()->empty(); }));
    std::vector<Json> opened;
    QObject::connect(&overlay, &ExchangeOverlay::open_entity, &overlay,
                     [&](const Json& ref) { opened.push_back(ref); });
    overlay.set_tab(ExchangeOverlay::TAB_TRADES);
    overlay.navigate_to_order_book(7);
    ExchangeOrderBookView* book = overlay.browse_view()->order_book();
    EXPECT_EQ(overlay.active_tab(), ExchangeOverlay::TAB_BROWSE);
    EXPECT_EQ(overlay.browse_view()->stack()->currentWidget(), book);
    EXPECT_TRUE(book->create_sell_button()->isEnabled()) << "signed in";
    ASSERT_TRUE(testing::run_events_until([&] { return book->sell_table()->topLevelItemCount() == 1; }));
    // The signal is emitted directly in place of a real click on the cell, so no pixel position of
    // the table is needed.
    emit book->sell_table()->itemClicked(book->sell_table()->topLevelItem(0), 5);
    book->info_button()->click();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], (Json{{"Name", "Seller A"}, {"Type", "User"}}));
    EXPECT_EQ(opened[1], (Json{{"Name", "Animal Oil Residue"}, {"Type", "Material"}}));

    book->back_button()->click();
    // Back returns to the first page of the stack, and the overlay then reports no item for the
    // book.
    EXPECT_EQ(overlay.browse_view()->stack()->currentIndex(), 0);
    EXPECT_FALSE(overlay.order_book_item());
}

TEST_F(ExchangeOverlayTest, TheOrderDialogHidesWithTheOverlayTheQuickTradeStays) {
    ExchangeOverlay& overlay = shown();
    // The quick trade below dereferences the item found in the store, so the list has to be there
    // first.
    ASSERT_TRUE(testing::run_events_until([&] { return !store_.items()->empty(); }));
    overlay.navigate_to_order_book(7);
    overlay.open_order_dialog("SELL", Json(), std::nullopt);
    // A QPointer turns null when its widget is deleted, so the checks below would notice a dialog
    // destroyed instead of hidden.
    QPointer<QWidget> dialog = overlay.order_dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->parentWidget(), &overlay);
    overlay.open_quick_trade(*store_.item(7), Json{{"id", 1}, {"item_id", 7}, {"type", "SELL"}, {"markup", 101}},
                             "buy");
    QPointer<QWidget> trade = overlay.quick_trade_dialog();
    ASSERT_TRUE(trade);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(trade->isVisible());

    overlay.set_wants_visible(false);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(trade->isVisible()) << "the quick trade is not hidden with the overlay";
    overlay.set_wants_visible(true);
    EXPECT_TRUE(dialog->isVisible());

    auth_.signed_in = false;
    overlay.open_order_dialog("BUY", Json(), std::nullopt);
    // The accessor still returns the earlier SELL dialog, which shows that no new one replaced it.
    EXPECT_EQ(overlay.order_dialog(), dialog.data()) << "signed out nothing opens";
    dialog->close();
    trade->close();
}

TEST_F(ExchangeOverlayTest, TheTitleButtonsSitCentredInTheBar) {
    // The theme is set up before the overlay, so the bar and its buttons are laid out under it.
    testing::AppTheme theme;
    ExchangeOverlay& overlay = shown();
    testing::expect_title_buttons_centred(overlay, *overlay.title_bar(), QStringLiteral("exchange"));
}

}  // namespace
}  // namespace quillane
