/*
 * Hands out one process-wide counter, created at zero on first use.
 */
#include "ui/detail/content_workers.h"

namespace quillane::card {

std::shared_ptr<std::atomic<int>> content_workers() {
    static const auto running = std::make_shared<std::atomic<int>>(0);
    return running;
}

}  // namespace quillane::card
