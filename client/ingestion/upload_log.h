#pragma once
// The uploader's component logger, shared by its source files.
#include "core/logging.h"

namespace quillane {

inline const Logger& ingestion_upload_log() { return get_logger("Ingestion.Upload"); }

}  // namespace quillane
