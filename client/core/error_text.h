#pragma once
// The text of the error being handled, for log lines written inside a catch block.
#include <exception>
#include <string>

namespace quillane {

// Must be called while an exception is being handled (inside a catch block).
inline std::string current_error_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace quillane
