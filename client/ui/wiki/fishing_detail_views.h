#pragma once
// The wiki's views of fishing: a fish (difficulty, rarity, depth, water types, time of day,
// planets, where to fish, usage and acquisition) and a piece of fishing gear of one of the five
// kinds rod, reel, blank, line and lure (stats, properties, skill, economy, effects, market
// prices, acquisition and usage; for a lure also the fish it catches, as a table and over the day).
// Both complete themselves only with what their fetches bring; results reach a view only while
// it exists.
#include <string>
#include <string_view>

#include "core/json.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_view_services.h"

namespace quillane {

class CatchableFishChart;
class CatchableFishTable;

class FishDetailView : public WikiDetailView {
    Q_OBJECT

public:
    explicit FishDetailView(Json item, const WikiViewServices& services = {}, QWidget* parent = nullptr);

private:
    void build(const Json& item);
    QWidget* where_to_fish(const Json& item);
};

// What a gear page type shows: its badge, image kind and the two stats of its tier-1 card.
struct FishingGearKind {
    std::string_view page_type;
    std::string_view label;
    std::string_view image_kind;
    std::string_view first_stat;
    std::string_view second_stat;
};
// The row of a page type; a page type not listed is shown as a rod.
const FishingGearKind& fishing_gear_kind(std::string_view page_type_id);

class FishingAttachmentDetailView : public WikiDetailView {
    Q_OBJECT

public:
    FishingAttachmentDetailView(Json item, std::string page_type_id = "fishingrods",
                                const WikiViewServices& services = {}, QWidget* parent = nullptr);

    // A lure's catchable fish, as a table and as the day chart; null for the other kinds.
    CatchableFishTable* catchable_table() const { return catchable_table_; }
    CatchableFishChart* catchable_chart() const { return catchable_chart_; }

private:
    void build(const Json& item);

    std::string page_type_id_;
    CatchableFishTable* catchable_table_ = nullptr;
    CatchableFishChart* catchable_chart_ = nullptr;
};

}  // namespace quillane
