// Records of the wiki and the detail card as the data service sends them: the first byte picks the
// page type, the rest is the record; its sheet, acquisition and usage sections, mob, fishing,
// price and globals rows are built as the card builds them.
#include <cstdint>
#include <string>
#include <string_view>

#include "data/detail_entity_tabs.h"
#include "data/detail_prices.h"
#include "data/detail_sheet.h"
#include "data/detail_sources.h"
#include "data/fishing.h"
#include "data/mission_cooldown.h"
#include "data/mob_figures.h"
#include "data/mob_globals.h"
#include "data/wiki_loots.h"
#include "data/wiki_values.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillane;
    using namespace quillane::wiki;
    using namespace quillane::card;
    if (size == 0) return 0;
    static constexpr std::string_view PAGE_TYPES[] = {
        "Weapon", "WeaponAmplifier", "Armor",      "MedicalTool", "Tool",   "Blueprint", "Vehicle",  "Pet",
        "Mob",    "Location",        "Profession", "Skill",       "Vendor", "Mission",   "Material", "Fish"};
    const std::string_view page_type = PAGE_TYPES[data[0] % std::size(PAGE_TYPES)];
    const std::string text = fuzz::input_text(data + 1, size - 1);
    const Json record = fuzz::input_json(text);
    if (record.is_discarded()) return 0;

    details_sheet(record, page_type);
    acquisition_sections(record);
    usage_sections(record);
    get_item_name(record);
    deep_get(record, {"Properties", "Economy", "Value"});
    as_number(scalar_at(record, {"Properties", "Weight"}));

    sorted_maturities(record);
    for (const Json& maturity : maturity_rows(record)) maturity_cells(maturity);
    maturity_stats(record);
    spawn_entries(record);
    // A reference, never a copy: the card reads the record where it lies.
    const Json* loots_at = &record;
    if (record.is_object() && record.contains("Loots")) loots_at = &record["Loots"];
    const Json& loots = *loots_at;
    loots_as_grid(loots, std::string(page_type));
    mob_loot_rows(loots);
    sort_loots(loots);
    damage_bars(record);
    card::fmt_time_window(record);
    wiki::fmt_time_window(record);
    format_cooldown(record);

    fishing_intro_html(record);
    fishing_planets(record);
    fishing_lures_html(record);
    const LureTraits lure = lure_traits(record);
    catchable_fish_rows(record, lure, 0.0, 1.0);
    fish_pool(record, lure);
    fish_segments(record);

    const auto pieces = price_pieces(record);
    price_request(record, pieces, "Harness");
    price_rows(record);
    price_age_text(record, 1767225600);
    price_low_confidence(record);

    top_player_rows(top_players_sorted(record, "value"));
    activity_points(record);
    count_text(record, true);
    return 0;
}
