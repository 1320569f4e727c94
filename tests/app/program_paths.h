#pragma once
// Where the build put the programs that the start-up tests run. The paths name the checkout's
// folder, so they are compiled into one small source only: every other test source compiles the
// same in every clone and hits the compiler cache.

namespace quillane::testing {

const char* quillane_program();
const char* splash_loader_program();

}  // namespace quillane::testing
