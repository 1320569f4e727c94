#pragma once
// The detail view of every page type without a view of its own (clothing, materials, enhancers,
// stimulants, capsules, furniture and decorations, storage containers, signs, sights and scopes,
// absorbers, finder amplifiers, armor platings, mindforce implants, and anything else as a plain
// item): the infobox its page type's configuration describes, its effects and clothing set, then
// Market Prices, Acquisition and Usage.
#include <string>

#include "core/json.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_view_services.h"

namespace quillane {

class GenericItemDetailView : public WikiDetailView {
    Q_OBJECT

public:
    GenericItemDetailView(Json item, std::string page_type_id, const WikiViewServices& services,
                          QWidget* parent = nullptr);

private:
    void build(const Json& item);

    std::string page_type_id_;
};

}  // namespace quillane
