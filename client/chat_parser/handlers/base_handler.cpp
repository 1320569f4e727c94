#include "chat_parser/handlers/base_handler.h"

#include "core/logging.h"

namespace quillane {

void StoreFailures::record(const std::exception& error) {
    const std::uint64_t n = count_.fetch_add(1) + 1;
    // The first few in full, then one line per thousand.
    if (n <= 10 || n % 1000 == 0) {
        get_logger("Parser").error("Failed to store a chat record ({} so far): {}", n, error.what());
    }
}

}  // namespace quillane
