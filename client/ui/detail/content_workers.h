#pragma once
// The count of the content tabs' fetches under way (market prices, globals, the map's planet
// list), handed to run_gui_worker, so that an owner (or a test) can wait until none uses the
// service clients any more.
#include <atomic>
#include <memory>

namespace quillane::card {

std::shared_ptr<std::atomic<int>> content_workers();

}  // namespace quillane::card
