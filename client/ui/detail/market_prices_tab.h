#pragma once
// The Market Prices tab of an item's card: the latest in-game price snapshot of the item over
// five periods, its age and a low-confidence warning, with a tier row for items sold per tier and
// a piece selector for armor sets (prices exist per piece). It fetches on "detail-overlay-mps",
// one thread per request; every request has a number and only the newest one's answer is shown,
// so a slow answer for a tier or piece left behind never replaces a newer one. GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/json.h"
#include "data/wiki_armor.h"
#include "ui/detail/card_builders.h"

class QVBoxLayout;

namespace quillane::card {

struct MarketPricesOptions {
    // Unix seconds now, for the snapshot's age.
    std::function<std::int64_t()> now;
};

class MarketPricesTab : public QWidget {
    Q_OBJECT

public:
    MarketPricesTab(const CardContext& context, MarketPricesOptions options = {}, QWidget* parent = nullptr);

    int selected_tier() const { return tier_; }
    const std::string& selected_slot() const { return slot_; }
    const std::string& selected_gender() const { return gender_; }
    // Requests started so far, and whether the newest one's answer has been shown.
    std::uint64_t requests() const { return request_; }
    bool has_result() const { return result_.has_value(); }

    void select_tier(int tier);
    void select_slot(const std::string& slot);
    void select_gender(const std::string& gender);

private:
    void fetch(const std::string& piece_name);
    void on_loaded(std::uint64_t request, Json result);
    void refetch_for_piece();
    void rebuild();
    QWidget* segmented_row(const std::vector<std::pair<std::string, std::string>>& items, const std::string& selected,
                           std::function<void(const std::string&)> on_click, const char* object_name);
    QWidget* piece_selector();

    EntityRef item_;
    Json source_;  // the record when it was there, else the reference
    std::string item_name_;
    QuillaneClient* client_;
    bool tierable_;
    MarketPricesOptions options_;

    std::optional<Json> result_;  // {_item_name, snapshot, pieces}
    std::vector<wiki::ArmorPiece> pieces_;
    std::string slot_;
    std::string gender_ = "male";
    int tier_ = 0;
    std::uint64_t request_ = 0;
    QVBoxLayout* layout_;
};

}  // namespace quillane::card
