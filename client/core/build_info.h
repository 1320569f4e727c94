#pragma once
// The build channel, fixed when the program is built: source builds are development builds.

namespace quillane {

// True in a development build (hunt tracker, hunt overlay, radar hotkey, custom grids); false in
// a packaged release build.
constexpr bool is_dev_build() {
#if QUILLANE_DEV_BUILD
    return true;
#else
    return false;
#endif
}

// The program's version text, "0.1.0".
const char* program_version();

// The makers' donation page, a setting of the build (QUILLANE_DONATION_URL); it is opened only when
// it is an https address.
const char* donation_url();

}  // namespace quillane
