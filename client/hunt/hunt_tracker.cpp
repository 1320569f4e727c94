#include "hunt/hunt_tracker.h"

namespace quillane {

HuntTracker::HuntTracker(SharedConfig& config, EventBus& bus, Database& db, GameDataSource* data)
    : config_(config), bus_(bus), db_(db), data_(data) {}

HuntTracker::~HuntTracker() = default;

void HuntTracker::stop() {}

}  // namespace quillane
