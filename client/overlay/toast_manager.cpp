#include "overlay/toast_manager.h"

namespace quillane {

ToastManager::ToastManager(SharedConfig& config, QObject* parent) : QObject(parent), config_(config) {}

void ToastManager::set_visible(bool visible) { visible_ = visible; }

}  // namespace quillane
