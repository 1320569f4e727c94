#include "core/build_info.h"

namespace quillane {

const char* program_version() { return QUILLANE_VERSION; }

}  // namespace quillane
