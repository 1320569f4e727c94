/*
 * Fills the span from RAND_bytes in parts of at most INT_MAX bytes, because that call takes its
 * length as an int.
 */
#include "core/secure_random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace quillane {

void secure_random_bytes(std::span<unsigned char> out) {
    while (!out.empty()) {
        const std::size_t part = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(part)) != 1) throw std::runtime_error("no secure random bytes");
        out = out.subspan(part);
    }
}

}  // namespace quillane
