// The order book of both looks over the real store against the fake service: the columns each
// item kind shows and the cells of its orders, the metrics, an item opened after another never
// showing the other's orders, the star, the overlay's collapsible sections and user column, and
// what the buttons and double-clicks ask of the host.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "exchange_fixture.h"
#include "support/held_reply.h"
#include "ui/exchange/order_book_rows.h"
#include "ui/exchange/order_book_view.h"
#include "ui/widgets/background_populate.h"

namespace quillane {
namespace {

using testing::ExchangeViewTest;

std::vector<std::string> headers(const std::vector<OrderColumn>& columns) {
    std::vector<std::string> out;
    for (const OrderColumn& column : columns) out.push_back(column.header);
    return out;
}

// Reads the header texts from the live widget, so a test can hold what the table really shows
// against a plain list, while the overload above does the same for a column description with no
// widget at all.
std::vector<std::string> headers(const QTreeWidget& table) {
    std::vector<std::string> out;
    for (int column = 0; column < table.columnCount(); ++column)
        out.push_back(table.headerItem()->text(column).toStdString());
    return out;
}

// The text of the cell under a header in one row.
QString cell(const QTreeWidget& table, int row, const std::string& header) {
    // The column is looked up by its title because the leading columns differ by item kind, so a
    // fixed index would point at different data from one kind to the next.
    const std::vector<std::string> all = headers(table);
    const auto found = std::find(all.begin(), all.end(), header);
    // A function that returns a value cannot use ASSERT_NE, so the failure is recorded here and
    // the next line leaves early. Without that return, the end iterator would give an index one
    // past the last column.
    EXPECT_NE(found, all.end()) << header;
    if (found == all.end()) return {};
    return table.topLevelItem(row)->text(static_cast<int>(found - all.begin()));
}

// The header has to be in the table, since a missing one is not reported here as it is in cell().
// The callers check the text of the same cell first.
QColor cell_colour(const QTreeWidget& table, int row, const std::string& header) {
    const std::vector<std::string> all = headers(table);
    const auto column = static_cast<int>(std::find(all.begin(), all.end(), header) - all.begin());
    return table.topLevelItem(row)->foreground(column).color();
}

// The expected titles are the kind's own columns followed by seven common ones. The flag given to
// order_columns() picks the side: true titles the user column "Seller", false "Buyer". The
// overlay's markup title depends on the kind, while the page always says "Markup".
TEST(OrderColumns, FollowTheItemKindInBothLooks) {
    struct Case {
        const char* name;
        Json item;
        std::vector<std::string> leading;  // the kind's own columns, before Value
        const char* overlay_markup;
    };
    // Only the material expects a percentage markup; the other kinds, and the null item, expect an
    // amount in PED. The null item stands for one the market does not know and has no leading
    // columns.
    const Case cases[] = {
        {"material", Json{{"i", 7}, {"n", "Oil"}, {"t", "Material"}, {"v", 0.01}}, {"Qty"}, "MU (%)"},
        {"weapon", Json{{"i", 1}, {"n", "Shotgun"}, {"t", "Weapon"}, {"v", 10}}, {"Tier", "TiR"}, "MU (+PED)"},
        {"plating", Json{{"i", 6}, {"n", "Plate"}, {"t", "ArmorPlating"}, {"v", 2}}, {"Set"}, "MU (+PED)"},
        {"blueprint", Json{{"i", 10}, {"n", "Opalo Blueprint"}, {"t", "Blueprint"}}, {"QR"}, "MU (+PED)"},
        {"pet", Json{{"i", 14}, {"n", "Zebra Pet"}, {"t", "Pet"}}, {"Lvl"}, "MU (+PED)"},
        {"clothing", Json{{"i", 19}, {"n", "Hat"}, {"t", "Clothing"}, {"g", "Both"}}, {"Gender"}, "MU (+PED)"},
        {"unknown", Json(), {}, "MU (+PED)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> overlay = c.leading;
        overlay.insert(overlay.end(), {"Value", c.overlay_markup, "Total", "Planet", "Seller", "Status", "Updated"});
        EXPECT_EQ(headers(order_columns(c.item, true, ExchangeLook::Overlay)), overlay) << c.name;
        std::vector<std::string> page = c.leading;
        page.insert(page.end(), {"Value", "Markup", "Total", "Planet", "Buyer", "Status", "Updated"});
        EXPECT_EQ(headers(order_columns(c.item, false, ExchangeLook::Page)), page) << c.name;
    }
    // The user column stretches; every other column has its width of the look.
    const auto overlay = order_columns(cases[0].item, true, ExchangeLook::Overlay);
    // The indexes below follow from the material's single leading column: Qty is 0, Value 1,
    // markup 2, Total 3, Planet 4 and the user column 5. A width of 0 marks the column that
    // stretches.
    const auto page = order_columns(cases[0].item, true, ExchangeLook::Page);
    EXPECT_EQ(overlay[0].width, 40);
    EXPECT_EQ(page[0].width, 60);
    EXPECT_EQ(overlay[5].width, 0);
    EXPECT_EQ(page[5].width, 0);
}

// Each order leaves out something different: the first is complete, the second has a null markup
// and neither a planet nor a user name, and the third has a null planet and no user at all. Absent
// and null fields both have to end in a placeholder.
TEST(OrderRows, CellsOfEachDetailAndTheDimPlaceholders) {
    const Json plating = Json{{"i", 6}, {"n", "Plate"}, {"t", "ArmorPlating"}, {"v", 2}};
    const Json blueprint = Json{{"i", 10}, {"n", "Opalo Blueprint"}, {"t", "Blueprint"}};
    const Json pet = Json{{"i", 14}, {"n", "Zebra Pet"}, {"t", "Pet"}};
    // The lookup holds pointers to the three items above, so they must outlive it and everything
    // that reads through it.
    ItemLookup lookup{{6, &plating}, {10, &blueprint}, {14, &pet}};
    const auto now = ExchangeClock::now();
    const Json orders = enrich_orders(Json::parse(R"([
        {"id": 1, "item_id": 6, "type": "SELL", "markup": 1.5, "planet": "Arkadia", "details": {"is_set": true},
         "state": "open", "bumped_at": "2099-01-01T00:00:00Z", "user_id": 3, "seller_name": "Plate Seller"},
        {"id": 2, "item_id": 10, "type": "BUY", "markup": null, "details": {"QualityRating": "10-19"},
         "state": "closed", "user_id": 4},
        {"id": 3, "item_id": 14, "type": "SELL", "markup": 20, "planet": null, "details": {"Pet": {"Level": 3}},
         "state": "open"}
    ])"),
                                      lookup, now);
    // Prepares a single order as a table of its own and returns the cells of that one row. The
    // side comes from the order's type, as in the real tables. All three kinds have one leading
    // column, so the indexes mean the same throughout: 0 the detail, 2 the markup, 4 the planet, 5
    // the user, 6 the status.
    const auto cells = [&](int index, const Json& item, ExchangeLook look) {
        return prepare_order_rows(Json::array({orders[static_cast<std::size_t>(index)]}),
                                  order_columns(item, orders[static_cast<std::size_t>(index)]["type"] == "SELL", look),
                                  look, now)[0]
            .cells;
    };
    const auto plate = cells(0, plating, ExchangeLook::Overlay);
    EXPECT_EQ(plate[0].text, "Yes");
    EXPECT_EQ(plate[4].text, "Arkadia");
    EXPECT_EQ(plate[5].text, "Plate Seller");
    // The name is also kept as the cell's user data, apart from the text that is displayed.
    EXPECT_EQ(plate[5].user_data, "Plate Seller");
    EXPECT_EQ(plate[5].colour, exchange_overlay_palette::ACCENT);
    EXPECT_EQ(plate[6].text, "Active");

    const auto bp = cells(1, blueprint, ExchangeLook::Page);
    EXPECT_EQ(bp[0].text, "10-19");
    EXPECT_EQ(bp[2].text, "Negotiable");
    EXPECT_EQ(bp[2].colour, ORDER_DIM_COLOR);
    EXPECT_EQ(bp[4].text, "Any");
    EXPECT_EQ(bp[4].colour, ORDER_DIM_COLOR);
    EXPECT_EQ(bp[5].text, "4") << "the user id where no name is given";
    EXPECT_EQ(bp[6].text, "Closed");
    EXPECT_EQ(bp[6].colour, "#666666");

    // The level sits one step deeper than the other details, under details.Pet.Level, and the
    // number 3 comes out as text.
    EXPECT_EQ(cells(2, pet, ExchangeLook::Overlay)[0].text, "3");
    // With neither a name nor a user id to fall back on, the overlay writes "Unknown" into both
    // the text and the user data, whereas the page leaves the cell empty. A click on the overlay's
    // cell must therefore tell this word from a real name.
    EXPECT_EQ(cells(2, pet, ExchangeLook::Overlay)[5].text, "Unknown");
    EXPECT_EQ(cells(2, pet, ExchangeLook::Overlay)[5].user_data, "Unknown");
    EXPECT_EQ(cells(2, pet, ExchangeLook::Page)[5].text, "");

    // The label joins name, type and value, the value with two decimals, so 2 becomes "2.00 PED".
    // A null item falls back to its id, with empty brackets for the type and no value part.
    EXPECT_EQ(order_book_label(plating, 6), "Plate (ArmorPlating) \u00b7 2.00 PED");
    EXPECT_EQ(order_book_label(Json(), 999), "Item #999 ()");
}

// Registers default replies for a material (7) with a filled book and a weapon (1) with an empty
// one, then loads the market. A test that needs other data registers the same path again before it
// opens the item, and the newer reply takes over.
class OrderBookTest : public ExchangeViewTest {
protected:
    OrderBookTest() {
        service_.reply("GET", "/api/market/exchange/orders/item/7", 200, order_book_text());
        service_.reply("GET", "/api/market/prices/exchange/7", 200,
                       R"({"period": {"median": 112.5, "p10": null, "wap": 101.25},
                           "buy": {"best_markup": 100}, "sell": {"best_markup": 120}})");
        service_.reply("GET", "/api/market/prices/exchange/1", 200,
                       R"({"period": {"median": 2.5}, "sell": {"best_markup": 0.75}})");
        service_.reply("GET", "/api/market/exchange/orders/item/1", 200, R"({"sell": [], "buy": []})");
        load_market();
    }

    // Reads the whole file in one go; the empty braces are the end-of-stream iterator. A file that
    // cannot be opened gives an empty string here, so the failure only shows up later, in the
    // tests that wait for rows.
    static std::string order_book_text() {
        std::ifstream in(std::string(QUILLANE_EXCHANGE_DATA) + "/order_book.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The view has to be shown because Qt reports isVisible() as false for children of a hidden
    // window, and many checks rest on it. The fixed size gives the two tables room for the height
    // comparison.
    std::unique_ptr<ExchangeOrderBookView> view(ExchangeLook look) {
        auto made = std::make_unique<ExchangeOrderBookView>(store_, favourites_, host_, look);
        made->resize(900, 600);
        made->show();
        return made;
    }

    // Rows arrive through the event loop after show_item() has returned, so tests wait for a count
    // instead of reading at once. Waiting for 0 would prove nothing, as opening an item empties
    // the tables and the condition would hold immediately.
    static bool filled(const ExchangeOrderBookView& book, int sell_rows) {
        return testing::run_events_until([&] { return book.sell_table()->topLevelItemCount() == sell_rows; });
    }
};

TEST_F(OrderBookTest, AMaterialsBookWithItsMetrics) {
    auto book = view(ExchangeLook::Overlay);
    book->show_item(7);
    EXPECT_EQ(book->item_label()->text(), "Animal Oil Residue (Material) \u00b7 0.01 PED");
    // These two checks run before any event is processed, so they see the state that show_item()
    // itself leaves behind: loading announced, and no metrics yet.
    EXPECT_TRUE(book->loading_label()->isVisible());
    EXPECT_FALSE(book->metrics_row()->isVisible());
    ASSERT_TRUE(filled(*book, 2));
    EXPECT_EQ(headers(*book->sell_table()),
              (std::vector<std::string>{"Qty", "Value", "MU (%)", "Total", "Planet", "Seller", "Status", "Updated"}));
    EXPECT_EQ(headers(*book->buy_table()).at(5), "Buyer");
    const QTreeWidget& sell = *book->sell_table();
    EXPECT_EQ(cell(sell, 0, "Qty"), "1000");
    EXPECT_EQ(cell(sell, 0, "MU (%)"), "102.00%");
    EXPECT_EQ(cell(sell, 0, "Seller"), "Seller A");
    EXPECT_EQ(cell(sell, 1, "Planet"), "Any");
    EXPECT_EQ(cell(sell, 1, "Status"), "Closed");
    EXPECT_EQ(cell_colour(sell, 1, "Status"), QColor("#666666"));
    EXPECT_EQ(cell(*book->buy_table(), 0, "MU (%)"), "Negotiable");
    EXPECT_EQ(cell_colour(*book->buy_table(), 0, "MU (%)"), QColor(ORDER_DIM_COLOR));
    // The row carries its order as Json in the data of column 0. Order 101 is also the one that
    // the double-click test expects to reach the host.
    EXPECT_EQ(book->sell_table()->topLevelItem(0)->data(0, ExchangeOrderBookView::ORDER_ROLE).value<Json>()["id"], 101);

    // The metrics come from a request of their own, so filled tables do not mean that they are
    // there. The five values are, in order, the median, p10, wap, the best buy and the best sell
    // markup; the null p10 becomes a dash.
    ASSERT_TRUE(testing::run_events_until([&] { return book->metrics_row()->isVisible(); }));
    EXPECT_EQ(book->metric_value(0)->text(), "112.50%");
    EXPECT_EQ(book->metric_value(1)->text(), "\u2014");
    EXPECT_EQ(book->metric_value(2)->text(), "101.25%");
    EXPECT_EQ(book->metric_value(3)->text(), "100.00%");
    EXPECT_EQ(book->metric_value(4)->text(), "120.00%");
    ASSERT_TRUE(testing::run_events_until([&] { return !book->loading_label()->isVisible(); }));

    // Any book's load shows the label while a book is open (an order dialog's suggestions load
    // another item's); other loads and a closed book do not.
    emit store_.loading_changed("item_orders_99", true);
    // No events run between the signal and the check, so the view has to react within the emit
    // itself.
    EXPECT_TRUE(book->loading_label()->isVisible());
    emit store_.loading_changed("item_orders_99", false);
    EXPECT_FALSE(book->loading_label()->isVisible());
    emit store_.loading_changed("my_orders", true);
    EXPECT_FALSE(book->loading_label()->isVisible());
    // The key used next belongs to the very item that was open, which shows that closing the book,
    // and not a mismatch of ids, keeps the label hidden.
    book->clear_item();
    emit store_.loading_changed("item_orders_7", true);
    EXPECT_FALSE(book->loading_label()->isVisible());
}

// For an item with absolute markup the same metrics are written as signed amounts: 2.5 becomes
// "+2.50" and 0.75 becomes "+0.75", with no percent sign.
TEST_F(OrderBookTest, AnAbsoluteItemsMetricsAndThePagesHeaders) {
    auto book = view(ExchangeLook::Page);
    book->show_item(1);
    ASSERT_TRUE(testing::run_events_until([&] { return book->metrics_row()->isVisible(); }));
    EXPECT_EQ(book->metric_value(0)->text(), "+2.50");
    EXPECT_EQ(book->metric_value(4)->text(), "+0.75");
    // This book has no orders, so a row count cannot tell when the table is ready. The column
    // count can, because a new QTreeWidget starts with a single column.
    ASSERT_TRUE(testing::run_events_until([&] { return book->sell_table()->columnCount() > 1; }));
    EXPECT_EQ(headers(*book->sell_table()), (std::vector<std::string>{"Tier", "TiR", "Value", "Markup", "Total",
                                                                      "Planet", "Seller", "Status", "Updated"}));
}

TEST_F(OrderBookTest, AnItemOpenedAfterAnotherNeverShowsTheOthersOrders) {
    testing::HeldReply held;
    service_.on("GET", "/api/market/exchange/orders/item/7", held.handler(order_book_text(), order_book_text()));
    // B is made to fail so that it brings no rows of its own; any row found at the end could only
    // have come from A.
    service_.reply("GET", "/api/market/exchange/orders/item/1", 500, "{}");
    auto book = view(ExchangeLook::Page);
    book->show_item(7);
    // A's request must have reached the service before B is opened, otherwise there would be no
    // late reply to test.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    book->show_item(1);
    // B's load fails; A's arrives later and is cached, but B's tables stay empty.
    ASSERT_TRUE(testing::run_events_until([&] { return !store_.is_loading("item_orders_1"); }));
    held.release();
    ASSERT_TRUE(testing::run_events_until([&] { return store_.get_item_orders(7).has_value(); }));
    // Waiting for both the cached orders and the end of the loading state gives the view its
    // chance to take A's rows. Checking for empty tables any sooner would pass without testing
    // anything.
    ASSERT_TRUE(testing::run_events_until([&] { return !store_.is_loading("item_orders_7"); }));
    EXPECT_EQ(book->current_item(), 1);
    EXPECT_EQ(book->sell_table()->topLevelItemCount(), 0);
    EXPECT_EQ(book->buy_table()->topLevelItemCount(), 0);
    EXPECT_TRUE(book->item_label()->text().startsWith("Shotgun"));

    // A fill of A still under way when B opens is dropped as well.
    service_.reply("GET", "/api/market/exchange/orders/item/7", 200, order_book_text());
    book->show_item(7);
    ASSERT_TRUE(filled(*book, 2));
    book->show_item(1);
    // Read straight after show_item() with no events in between, so the tables have to be emptied
    // inside the call and not when the new reply comes in.
    EXPECT_EQ(book->sell_table()->topLevelItemCount(), 0) << "opening empties the tables";
}

// The tooltip stands for the star's state. It has to follow the shared favourites object and not
// just the button's own clicks, since the last change is made without touching the view.
TEST_F(OrderBookTest, TheStarFollowsTheFavourites) {
    auto book = view(ExchangeLook::Overlay);
    book->show_item(7);
    EXPECT_EQ(book->star_button()->toolTip(), "Add to favourites");
    book->star_button()->click();
    EXPECT_TRUE(favourites_.is_favourite(7));
    EXPECT_EQ(book->star_button()->toolTip(), "Remove from favourites");
    favourites_.remove_favourite(7);  // elsewhere, as the favourites tab does
    EXPECT_EQ(book->star_button()->toolTip(), "Add to favourites");
}

TEST_F(OrderBookTest, ButtonsAndDoubleClicksAskTheHost) {
    // Set before the book is opened, because the create buttons are enabled only for a signed-in
    // user.
    host_.signed_in_ = true;
    auto book = view(ExchangeLook::Page);
    book->show_item(7);
    ASSERT_TRUE(filled(*book, 2));
    EXPECT_TRUE(book->create_sell_button()->isEnabled());
    book->create_sell_button()->click();
    book->create_buy_button()->click();
    ASSERT_EQ(host_.dialogs.size(), 2u);
    EXPECT_EQ(host_.dialogs[0].side, "SELL");
    EXPECT_EQ(host_.dialogs[1].side, "BUY");
    EXPECT_FALSE(host_.dialogs[0].item_id) << "the open book's item";

    QTreeWidget* sell = book->sell_table();
    // The signal is emitted directly, which avoids working out where the row lies on screen.
    emit sell->itemDoubleClicked(sell->topLevelItem(0), 0);
    QTreeWidget* buy = book->buy_table();
    emit buy->itemDoubleClicked(buy->topLevelItem(0), 0);
    ASSERT_EQ(host_.trades.size(), 2u);
    // A trade's side is the user's own action, in lower case and opposite to the order: a SELL
    // order asks for "buy", a BUY order for "sell". The dialogs above use upper case and name the
    // side of the order to be created.
    EXPECT_EQ(host_.trades[0].side, "buy") << "a seller's order is bought from";
    EXPECT_EQ(host_.trades[0].order["id"], 101);
    EXPECT_EQ(host_.trades[0].item["n"], "Animal Oil Residue");
    EXPECT_EQ(host_.trades[1].side, "sell");

    book->info_button()->click();
    ASSERT_EQ(host_.entities.size(), 1u);
    EXPECT_EQ(host_.entities[0], (Json{{"Name", "Animal Oil Residue"}, {"Type", "Material"}}));

    host_.signed_in_ = false;
    // The item is opened again after signing out, so that the view brings its buttons in line with
    // the new state.
    book->show_item(7);
    EXPECT_FALSE(book->create_sell_button()->isEnabled());
    EXPECT_FALSE(book->create_buy_button()->isEnabled());
}

TEST_F(OrderBookTest, TheOverlaysUserColumnAndCollapsibleSections) {
    // Replaces the default book so that the second seller has neither a name nor an id and is
    // shown as "Unknown".
    service_.reply("GET", "/api/market/exchange/orders/item/7", 200, R"({"sell": [
        {"id": 1, "item_id": 7, "type": "SELL", "markup": 102, "user_id": 3, "seller_name": "Seller A"},
        {"id": 2, "item_id": 7, "type": "SELL", "markup": 103}], "buy": []})");
    auto book = view(ExchangeLook::Overlay);
    book->show_item(7);
    ASSERT_TRUE(filled(*book, 2));
    QTreeWidget* sell = book->sell_table();
    const int user = 5;
    // Guards the fixed index: if the columns ever move, the test stops here instead of clicking
    // the wrong cell and finding nothing wrong with the silence.
    ASSERT_EQ(headers(*sell).at(user), "Seller");
    emit sell->itemClicked(sell->topLevelItem(0), 1);     // another column: nothing
    emit sell->itemClicked(sell->topLevelItem(1), user);  // "Unknown": nothing
    EXPECT_EQ(sell->topLevelItem(1)->text(user), "Unknown");
    EXPECT_TRUE(host_.entities.empty());
    emit sell->itemClicked(sell->topLevelItem(0), user);
    ASSERT_EQ(host_.entities.size(), 1u);
    EXPECT_EQ(host_.entities[0], (Json{{"Name", "Seller A"}, {"Type", "User"}}));

    // Taken before the section is folded, as the reference for the growth. The table hides at
    // once, but the layout hands out the freed space later through the event loop, hence the wait.
    const int buy_height = book->buy_table()->height();
    QTest::mouseClick(book->sell_header(), Qt::LeftButton);
    EXPECT_FALSE(sell->isVisible());
    ASSERT_TRUE(testing::run_events_until([&] { return book->buy_table()->height() > buy_height; }))
        << "the buy table takes the space";
    QTest::mouseClick(book->sell_header(), Qt::LeftButton);
    EXPECT_TRUE(sell->isVisible());
}

// Item 999 is not in the market data, so its kind is unknown: there are no leading columns and the
// markup counts as an absolute amount, 4 becoming "+4.00". The order is still listed, but with no
// item to pass on, neither the info button nor a double-click reaches the host.
TEST_F(OrderBookTest, AnUnknownItemOpensWithTheItemFreeColumns) {
    service_.reply("GET", "/api/market/exchange/orders/item/999", 200,
                   R"({"sell": [{"id": 5, "item_id": 999, "type": "SELL", "markup": 4}], "buy": []})");
    auto book = view(ExchangeLook::Overlay);
    book->show_item(999);
    EXPECT_EQ(book->item_label()->text(), "Item #999 ()");
    ASSERT_TRUE(filled(*book, 1));
    EXPECT_EQ(headers(*book->sell_table()).front(), "Value");
    EXPECT_EQ(cell(*book->sell_table(), 0, "MU (+PED)"), "+4.00");
    book->info_button()->click();
    EXPECT_TRUE(host_.entities.empty()) << "no detail link";
    emit book->sell_table()->itemDoubleClicked(book->sell_table()->topLevelItem(0), 0);
    EXPECT_TRUE(host_.trades.empty());
}

}  // namespace
}  // namespace quillane
