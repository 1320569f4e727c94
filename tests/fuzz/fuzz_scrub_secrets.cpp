// Text about to be logged (reply bodies, error texts, addresses), whose credentials are masked.
#include <cstdint>
#include <string>

#include "core/log_scrub.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = quillane::fuzz::input_text(data, size);
    quillane::scrub_secrets(text);
    return 0;
}
