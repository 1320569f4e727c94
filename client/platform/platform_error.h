#pragma once
// Raised by a backend that cannot start (no display, missing extension); the backend choice
// catches it and falls back. Never reaches callers of the protocol's operations.
#include <stdexcept>

namespace quillane {

class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quillane
