#include "overlay/custom_grid_overlay.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/config.h"

namespace quillane {
namespace {

constexpr int GRID_COLUMNS = 3;

}  // namespace

CustomGridOverlay::CustomGridOverlay(std::string grid_id, SharedConfig& config, const std::string&, EventBus& event_bus,
                                     DataClient* data_client, ExchangeStore* exchange_store, HuntTracker* hunt_tracker,
                                     OverlayManager* manager)
    : OverlayWidget(config, "", manager),
      grid_id_(std::move(grid_id)),
      bus_(event_bus),
      data_client_(data_client),
      exchange_store_(exchange_store),
      hunt_tracker_(hunt_tracker) {
    auto* layout = new QVBoxLayout(container());
    title_ = new QLabel(container());
    title_->setStyleSheet("color: white; font-weight: bold;");
    grid_ = new QGridLayout();
    layout->addWidget(title_);
    layout->addLayout(grid_);
    Json entry = config_.read([&](const AppConfig& c) {
        for (const Json& e : c.custom_grids)
            if (e.is_object() && e.value("id", std::string()) == grid_id_) return e;
        return Json::object();
    });
    title_->setText(QString::fromStdString(entry.value("name", grid_id_)));
    // The grid list is free-form in the file: a position no screen has leaves the placement alone.
    if (auto p = entry.find("position"); p != entry.end() && p->is_array() && p->size() == 2) {
        const auto px = json_whole<int>((*p)[0], Fraction::Truncate);
        const auto py = json_whole<int>((*p)[1], Fraction::Truncate);
        if (px && py) {
            auto [x, y] = clamp_to_screens(*px, *py);
            move(x, y);
        }
    }
}

QString CustomGridOverlay::title() const { return title_->text(); }

void CustomGridOverlay::rename(const std::string& name) { title_->setText(QString::fromStdString(name)); }

void CustomGridOverlay::add_tile(GridTileWidget* tile) {
    tile->setParent(container());
    int index = static_cast<int>(tiles_.size());
    grid_->addWidget(tile, index / GRID_COLUMNS, index % GRID_COLUMNS);
    tiles_.push_back(tile);
}

void CustomGridOverlay::save_position() {
    QPoint p = pos();
    config_.update([&](AppConfig& c) {
        for (Json& e : c.custom_grids)
            if (e.is_object() && e.value("id", std::string()) == grid_id_) e["position"] = Json::array({p.x(), p.y()});
    });
    config_.save();
}

}  // namespace quillane
