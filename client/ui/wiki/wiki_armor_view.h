#pragma once
// The wiki's armor set view: the set's defence and absorption, its economy, the set effects by the
// number of pieces worn, every piece, the tier calculator (not for limited sets), Acquisition and
// Usage, and market prices of one piece at a time, chosen by slot, gender and tier. A price reply
// carries the piece and tier it was asked for and is dropped when the choice has moved on.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "data/wiki_armor.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_view_services.h"

namespace quillane {

class ArmorSetDetailView : public WikiDetailView {
    Q_OBJECT

public:
    ArmorSetDetailView(Json item, const WikiViewServices& services, QWidget* parent = nullptr);

    const std::string& selected_slot() const { return slot_; }
    const std::string& selected_gender() const { return gender_; }
    int selected_tier() const { return tier_; }
    void select_slot(const std::string& slot);
    void select_gender(const std::string& gender);
    void select_tier(int tier);

private:
    void build(const Json& item, const WikiViewServices& services);
    void setup_piece_prices();
    void fetch_piece_prices();
    void show_piece_prices(const Json& snapshot);

    std::vector<wiki::SlotGroup> groups_;
    std::vector<std::string> slots_;
    std::string slot_;
    std::string gender_ = "male";
    int tier_ = 0;
};

}  // namespace quillane
