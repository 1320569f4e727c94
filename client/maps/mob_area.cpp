/*
 * Derives a mob area's names, maturity ranges and difficulty from its service record. Names come
 * from the comma-separated Name text or from the Maturities list; ranges and difficulty come from
 * that list alone. maturity_item reads each entry in the same way for both uses.
 * format_mob_area_maturities groups the entries by mob and sorts each group before
 * format_maturity_range shortens it, since a range makes sense only in sorted order. Missing
 * members lead to fallbacks such as "Unknown" or to an absent result.
 */
#include "maps/mob_area.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/json_field.h"
#include "core/text_trim.h"
#include "maps/planet_map.h"

namespace quillane {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> AREA_TYPE_LABELS{{
    {"MobArea", "Mob Area"},
    {"LandArea", "Land Area"},
    {"WaveEventArea", "Wave Event"},
    {"PvpArea", "PvP Area"},
    {"PvpLootArea", "Lootable PvP Area"},
    {"ZoneArea", "Zone"},
    {"CityArea", "City Area"},
    {"EstateArea", "Estate Area"},
    {"EventArea", "Event Area"},
}};

// Indexed by band, in the same order as DIFFICULTY_LABELS. difficulty_color clamps to 0 up to
// BOSS_BAND, so the table must reach that far.
constexpr std::array<Rgb, 6> DIFFICULTY_COLORS{{
    {100, 230, 50},
    {200, 230, 0},
    {255, 200, 0},
    {255, 120, 0},
    {255, 50, 30},
    BOSS_COLOR,
}};

// A member that is text, else "".
std::string text_of(const Json& object, std::string_view key) {
    const Json& value = json_member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string record_name_or_unknown(const Json& location) {
    std::string name = text_of(location, "Name");
    return name.empty() ? "Unknown" : name;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// The pointer leads into the record and is good only while the record lives unchanged. A missing,
// empty or wrongly typed list gives null, so callers need one check.
const Json* maturities_of(const Json& location) {
    const Json& list = json_member(location, "Maturities");
    if (!list.is_array() || list.empty()) return nullptr;
    return &list;
}

MaturityItem maturity_item(const Json& maturity) {
    MaturityItem item;
    item.name = text_of(maturity, "Name");
    const Json& props = json_member(maturity, "Properties");
    // An absent level stays absent, because 0 would pull down the average and sort first. Health
    // only breaks ties in the sort, so there 0 will do.
    item.level = map_number(json_member(props, "Level"));
    item.health = map_number(json_member(props, "Health")).value_or(0);
    const Json& boss = json_member(props, "Boss");
    // Only a JSON true counts, not 1 or "true"; the type is tested first because get<bool> fails
    // on other types.
    item.boss = boss.is_boolean() && boss.get<bool>();
    return item;
}

}  // namespace

const std::vector<std::string_view> DIFFICULTY_LABELS{"Very Low", "Low", "Medium", "High", "Very High", "Boss"};

Rgb difficulty_color(int band) { return DIFFICULTY_COLORS[static_cast<std::size_t>(std::clamp(band, 0, BOSS_BAND))]; }

std::optional<std::string_view> area_type_label(std::string_view area_type) {
    // The label views a literal in the table, so it stays valid after the text searched for is
    // gone.
    for (const auto& [type, label] : AREA_TYPE_LABELS)
        if (type == area_type) return label;
    return std::nullopt;
}

std::string format_area_type(const Json& location) {
    const Json& props = json_member(location, "Properties");
    if (auto label = area_type_label(text_of(props, "AreaType"))) return std::string(*label);
    std::string type = text_of(props, "Type");
    return type.empty() ? "Location" : type;
}

std::vector<std::string> parse_mob_area_name(std::string_view name) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // start may equal the size: an empty name or one ending in a comma then gives a last empty
    // piece, which is dropped.
    while (start <= name.size()) {
        const std::size_t comma = name.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? name.size() : comma;
        const std::string_view piece = trim_blanks(name.substr(start, end - start));
        if (!piece.empty()) {
            // Only the first " - " with its blanks separates, so "Wolf - Young, Sand-Bear" gives
            // "Wolf" and "Sand-Bear". A mob named twice is listed twice.
            const std::size_t separator = piece.find(" - ");
            names.emplace_back(separator == std::string_view::npos ? piece : trim_blanks(piece.substr(0, separator)));
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return names;
}

std::string mob_area_display_name(const Json& location) {
    const std::vector<std::string> names = parse_mob_area_name(text_of(location, "Name"));
    if (!names.empty()) return joined(names, ", ");
    // Reached when Name has no usable piece: empty text becomes "Unknown", while a lone comma
    // comes back as it is.
    return record_name_or_unknown(location);
}

std::string mob_area_waypoint_name(const Json& location) {
    // Maturities come first here and Name is the fallback, whereas the display name uses Name
    // alone. The result looks like "Wolf Young-Old / Bear Adult".
    const std::vector<MobGroup> groups = format_mob_area_maturities(location);
    std::vector<std::string> parts;
    if (!groups.empty()) {
        for (const MobGroup& group : groups)
            parts.push_back(group.display.empty() ? group.mob : group.mob + " " + group.display);
        return joined(parts, " / ");
    }
    parts = parse_mob_area_name(text_of(location, "Name"));
    if (!parts.empty()) return joined(parts, " / ");
    return record_name_or_unknown(location);
}

std::vector<MobGroup> format_mob_area_maturities(const Json& location) {
    const Json* list = maturities_of(location);
    if (!list) return {};
    // A vector and not a map, so the mobs keep the order in which they first appear.
    std::vector<std::pair<std::string, std::vector<MaturityItem>>> groups;
    for (const Json& entry : *list) {
        const Json& maturity = json_member(entry, "Maturity");
        std::string mob = text_of(json_member(maturity, "Mob"), "Name");
        if (mob.empty()) mob = "Unknown";
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == mob; });
        // insert may move the elements, so the iterator has to be taken from its result.
        if (group == groups.end()) group = groups.insert(groups.end(), {mob, {}});
        group->second.push_back(maturity_item(maturity));
    }
    std::vector<MobGroup> out;
    out.reserve(groups.size());
    for (auto& [mob, items] : groups) {
        std::stable_sort(items.begin(), items.end(), [](const MaturityItem& a, const MaturityItem& b) {
            // Items with a level come before those without, then the lower level, then the lower
            // health. Level 5 with health 100, no level with health 10, and level 5 with health 80
            // sort as 5/80, 5/100, none/10. Once this line has passed, both levels are present or
            // both absent, so the next may read b's after testing a's.
            if (a.level.has_value() != b.level.has_value()) return a.level.has_value();
            if (a.level && *a.level != *b.level) return *a.level < *b.level;
            return a.health < b.health;
        });
        out.push_back({mob, format_maturity_range(items)});
    }
    return out;
}

// Expects the items in sorted order. A run is a stretch of neighbours with the same boss flag, so
// a range does not span bosses and ordinary maturities.
std::string format_maturity_range(const std::vector<MaturityItem>& items) {
    if (items.empty()) return {};
    if (items.size() == 1) return items.front().name;
    std::vector<std::string> pieces;
    std::size_t run_start = 0;
    // Goes one step past the last item so that the final run is closed too; the size test below
    // must come first, or items[i] would be read out of range.
    for (std::size_t i = 1; i <= items.size(); ++i) {
        if (i < items.size() && items[i].boss == items[i - 1].boss) continue;
        const std::size_t length = i - run_start;
        // Young, Adult, Old and then the bosses Alpha and Queen give "Young-Old, Alpha, Queen":
        // the run of three is shortened, the run of two is written out.
        if (length >= 3) {
            pieces.push_back(items[run_start].name + "-" + items[i - 1].name);
        } else {
            for (std::size_t k = run_start; k < i; ++k) pieces.push_back(items[k].name);
        }
        run_start = i;
    }
    return joined(pieces, ", ");
}

std::optional<Difficulty> mob_area_difficulty(const Json& location) {
    const Json* list = maturities_of(location);
    if (!list) return std::nullopt;
    std::size_t bosses = 0;
    std::size_t levels = 0;
    double level_sum = 0;
    for (const Json& entry : *list) {
        const MaturityItem item = maturity_item(json_member(entry, "Maturity"));
        bosses += item.boss ? 1 : 0;
        if (item.level) {
            ++levels;
            level_sum += *item.level;
        }
    }
    // Every entry must be a boss; a single ordinary one sends the area to the average, where the
    // levels of bosses count as well. Tested before the levels, so bosses without levels still get
    // a band.
    if (bosses == list->size()) return Difficulty{BOSS_BAND, std::string(DIFFICULTY_LABELS[BOSS_BAND])};
    // Also keeps the division below from being 0 / 0.
    if (levels == 0) return std::nullopt;
    // Entries without a level are left out of both sum and count: levels 10 and 20 beside one
    // without give 30 / 2 = 15.
    const double average = level_sum / static_cast<double>(levels);
    // Stays at 4 for averages above 70. The upper bounds are inclusive, so 15 is band 1 and 15.5
    // is band 2.
    int band = 4;
    if (average <= 5) {
        band = 0;
    } else if (average <= 15) {
        band = 1;
    } else if (average <= 35) {
        band = 2;
    } else if (average <= 70) {
        band = 3;
    }
    return Difficulty{band, std::string(DIFFICULTY_LABELS[static_cast<std::size_t>(band)])};
}

}  // namespace quillane
