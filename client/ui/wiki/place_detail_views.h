#pragma once
// The wiki's views of places: a location (its kind's facts: teleporter destination, estate,
// facilities, area and wave event) and a vendor with its offers. Both are complete once built.
#include <string>

#include "core/json.h"
#include "ui/wiki/kit/wiki_detail.h"

namespace quillane {

class DataClient;

class LocationDetailView : public WikiDetailView {
    Q_OBJECT

public:
    explicit LocationDetailView(Json item, std::string quillane_base_url = {}, DataClient* data_client = nullptr,
                                QWidget* parent = nullptr);

private:
    void build(const Json& item);
};

// A double click on an offer opens its item, as a Material when the offer names no type.
class VendorDetailView : public WikiDetailView {
    Q_OBJECT

public:
    explicit VendorDetailView(Json item, std::string quillane_base_url = {}, DataClient* data_client = nullptr,
                              QWidget* parent = nullptr);

private:
    void build(const Json& item);
};

}  // namespace quillane
