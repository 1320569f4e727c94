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

bool BaseHandler::ask_subscribers(std::string_view event) const {
    // The generation is read before the count: a subscription that comes between them moves it
    // again, and the next line asks anew.
    const std::uint64_t generation = bus_.generation();
    if (generation != known_generation_) {
        known_ = {};
        known_generation_ = generation;
    }
    for (KnownCount& known : known_) {
        if (known.name == event.data() && known.size == event.size()) return known.any;
        if (known.name == nullptr) {
            known.name = event.data();
            known.size = event.size();
            known.any = bus_.subscriber_count(event) > 0;
            return known.any;
        }
    }
    return bus_.subscriber_count(event) > 0;
}

}  // namespace quillane
