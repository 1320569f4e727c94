/*
 * Hands out the two program paths compiled in as macros.
 */
#include "app/program_paths.h"

namespace quillane::testing {

const char* quillane_program() { return QUILLANE_PROGRAM; }
const char* splash_loader_program() { return QUILLANE_SPLASH_LOADER; }

}  // namespace quillane::testing
