#pragma once
// The wiki's pet view: rarity, training, taming and export levels, nutrio capacity and upkeep,
// the pet's skills as cards ordered by the level that unlocks them, then Market Prices,
// Acquisition and Usage.
#include "core/json.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_view_services.h"

namespace quillane {

class PetDetailView : public WikiDetailView {
    Q_OBJECT

public:
    PetDetailView(Json item, const WikiViewServices& services, QWidget* parent = nullptr);

private:
    void build(const Json& item);
};

}  // namespace quillane
