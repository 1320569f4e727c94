#pragma once
// The wiki's weapon and tool views: the infobox of figures the formulas work out, skill ranges,
// mindforce and damage, the tier calculator (not for limited items), then Market Prices,
// Acquisition and Usage. The weapon's Reload row toggles to its uses per minute.
#include <string>

#include "core/json.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_view_services.h"

namespace quillane {

class WeaponDetailView : public WikiDetailView {
    Q_OBJECT

public:
    WeaponDetailView(Json item, const WikiViewServices& services, QWidget* parent = nullptr);

    // The Reload row and whether it shows the reload now (else the uses per minute).
    StatRow* reload_row() const { return reload_row_; }
    bool showing_reload() const { return showing_reload_; }

private:
    void build(const Json& item, const WikiViewServices& services);
    void toggle_reload();

    StatRow* reload_row_ = nullptr;
    bool showing_reload_ = true;
    QString reload_text_;
    QString uses_text_;
};

// Finders, excavators, scanners, refiners, teleportation and effect chips, and misc. tools; the
// page type chooses the badge, the image, the headline figures and the tier kind.
class WikiToolDetailView : public WikiDetailView {
    Q_OBJECT

public:
    WikiToolDetailView(Json item, std::string page_type_id, const WikiViewServices& services,
                       QWidget* parent = nullptr);

private:
    void build(const Json& item, const WikiViewServices& services);

    std::string page_type_id_;
};

}  // namespace quillane
