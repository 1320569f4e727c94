#pragma once
// The wiki's strongbox view: how many loots it may open into, its properties and economy, the
// grid of its possible loots, and Acquisition (open) and Usage (closed).
#include "core/json.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_view_services.h"

namespace quillane {

class StrongboxDetailView : public WikiDetailView {
    Q_OBJECT

public:
    StrongboxDetailView(Json item, const WikiViewServices& services, QWidget* parent = nullptr);

private:
    void build(const Json& item);
};

}  // namespace quillane
