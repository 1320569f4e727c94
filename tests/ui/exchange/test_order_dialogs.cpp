// The order dialog and the quick trade dialog over the real store against the fake service: the
// form each item kind gets, prefill, partial trades, the price preview and the suggestions, the
// bodies sent, exactly one request per press, and failures that keep the input; the trade
// requests table and the hosts' openers.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "exchange_fixture.h"
#include "support/held_reply.h"
#include "ui/exchange/exchange_page.h"
#include "ui/exchange/order_book_view.h"
#include "ui/exchange/order_dialog.h"
#include "ui/exchange/quick_trade_dialog.h"
#include "ui/exchange/trades_view.h"
#include "ui/shell/app_signals.h"

namespace quillane {
namespace {

using testing::ExchangeViewTest;

// The tests build a dialog or page over the fixture's store_, drive its widgets, and read back
// labels, signals or the request bodies that service_ recorded. OrderDialogTest loads the market
// and holds the helpers; QuickTradeTest and ExchangeHostsTest derive from it, so its set-up runs
// for them too. A reply has to be scripted before the action that asks for it, and a signal spy
// attached before the press it watches. Answers come in through the event loop, so a test waits on
// a spy or on run_events_until before it checks the outcome.
constexpr const char* ORDERS = "/api/market/exchange/orders";
constexpr const char* TRADES = "/api/market/trade-requests";

// Items the market fixture lacks: armour of one fixed gender, a neutral one, a plating.
const Json FEMALE_ARMOR = Json{{"i", 50}, {"n", "Lady Armor"}, {"t", "Armor"}, {"v", 20}, {"g", "Female"}};
// Differs from the fixed gender above in the form: "Neutral" gets no Gender row at all, while
// "Female" gets a row that is locked.
const Json NEUTRAL_ARMOR = Json{{"i", 51}, {"n", "Plain Armor"}, {"t", "Armor"}, {"v", 20}, {"g", "Neutral"}};
// With "Both" the gender is the user's choice, so the row is enabled and the choice goes into the
// details.
const Json HAT = Json{{"i", 19}, {"n", "Fancy Hat"}, {"t", "Clothing"}, {"g", "Both"}, {"v", 3}};
// The value of 2 lets the preview test tell one plate from a full set: 2 + 1 markup = 3, against 7
// x 2 + 1 = 15.
const Json PLATING = Json{{"i", 6}, {"n", "Armor Plating Mk. 5B"}, {"t", "ArmorPlating"}, {"v", 2}};

// Probes the dialog for each known label and keeps those that have a row. The result follows the
// order of this list, not the order on screen, so a comparison proves which rows exist but not how
// they are laid out. A label missing from the list goes unnoticed, so a new form row has to be
// added here too.
std::vector<std::string> form_labels(const ExchangeOrderDialog& dialog) {
    std::vector<std::string> out;
    for (const char* label : {"Planet:", "Quantity:", "Min Qty:", "Gender:", "Tier:", "Min. Tier:", "TiR:", "Min. TiR:",
                              "QR Range:", "QR:", "Current TT:", "Pet Level:", "Markup:"}) {
        if (dialog.row_label(label)) out.emplace_back(label);
    }
    return out;
}

// Base of all the fixtures here. It adds to the exchange fixture a loaded market and helpers that
// make items, books and dialogs.
class OrderDialogTest : public ExchangeViewTest {
protected:
    // Item 7 gets an empty book up front, so a dialog or page that asks for it meets an answer
    // with no orders and thus no prices to suggest. Tests that need prices replace the reply
    // through serve_book.
    OrderDialogTest() {
        service_.reply("GET", "/api/market/exchange/orders/item/7", 200, R"({"sell": [], "buy": []})");
        load_market();
    }

    // An id the store does not know gives a null Json instead of an error, so a mistyped id shows
    // up later as a strange form.
    Json item(std::int64_t id) { return store_.item(id).value_or(Json()); }

    // The store holds this book for the item once the call returns.
    void serve_book(std::int64_t id, const std::string& book) {
        const std::string path = "/api/market/exchange/orders/item/" + std::to_string(id);
        // The reply has to be in place before load_item_orders below sends the request.
        service_.reply("GET", path, 200, book);
        bool changed = false;
        QObject::connect(&store_, &ExchangeStore::item_orders_changed, &store_, [&](qint64 at) {
            if (at == id) changed = true;
        });
        store_.load_item_orders(id);
        // A fatal assertion returns from this helper only, and it needs a void function. The
        // calling test runs on after a failure here, so its later checks may fail as well.
        ASSERT_TRUE(testing::run_events_until([&] { return changed; }));
    }

    // Makes a shown dialog that the test owns. A null order means a new order; one with an id
    // opens the form as an edit.
    std::unique_ptr<ExchangeOrderDialog> dialog(const Json& slim, const std::string& side, const Json& order = Json()) {
        auto made = std::make_unique<ExchangeOrderDialog>(slim, side, order, store_, nullptr);
        // The unique_ptr owns the dialog, and a successful submit closes it. Deleting on close
        // would leave the pointer dangling and free the dialog twice.
        made->setAttribute(Qt::WA_DeleteOnClose, false);
        // The tests check isVisible on the dialog and its rows, which is false for children of a
        // window that was not shown.
        made->show();
        return made;
    }

    // The bodies the service received at a method and path, parsed.
    std::vector<Json> bodies(const std::string& method, const std::string& path) const {
        // Parsing throws on a body that is not JSON, so this suits only requests that carry one.
        // An empty result means nothing was sent to that method and path.
        std::vector<Json> out;
        for (const auto& request : service_.requests())
            if (request.method == method && request.path == path) out.push_back(Json::parse(request.body));
        return out;
    }
};

// Runs one table over the kinds of item and both sides, then checks single limits and defaults
// that the table has no column for.
TEST_F(OrderDialogTest, TheFormFollowsTheItemKind) {
    struct Case {
        const char* name;
        Json slim;
        const char* side;
        // The exact set of rows, in the order form_labels probes them; an extra row fails the case
        // just as a missing one does.
        std::vector<std::string> labels;
        // The suffix tells how the markup is read: " %" for the material, where 100 means no gain,
        // and " PED" for the others, where the amount is added and 0 means none.
        QString suffix;
        // The value the field starts with before any input, which is the neutral one for its unit:
        // 100 percent or 0 PED.
        double markup;
    };
    const Case cases[] = {
        {"weapon", item(1), "SELL", {"Planet:", "Tier:", "TiR:", "Current TT:", "Markup:"}, " PED", 0},
        {"weapon, buying", item(1), "BUY", {"Planet:", "Min. Tier:", "Min. TiR:", "Current TT:", "Markup:"}, " PED", 0},
        {"material", item(7), "SELL", {"Planet:", "Quantity:", "Min Qty:", "Markup:"}, " %", 100},
        {"blueprint, buying", item(10), "BUY", {"Planet:", "QR Range:", "Current TT:", "Markup:"}, " PED", 0},
        {"blueprint, selling", item(10), "SELL", {"Planet:", "QR:", "Current TT:", "Markup:"}, " PED", 0},
        {"pet", item(14), "SELL", {"Planet:", "Current TT:", "Pet Level:", "Markup:"}, " PED", 0},
        {"fixed gender",
         FEMALE_ARMOR,
         "SELL",
         {"Planet:", "Gender:", "Tier:", "TiR:", "Current TT:", "Markup:"},
         " PED",
         0},
        {"neutral", NEUTRAL_ARMOR, "SELL", {"Planet:", "Tier:", "TiR:", "Current TT:", "Markup:"}, " PED", 0},
    };
    for (const Case& c : cases) {
        auto made = dialog(c.slim, c.side);
        EXPECT_EQ(form_labels(*made), c.labels) << c.name;
        EXPECT_EQ(made->markup_field()->suffix(), c.suffix) << c.name;
        EXPECT_DOUBLE_EQ(made->markup_field()->value(), c.markup) << c.name;
        EXPECT_EQ(made->width(), ExchangeToolWindow::WIDTH) << c.name;
    }
    auto material = dialog(item(7), "SELL");
    EXPECT_EQ(material->title_label()->text(), QString::fromUtf8("Create Order \u2014 SELL"));
    EXPECT_EQ(material->item_line()->text(), QString::fromUtf8("Animal Oil Residue (Material) \u00b7 MaxTT: 0.01 PED"));
    // The minimum stays locked until partial trades are ticked; the next test but one unlocks it.
    EXPECT_FALSE(material->min_quantity_field()->isEnabled());
    // The count includes the "Any Planet" entry at index 0, so adding a planet changes this
    // number.
    EXPECT_EQ(material->planet_box()->count(), 9);
    EXPECT_EQ(material->planet_box()->itemText(0), "Any Planet");
    // The TiR limit depends on the item: 4000 for this one against 200 for item 1. The temporary
    // dialog lives to the end of the statement, long enough for the check.
    EXPECT_EQ(dialog(item(3), "SELL")->tir_field()->maximum(), 4000) << "a limited weapon";
    EXPECT_EQ(dialog(item(1), "SELL")->tir_field()->maximum(), 200);
    EXPECT_EQ(dialog(item(10), "SELL")->qr_field()->value(), 1);
}

// Separates what the form shows from what it sends: rows left untouched or locked must not turn
// into details.
TEST_F(OrderDialogTest, DetailsSendOnlyWhatAppliesAndAFixedGenderStaysOut) {
    auto fixed = dialog(FEMALE_ARMOR, "SELL");
    EXPECT_EQ(fixed->gender_box()->currentText(), "Female");
    EXPECT_FALSE(fixed->gender_box()->isEnabled());
    // Compares the whole object, so the untouched Tier and TiR are proved absent along with
    // Gender. CurrentTT starts at the item's full value, 20.
    EXPECT_EQ(fixed->build_details(), (Json{{"CurrentTT", 20.0}}));

    auto hat = dialog(HAT, "BUY");
    EXPECT_TRUE(hat->gender_box()->isEnabled());
    hat->gender_box()->setCurrentText("Female");
    EXPECT_EQ(hat->build_details()["Gender"], "Female");

    auto blueprint = dialog(item(10), "BUY");
    blueprint->qr_range_box()->setCurrentText("10-19");
    const Json body = blueprint->order_body();
    EXPECT_EQ(body["details"]["QualityRating"], "10-19");
    EXPECT_EQ(body["type"], "BUY");
    EXPECT_EQ(body["item_id"], 10);

    auto material = dialog(item(7), "SELL");
    // The two ways of leaving something out differ: details and planet are sent as null, while
    // min_quantity has no key at all unless partial trades are ticked.
    const Json plain = material->order_body();
    EXPECT_TRUE(plain["details"].is_null()) << "no detail applies";
    EXPECT_TRUE(plain["planet"].is_null()) << "Any Planet";
    EXPECT_FALSE(plain.contains("min_quantity"));
}

// The proposal is made when the box is ticked: 12 / 5 = 2.4 gives 2, and 3 / 5 = 0.6 gives 1, so a
// small quantity does not end up with a minimum of 0.
TEST_F(OrderDialogTest, PartialTradesProposeAFifthAndFollowTheQuantity) {
    auto made = dialog(item(7), "SELL");
    made->quantity_field()->setValue(12);
    made->partial_box()->setChecked(true);
    EXPECT_TRUE(made->min_quantity_field()->isEnabled());
    EXPECT_EQ(made->min_quantity_field()->value(), 2);
    EXPECT_EQ(made->order_body()["min_quantity"], 2);
    // The box is cleared before the quantity changes so that ticking it again asks for a new
    // proposal.
    made->partial_box()->setChecked(false);
    made->quantity_field()->setValue(3);
    made->partial_box()->setChecked(true);
    EXPECT_EQ(made->min_quantity_field()->value(), 1);
    // The quantity goes up first because the minimum is bound by it; 30 would not fit under the
    // earlier 3.
    made->quantity_field()->setValue(40);
    made->min_quantity_field()->setValue(30);
    made->quantity_field()->setValue(25);
    EXPECT_EQ(made->min_quantity_field()->value(), 25) << "a lower quantity lowers the minimum";
    made->partial_box()->setChecked(false);
    EXPECT_FALSE(made->order_body().contains("min_quantity"));
}

// Each expected text is worked out from the item's value and the markup, so a change in how either
// is applied shows in the numbers.
TEST_F(OrderDialogTest, ThePreviewPricesWhatTheFormSays) {
    auto material = dialog(item(7), "SELL");
    material->quantity_field()->setValue(1000);
    material->markup_field()->setValue(120);
    // The item's value is 0.01, so 120 percent makes 0.012 a unit, and 1000 units make 12.00. The
    // unit price keeps its third decimal, since two would show 0.01.
    EXPECT_EQ(material->preview_label()->text(), QString::fromUtf8("Unit: 0.012 PED \u00b7 Total: 12.00 PED"));

    // A full plate set is priced as its seven plates.
    auto plating = dialog(PLATING, "SELL");
    plating->markup_field()->setValue(1);
    EXPECT_EQ(plating->preview_label()->text(), "Unit: 3.00 PED");
    plating->full_set_box()->setChecked(true);
    // Seven plates of 2 make 14 and the markup of 1 is added once, not per plate: 15, not 21.
    EXPECT_EQ(plating->preview_label()->text(), "Unit: 15.00 PED");

    // Editing a worn item prices it from its current TT from the first preview on.
    const Json worn{{"id", 77},    {"item_id", 1},       {"type", "SELL"},
                    {"markup", 2}, {"planet", "Cyrene"}, {"details", {{"CurrentTT", 6.5}, {"Tier", 2}}}};
    // 6.5 current TT + 2 markup = 8.50. Starting from the item's full value instead would give
    // another price, so this also proves that the stored details are read before the first
    // preview.
    auto edit = dialog(item(1), "SELL", worn);
    EXPECT_EQ(edit->title_label()->text(), QString::fromUtf8("Edit Order \u2014 SELL"));
    EXPECT_EQ(edit->submit_button()->text(), "Save");
    EXPECT_EQ(edit->planet_box()->currentText(), "Cyrene");
    EXPECT_EQ(edit->tier_field()->value(), 2);
    EXPECT_EQ(edit->preview_label()->text(), "Unit: 8.50 PED");

    // A buy order of a blueprint is priced by its markup alone; its stored range is chosen again.
    Json blueprint_item = item(10);
    // A value of 1 makes the TT part visible in both previews: the buy order still reads 3.00 and
    // not more, and the sell order at QR 1 gets a hundredth of it, 0.01.
    blueprint_item["v"] = 1;
    const Json wanted{
        {"id", 78}, {"item_id", 10}, {"type", "BUY"}, {"markup", 3}, {"details", {{"QualityRating", "40-49"}}}};
    auto buy = dialog(blueprint_item, "BUY", wanted);
    EXPECT_EQ(buy->qr_range_box()->currentText(), "40-49");
    EXPECT_EQ(buy->preview_label()->text(), "Unit: 3.00 PED");
    auto sell = dialog(blueprint_item, "SELL");
    EXPECT_EQ(sell->preview_label()->text(), "Unit: 0.01 PED") << "QR 1 at no markup";
}

// The best price is the lowest sell or the highest buy markup, and an order without a markup, such
// as id 3, does not count as 0. The expected steps fit 2 percent of the markup, for the percent
// item of its part above 100: 120 - 0.02 x 20 = 119.60, and 5 + 0.02 x 5 = 5.10.
TEST_F(OrderDialogTest, SuggestionsMatchUndercutAndOutbidTheBestPrice) {
    struct Case {
        std::int64_t item;
        const char* side;
        const char* book;
        // The edges are in the table too: 101.25 - 0.025 = 101.225 rounds to 101.23, an undercut
        // stops at 100 percent, and outbidding 0 still moves by 0.01.
        double undercut;
    };
    const Case cases[] = {
        {7, "SELL", R"({"sell": [{"id": 1, "markup": 130}, {"id": 2, "markup": 120}, {"id": 3}], "buy": []})", 119.60},
        {7, "SELL", R"({"sell": [{"id": 1, "markup": 101.25}], "buy": []})", 101.23},
        {7, "SELL", R"({"sell": [{"id": 1, "markup": 100}], "buy": []})", 100.00},
        {1, "BUY", R"({"sell": [], "buy": [{"id": 1, "markup": 5}, {"id": 2, "markup": 4}]})", 5.10},
        {1, "BUY", R"({"sell": [], "buy": [{"id": 1, "markup": 0}]})", 0.01},
    };
    for (const Case& c : cases) {
        // The book is in the store before the dialog is made, so the suggestions can be checked
        // straight away without waiting.
        serve_book(c.item, c.book);
        auto made = dialog(item(c.item), c.side);
        ASSERT_TRUE(made->suggestion_row()->isVisible()) << c.book;
        EXPECT_EQ(made->undercut_button()->text(), std::string(c.side) == "SELL" ? "Undercut" : "Outbid");
        made->undercut_button()->click();
        EXPECT_DOUBLE_EQ(made->markup_field()->value(), c.undercut) << c.book;
        // 150 is none of the prices in the table, so the field can only differ from it afterwards
        // if the button wrote to it. The check proves a change, not the exact best price.
        made->markup_field()->setValue(150);
        made->match_best_button()->click();
        EXPECT_NE(made->markup_field()->value(), 150) << c.book;
    }
    // A sell dialog over a book of buy orders only has nothing to suggest.
    serve_book(7, R"({"sell": [], "buy": [{"id": 1, "markup": 110}]})");
    EXPECT_FALSE(dialog(item(7), "SELL")->suggestion_row()->isVisible());
    EXPECT_TRUE(dialog(item(7), "BUY")->suggestion_row()->isVisible());
}

// A stored min_quantity ticks the partial box and fills the field, so saving without a change
// sends the same limit back.
TEST_F(OrderDialogTest, AnEditSendsItsFormWithoutTypeOrItem) {
    auth_.signed_in = true;
    service_.reply("PUT", std::string(ORDERS) + "/201", 200, R"({"id": 201})");
    const Json own{{"id", 201},          {"item_id", 7},  {"type", "SELL"},     {"quantity", 100},
                   {"min_quantity", 20}, {"markup", 104}, {"planet", "Calypso"}};
    auto made = dialog(item(7), "SELL", own);
    EXPECT_TRUE(made->partial_box()->isChecked());
    EXPECT_EQ(made->min_quantity_field()->value(), 20);
    QSignalSpy submitted(made.get(), &ExchangeOrderDialog::order_submitted);
    made->submit_button()->click();
    // Checked before the event loop runs again, so the answer has not been handled yet and the
    // label still shows the waiting state.
    EXPECT_EQ(made->submit_button()->text(), "Submitting...");
    ASSERT_TRUE(submitted.wait(10000));
    // The signal's first argument says whether the order was accepted.
    EXPECT_TRUE(submitted[0][0].toBool());
    EXPECT_FALSE(made->isVisible()) << "a success closes the dialog";
    const std::vector<Json> sent = bodies("PUT", std::string(ORDERS) + "/201");
    ASSERT_EQ(sent.size(), 1u);
    // Comparing the whole body proves that type and item_id are absent, which checks on single
    // keys would miss. The id of the order is in the path only.
    EXPECT_EQ(
        sent[0],
        (Json{
            {"markup", 104.0}, {"quantity", 100}, {"planet", "Calypso"}, {"details", nullptr}, {"min_quantity", 20}}));
}

// A refusal must leave the dialog ready for another try: open, with the error shown, the button
// back to its text and the quantity as typed.
TEST_F(OrderDialogTest, AFailureKeepsTheInputAndRestoresTheButton) {
    auth_.signed_in = true;
    struct Case {
        int status;
        const char* body;
        // Matched as a part of the shown text. A 400 passes on the service's own words, while a
        // 429 is told in the client's words in place of "Too many requests".
        const char* message;
    };
    const Case cases[] = {
        {400, R"({"error": "Markup too high"})", "Markup too high"},
        {429, R"({"error": "Too many requests", "retryAfter": 30})", "Rate limited"},
    };
    for (const Case& c : cases) {
        service_.reply("POST", ORDERS, c.status, c.body);
        auto made = dialog(item(7), "SELL");
        made->quantity_field()->setValue(33);
        QSignalSpy submitted(made.get(), &ExchangeOrderDialog::order_submitted);
        made->submit_button()->click();
        ASSERT_TRUE(submitted.wait(10000)) << c.status;
        EXPECT_FALSE(submitted[0][0].toBool());
        EXPECT_TRUE(made->isVisible());
        EXPECT_TRUE(made->error_label()->isVisible());
        EXPECT_TRUE(made->error_label()->text().contains(c.message)) << made->error_label()->text().toStdString();
        EXPECT_EQ(made->submit_button()->text(), "Create");
        EXPECT_TRUE(made->submit_button()->isEnabled());
        EXPECT_EQ(made->quantity_field()->value(), 33);
    }
}

TEST_F(OrderDialogTest, ASecondPressWhileTheReplyIsHeldSendsNothing) {
    auth_.signed_in = true;
    // Keeps the reply back until release, which holds the dialog in its waiting state for as long
    // as the presses below need.
    testing::HeldReply held;
    service_.on("POST", ORDERS, held.handler(R"({"id": 900})", R"({"id": 901})"));
    auto made = dialog(item(7), "SELL");
    QSignalSpy submitted(made.get(), &ExchangeOrderDialog::order_submitted);
    made->submit_button()->click();
    // Waits until the request has reached the service, so the further presses surely fall while it
    // is in flight.
    ASSERT_TRUE(held.wait_for_arrivals(1));
    EXPECT_FALSE(made->submit_button()->isEnabled());
    // Tries three ways in: the button, which ignores clicks while disabled, the Return key, and
    // submit itself. The direct call goes past the disabled button, so submit needs a guard of its
    // own.
    made->submit_button()->click();
    QTest::keyClick(made.get(), Qt::Key_Return);
    made->submit();
    // Has to come before the wait below, which would otherwise run out of time with the reply
    // still held.
    held.release();
    ASSERT_TRUE(submitted.wait(10000));
    EXPECT_EQ(submitted.count(), 1);
    EXPECT_EQ(service_.count("POST", ORDERS), 1u);
    const Json sent = bodies("POST", ORDERS).at(0);
    EXPECT_EQ(sent["type"], "SELL");
    EXPECT_EQ(sent["item_id"], 7);
}

// The quick trade dialog.

class QuickTradeTest : public OrderDialogTest {
protected:
    // The side is the user's action in lower case and is the opposite of the order's type: a SELL
    // order is opened with "buy", a BUY order with "sell".
    std::unique_ptr<ExchangeQuickTradeDialog> quick(const Json& slim, const Json& order, const std::string& side) {
        auto made = std::make_unique<ExchangeQuickTradeDialog>(slim, order, side, store_, nullptr);
        made->setAttribute(Qt::WA_DeleteOnClose, false);
        made->show();
        return made;
    }
    // Runs one raw order through the same enrichment as a list, with a lookup that knows only this
    // item. The lookup holds the address of slim, which must therefore live through the call; a
    // temporary argument does.
    static Json enriched(const Json& order, const Json& slim) {
        ItemLookup lookup{{SlimItem(slim).id().value_or(0), &slim}};
        return enrich_orders(Json::array({order}), lookup).at(0);
    }
};

// The order's min_quantity and quantity bound the field, which starts at the maximum, and the
// price lines follow the chosen number.
TEST_F(QuickTradeTest, TheQuantityStaysWithinTheOrdersLimits) {
    Json material = item(7);
    // A value of 10 gives sums that are easy to follow: 20 units are 200 TT, 120 percent adds 40,
    // and the total is 240.
    material["v"] = 10;
    const Json order = enriched(Json{{"id", 5},
                                     {"item_id", 7},
                                     {"type", "SELL"},
                                     {"quantity", 50},
                                     {"min_quantity", 10},
                                     {"markup", 120},
                                     {"user_id", 3},
                                     {"seller_name", "Seller A"}},
                                material);
    auto made = quick(material, order, "buy");
    EXPECT_EQ(made->title_label()->text(), "Buy from Seller A");
    ASSERT_NE(made->quantity_field(), nullptr);
    EXPECT_EQ(made->quantity_field()->minimum(), 10);
    EXPECT_EQ(made->quantity_field()->maximum(), 50);
    EXPECT_EQ(made->quantity_field()->value(), 50);
    EXPECT_EQ(made->quantity_hint()->text(), QString::fromUtf8("min 10 \u00b7 max 50"));
    made->quantity_field()->setValue(1);
    EXPECT_EQ(made->quantity(), 10) << "the minimum clamps";
    made->quantity_field()->setValue(20);
    EXPECT_EQ(made->tt_value_label()->text(), "200.00");
    EXPECT_EQ(made->markup_value_label()->text(), "40.00");
    EXPECT_EQ(made->total_label()->text(), "240.00");

    Json above = order;
    // A minimum of 80 on an order of 50 is cut to 50, so the range does not turn upside down and
    // the whole order can still be taken.
    above["min_quantity"] = 80;
    EXPECT_EQ(quick(material, above, "buy")->quantity_field()->minimum(), 50);

    const Json one = enriched(
        Json{{"id", 6}, {"item_id", 7}, {"type", "BUY"}, {"quantity", 1}, {"markup", 120}, {"user_id", 4}}, material);
    // With a single unit there is nothing to choose, so no quantity field is made and callers must
    // expect null. The order has no name either, so the title falls back to the user id.
    auto single = quick(material, one, "sell");
    EXPECT_EQ(single->title_label()->text(), "Sell to 4");
    EXPECT_EQ(single->quantity_field(), nullptr);
    EXPECT_EQ(single->tt_value_label()->text(), "10.00");
    EXPECT_EQ(single->markup_value_label()->text(), "2.00");
    EXPECT_EQ(single->total_label()->text(), "12.00");
    EXPECT_EQ(single->submit_button()->text(), "Sell Now");
}

// Each kind shows its own rows, and term_value gives null for a row the order does not have, as
// with Gender on the weapon.
TEST_F(QuickTradeTest, TheTermsOfEachKind) {
    const Json set_order = enriched(Json{{"id", 7}, {"item_id", 5}, {"type", "SELL"}, {"markup", 4}}, item(5));
    auto set = quick(item(5), set_order, "buy");
    EXPECT_EQ(set->term_value("Item:")->text(), "Ghost Armor Set  [Set]");
    EXPECT_EQ(set->term_value("Planet:")->text(), "Any");
    EXPECT_EQ(set->quantity(), 1) << "not stackable";

    const Json bp_order = enriched(
        Json{{"id", 8}, {"item_id", 10}, {"type", "BUY"}, {"markup", 1.5}, {"details", {{"QualityRating", "10-19"}}}},
        item(10));
    auto bp = quick(item(10), bp_order, "sell");
    EXPECT_EQ(bp->term_value("QR:")->text(), "10-19");
    // A buy order for a blueprint names a range and not one rating, so no TT is counted and the
    // markup is the whole total.
    EXPECT_EQ(bp->tt_value_label()->text(), "0.00");
    EXPECT_EQ(bp->markup_value_label()->text(), bp->total_label()->text());

    const Json pet_order = enriched(
        Json{{"id", 9}, {"item_id", 14}, {"type", "SELL"}, {"markup", 10}, {"details", {{"Pet", {{"Level", 12}}}}}},
        item(14));
    EXPECT_EQ(quick(item(14), pet_order, "buy")->term_value("Pet Level:")->text(), "12");

    // A worn weapon is bought at its current TT: the markup line is the markup alone.
    const Json worn = enriched(Json{{"id", 10},
                                    {"item_id", 1},
                                    {"type", "SELL"},
                                    {"markup", 12.5},
                                    {"planet", "Calypso"},
                                    {"details", {{"Tier", 3}, {"TierIncreaseRate", 40}, {"CurrentTT", 8.5}}}},
                               item(1));
    auto weapon = quick(item(1), worn, "buy");
    EXPECT_EQ(weapon->term_value("Tier:")->text(), "3   TiR: 40");
    EXPECT_EQ(weapon->term_value("Current TT:")->text(), "8.50");
    EXPECT_EQ(weapon->term_value("Markup:")->text(), "+12.50");
    EXPECT_EQ(weapon->tt_value_label()->text(), "8.50");
    EXPECT_EQ(weapon->markup_value_label()->text(), "12.50");
    // 8.50 current TT + 12.50 markup = 21.00.
    EXPECT_EQ(weapon->total_label()->text(), "21.00");

    // A null markup is not 0: the price is open, so the total reads "N/A" instead of the bare TT.
    const Json negotiable = enriched(Json{{"id", 11}, {"item_id", 1}, {"type", "SELL"}, {"markup", nullptr}}, item(1));
    auto open = quick(item(1), negotiable, "buy");
    EXPECT_EQ(open->term_value("Markup:")->text(), "Negotiable");
    EXPECT_EQ(open->total_label()->text(), "N/A");
    EXPECT_EQ(open->term_value("Gender:"), nullptr);

    // Names are plain text.
    const Json named = enriched(Json{{"id", 12},
                                     {"item_id", 1},
                                     {"type", "SELL"},
                                     {"markup", 1},
                                     {"user_id", 2},
                                     {"seller_name", "<b>Bold</b>"}},
                                item(1));
    auto plain = quick(item(1), named, "buy");
    // Another player chooses the name. Under Qt's automatic text format the tags would be taken as
    // markup and vanish from the title.
    EXPECT_EQ(plain->title_label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain->title_label()->text(), "Buy from <b>Bold</b>");
}

TEST_F(QuickTradeTest, TheRequestSentAndWhatTheAnswerDoes) {
    auth_.signed_in = true;
    // The replies are used up in order: the first press is refused and the second accepted, which
    // lets one dialog go through both outcomes.
    service_.script("POST", TRADES,
                    {testing::FakeService::Reply{400, R"({"error": "Order is gone"})"},
                     testing::FakeService::Reply{200, R"({"id": 55, "isNew": true})"}});
    service_.reply("GET", TRADES, 200, "[]");
    const Json order = enriched(Json{{"id", 101},
                                     {"item_id", 7},
                                     {"type", "SELL"},
                                     {"quantity", 1000},
                                     {"min_quantity", 100},
                                     {"markup", 102},
                                     {"planet", "Calypso"},
                                     {"user_id", 3},
                                     {"seller_name", "Seller A"}},
                                item(7));
    auto made = quick(item(7), order, "buy");
    made->quantity_field()->setValue(250);
    QSignalSpy submitted(made.get(), &ExchangeQuickTradeDialog::trade_submitted);
    made->submit_button()->click();
    EXPECT_EQ(made->submit_button()->text(), "Submitting...");
    made->submit_button()->click();  // disabled: nothing more goes out
    ASSERT_TRUE(submitted.wait(10000));
    EXPECT_FALSE(submitted[0][0].toBool());
    EXPECT_EQ(submitted[0][1].toString(), "Order is gone");
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(made->error_label()->text(), "Order is gone");
    EXPECT_EQ(made->submit_button()->text(), "Buy Now");

    // The press after the failure also proves that the button works again. The spy keeps counting,
    // so the second outcome is at index 1.
    made->submit_button()->click();
    ASSERT_TRUE(submitted.wait(10000));
    EXPECT_TRUE(submitted[1][0].toBool());
    EXPECT_EQ(submitted[1][1].toString(), "Trade request created");
    EXPECT_FALSE(made->isVisible());
    const std::vector<Json> sent = bodies("POST", TRADES);
    // Three clicks but two bodies: the one made while the button was disabled sent nothing.
    ASSERT_EQ(sent.size(), 2u);
    // The side sent is the order's own, SELL, although the user is buying. The target_id is a
    // string even though user_id is the number 3.
    EXPECT_EQ(sent[1], (Json{{"target_id", "3"},
                             {"planet", "Calypso"},
                             {"items", Json::array({Json{{"offer_id", 101},
                                                         {"item_id", 7},
                                                         {"item_name", "Animal Oil Residue"},
                                                         {"quantity", 250},
                                                         {"markup", 102},
                                                         {"side", "SELL"}}})}}));
}

// The hosts.

class ExchangeHostsTest : public OrderDialogTest {
protected:
    AppSignals signals_;
    // Parent of the dialogs the page opens. As a fixture member it outlives the page, which is
    // local to each test.
    QWidget window_;
};

// Covers when the page refuses to open a dialog, how a second one replaces the first, and what a
// success sets off.
TEST_F(ExchangeHostsTest, ThePageOpensOneDialogForAKnownItemWhileSignedIn) {
    auth_.signed_in = false;
    ExchangePage page(signals_, store_, favourites_, &window_);
    page.show_order_book(7);
    // Without an item id the page takes the item of the open book, here 7 from show_order_book.
    page.open_order_dialog("SELL", Json(), std::nullopt);
    EXPECT_EQ(page.order_dialog(), nullptr) << "signed out";

    auth_.signed_in = true;
    page.open_order_dialog("SELL", Json(), 999);
    EXPECT_EQ(page.order_dialog(), nullptr) << "an item the store does not know";
    page.open_order_dialog("SELL", Json(), std::nullopt);
    // A QPointer turns null when its widget is deleted, so the test can watch the first dialog go
    // without touching freed memory.
    QPointer<QWidget> first = page.order_dialog();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), &window_);
    EXPECT_EQ(qobject_cast<ExchangeOrderDialog*>(first.data())->item_line()->text().left(18), "Animal Oil Residue");
    page.open_order_dialog("BUY", Json(), 1);
    ASSERT_TRUE(testing::run_events_until([&] { return first.isNull(); })) << "the one held before goes";
    auto* second = qobject_cast<ExchangeOrderDialog*>(page.order_dialog());
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->title_label()->text().endsWith("BUY"));

    // A success reloads the open book.
    service_.reply("POST", ORDERS, 200, R"({"id": 900})");
    service_.reply("GET", ORDERS, 200, "[]");
    // Opening the book may already have loaded it, so the test compares with the count taken just
    // before the submit. The order is for item 1, yet the book asked for again is that of item 7,
    // the one on show.
    const std::size_t loads = service_.count("GET", "/api/market/exchange/orders/item/7");
    second->submit();
    ASSERT_TRUE(
        testing::run_events_until([&] { return service_.count("GET", "/api/market/exchange/orders/item/7") > loads; }));
    second->close();
}

// Goes from the signed-out notice to a filled table on the same page, so the view must switch over
// without being made anew.
TEST_F(ExchangeHostsTest, TheTradesTabListsTheRequestsOrAsksToSignIn) {
    auth_.signed_in = false;
    ExchangePage page(signals_, store_, favourites_, &window_);
    page.resize(900, 600);
    page.show();
    page.set_tab(ExchangePage::TAB_TRADES);
    ExchangeTradesView* trades = page.trades_view();
    ASSERT_NE(trades, nullptr);
    EXPECT_TRUE(trades->notice()->isVisible());
    EXPECT_EQ(trades->notice()->text(), "Log in to view trade requests");
    EXPECT_FALSE(trades->tree()->isVisible());

    auth_.signed_in = true;
    service_.reply("GET", TRADES, 200, R"([
        {"id": 1, "partner_name": "Alice", "partner_id": 3, "item_count": 2, "status": "PENDING",
         "created_at": "2020-01-01T00:00:00Z"},
        {"id": 2, "partner_name": "", "partner_id": 9, "status": "accepted"}])");
    // The test announces the sign-in on the signal itself, then chooses the tab again to bring up
    // the list.
    emit signals_.auth_state_changed(Payload());
    page.set_tab(ExchangePage::TAB_TRADES);
    ASSERT_TRUE(testing::run_events_until([&] { return trades->tree()->topLevelItemCount() == 2; }));
    EXPECT_TRUE(trades->tree()->isVisible());
    EXPECT_FALSE(trades->notice()->isVisible());
    const QTreeWidgetItem* first = trades->tree()->topLevelItem(0);
    EXPECT_EQ(first->text(0), "Alice");
    EXPECT_EQ(first->text(1), "2");
    EXPECT_EQ(first->text(2), "Pending");
    // Only the unit is checked, since the age in years grows with the day the test runs.
    EXPECT_TRUE(first->text(3).endsWith("y"));
    // The second row lacks most fields: an empty name falls back to the partner id, a missing item
    // count reads 0, and the status is capitalised whatever case the service uses.
    EXPECT_EQ(trades->tree()->topLevelItem(1)->text(0), "9");
    EXPECT_EQ(trades->tree()->topLevelItem(1)->text(1), "0");
    EXPECT_EQ(trades->tree()->topLevelItem(1)->text(2), "Accepted");
    page.cleanup();
}

}  // namespace
}  // namespace quillane
