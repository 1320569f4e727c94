/*
 * Returns texts fixed at compile time by QUILLANE_VERSION and QUILLANE_DONATION_URL.
 */
#include "core/build_info.h"

namespace quillane {

const char* program_version() { return QUILLANE_VERSION; }

const char* donation_url() { return QUILLANE_DONATION_URL; }

}  // namespace quillane
