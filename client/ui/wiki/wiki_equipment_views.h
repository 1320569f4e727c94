#pragma once
// The wiki's weapon amplifier, medical tool and chip, and vehicle views: their infoboxes, the
// amplifier's damage, the chip's mindforce, the vehicle's defence, the tier calculator of the
// amplifier and the medical item (not for limited ones), then Market Prices, Acquisition and Usage.
#include <string>

#include "core/json.h"
#include "ui/wiki/kit/wiki_detail.h"
#include "ui/wiki/wiki_view_services.h"

namespace quillane {

class AmplifierDetailView : public WikiDetailView {
    Q_OBJECT

public:
    AmplifierDetailView(Json item, const WikiViewServices& services, QWidget* parent = nullptr);

private:
    void build(const Json& item, const WikiViewServices& services);
};

// A medical tool, or a medical chip when the page type is "medicalchips".
class MedicalDetailView : public WikiDetailView {
    Q_OBJECT

public:
    MedicalDetailView(Json item, std::string page_type_id, const WikiViewServices& services, QWidget* parent = nullptr);
    bool is_chip() const { return chip_; }

private:
    void build(const Json& item, const WikiViewServices& services);

    bool chip_ = false;
};

class VehicleDetailView : public WikiDetailView {
    Q_OBJECT

public:
    VehicleDetailView(Json item, const WikiViewServices& services, QWidget* parent = nullptr);

private:
    void build(const Json& item);
};

}  // namespace quillane
