// Exchange addresses of entities: the offset of the kind given or the record's own, the Id that
// 0 counts as, and kinds that share a family but not an offset.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "data/wiki_exchange.h"

namespace quillane::wiki {

// Checks how a record becomes an exchange address, and which kinds page types and tiers go with.
// An address is the base, a fixed path, and the kind's offset plus the Id, so a Weapon with Id 123
// ends in 2000000 + 123 = 2000123.
TEST(WikiExchange, TheAddressAddsTheKindsOffsetToTheId) {
    const std::string base = "https://web.example";
    // A kind given by the caller wins over the record's Type, which counts only when the kind is
    // empty. An Id of 7.0 passes as 7, but 1.5 and the text "12" give no address.
    const struct {
        Json item;
        std::string kind;
        std::optional<std::string> address;
    } cases[] = {
        {Json{{"Id", 123}}, "Weapon", base + "/market/exchange/listings/2000123"},
        {Json{{"Id", 123}, {"Type", "Weapon"}}, "Vehicle", base + "/market/exchange/listings/7000123"},
        {Json{{"Id", 123}, {"Type", "Weapon"}}, "", base + "/market/exchange/listings/2000123"},
        {Json{{"Id", 5}, {"Type", "Decoration"}}, "", base + "/market/exchange/listings/9200005"},
        {Json{{"Id", 5}}, "EffectChip", base + "/market/exchange/listings/4820005"},
        {Json{{"Id", 0}}, "ArmorSet", base + "/market/exchange/listings/13000000"},
        {Json{{"Id", 7.0}}, "Material", base + "/market/exchange/listings/1000007"},
        {Json{{"Name", "No Id"}, {"Type", "Weapon"}}, "", std::nullopt},
        {Json{{"Id", 1.5}}, "Weapon", std::nullopt},
        {Json{{"Id", "12"}}, "Weapon", std::nullopt},
        {Json{{"Id", 5}}, "Shop", std::nullopt},
        {Json{{"Id", 5}}, "", std::nullopt},
    };
    // The base goes in with a slash at its end, and the address must not double it.
    for (const auto& c : cases) EXPECT_EQ(exchange_url(c.item, base + "/", c.kind), c.address) << c.item.dump();
}

TEST(WikiExchange, PageTypesNameTheirKindAndTiersAreForGearOnly) {
    EXPECT_EQ(PAGE_TYPE_TO_ENTITY.size(), 35U);
    EXPECT_EQ(page_type_entity("furniture"), "Furniture");
    EXPECT_EQ(page_type_entity("stimulants"), "Consumable");
    EXPECT_EQ(page_type_entity("amplifiers"), "WeaponAmplifier");
    // An empty kind means the page type has none, and is_tierable_kind answers false to it.
    EXPECT_EQ(page_type_entity("mobs"), "");
    for (const char* kind : {"Armor", "Finder", "Weapon", "ArmorSet", "Excavator", "MedicalTool"})
        EXPECT_TRUE(is_tierable_kind(kind)) << kind;
    for (const char* kind : {"Vehicle", "Material", ""}) EXPECT_FALSE(is_tierable_kind(kind)) << kind;
}

}  // namespace quillane::wiki
