/*
 * Ties a directory's lifetime to an object that stores its path without creating it, so
 * destruction deletes whatever stands there.
 */
#include "capture/segment_folder.h"

#include <system_error>

#include "core/logging.h"

namespace quillane {

SegmentFolder::SegmentFolder(std::filesystem::path path) : path_(std::move(path)) {}

SegmentFolder::~SegmentFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error) get_logger("SegmentEncoder").debug("Failed to clean up segment dir: {}", error.message());
}

}  // namespace quillane
