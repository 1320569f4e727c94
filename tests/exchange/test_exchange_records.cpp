// The exchange records as received: readers that treat missing and null alike, copies that are
// written back as they came, and outgoing bodies without the client's own members.
#include <gtest/gtest.h>

#include <string>

#include "core/exchange_records.h"
#include "exchange/order_utils.h"
#include "exchange_data.h"

namespace quillane {
namespace {

// Every member name of a value and of what it holds, depth first.
bool holds_client_member(const Json& value) {
    // The search goes into nested values, so a "_note" inside an order's details is found as well
    // as a member at the top.
    if (value.is_object()) {
        for (const auto& [name, member] : value.items())
            if ((!name.empty() && name.front() == '_') || holds_client_member(member)) return true;
    }
    if (value.is_array()) {
        for (const Json& element : value)
            if (holds_client_member(element)) return true;
    }
    // Texts, numbers, booleans and null have no members, which ends the recursion.
    return false;
}

TEST(ExchangeRecords, MissingAndNullReadAlikeAndQuantitiesCountOne) {
    // Null members must give the same defaults as absent ones: empty text, a count of 0 or an
    // empty optional.
    const Json null_members = Json::parse(R"({"i": null, "n": null, "s": null, "b": null, "v": null, "ns": null})");
    for (const Json& item : {Json::object(), null_members}) {
        const SlimItem read(item);
        // An empty object still counts as a known item. Only a value that is no object, such as
        // the null and the array below, is unknown.
        EXPECT_TRUE(read.known());
        EXPECT_FALSE(read.id()) << item.dump();
        EXPECT_EQ(read.name(), "") << item.dump();
        EXPECT_EQ(read.sell_count(), 0) << item.dump();
        EXPECT_EQ(read.buy_count(), 0) << item.dump();
        EXPECT_FALSE(read.max_tt()) << item.dump();
        EXPECT_FALSE(read.negotiable()) << item.dump();
    }
    EXPECT_FALSE(SlimItem(Json()).known());
    EXPECT_FALSE(SlimItem(Json::array()).known());

    // Whatever gives no positive count reads as 1: null, 0, an empty text and "many". A whole
    // number may also arrive as 7.0 or as the text "12".
    const struct {
        Json quantity;
        std::int64_t counted;
    } cases[] = {{nullptr, 1}, {0, 1}, {"", 1}, {"many", 1}, {1, 1}, {7, 7}, {7.0, 7}, {"12", 12}};
    for (const auto& c : cases) {
        // Orders and inventory items share the quantity rule, so each case goes through both
        // readers.
        EXPECT_EQ(ExchangeOrder(Json{{"quantity", c.quantity}}).quantity(), c.counted) << c.quantity.dump();
        EXPECT_EQ(InventoryItem(Json{{"quantity", c.quantity}}).quantity(), c.counted) << c.quantity.dump();
    }
    EXPECT_EQ(ExchangeOrder(Json::object()).quantity(), 1);
    // An empty container name means the same as a null one: the item is carried.
    EXPECT_EQ(InventoryItem(Json{{"container", ""}}).container(), "Carried");
    EXPECT_EQ(InventoryItem(Json{{"container", nullptr}}).container(), "Carried");
    EXPECT_EQ(InventoryItem(Json{{"container", "Arkadia"}}).container(), "Arkadia");
}

TEST(ExchangeRecords, NumbersAndTruthOfReceivedValues) {
    // Number and truth are separate questions. Text is read as a number only as a whole, with
    // blanks around it and one plus sign allowed, so "40-49" gives none and yet is true. The value
    // true is no number either. An array is true when it has an element, even if that element is
    // 0.
    const struct {
        Json value;
        std::optional<double> number;
        bool truthy;
    } cases[] = {
        {12, 12.0, true},
        {0, 0.0, false},
        {" 101.25 ", 101.25, true},
        {"+3", 3.0, true},
        {"+-3", std::nullopt, true},
        {"40-49", std::nullopt, true},
        {"", std::nullopt, false},
        {nullptr, std::nullopt, false},
        {true, std::nullopt, true},
        {Json::array(), std::nullopt, false},
        {Json::array({0}), std::nullopt, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_number(c.value), c.number) << c.value.dump();
        EXPECT_EQ(json_truthy(c.value), c.truthy) << c.value.dump();
    }
}

TEST(ExchangeRecords, LookupSkipsItemsWithoutAnIdAndLaterDuplicatesWin) {
    const Json items = Json::parse(R"([{"i": 1, "n": "a"}, {"n": "no id"}, {"i": "2", "n": "text id"},
                                       {"i": 1, "n": "b"}, 5])");
    // Five entries leave one: the nameless id and the bare 5 are skipped, the text "2" does not
    // count as an id, and the second entry with id 1 replaces the first.
    const ItemLookup lookup = make_item_lookup(items);
    EXPECT_EQ(lookup.size(), 1u);
    EXPECT_EQ(lookup_item(lookup, 1)["n"], "b");
    // A miss gives a null value, so the caller can go on reading from the result without a check
    // for presence first.
    EXPECT_TRUE(lookup_item(lookup, 2).is_null());
    EXPECT_TRUE(make_item_lookup(Json::object()).empty());
}

TEST(ExchangeRecords, RepliesAreWrittenBackByteForByteAfterEnrichment) {
    // The three lines are, in this order, an order, a slim item and an inventory entry. Each is
    // kept as text to compare with later.
    const std::vector<std::string> lines = testing::exchange_data_lines("replies.jsonl");
    ASSERT_EQ(lines.size(), 3u);
    const Json order = Json::parse(lines[0]);
    const Json item = Json::parse(lines[1]);
    const Json entry = Json::parse(lines[2]);
    const Json items = Json::array({item});
    const ItemLookup lookup = make_item_lookup(items);

    const Json enriched = enrich_orders(Json::array({order}), lookup)[0];
    EXPECT_TRUE(enriched.contains("_state"));
    // The comparison is between texts and not between values, so it also fails when members change
    // their order or a number its written form.
    EXPECT_EQ(without_client_members(enriched).dump(), lines[0]);
    // The pair gives item 101 an own markup of 120, which makes "custom" the source of the entry's
    // value.
    const Json valued = enrich_item(entry, lookup, {{101, 120}});
    EXPECT_EQ(valued["_value_source"], "custom");
    EXPECT_EQ(without_client_members(valued).dump(), lines[2]);
    // This member is set by hand to show that the leading underscore decides, whoever added it.
    Json keyed = item;
    keyed["_sk_name"] = "animal oil residue";
    EXPECT_EQ(without_client_members(keyed).dump(), lines[1]);
    // A list loses the members from each record.
    EXPECT_EQ(without_client_members(Json::array({enriched, valued})).dump(), "[" + lines[0] + "," + lines[2] + "]");
    // A value without members passes through unchanged.
    EXPECT_EQ(without_client_members(Json("text")), Json("text"));
}

TEST(ExchangeRecords, OutgoingBodiesHoldNoClientMember) {
    const Json items = testing::exchange_data("slim_items.json");
    const Json list = Json::array({items["plating"], items["material"]});
    const ItemLookup lookup = make_item_lookup(list);
    // Three orders with different gaps: one with a private note in its details and a minimum of 0,
    // one without markup or planet, and one for item 999, which is not in the lookup and has its
    // markup as text.
    const Json own = Json::parse(R"([
        {"id": 21, "item_id": 105, "type": "SELL", "quantity": 1, "markup": 10.005, "planet": "Cyrene",
         "details": {"is_set": true, "_note": "kept locally"}, "min_quantity": 0, "user_id": 3},
        {"id": 22, "item_id": 101, "type": "BUY", "quantity": 500, "min_quantity": 100, "user_id": 4},
        {"id": 23, "item_id": 999, "type": "SELL", "markup": "7.5", "planet": null, "user_id": 5}])");
    const Json enriched = enrich_orders(own, lookup);

    // The bump body leaves out the order's id, item, type and user, and also its minimum of 0. The
    // private note goes from inside the details while is_set stays. The markup is sent as it came,
    // with three decimals.
    const Json bump = ExchangeOrderDraft::bump_of(enriched[0]).to_json();
    EXPECT_EQ(bump, Json::parse(R"({"markup": 10.005, "quantity": 1, "planet": "Cyrene",
                                    "details": {"is_set": true}})"));
    // Quantity 1 and markup 0 stand in for missing ones; a partial minimum travels when it is set.
    EXPECT_EQ(ExchangeOrderDraft::bump_of(enriched[1]).to_json(),
              Json::parse(R"({"markup": 0.0, "quantity": 500, "planet": null, "details": null,
                              "min_quantity": 100})"));
    // A new order also names its type and item. The markup 101.255 is rounded to 101.26, and the
    // unset details are sent as null, whereas the unset minimum quantity is left out.
    ExchangeOrderDraft create{.markup = 101.255, .quantity = 20, .planet = "Calypso", .type = "BUY", .item_id = 101};
    EXPECT_EQ(create.to_json(), Json::parse(R"({"type": "BUY", "item_id": 101, "markup": 101.26, "quantity": 20,
                                                "planet": "Calypso", "details": null})"));

    // The quantity is the one asked for, 3, and not the order's, which has none here. The text
    // "7.5" goes out as a number, and an item missing from the lookup is named after its id.
    const Json line = trade_request_line(enriched[2], 3);
    EXPECT_EQ(line, Json::parse(R"({"offer_id": 23, "item_id": 999, "item_name": "Item #999", "quantity": 3,
                                    "markup": 7.5, "side": "SELL"})"));
    EXPECT_EQ(trade_request_line(enriched[0], 1)["item_name"], "Ghost Armor Plating");
    // The exact comparisons above cover only the expected members. This sweep also covers the bump
    // of the third order, whose body is not compared anywhere else.
    for (const Json& body : {bump, line, create.to_json(), ExchangeOrderDraft::bump_of(enriched[2]).to_json()})
        EXPECT_FALSE(holds_client_member(body)) << body.dump();
}

TEST(ExchangeRecords, TradeRequestEventRecordOfAListEntry) {
    const TradeRequest full = trade_request_of(
        Json::parse(R"({"id": 9, "partner_name": "Dee", "partner_id": 4, "item_count": 2, "status": "pending"})"));
    EXPECT_EQ(full.id, 9);
    EXPECT_EQ(full.partner_name, "Dee");
    EXPECT_EQ(full.item_count, 2);
    // A null partner name and an absent item count both leave their optional empty, so a count of
    // 0 could still be told from one that was not sent.
    const TradeRequest bare = trade_request_of(Json::parse(R"({"id": 10, "partner_name": null})"));
    EXPECT_EQ(bare.id, 10);
    EXPECT_FALSE(bare.partner_name);
    EXPECT_FALSE(bare.item_count);
}

}  // namespace
}  // namespace quillane
